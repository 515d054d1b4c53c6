#pragma once
// The drive's motor side: a motor-parameter block per axis holding a sample motor model (the
// encoder line count 17 at offset 32), at 0x5800 for single-axis drives and at the motor
// section of every axis block (8992 + axis slot x 2048).
#include <cstdint>

#include "SimDrive.h"

namespace sim {

constexpr std::uint16_t SingleAxisMotorBlock = 0x5800;
constexpr std::uint16_t AxisMotorBlock = 8992;
constexpr int MotorBlockAxisSlots = 6;
constexpr std::uint16_t SampleEncoderLineCount = 17;

// The register of sequence number s in the block of axis slot (0 based); single-axis form when
// slot is negative.
std::uint16_t MotorBlockRegister(int slot, int sequence);

void ApplyMotorBlocks(SimDrive& drive, int familyCode);

} // namespace sim
