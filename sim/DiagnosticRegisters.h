#pragma once
// The registers the diagnostics windows read: the ten alarm-history codes of each axis, and on
// the CiA 402 families the state word (the servo-state register, one bit per state), the
// EtherCAT AL status word (bits 0-3 the AL state, bit 4 the error flag) and the AL status code.
// Register memory serves them; these helpers know where they lie.
#include <cstdint>
#include <vector>

#include "SimDrive.h"

namespace sim {

constexpr int AlarmHistoryCount = 10;

std::uint16_t AlarmHistoryRegister(int axis);
std::uint16_t AlStatusWordRegister(int familyCode, int axis);
std::uint16_t AlStatusCodeRegister(int familyCode, int axis);

// Codes from position 0; the positions not given are set to 0.
void SetAlarmHistory(SimDrive& drive, int axis, const std::vector<std::uint16_t>& codes);
void SetCiA402StateWord(SimDrive& drive, int familyCode, int axis, std::uint16_t word);
void SetAlStatus(SimDrive& drive, int familyCode, int axis, std::uint16_t word, std::uint16_t code);

// Every axis of a CiA 402 family in Operation without error. The six-axis drive shows a few
// alarms in its history, other states on axes 1 and 2 and an AL error on axis 3.
void ApplyDiagnosticRegisters(SimDrive& drive, int familyCode);

} // namespace sim
