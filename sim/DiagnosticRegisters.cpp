#include "DiagnosticRegisters.h"

#include "ServoState.h"
#include "diagnostics/StateMachineFamilies.h"

namespace sim {

namespace {
constexpr int AxisBlock = 2048;

std::uint16_t InAxisBlock(int base, int axis) {
    return static_cast<std::uint16_t>(base + (axis < 1 ? 0 : axis - 1) * AxisBlock);
}

constexpr std::uint16_t AlOperation = 0x0008;
} // namespace

std::uint16_t AlarmHistoryRegister(int axis) {
    return InAxisBlock(10028, axis);
}

std::uint16_t AlStatusWordRegister(int familyCode, int axis) {
    return HasAxisBlocks(familyCode) ? InAxisBlock(10025, axis) : 4129;
}

std::uint16_t AlStatusCodeRegister(int familyCode, int axis) {
    return HasAxisBlocks(familyCode) ? InAxisBlock(10032, axis) : 4130;
}

void SetAlarmHistory(SimDrive& drive, int axis, const std::vector<std::uint16_t>& codes) {
    std::vector<std::uint16_t> words(AlarmHistoryCount, 0);
    for (std::size_t i = 0; i < codes.size() && i < words.size(); ++i)
        words[i] = codes[i];
    drive.SetRegisters(AlarmHistoryRegister(axis), words);
}

void SetCiA402StateWord(SimDrive& drive, int familyCode, int axis, std::uint16_t word) {
    drive.SetRegister(ServoStateRegister(familyCode, axis), word);
}

void SetAlStatus(SimDrive& drive, int familyCode, int axis, std::uint16_t word, std::uint16_t code) {
    drive.SetRegister(AlStatusWordRegister(familyCode, axis), word);
    drive.SetRegister(AlStatusCodeRegister(familyCode, axis), code);
}

void ApplyDiagnosticRegisters(SimDrive& drive, int familyCode) {
    if (!IsStateMachineFamily(familyCode))
        return;
    const int axes = HasAxisBlocks(familyCode) ? 6 : 1;
    for (int axis = 1; axis <= axes; ++axis) {
        // Axis 1's AL status code lies among the product-information registers of the six-axis
        // drive; it is read only while the error flag is set, which the demo keeps off axis 1.
        if (familyCode == 144 && axis == 1)
            drive.SetRegister(AlStatusWordRegister(familyCode, axis), AlOperation);
        else
            SetAlStatus(drive, familyCode, axis, AlOperation, 0);
    }
    if (familyCode != 144)
        return;
    // Axis 1's history shares registers 10030 on with the product information, so its demo
    // codes sit in the first two positions only.
    drive.SetRegisters(AlarmHistoryRegister(1), {13, 65});
    SetAlarmHistory(drive, 2, {36, 8, 13});
    SetCiA402StateWord(drive, familyCode, 2, 2);   // switch on disabled
    SetAlStatus(drive, familyCode, 2, 0x0002, 0);  // Pre-Operation
    SetCiA402StateWord(drive, familyCode, 3, 128); // fault
    SetAlStatus(drive, familyCode, 3, 0x0012, 0x001D);
}

} // namespace sim
