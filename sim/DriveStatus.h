#pragma once
// The registers the link poller reads from a drive of each family: the status (identification)
// register, the alarm word of each axis, the 29-register monitor block of each axis, the axis
// rating code (two below the identification register, per axis) and the EtherCAT I/O words.
// Register memory serves them; these helpers know where they lie for each family. On the
// first two maps the alarm word of an axis is also word 24 of its monitor block.
#include <array>
#include <cstdint>

#include "SimDrive.h"

namespace sim {

struct StatusLayout {
    std::uint16_t identificationRegister;
    std::uint16_t alarmWordBase;    // axis 1
    std::uint16_t monitorBlockBase; // axis 1
    int axisCount;
};

constexpr int MonitorWordCount = 29;
constexpr std::uint16_t IoInputWordRegister = 10026;
constexpr std::uint16_t IoOutputWordRegister = 10027;

StatusLayout StatusLayoutOf(int familyCode);
std::uint16_t AlarmWordRegister(int familyCode, int axis);
std::uint16_t MonitorBlockRegister(int familyCode, int axis);
std::uint16_t RatingCodeRegister(int familyCode, int axis);

void SetAlarmWord(SimDrive& drive, int familyCode, int axis, std::uint16_t word);
void SetMonitorWords(SimDrive& drive, int familyCode, int axis,
                     const std::array<std::uint16_t, MonitorWordCount>& words);
void SetRatingCode(SimDrive& drive, int familyCode, int axis, std::uint16_t code);

// Fills the monitor block of every axis with plausible values and clears the alarm words; the
// rating codes and I/O words keep what the family profile (or a test) put there.
void ApplyDriveStatus(SimDrive& drive, int familyCode);

} // namespace sim
