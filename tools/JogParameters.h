#pragma once
// The speed jog's trial parameters on the drive: saved for every axis when the jog window is
// shown, four of them overridden for the trial, all written back when it closes. A write-back
// the window could not finish (a lost link, a write the drive did not take) is owed in the core
// (OwedWrites) and stays the drive's own until it is written. The drive is reached through the
// owed writes' access (the drive link). Runs on the calling (GUI) thread; a vanished port
// surfaces as CSerialException.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/LinkResult.h"
#include "core/OwedWrites.h"
#include "tools/TrialRunRegisters.h"

using JogSavedRow = std::array<std::uint16_t, trialrun::JogParameterCount>;
// What a saved cell holds until a read from the drive replaces it.
constexpr JogSavedRow JogSavedRowStart = {1, 1, 100, 100, 3, 1};

// One trial of the jog window on one drive: the drive's own values of the six trial parameters
// of every axis, saved at a showing, what the trial wrote to each since, and their write-back,
// by the window's close or, when the close cannot write it, owed to the drive of the trial's
// family. The family and axis count are those of the drive the values were read from and
// written to; nothing goes to a drive identified as another.
class JogTrial {
public:
    // Reads the six parameters of every axis of the connected drive; nothing while offline or for
    // a family outside the groups, nor while a trial of the same drive is running (its values are
    // the trial's). A failed read leaves its cell, marked unread. An axis whose write-back is
    // still owed to this drive itself is taken back instead: the owed row is the drive's own.
    void Save();
    // Control mode 1, speed source 1, torque limit 100, prohibit handling 3 for the axis; the
    // first failed write shows its message and answers false. True at once offline or outside the
    // groups.
    bool ApplyOverrides(int axis);
    // A trial parameter the window writes (jog speed, forced enable). Outside the groups nothing
    // is written and the answer is 0.
    LinkResult Write(int axis, trialrun::JogParameter parameter, std::uint16_t value);
    // A stop the window asked for, as it is owed: with what the trial left on its axis, which a
    // drive identified later must hold to be given it, and the axis' own settings from before the
    // trial, which a drive switched off and on holds again.
    OwedWrite NoteStop(const OwedWrite& stop);
    // The user switched the axis' servo off: no write-back switches it on again.
    void KeepServoOff(int axis);
    // The axis' "Servo OFF" as it is owed (noted as NoteStop does): forced enable 0 and the
    // take-effect, after jog speed 0 unless the trial knows the drive holds 0 there. The take-effect
    // applies the stored jog speed too, and a servo the drive's own controller keeps on would turn
    // at it.
    OwedWrite ServoOffStop(int axis);
    // The close: writes every axis' saved row back, each axis followed by commitForAxis(axis) (its
    // result ignored); the first failed write shows its message and ends the whole restore. A
    // cell never read is left alone, except forced enable and jog speed, which get 0. What it
    // cannot write now is owed: all of it while offline or with another drive family identified,
    // an axis that still owes a stop and those after it, the axis whose write failed and those
    // after it. Answers the axis whose write failed, 0 when none did.
    int Restore(const std::function<void(int axis)>& commitForAxis);
    // The window goes without its close: the write-back of the axes the trial changed and the
    // close has not written back is owed, after their stops.
    void Owe();

    // The trial changed the drive, and its write-back is neither written nor owed.
    bool Due() const { return due_; }
    int Family() const { return family_; }
    int AxisCount() const { return axisCount_; }
    // Axis 1 to 6: the saved values, and which of them were read from the drive.
    JogSavedRow Row(int axis) const;
    std::array<bool, trialrun::JogParameterCount> ReadCells(int axis) const;

private:
    struct Cell {
        std::uint16_t saved = 0;
        bool read = false;  // saved was read from the drive
        bool known = false; // what the drive holds is known: saved, or the trial's write
        std::uint16_t left = 0;
        std::uint16_t orLeft = 0; // a write that may not have reached the drive: either
    };
    struct Axis {
        std::array<Cell, trialrun::JogParameterCount> cells{};
        bool changed = false;     // the trial wrote to it
        bool writtenBack = false; // the close put it back
    };

    void Begin();
    Axis* AxisAt(int axis);
    void Left(int axis, trialrun::JogParameter parameter, std::uint16_t value, bool taken);
    void TakeBack(int axis, const OwedWrite& owed);
    OwedWrite WriteBack(int axis) const;
    // What the trial left on the axis, as far as it is known.
    std::vector<HeldRegister> Held(int axis) const;
    static bool LeavesJogSetup(const Axis& a);
    void OweFrom(int axis);

    std::array<Axis, 6> axes_ = MakeAxes();
    int family_ = 0;
    int axisCount_ = 0;
    std::uint64_t identification_ = 0; // of the drive the trial changed
    bool due_ = false;

    static std::array<Axis, 6> MakeAxes();
};

// The stops a held jog owes the axis of the connected drive: jog speed 0, or the servo off
// (forced enable 0), each followed by the take-effect. Outside the groups only the take-effect.
OwedWrite JogSpeedZeroStop(int axis);
OwedWrite JogServoOffStop(int axis);

// Reads one trial parameter; false when the read failed or the family has none.
bool ReadJogParameter(int axis, trialrun::JogParameter parameter, std::uint16_t& value);

// The fastest jog the window accepts, r/min.
constexpr int MaxJogSpeed = 7500;
// The jog speed a typed text gives: the whole text, blanks around it aside, one integer with a
// sign at most; nothing for any other text ("2,5", "12abc", ""). The range is the caller's.
std::optional<int> JogSpeedFromText(const std::string& text);
// The word a direction press writes: the value for CCW, its 16-bit two's complement for CW.
std::uint16_t JogSpeedWord(std::uint16_t value, bool clockwise);
