#pragma once
// What a window owes the drive and the drive has not taken yet: stops and write-backs. A stop of
// a held motion (the speed jog's jog speed 0, the jog's servo-off, the position trial run's
// leaving of its inching mode) is owed from the moment it is asked for until the drive has
// acknowledged every write of it: result 0, or 130 (carried by a recording poll). A write that
// never reached the drive (128, 129, 131, 133, 134, a vanished port) leaves it owed. What is owed
// lives here, not in the window that asked: that window may have closed through the link-lost
// path before the drive is back, and the owed stop must be the first write the drive gets when a
// drive of its family is identified again.
//
// A trial window's write-back of the drive's own settings (those it saved at its first showing
// and changed for the trial) is owed the same way when the window cannot write it. An axis' write-
// back waits until every stop owed to that axis was acknowledged (a later stop would write over
// it), never goes to another family, and is handed back to the window when it is shown again, so
// the window never takes the drive's trial values for its own.
//
// What is owed after a lost link may meet another drive of the family, or one set by hand
// meanwhile: an entry with registers the window left (`held`) reads them before every attempt and
// writes only to a drive that still holds them. A drive that holds anything else gets nothing;
// the entry is no longer owed and the next report names what was not put back. A read that fails
// leaves it owed, nothing written.
//
// Writes run on the calling thread. A vanished port raises CSerialException out of the calls
// below and leaves the entry owed.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class OwedKind { JogSpeedZero, JogServoOff, PositionModeLeave, JogWriteBack };

// A register as a window left it: `value`, or `orValue` where a write of the window's may or may
// not have reached the drive.
struct HeldRegister {
    std::uint16_t reg = 0;
    std::uint16_t value = 0;
    std::uint16_t orValue = 0;
    bool operator==(const HeldRegister&) const = default;
};

struct OwedWrite {
    OwedKind kind = OwedKind::JogSpeedZero;
    int family = 0; // written only to a drive of this family
    int axis = 1;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> writes; // register, value, in order
    // Followed by the trial tools' take-effect of the axis on the layout of axisCount axes; the
    // drive has it once it took the command word.
    bool takeEffect = false;
    int axisCount = 1;
    // Read before each attempt (none: written to any drive of the family). A register the drive
    // already took a write of this entry in must hold that write's value instead.
    std::vector<HeldRegister> held{};
    // What a drive that holds other values is not given, as the user reads it: "control mode 2,
    // speed instruction source 0".
    std::string notPutBack{};

    // The drive's own settings put back rather than a motion stopped.
    bool WriteBack() const { return kind == OwedKind::JogWriteBack; }
};

enum class OwedOutcome {
    Owed,       // not all of it reached the drive (or its take-effect waits for a running handshake)
    Written,    // every write and the take-effect's command taken, no done word
    TookEffect, // taken, and the take-effect answered done (or it has none)
    OtherDrive  // the drive holds other values than the window left: nothing written, no longer owed
};

// What write-backs were taken and what was given up since the last report, for the user, once.
struct OwedReport {
    int writtenBack = 0;
    std::vector<OwedWrite> notPutBack;
    bool Empty() const { return writtenBack == 0 && notPutBack.empty(); }
};

// Owes it (replacing one of the same kind, family and axis) without writing: the port vanished,
// or the window that asked for it is gone.
void OweWrite(const OwedWrite& owed);
// Owes the stop as OweWrite does and writes everything owed to a drive of its family now, oldest
// first. Answers how far this stop got.
OwedOutcome SendOwedStop(const OwedWrite& stop);
// Writes every stop owed to a drive of this family, oldest first, then the write-backs of the axes
// that owe no stop any more. A take-effect waits while a command handshake runs on this thread:
// the call after that handshake writes it. True when nothing is owed to the family any more.
bool WriteOwed(int family);
// Hands over, and forgets, what was reported of the write-backs since the last call.
OwedReport TakeOwedReport();
// The one box that tells the report: "" when there is nothing to tell.
std::string OwedReportText(const OwedReport& report);
bool IsOwed(OwedKind kind, int axis);
bool IsOwed(OwedKind kind, int family, int axis);
// Whether the drive now holds what the window left for what is owed of that kind to that axis,
// read now: true, or false when it holds other values (then it is no longer owed and the next
// report names it). Nothing when it cannot tell: nothing of that kind owed, a read failed, or a
// stop is still owed to the axis (its write is what the drive would hold).
std::optional<bool> DriveHoldsOwed(OwedKind kind, int family, int axis);
// Hands what is owed of that kind to that family's axis over to the caller, which owes it from
// now on: nothing when none is. One being written up the stack (its take-effect handles events)
// stays owed here as well, and the caller gets a copy.
std::optional<OwedWrite> TakeOwed(OwedKind kind, int family, int axis);
bool AnythingOwed(int family);
// Forgets everything owed and reported (tests: each starts a new program).
void ForgetOwed();
