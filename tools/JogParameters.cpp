#include "tools/JogParameters.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "platform/MessageBox.h"
#include "platform/NumberText.h"
#include "tools/ToolDriveAccess.h"

std::array<JogSavedRow, 6> JogSavedRegisters = {JogSavedRowStart, JogSavedRowStart, JogSavedRowStart,
                                                JogSavedRowStart, JogSavedRowStart, JogSavedRowStart};
std::array<JogSavedCells, 6> JogSavedRead{};

namespace {
using trialrun::JogParameter;

constexpr JogParameter OverrideOrder[] = {trialrun::ControlMode, trialrun::SpeedSource, trialrun::TorqueLimit,
                                          trialrun::ProhibitHandling};
constexpr std::uint16_t OverrideValues[] = {1, 1, 100, 3};
constexpr const char* OverrideFailures[] = {
    "Under trial run, the control mode setting failed.",
    "Under trial run, the speed instruction source setting failed.",
    "Under trial run, the trial run torque limit setting failed.",
    "Under trial run, ignoring the driver prohibition setting failed.",
};
constexpr const char* RestoreFailures[trialrun::JogParameterCount] = {
    "Under trial run, the control mode recovery failed.",
    "Under trial run, the speed instruction source recovery failed.",
    "Under trial operation, the test run torque limit recovery failed.",
    "Under trial operation, the recovery of internal click speed failed.",
    "Under trial operation, the flicker drive forbids recovery failure.",
    "During the trial run, the forced enable recovery failed.",
};

bool InGroups() {
    return trialrun::JogGroupOf(DeviceFamily.load()) != trialrun::JogGroup::None;
}

int Axes() {
    return std::clamp(AxisCount.load(), 0, MaxAxes);
}
} // namespace

void ResetJogSavedRegisters() {
    JogSavedRegisters.fill(JogSavedRowStart);
    JogSavedRead = {};
}

namespace {
struct WriteBackCell {
    JogParameter parameter;
    std::uint16_t reg;
    std::uint16_t value;
};

// What writing the axis' saved row back writes, in the table's order.
std::vector<WriteBackCell> WriteBackCells(int family, int axis) {
    std::vector<WriteBackCell> cells;
    for (int p = 0; p < trialrun::JogParameterCount; ++p) {
        const auto parameter = static_cast<JogParameter>(p);
        const std::uint16_t reg = trialrun::JogRegister(family, axis, parameter);
        if (reg == 0)
            continue;
        std::uint16_t value = JogSavedRegisters[axis - 1][p];
        if (!JogSavedRead[axis - 1][p]) {
            // Never read from this drive: a guessed value could switch the servo on and turn the
            // motor. The servo goes off and the speed to 0; the rest stays as it is.
            if (parameter != trialrun::ForcedEnable && parameter != trialrun::JogSpeed)
                continue;
            value = 0;
        }
        cells.push_back({parameter, reg, value});
    }
    return cells;
}

// An owed write-back handed back to the window: its values are the drive's own again.
void TakeBackRow(int family, int axis, const OwedWrite& owed) {
    for (int p = 0; p < trialrun::JogParameterCount; ++p) {
        const std::uint16_t reg = trialrun::JogRegister(family, axis, static_cast<JogParameter>(p));
        const auto it = std::find_if(owed.writes.begin(), owed.writes.end(),
                                     [reg](const auto& write) { return write.first == reg; });
        JogSavedRead[axis - 1][p] = it != owed.writes.end();
        if (it != owed.writes.end())
            JogSavedRegisters[axis - 1][p] = it->second;
    }
}

OwedWrite JogStop(OwedKind kind, int axis, JogParameter parameter) {
    const int family = DeviceFamily.load();
    OwedWrite stop{kind, family, axis, {}, true, AxisCount.load()};
    if (const std::uint16_t reg = trialrun::JogRegister(family, axis, parameter); reg != 0)
        stop.writes.emplace_back(reg, 0);
    return stop;
}
} // namespace

OwedWrite JogSpeedZeroStop(int axis) {
    return JogStop(OwedKind::JogSpeedZero, axis, trialrun::JogSpeed);
}

