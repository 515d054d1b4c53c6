#pragma once
// The speed jog's trial parameters on the drive: saved for every axis when the jog window is
// shown, four of them overridden for the trial, all written back when it closes. A write-back
// the window could not finish (a lost link, a write the drive did not take) is owed in the core
// (OwedWrites) and stays the drive's own until it is written. Runs on the calling (GUI) thread;
// a vanished port surfaces as CSerialException.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/LinkResult.h"
#include "core/OwedWrites.h"
#include "tools/TrialRunRegisters.h"

using JogSavedRow = std::array<std::uint16_t, trialrun::JogParameterCount>;
// Rows for axes 1 to 6. A cell keeps its value until a read replaces it.
extern std::array<JogSavedRow, 6> JogSavedRegisters;
constexpr JogSavedRow JogSavedRowStart = {1, 1, 100, 100, 3, 1};
// Which cells the last SaveJogRegisters read from the drive.
using JogSavedCells = std::array<bool, trialrun::JogParameterCount>;
extern std::array<JogSavedCells, 6> JogSavedRead;
void ResetJogSavedRegisters();

// Reads the six parameters of every axis into JogSavedRegisters; nothing while offline or for
// a family outside the groups. A failed read leaves its cell and marks it unread. An axis whose
// write-back is still owed is not read (the drive holds the trial's values): its owed row becomes
// the saved row again, owed by the window from now on.
void SaveJogRegisters();
// Control mode 1, speed source 1, torque limit 100, prohibit handling 3 for the axis; the first
// failed write shows its message and answers false. True at once offline or outside the groups.
bool ApplyJogOverrides(int axis);
// Writes every axis' saved row back, each axis followed by commitForAxis(axis) (its result
// ignored); the first failed write shows its message and ends the whole restore. A cell the
// last save did not read is left alone, except forced enable and jog speed, which get 0.
// Answers the axis whose write failed, 0 when none did (or nothing was to be written).
int RestoreJogRegisters(const std::function<void(int axis)>& commitForAxis);
// The same write-back owed to the drive of the family for the axes from `from` to axisCount,
// each with its take-effect, after every stop owed to it.
void OweJogWriteBack(int family, int axisCount, int from = 1);
// The user switched the axis' servo off: no write-back switches it on again.
void KeepServoOffOnWriteBack(int axis);

// The stops a held jog owes the axis of the connected drive: jog speed 0, or the servo off
// (forced enable 0), each followed by the take-effect. Outside the groups only the take-effect.
OwedWrite JogSpeedZeroStop(int axis);
OwedWrite JogServoOffStop(int axis);

// One trial parameter of the axis. Outside the groups nothing is written and the answer is 0.
LinkResult WriteJogParameter(int axis, trialrun::JogParameter parameter, std::uint16_t value);
// Reads one trial parameter; false when the read failed or the family has none.
bool ReadJogParameter(int axis, trialrun::JogParameter parameter, std::uint16_t& value);

// The fastest jog the window accepts, r/min.
constexpr int MaxJogSpeed = 7500;
// The jog speed a typed text gives: the whole text, blanks around it aside, one integer with a
// sign at most; nothing for any other text ("2,5", "12abc", ""). The range is the caller's.
std::optional<int> JogSpeedFromText(const std::string& text);
// The word a direction press writes: the value for CCW, its 16-bit two's complement for CW.
std::uint16_t JogSpeedWord(std::uint16_t value, bool clockwise);
