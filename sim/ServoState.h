#pragma once
// The registers the main frame's gates read before a command that moves or resets the drive:
// parameter P304 (0x304 on single-axis drives, 0x2130 in each axis block of multi-axis ones),
// the servo-state register (0x101E, or 0x2726 in each axis block; 16 means enabled) and the
// firmware sub-version carried in the identification value. Register memory serves them;
// these helpers know where they lie.
#include <cstdint>

#include "SimDrive.h"

namespace sim {

constexpr std::uint16_t SingleAxisP304Register = 0x304;
constexpr std::uint16_t MultiAxisP304Register = 0x2130;
constexpr std::uint16_t SingleAxisServoStateRegister = 0x101E;
constexpr std::uint16_t MultiAxisServoStateRegister = 0x2726;
constexpr std::uint16_t ServoEnabledWord = 16;
constexpr std::uint16_t ServoReadyWord = 8; // powered, not enabled

// Drives with per-axis register blocks (2048 registers apart).
bool HasAxisBlocks(int familyCode);

std::uint16_t P304Register(int familyCode, int axis);
std::uint16_t ServoStateRegister(int familyCode, int axis);

void SetP304(SimDrive& drive, int familyCode, int axis, std::uint16_t value);
void SetServoEnabled(SimDrive& drive, int familyCode, int axis, bool enabled);
// The identification value with this firmware sub-version (its last two decimal digits).
void SetFirmwareSubVersion(SimDrive& drive, int familyCode, int subVersion);

// P304 at 0 and every axis powered but not enabled.
void ApplyServoState(SimDrive& drive, int familyCode);

} // namespace sim
