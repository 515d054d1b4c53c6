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
// back waits until every stop owed to that axis of the drive was acknowledged (a later stop would
// write over it), never goes to another family, and is handed back to the window when it is shown
// again, so the window never takes the drive's trial values for its own.
//
// Each identification of a drive may find another drive than the one a trial left. What was owed
// before it is written only to a drive that holds what the trial left (`held`, read first):
// - a stop: a drive in another state gets nothing while it stays identified, and the stop stays
//   owed for the drive that needs it; a read that fails writes the stop all the same (stopping is
//   the safe side), and the next read that answers tells whether it reached that drive;
// - a write-back (read before every attempt, whenever it was owed): a drive that holds anything else
//   gets nothing and the next report names what was not put back; the write-back is no longer owed
//   where that drive is the one it was owed to (set by hand meanwhile), and stays owed for the drive
//   that needs it where it may be another; a read that fails leaves it owed, nothing written.
//   Where more than one write-back could be this drive's (interrupted trials left several drives
//   holding the same values), none is written and the report says so.
// Once a trial changes the identified drive, its state says nothing of the drive it was: what was
// owed before and not yet found to be this drive's is not written to it.
//
// A command (the take-effect's word, the leave) whose answer did not come is not sent again before
// the drive shows it did not take it: the take-effect by its status register, the leave by the
// servo state.
//
// Writes run on the calling thread. A vanished port raises CSerialException out of the calls
// below and leaves the entry owed.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LinkResult.h"
#include "WriteKind.h"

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
    // What the drive the entry is owed to holds, as the trial left it. A write-back reads it before
    // each attempt, a stop before it goes to a drive identified after it was owed (none: it goes
    // to any drive of the family). A register the drive already took a write of this entry in must
    // hold that write's value instead.
    std::vector<HeldRegister> held{};
    // What a drive that holds other values is not given, as the user reads it: "control mode 2,
    // speed instruction source 0".
    std::string notPutBack{};
    // How its writes may be repeated (the position trial run's leave is a command word).
    WriteKind writeKind = WriteKind::Value;
    // The identification of the drive it is owed to (DriveIdentification() while that drive was
    // the one identified); 0: the drive identified when it is owed.
    std::uint64_t identification = 0;

    // The drive's own settings put back rather than a motion stopped.
    bool WriteBack() const { return kind == OwedKind::JogWriteBack; }
};

enum class OwedOutcome {
    Owed,       // not all of it reached the drive (or its take-effect waits for a running handshake)
    Written,    // every write and the take-effect's command taken, no done word
    TookEffect, // taken, and the take-effect answered done (or it has none)
    // A write-back not written: the drive holds other values than the window left (no longer owed
    // where it is the same drive; owed on for the drive it may have been), or what more than one
    // interrupted trial left.
    OtherDrive
};

// What write-backs were taken and what was not put back since the last report, for the user, once.
struct OwedReport {
    int writtenBack = 0;
    std::vector<OwedWrite> notPutBack;
    // Write-backs of drives left holding the same values, none written to the drive that holds them.
    std::vector<std::vector<OwedWrite>> alike;
    bool Empty() const { return writtenBack == 0 && notPutBack.empty() && alike.empty(); }
};

// How the owed writes reach the drive: the drive link, unless a test puts its own drives in its
// place. A vanished port raises CSerialException out of every call.
class OwedDriveAccess {
public:
    virtual ~OwedDriveAccess() = default;
    virtual LinkResult Read(std::uint16_t reg, std::uint16_t& value) = 0;
    virtual LinkResult Write(std::uint16_t reg, std::uint16_t value, WriteKind kind) = 0;
    struct TakeEffectResult {
        bool commandTaken = false; // the drive answered the command word's write
        bool done = false;         // and then its done word
    };
    // The trial tools' take-effect of the axis on the layout of axisCount axes, filling `result` as
    // it goes: a vanished port under its status poll leaves it saying the command was taken.
    virtual void TakeEffect(int axis, int axisCount, TakeEffectResult& result) = 0;
    // Reads the take-effect's status register of the axis: true when the done word stands there
    // (it is cleared then), false for anything else, nothing when the read failed. Before a command
    // it clears what an earlier exchange left; after a command whose answer did not come it tells
    // whether the drive took it.
    virtual std::optional<bool> ClearTakeEffectDone(int axis, int axisCount) = 0;
    // A command handshake runs on this thread: a take-effect started now would answer its done word.
    virtual bool HandshakeRunning() = 0;
};
// The drive link when nullptr (the program's). The access must outlive its use.
void UseOwedDriveAccess(OwedDriveAccess* access);

// A drive was identified ("Open serial port", the encoder tool's own connect): what was owed
// before may be another drive's. Called before what is owed is written to it.
void DriveIdentified();
// Which identification found the drive identified now (or last): a number each one raises.
std::uint64_t DriveIdentification();
// A trial window is about to change the identified drive (the jog's first write of a trial, the
// position trial run's entering of its inching mode).
void TrialBeginsOnDrive();

// Owes it (replacing one of the same kind, family and axis owed since the same identification)
// without writing: the port vanished, or the window that asked for it is gone.
void OweWrite(const OwedWrite& owed);
// Owes the stop as OweWrite does and writes everything owed to a drive of its family now, oldest
// first. Answers how far this stop got.
OwedOutcome SendOwedStop(const OwedWrite& stop);
// Writes every stop owed to the identified drive of this family, oldest first, then the write-
// backs of the axes that owe it no stop any more. A take-effect waits while a command handshake
// runs on this thread: the call after that handshake writes it. True when nothing is owed to that
// drive any more (what is owed to a drive it was found not to be may stay).
bool WriteOwed(int family);
// Hands over, and forgets, what was reported of the write-backs since the last call.
OwedReport TakeOwedReport();
// The one box that tells the report: "" when there is nothing to tell.
std::string OwedReportText(const OwedReport& report);
// Owed to anyone.
bool IsOwed(OwedKind kind, int axis);
bool IsOwed(OwedKind kind, int family, int axis);
// Owed to the axis of the identified drive, or of the drive it may be: not what a drive found to
// be another is owed.
bool IsOwedHere(OwedKind kind, int family, int axis);
// A stop of any kind IsOwedHere: an axis' write-back waits for it.
bool StopOwedTo(int family, int axis);
// What is owed of that kind to that axis, to the drive identified now, read now.
enum class OwedHeld {
    None,       // nothing IsOwedHere
    Holds,      // the drive holds what the window left: the owed values are its own
    Other,      // it holds other values, its own (no longer owed where it is the drive it was owed
                // to; the next report names what was not put back)
    CannotTell, // a read failed, or a stop is still owed to the axis (its write is what the drive
                // would hold): owed to this drive, the owed values are its own
    // Owed to a drive identified before, and no read told this is it: neither the owed values nor
    // what the drive holds are known to be its own.
    MayBeAnother,
};
OwedHeld DriveHoldsOwed(OwedKind kind, int family, int axis);
// Hands what IsOwedHere of that kind to that family's axis over to the caller, which owes it from
// now on: nothing when none is. One being written up the stack (its take-effect handles events)
// stays owed here as well, and the caller gets a copy.
std::optional<OwedWrite> TakeOwed(OwedKind kind, int family, int axis);
// Owed to anyone of the family.
bool AnythingOwed(int family);
// Forgets everything owed and reported, and the identifications (tests: each starts a new program).
void ForgetOwed();