OwedWrite JogServoOffStop(int axis) {
    return JogStop(OwedKind::JogServoOff, axis, trialrun::ForcedEnable);
}

LinkResult WriteJogParameter(int axis, JogParameter parameter, std::uint16_t value) {
    const std::uint16_t reg = trialrun::JogRegister(DeviceFamily.load(), axis, parameter);
    if (reg == 0)
        return LinkDone;
    return WriteSingleRegister(0, reg, value);
}

bool ReadJogParameter(int axis, JogParameter parameter, std::uint16_t& value) {
    const std::uint16_t reg = trialrun::JogRegister(DeviceFamily.load(), axis, parameter);
    if (reg == 0)
        return false;
    std::uint16_t word = 0;
    if (ReadHoldingRegisters(0, reg, 1, &word) != LinkDone)
        return false;
    value = word;
    return true;
}

void SaveJogRegisters() {
    if (!DriveOnline || !InGroups())
        return;
    const int family = DeviceFamily.load();
    JogSavedRead = {};
    for (int axis = 1; axis <= Axes(); ++axis) {
        if (IsOwed(OwedKind::JogWriteBack, family, axis))
            continue;
        for (int p = 0; p < trialrun::JogParameterCount; ++p)
            JogSavedRead[axis - 1][p] =
                ReadJogParameter(axis, static_cast<JogParameter>(p), JogSavedRegisters[axis - 1][p]);
    }
    // Taken over only once every read is done: a port that vanishes under a read leaves them owed.
    for (int axis = 1; axis <= Axes(); ++axis)
        if (const std::optional<OwedWrite> owed = TakeOwed(OwedKind::JogWriteBack, family, axis))
            TakeBackRow(family, axis, *owed);
}

bool ApplyJogOverrides(int axis) {
    if (!DriveOnline || !InGroups())
        return true;
    for (std::size_t i = 0; i < std::size(OverrideOrder); ++i) {
        if (ToolWriteFailed(WriteJogParameter(axis, OverrideOrder[i], OverrideValues[i]))) {
            ShowMessageBox(OverrideFailures[i]);
            return false;
        }
    }
    return true;
}

int RestoreJogRegisters(const std::function<void(int axis)>& commitForAxis) {
    if (!DriveOnline || !InGroups())
        return 0;
    const int family = DeviceFamily.load();
    for (int axis = 1; axis <= Axes(); ++axis) {
        for (const WriteBackCell& cell : WriteBackCells(family, axis)) {
            if (ToolWriteFailed(WriteSingleRegister(0, cell.reg, cell.value))) {
                ShowMessageBox(RestoreFailures[cell.parameter]);
                return axis;
            }
        }
        if (commitForAxis)
            commitForAxis(axis);
    }
    return 0;
}

void OweJogWriteBack(int family, int axisCount, int from) {
    if (trialrun::JogGroupOf(family) == trialrun::JogGroup::None)
        return;
    for (int axis = std::max(from, 1); axis <= std::clamp(axisCount, 0, MaxAxes); ++axis) {
        OwedWrite stop{OwedKind::JogWriteBack, family, axis, {}, true, axisCount};
        for (const WriteBackCell& cell : WriteBackCells(family, axis))
            stop.writes.emplace_back(cell.reg, cell.value);
        OweWrite(stop);
    }
}

void KeepServoOffOnWriteBack(int axis) {
    if (axis >= 1 && axis <= MaxAxes)
        JogSavedRegisters[axis - 1][trialrun::ForcedEnable] = 0;
}

std::optional<int> JogSpeedFromText(const std::string& text) {
    constexpr const char* Blanks = " \t\n\v\f\r";
    const std::string_view view(text);
    const std::size_t begin = view.find_first_not_of(Blanks);
    if (begin == std::string_view::npos)
        return std::nullopt;
    return ReadNumber<int>(view.substr(begin, view.find_last_not_of(Blanks) - begin + 1), TypedReading);
}

std::uint16_t JogSpeedWord(std::uint16_t value, bool clockwise) {
    return clockwise ? static_cast<std::uint16_t>(0x10000u - value) : value;
}
