/*
 * Tells where each drive family keeps its status registers and fills them with a resting drive's
 * values. StatusLayoutOf picks one of three layouts by family code. The register helpers offset
 * its axis-1 bases by 2048 registers per axis, and the setters write through the drive's register
 * memory.
 */
#include "DriveStatus.h"

#include "DriveProfile.h"

namespace sim {

namespace {
constexpr int AxisBlock = 2048;

// Only consulted for families that answer at the second map; any code not listed has one axis.
int AxesOf(int familyCode) {
    switch (familyCode) {
    case 102:
    case 128:
    case 133:
    case 2193:
    case 2194:
        return 2;
    case 136:
        return 3;
    case 144:
        return 6;
    default:
        return 1;
    }
}

// Axis 1 sits at the base; axis 2 of base 10016 lands at 12064.
std::uint16_t AxisRegister(std::uint16_t base, int axis) {
    return static_cast<std::uint16_t>(base + (axis - 1) * AxisBlock);
}
} // namespace

StatusLayout StatusLayoutOf(int familyCode) {
    // Codes 1 to 6 are tested first, so they keep this layout whatever AnswersAtSecondMap says of
    // them.
    if (familyCode >= 1 && familyCode <= 6)
        return {8195, 10202, 9792, 1};
    if (AnswersAtSecondMap(familyCode))
        return {8195, 10016, 9992, AxesOf(familyCode)};
    return {3, 4120, 4096, 1};
}

std::uint16_t AlarmWordRegister(int familyCode, int axis) {
    return AxisRegister(StatusLayoutOf(familyCode).alarmWordBase, axis);
}

std::uint16_t MonitorBlockRegister(int familyCode, int axis) {
    return AxisRegister(StatusLayoutOf(familyCode).monitorBlockBase, axis);
}

std::uint16_t RatingCodeRegister(int familyCode, int axis) {
    // With identification at 8195 the rating code of axis 3 is 8193 + 2 × 2048 = 12289; with
    // identification at register 3 it is register 1.
    return AxisRegister(static_cast<std::uint16_t>(StatusLayoutOf(familyCode).identificationRegister - 2), axis);
}

void SetAlarmWord(SimDrive& drive, int familyCode, int axis, std::uint16_t word) {
    drive.SetRegister(AlarmWordRegister(familyCode, axis), word);
}

void SetMonitorWords(SimDrive& drive, int familyCode, int axis,
                     const std::array<std::uint16_t, MonitorWordCount>& words) {
    drive.SetRegisters(MonitorBlockRegister(familyCode, axis), {words.begin(), words.end()});
}

void SetRatingCode(SimDrive& drive, int familyCode, int axis, std::uint16_t code) {
    drive.SetRegister(RatingCodeRegister(familyCode, axis), code);
}

void ApplyDriveStatus(SimDrive& drive, int familyCode) {
    const StatusLayout layout = StatusLayoutOf(familyCode);
    for (int axis = 1; axis <= layout.axisCount; ++axis) {
        SetAlarmWord(drive, familyCode, axis, 0);
        // A drive at rest with its module warm: speed, command pulses, torque, rotor position,
        // bus voltage, module temperature and turns; word 24 is the alarm word on the first two maps.
        std::array<std::uint16_t, MonitorWordCount> words{};
        words[0] = static_cast<std::uint16_t>(10 * axis);
        words[1] = static_cast<std::uint16_t>(1000 * axis);
        words[9] = 2;
        words[20] = 42;
        words[26] = 310;
        words[27] = static_cast<std::uint16_t>(35 + axis);
        words[28] = static_cast<std::uint16_t>(axis);
        // Written after the alarm word: where the alarm base lies 24 above the monitor base
        // (4120/4096, 10016/9992), word 24 of this block lands on the alarm word, so it must stay
        // 0 here.
        SetMonitorWords(drive, familyCode, axis, words);
    }
}

} // namespace sim
