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
// and changed for the trial) is owed the same way when the window cannot write it: it follows
// every stop owed to the family, never goes to another family, and is handed back to the window
// when it is shown again, so the window never takes the drive's trial values for its own.
//
// Writes run on the calling thread. A vanished port raises CSerialException out of the calls
// below and leaves the stop owed.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

enum class OwedKind { JogSpeedZero, JogServoOff, PositionModeLeave, JogWriteBack };

struct OwedWrite {
    OwedKind kind = OwedKind::JogSpeedZero;
    int family = 0; // written only to a drive of this family
    int axis = 1;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> writes; // register, value, in order
    // Followed by the trial tools' take-effect of the axis on the layout of axisCount axes; the
    // drive has it once it took the command word.
    bool takeEffect = false;
    int axisCount = 1;

    // The drive's own settings put back rather than a motion stopped.
    bool WriteBack() const { return kind == OwedKind::JogWriteBack; }
};

enum class StopOutcome {
    Owed,      // not all of it reached the drive (or its take-effect waits for a running handshake)
    Written,   // every write and the take-effect's command taken, no done word
    TookEffect // taken, and the take-effect answered done (or the stop has none)
};

// Owes the stop (replacing one of the same kind, family and axis) without writing: the port
// vanished, or the window that asked for it is gone.
void OweWrite(const OwedWrite& stop);
// Owes the stop as OweStop does and writes everything owed to a drive of its family now, oldest
// first. Answers how far this stop got.
StopOutcome SendOwedStop(const OwedWrite& stop);
// Writes every stop owed to a drive of this family, oldest first, then its write-backs. A
// take-effect waits while a command handshake runs on this thread: the call after that handshake
// writes it. True when nothing is owed to the family any more; writtenBack, when given, gets the
// number of write-backs the drive took in this call.
bool WriteOwed(int family, int* writtenBack = nullptr);
bool IsOwed(OwedKind kind, int axis);
bool IsOwed(OwedKind kind, int family, int axis);
// Hands what is owed of that kind to that family's axis over to the caller, which owes it from
// now on: nothing when none is. One being written up the stack (its take-effect handles events)
// stays owed here as well, and the caller gets a copy.
std::optional<OwedWrite> TakeOwed(OwedKind kind, int family, int axis);
bool AnythingOwed(int family);
// Forgets every owed stop and write-back (tests: each starts a new program).
void ForgetOwed();
