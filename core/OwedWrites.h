#pragma once
// What a window owes the drive and the drive has not taken yet: stops and write-backs. A stop of
// a held motion (the speed jog's jog speed 0, the jog's servo-off, the position trial run's
// leaving of its inching mode) is owed from the moment it is asked for until the drive has
// acknowledged every write of it: result 0, or 130 (carried by a recording poll). A write that
// never reached the drive (128, 129, 131, 133, 134, a vanished port) leaves it owed. What is owed
// lives here, not in the window that asked: that window may have closed through the link-lost
// path before the drive is back.
//
// A trial window's write-back of the drive's own settings (those it saved at its first showing
// and changed for the trial) is owed the same way when the window cannot write it. An axis' write-
// back waits until its trial's stop was acknowledged (a later stop would write over it), never
// goes to another family, and is handed back to the window when it is shown again, so the window
// never takes the drive's trial values for its own.
//
// Drives of a family cannot be told apart: no register names one drive. While the drive an entry
// is owed to stays identified it gets the entry. A drive identified later may be another, and
// then the program writes on its own only what is safe on any drive, the jog's stop (jog speed 0
// and its take-effect), and only to a drive that holds the jog's settings on that axis (`held`,
// read first) or whose read failed (stopping is the safe side). Whatever else depends on which
// drive this is, it asks the user, naming the family, the axis and the values, and writes only on
// Yes: the write-back (one question round where several interrupted jogs left their drives
// alike), the position trial run's leave (asked of a drive whose servo is on). The jog's servo-off
// is not written to another identification: the write-back puts its forced enable 0 back.
// An entry ends once the drive holds what it would bring about: its writes taken (and its take-
// effect), or all the settings its trial's drive held before the trial (`own`: a drive switched
// off and on needs nothing more). After No, or on a drive holding other values, it stays owed for
// the drive it belongs to and is not written to, nor asked of, this one while it stays identified.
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
// not have reached the drive; `name` as the user reads it ("control mode").
struct HeldRegister {
    std::uint16_t reg = 0;
    std::uint16_t value = 0;
    std::uint16_t orValue = 0;
    std::string name{};
    bool operator==(const HeldRegister&) const = default;
};

using RegisterValues = std::vector<std::pair<std::uint16_t, std::uint16_t>>; // register, value

struct OwedWrite {
    OwedKind kind = OwedKind::JogSpeedZero;
    int family = 0; // written only to a drive of this family
    int axis = 1;
    RegisterValues writes; // in order
    // Followed by the trial tools' take-effect of the axis on the layout of axisCount axes; the
    // drive has it once it took the command word.
    bool takeEffect = false;
    int axisCount = 1;
    // What the trial left on the axis: a drive identified later that holds it (a register may hold
    // this entry's own value instead) is in the trial's state. The position trial run's leave:
    // the servo state on.
    std::vector<HeldRegister> held{};
    // The settings a write-back puts back, as the user reads them: "control mode 2, speed
    // instruction source 0".
    std::string notPutBack{};
    // How its writes may be repeated (the position trial run's leave is a command word).
    WriteKind writeKind = WriteKind::Value;
    // The identification of the drive it is owed to (DriveIdentification() while that drive was
    // the one identified); 0: the drive identified when it is owed.
    std::uint64_t identification = 0;
    // Every trial parameter of the axis as its trial's drive held it before the trial, the servo
    // as the user left it; empty when not all were read. A drive that holds them needs nothing.
    RegisterValues own{};

    // The drive's own settings put back rather than a motion stopped.
    bool WriteBack() const { return kind == OwedKind::JogWriteBack; }
};

enum class OwedOutcome {
    Owed,       // not all of it reached the drive (or its take-effect waits for a running handshake)
    Written,    // every write and the take-effect's command taken, no done word
    TookEffect, // taken, and the take-effect answered done (or it has none)
    // Not written: the drive holds other values (a write-back no longer owed where it is the same
    // drive), or the user answered No.
    OtherDrive
};

