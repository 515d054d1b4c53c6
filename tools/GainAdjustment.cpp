/*
 * Maps the device family and selected axis to the disturbance-compensation register and writes the
 * on or off word there through the tool's link helpers. Also computes the level bar's box
 * rectangles and lit count for a window to draw.
 */
#include "GainAdjustment.h"

#include <algorithm>
#include <initializer_list>

#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "tools/ToolDriveAccess.h"

std::optional<std::uint16_t> CompensationRegisterFor(int family, int axis) {
    if (SingleAxisTuningFamily(family))
        return static_cast<std::uint16_t>(0x021D);
    // An axis below 1 counts as 1, so axis 0 or 1 gives 0x20E5 and axis 2 gives 0x28E5.
    if (MultiAxisTuningFamily(family))
        return static_cast<std::uint16_t>(std::max(axis, 1) * 2048 + 0x18E5);
    return std::nullopt;
}

std::optional<std::uint16_t> CurrentCompensationRegister() {
    return CompensationRegisterFor(DeviceFamily.load(), CurrentAxis.load());
}

bool WriteCompensation(bool on) {
    const auto reg = CurrentCompensationRegister();
    if (!reg)
        return false;
    const LinkResult r = WriteSingleRegister(0, *reg, on ? CompensationOn : CompensationOff);
    return !ToolWriteFailed(r);
}

std::array<LevelBox, LevelBarBoxes> LevelBarGeometry(double width, double height, double scale) {
    const double w = width * scale;
    const double h = height * scale;
    const double step = w / LevelBarBoxes;
    std::array<LevelBox, LevelBarBoxes> boxes{};
    // With width 220, height 40 and scale 1, the step is 10, so box 3 sits at (30, 10), 7 wide and
    // 20 high.
    for (int i = 0; i < LevelBarBoxes; ++i)
        boxes[static_cast<std::size_t>(i)] = {i * step, h / 4, 0.7 * step, 2 * (h / 4)};
    return boxes;
}

std::optional<int> LitBoxes(int level) {
    if (level < 0 || level > LevelBarBoxes)
        return std::nullopt;
    return level;
}
