/*
 * Works out where the servo gate registers sit for a drive family and writes them into a
 * SimDrive's register memory. Families with axis blocks keep one copy per axis, each block 0x800
 * registers after the previous one. Other families use a single fixed address whatever axis is
 * asked for.
 */
#include "ServoState.h"

#include "DriveProfile.h"

namespace sim {

namespace {
constexpr int AxisBlock = 0x800;
constexpr int AxisSlots = 6;

// Axis 0 or below is treated as axis 1. For example, axis 3 from base 0x2130 gives 0x2130 + 2 *
// 0x800 = 0x3130.
std::uint16_t InAxisBlock(std::uint16_t base, int axis) {
    return static_cast<std::uint16_t>(base + (axis < 1 ? 0 : axis - 1) * AxisBlock);
}
} // namespace

bool HasAxisBlocks(int familyCode) {
    // Long-frame drives answer at the second map too, but keep their single-axis layout.
    return AnswersAtSecondMap(familyCode) && !(familyCode >= 1 && familyCode <= 6);
}

std::uint16_t P304Register(int familyCode, int axis) {
    // For single-axis families the axis argument is ignored.
    return HasAxisBlocks(familyCode) ? InAxisBlock(MultiAxisP304Register, axis) : SingleAxisP304Register;
}

std::uint16_t ServoStateRegister(int familyCode, int axis) {
    return HasAxisBlocks(familyCode) ? InAxisBlock(MultiAxisServoStateRegister, axis) : SingleAxisServoStateRegister;
}

void SetP304(SimDrive& drive, int familyCode, int axis, std::uint16_t value) {
    drive.SetRegister(P304Register(familyCode, axis), value);
}

void SetServoEnabled(SimDrive& drive, int familyCode, int axis, bool enabled) {
    drive.SetRegister(ServoStateRegister(familyCode, axis), enabled ? ServoEnabledWord : ServoReadyWord);
}

void SetFirmwareSubVersion(SimDrive& drive, int familyCode, int subVersion) {
    drive.SetRegister(IdentificationRegister(familyCode), IdentificationValue(familyCode, subVersion));
}

void ApplyServoState(SimDrive& drive, int familyCode) {
    // Axis-block families get all six slots, from the base up to base + 5 * 0x800. For P304 that
    // is 0x2130 up to 0x4930.
    const int axes = HasAxisBlocks(familyCode) ? AxisSlots : 1;
    for (int axis = 1; axis <= axes; ++axis) {
        SetP304(drive, familyCode, axis, 0);
        SetServoEnabled(drive, familyCode, axis, false);
    }
}

} // namespace sim