// What the owed writes did that the user hears of, since the last report, once.
struct OwedReport {
    int writtenBack = 0; // write-backs taken that no question had asked
    // Write-backs not written to a drive holding other values than their trial left.
    std::vector<OwedWrite> notPutBack;
    // The user answered No: what the drive holds ("the drive holds control mode 1, ...").
    std::vector<std::string> keptAsTheyAre;
    // A stop written after a read failed to a drive that turned out not to hold the jog's settings.
    std::vector<std::string> needlessStops;
    bool Empty() const {
        return writtenBack == 0 && notPutBack.empty() && keptAsTheyAre.empty() && needlessStops.empty();
    }
};

// How the owed writes (and, for a test's own drives, the trial windows' parameters) reach the
// drive: the drive link, unless a test puts its own drives in its place. A vanished port raises
// CSerialException out of every call.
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
    enum class StatusLook {
        Unread,       // the read failed
        Clear,        // no done word stands there
        DoneCleared,  // a done word stood there, and its clearing was acknowledged
        DoneStanding, // a done word stood there, and its clearing was not acknowledged
    };
    // Reads the take-effect's status register of the axis and clears a done word found there.
    // Before a command it clears what an earlier exchange left; after a command whose answer did
    // not come it tells whether the drive took it.
    virtual StatusLook LookAtTakeEffectStatus(int axis, int axisCount) = 0;
    // A command handshake runs on this thread: a take-effect started now would answer its done word.
    virtual bool HandshakeRunning() = 0;
};
// The drive link when nullptr (the program's). The access must outlive its use.
void UseOwedDriveAccess(OwedDriveAccess* access);
// The access in use (the drive link's, unless a test chose its own).
OwedDriveAccess& OwedDrive();

// A drive was identified ("Open serial port", the encoder tool's own connect): what was owed
// before may be another drive's. Called before what is owed is written to it.
void DriveIdentified();
// Which identification found the drive identified now (or last): a number each one raises.
std::uint64_t DriveIdentification();
// A trial window is about to change the identified drive (the jog's first write of a trial, the
// position trial run's entering of its inching mode): what was owed before and not yet found to
// be this drive's is neither written to it nor asked of it while it stays identified.
void TrialBeginsOnDrive();

// Owes it (replacing one of the same kind, family and axis owed since the same identification)
// without writing: the port vanished, or the window that asked for it is gone.
void OweWrite(const OwedWrite& owed);
// Owes the stop as OweWrite does and writes everything owed to a drive of its family now, oldest
// first. Answers how far this stop got.
OwedOutcome SendOwedStop(const OwedWrite& stop);
// Writes (or asks) what is owed to the identified drive of this family: the stops, oldest first,
// then the write-backs of the axes whose stop was acknowledged. A take-effect waits while a
// command handshake runs on this thread: the call after that handshake writes it. True when
// nothing owed may still be this drive's (what is owed to a drive it was found not to be stays).
bool WriteOwed(int family);
// Hands over, and forgets, what was reported since the last call (nothing while a question of the
// owed writes is open).
OwedReport TakeOwedReport();
// The one box that tells the report: "" when there is nothing to tell.
std::string OwedReportText(const OwedReport& report);
// Owed to anyone.
bool IsOwed(OwedKind kind, int axis);
bool IsOwed(OwedKind kind, int family, int axis);
// Owed to the axis of the identified drive, or of the drive it may be: not what a drive found to
// be another (or answered No for) is owed.
bool IsOwedHere(OwedKind kind, int family, int axis);
// Owed to the axis of the identified drive itself (owed since its identification, or confirmed by a
// read or the user).
bool OwedToThisDrive(OwedKind kind, int family, int axis);
// A stop owed to the axis of the identified drive itself: the axis' write-back waits for it.
bool StopOwedTo(int family, int axis);
// Hands what is owed of that kind to that family's axis of the identified drive itself (owed since
// its identification, or confirmed by the user) over to the caller, which owes it from now on:
// nothing when none is. One being written up the stack (its take-effect handles events) stays owed
// here as well, and the caller gets a copy.
std::optional<OwedWrite> TakeOwed(OwedKind kind, int family, int axis);
// Owed to anyone of the family.
bool AnythingOwed(int family);
// Forgets everything owed and reported, and the identifications (tests: each starts a new program).
void ForgetOwed();
