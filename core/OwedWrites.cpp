#include "OwedWrites.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

#include "DriveCommandHelper.h"
#include "DriveLink.h"
#include "platform/MessageBox.h"

namespace {
bool Taken(LinkResult r) {
    return r == LinkDone || r == LinkIdle;
}

class LinkAccess final : public OwedDriveAccess {
public:
    LinkResult Read(std::uint16_t reg, std::uint16_t& value) override {
        return ReadHoldingRegisters(0, reg, 1, &value);
    }
    LinkResult Write(std::uint16_t reg, std::uint16_t value, WriteKind kind) override {
        return WriteSingleRegister(0, reg, value, kind);
    }
    void TakeEffect(int axis, int axisCount, TakeEffectResult& result) override {
        DriveCommandHelper helper;
        helper.pumpDuringWaits = true;
        helper.commandWrite = LinkBusy; // until its write answers
        struct Told {
            const DriveCommandHelper& helper;
            TakeEffectResult& result;
            ~Told() { result.commandTaken = Taken(helper.commandWrite); }
        } told{helper, result};
        result.done = helper.CommitParameterChangeForAxis(axis, axisCount, false) == 1;
    }
    StatusLook LookAtTakeEffectStatus(int axis, int axisCount) override {
        DriveCommandHelper helper;
        switch (helper.TakeEffectTakenForAxis(axis, axisCount)) {
        case 0:
            return StatusLook::Clear;
        case 1:
            return StatusLook::DoneCleared;
        case 2:
            return StatusLook::DoneStanding;
        default:
            return StatusLook::Unread;
        }
    }
    bool HandshakeRunning() override { return CommandHandshakeRunning(); }
};

LinkAccess linkAccess;
std::atomic<OwedDriveAccess*> chosenAccess{nullptr};

OwedDriveAccess& Drive() {
    OwedDriveAccess* chosen = chosenAccess.load();
    return chosen ? *chosen : linkAccess;
}

// How far the drive of one identification took an entry.
struct Progress {
    std::size_t taken = 0;        // its first writes
    bool nextInDoubt = false;     // the next write was sent and its answer lost: the drive may have it
    bool effectTaken = false;     // the take-effect's command word was taken
    bool effectInDoubt = false;   // it was sent and its answer lost
    bool statusClear = false;     // no done word stood in the status register before it was sent
    std::uint64_t sentBefore = 0; // trialsBegun when the write in doubt was sent
};

// What the drive identified now is to an entry owed to a drive identified before.
enum class Verdict {
    Unjudged,
    Its,   // the drive it is owed to: it held the trial's state on a read, or the user said so
    Other, // nothing for it while it stays identified: other values, or the user's No
    // A stop written to it that no read told was its own (a read failed, or it held the stop's
    // value already): owed on, until a read tells.
    Unconfirmed,
};

struct Entry {
    std::uint64_t id = 0;
    OwedWrite owed;
    std::uint64_t owedTo = 0; // the identification of the drive it is owed to
    Progress progress;        // what the drive of identification progressOn took
    std::uint64_t progressOn = 0;
    Verdict verdict = Verdict::Unjudged; // of the drive of identification judgedOn
    std::uint64_t judgedOn = 0;
    // An unconfirmed stop's register as read before it, where that read answered, and whether the
    // read of the rest failed (else the drive held the stop's value already, or another trial's
    // stop fits it as well).
    std::optional<std::uint16_t> stopRegisterBefore;
    bool readFailed = false;
    bool otherValues = false; // judged Other for holding other values than its trial left
    bool told = false;        // the user heard it was not put back
    bool confirmed = false;   // the user said Yes: its writing is not announced again
    bool working = false;     // a call up the stack writes it (handshakes handle events)
};

std::mutex entriesMutex;
std::vector<Entry> entries;
std::uint64_t lastId = 0;
std::uint64_t identification = 1; // the drive identified now was found by this one
std::uint64_t trialBeganOn = 0;   // a trial changed the drive of this identification
std::uint64_t trialsBegun = 0;    // trials that changed a drive, counted
// Axes (family, axis) of the drive identified now that took a stop owed to a drive identified
// before: another such stop that fits is not written to it (it may be another drive's), and its
// trial's write-back need not wait for it.
std::set<std::pair<int, int>> stoppedHere;
OwedReport report;
// Commands the drive identified now took since a trial last changed it (kind, family, axis): asked
// again (the window did not hear it was taken) there is nothing to send.
std::vector<std::tuple<OwedKind, int, int>> takenCommands;
// A question of the owed writes is open up the stack (its box handles events).
int questionsOpen = 0;

constexpr const char* WrittenBackText = "The drive's own settings, changed for the interrupted jog, were put back.";

Entry* Find(std::uint64_t id) {
    auto it = std::find_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; });
    return it == entries.end() ? nullptr : &*it;
}

void Erase(std::uint64_t id) {
    entries.erase(std::remove_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; }),
                  entries.end());
}

bool IsStop(const OwedWrite& owed) {
    return owed.kind == OwedKind::JogSpeedZero || owed.kind == OwedKind::JogServoOff;
}

bool Same(const OwedWrite& a, OwedKind kind, int family, int axis) {
    return a.kind == kind && a.family == family && a.axis == axis;
}

bool OnAxis(const Entry& e, int family, int axis) {
    return e.owed.family == family && e.owed.axis == axis;
}

// The rest: under entriesMutex.
Verdict VerdictNow(const Entry& e) {
    return e.judgedOn == identification ? e.verdict : Verdict::Unjudged;
}

void SetVerdict(Entry& e, Verdict verdict, bool otherValues = false) {
    e.verdict = verdict;
    e.judgedOn = identification;
    e.otherValues = otherValues;
}

// The drive identified now is the one the entry is owed to: its own identification, or a read or
// the user told.
bool Certain(const Entry& e) {
    return e.owedTo == identification || VerdictNow(e) == Verdict::Its;
}

// Under entriesMutex: the leaves owed to that axis of the identified drive itself, but one being
// written up the stack. Interrupted twice, the axis owes one leave: the first taken ends both.
void EndLeavesHere(int family, int axis) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const Entry& e) {
                                     return !e.working && Same(e.owed, OwedKind::PositionModeLeave, family, axis) &&
                                            Certain(e);
                                 }),
                  entries.end());
}

// Under entriesMutex: the entry leaves, its drive having taken it.
void Done(const Entry& e) {
    if (e.owed.writeKind == WriteKind::Command)
        takenCommands.emplace_back(e.owed.kind, e.owed.family, e.owed.axis);
    const OwedWrite owed = e.owed;
    Erase(e.id);
    if (owed.kind == OwedKind::PositionModeLeave)
        EndLeavesHere(owed.family, owed.axis);
}

// Whether the drive identified now may be the one the entry is owed to.
bool MayBeThisDrive(const Entry& e) {
    if (Certain(e))
        return true;
    // Switching a servo off may drop an axis the user did not touch; the write-back puts it back.
    if (e.owed.kind == OwedKind::JogServoOff)
        return false;
    if (VerdictNow(e) == Verdict::Other)
        return false;
    // Changed by a trial since, the drive holds that trial's values, which tell nothing of which
    // drive it is.
    if (trialBeganOn == identification)
        return false;
    // A drive that does not hold what its trial's stop left is not its write-back's either.
    return !e.owed.WriteBack() || std::none_of(entries.begin(), entries.end(), [&](const Entry& s) {
        return IsStop(s.owed) && s.owedTo == e.owedTo && OnAxis(s, e.owed.family, e.owed.axis) &&
               VerdictNow(s) == Verdict::Other && s.otherValues;
    });
}

// A stop its write-back waits for: on the drive itself, one owed to it; on a drive that may be
// another, its own trial's, unless that axis took a stop already. A leave counts: the write-back's
// forced enable may switch the servo on again (its own controller's), and the servo state is how a
// leave whose answer was lost tells it was taken.
bool HeldBack(const Entry& writeBack) {
    const int family = writeBack.owed.family;
    const int axis = writeBack.owed.axis;
    const bool certain = Certain(writeBack);
    return std::any_of(entries.begin(), entries.end(), [&](const Entry& s) {
        if (s.owed.WriteBack() || !OnAxis(s, family, axis))
            return false;
        if (s.owed.kind == OwedKind::PositionModeLeave && Certain(s))
            return true;
        if (certain)
            return Certain(s);
        // A stop written after a failed read: the next read tells whether this is its drive.
        const bool untold = VerdictNow(s) == Verdict::Unconfirmed && s.readFailed;
        return s.owedTo == writeBack.owedTo && MayBeThisDrive(s) && (untold || !stoppedHere.count({family, axis}));
    });
}

// 0: nothing to owe, the drive took that command already.
std::uint64_t Owe(const OwedWrite& owed) {
    std::lock_guard lock(entriesMutex);
    const std::uint64_t owedTo = owed.identification != 0 ? owed.identification : identification;
    if (owed.writeKind == WriteKind::Command && owedTo == identification &&
        std::find(takenCommands.begin(), takenCommands.end(), std::tuple{owed.kind, owed.family, owed.axis}) !=
            takenCommands.end())
        return 0;
    for (Entry& e : entries)
        if (!e.working && e.owedTo == owedTo && Same(e.owed, owed.kind, owed.family, owed.axis)) {
            if (owed.writeKind == WriteKind::Command && e.owed.writeKind == WriteKind::Command &&
                e.owed.writes == owed.writes) {
                e.owed = owed; // asked again: a send whose answer did not come is still judged first
                return e.id;
            }
            const std::uint64_t id = e.id;
            e = Entry{};
            e.id = id;
            e.owed = owed;
            e.owedTo = owedTo;
            e.progressOn = identification;
            return id;
        }
    Entry entry;
    entry.id = ++lastId;
    entry.owed = owed;
    entry.owedTo = owedTo;
    entry.progressOn = identification;
    entries.push_back(std::move(entry));
    return lastId;
}

// Clears the working mark however the work ends, a vanished port included.
class Working {
public:
    explicit Working(std::vector<std::uint64_t> ids) : ids_(std::move(ids)) {}
    ~Working() {
        std::lock_guard lock(entriesMutex);
        for (std::uint64_t id : ids_)
            if (Entry* e = Find(id))
                e->working = false;
    }
    Working(const Working&) = delete;
    Working& operator=(const Working&) = delete;

private:
    std::vector<std::uint64_t> ids_;
};

// An entry being worked on up the stack, as it stood when the work began.
struct Claimed {
    std::uint64_t id = 0;
    OwedWrite owed;
    Progress progress; // of the drive identified now
    bool certain = false;
    Verdict verdict = Verdict::Unjudged;
};

// Under entriesMutex: marks the entry as worked on; Working clears the mark. What an earlier
// identification's drive took tells nothing of this one's: it is written from the start.
Claimed Claim(Entry& e) {
    e.working = true;
    if (e.progressOn != identification) {
        e.progress = {};
        e.progressOn = identification;
    }
    return {e.id, e.owed, e.progress, Certain(e), VerdictNow(e)};
}

std::optional<std::uint16_t> ValueOf(const RegisterValues& values, std::uint16_t reg) {
    const auto it = std::find_if(values.begin(), values.end(), [reg](const auto& v) { return v.first == reg; });
    if (it == values.end())
        return std::nullopt;
    return it->second;
}

// Whether the value read is what the drive holds in that register if it is the drive the entry
// is owed to and took that much of it: what its taken writes put there, else what the window left.
bool Holds(const OwedWrite& owed, const Progress& progress, const HeldRegister& held, std::uint16_t value) {
    std::optional<std::uint16_t> written;
    for (std::size_t i = 0; i < progress.taken && i < owed.writes.size(); ++i)
        if (owed.writes[i].first == held.reg)
            written = owed.writes[i].second;
    if (written)
        return value == *written;
    if (progress.nextInDoubt && progress.taken < owed.writes.size() && owed.writes[progress.taken].first == held.reg &&
        value == owed.writes[progress.taken].second)
        return true;
    return value == held.value || value == held.orValue;
}

struct Reading {
    bool failed = false;
    std::map<std::uint16_t, std::uint16_t> values;
};

// Reads the registers in order up to the first that fails.
Reading ReadRegisters(const std::vector<std::uint16_t>& registers) {
    Reading reading;
    for (std::uint16_t reg : registers) {
        if (reading.values.count(reg))
            continue;
        std::uint16_t value = 0;
        if (Drive().Read(reg, value) != LinkDone) {
            reading.failed = true;
            return reading;
        }
        reading.values[reg] = value;
    }
    return reading;
}

std::vector<std::uint16_t> RegistersOf(const OwedWrite& owed) {
    std::vector<std::uint16_t> registers;
    for (const HeldRegister& held : owed.held)
        registers.push_back(held.reg);
    for (const auto& [reg, value] : owed.own)
        registers.push_back(reg);
    return registers;
}

// A drive identified later is in the trial's state: every register holds what the trial left, or
// (where `orOwn`) a value of the entry's own (a stop's, or what a write-back may have put back
// partway).
bool Fits(const OwedWrite& owed, const std::map<std::uint16_t, std::uint16_t>& values, bool orOwn = true) {
    return !owed.held.empty() && std::all_of(owed.held.begin(), owed.held.end(), [&](const HeldRegister& held) {
        const auto it = values.find(held.reg);
        if (it == values.end())
            return false;
        const std::optional<std::uint16_t> its = orOwn ? ValueOf(owed.writes, held.reg) : std::nullopt;
        return it->second == held.value || it->second == held.orValue || (its && *its == it->second);
    });
}

// It holds every setting the trial's drive held before the trial (a stop's value aside, which
// stands it still the same): it needs nothing of the entry.
bool HoldsOwn(const OwedWrite& owed, const std::map<std::uint16_t, std::uint16_t>& values) {
    return !owed.own.empty() && std::all_of(owed.own.begin(), owed.own.end(), [&](const auto& own) {
        const auto it = values.find(own.first);
        if (it == values.end())
            return false;
        const std::optional<std::uint16_t> stop = IsStop(owed) ? ValueOf(owed.writes, own.first) : std::nullopt;
        return it->second == own.second || (stop && *stop == it->second);
    });
}

std::string Hex(std::uint16_t reg) {
    char text[16];
    std::snprintf(text, sizeof text, "register 0x%04X", reg);
    return text;
}

std::string NameOf(const HeldRegister& held) {
    return held.name.empty() ? Hex(held.reg) : held.name;
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

// What the drive holds in the trial's registers, as the user reads it.
std::string HeldText(const OwedWrite& owed, const std::map<std::uint16_t, std::uint16_t>& values) {
    std::vector<std::string> parts;
    for (const HeldRegister& held : owed.held)
        if (const auto it = values.find(held.reg); it != values.end())
            parts.push_back(NameOf(held) + " " + std::to_string(it->second));
    return Joined(parts, ", ");
}

std::string AxisPrefix(const OwedWrite& owed) {
    return owed.axisCount >= 2 ? "axis " + std::to_string(owed.axis) + ": " : std::string();
}

std::string SettingsText(const OwedWrite& owed) {
    return owed.notPutBack.empty() ? "the settings it held before the jog" : owed.notPutBack;
}

std::string Where(const OwedWrite& owed) {
    return "axis " + std::to_string(owed.axis) + " of ";
}

// Under entriesMutex: a write-back not written to a drive that holds other values; the next report
// names it, once. Given up where that drive is the one it is owed to (set by hand meanwhile).
OwedOutcome NotPutBack(Entry& e) {
    if (!e.told)
        report.notPutBack.push_back(e.owed);
    if (Certain(e)) {
        Erase(e.id);
    } else {
        e.told = true;
        SetVerdict(e, Verdict::Other);
    }
    return OwedOutcome::OtherDrive;
}

// Under entriesMutex: the user said the drive identified now is the one the write-back is owed
// to: so it is for its trial's stops of that axis, which end where this drive took them, and are
// written to it otherwise (before the write-back, which waits for them).
void ConfirmStops(const Entry& writeBack) {
    std::vector<std::uint64_t> taken;
    for (Entry& s : entries)
        if (IsStop(s.owed) && s.owedTo == writeBack.owedTo && OnAxis(s, writeBack.owed.family, writeBack.owed.axis)) {
            const bool complete = s.progressOn == identification && s.progress.taken == s.owed.writes.size() &&
                                  (!s.owed.takeEffect || s.progress.effectTaken);
            if (complete && !s.working)
                taken.push_back(s.id);
            else
                SetVerdict(s, Verdict::Its);
        }
    for (std::uint64_t id : taken)
        Erase(id);
}

// The leave on a drive that may be another: asked of a drive whose axis' servo is on.
std::optional<OwedOutcome> AskLeave(const Claimed& claimed) {
    const Reading reading = ReadRegisters(RegistersOf(claimed.owed));
    if (reading.failed)
        return OwedOutcome::Owed;
    if (!Fits(claimed.owed, reading.values)) {
        // Its servo off, as the leave would leave it: nothing for this drive while it stays identified.
        std::lock_guard lock(entriesMutex);
        if (Entry* e = Find(claimed.id))
            SetVerdict(*e, Verdict::Other);
        return OwedOutcome::Owed;
    }
    const std::uint64_t askedOn = DriveIdentification();
    const int answer = [&] {
        {
            std::lock_guard lock(entriesMutex);
            ++questionsOpen;
        }
        struct Closed {
            ~Closed() {
                std::lock_guard lock(entriesMutex);
                --questionsOpen;
            }
        } closed;
        return ShowMessageBox("Drives of a family cannot be told apart, and position inching mode was interrupted on " +
                                  Where(claimed.owed) + "a drive of family " + std::to_string(claimed.owed.family) +
                                  ": leave it on this drive (servo off)?",
                              ApplicationTitle, MbIcon::Question, MbButtons::YesNo);
    }();
    std::lock_guard lock(entriesMutex);
    Entry* e = Find(claimed.id);
    if (!e || identification != askedOn)
        return OwedOutcome::Owed;
    if (answer != IDYES) {
        SetVerdict(*e, Verdict::Other);
        return OwedOutcome::OtherDrive;
    }
    SetVerdict(*e, Verdict::Its);
    e->confirmed = true;
    return std::nullopt;
}

// A stop on a drive that may be another: written where the drive holds the trial's state or a read
// of it failed. Ends where the drive holds its own settings from before the trial.
std::optional<OwedOutcome> JudgeStop(const Claimed& claimed) {
    if (claimed.owed.held.empty()) {
        // Nothing the trial left is known: any drive of the family gets it.
        std::lock_guard lock(entriesMutex);
        if (Entry* e = Find(claimed.id))
            SetVerdict(*e, Verdict::Its);
        return std::nullopt;
    }
    // Its own registers first: an unconfirmed stop then knows what it wrote over.
    std::vector<std::uint16_t> registers;
    for (const auto& [reg, value] : claimed.owed.writes)
        registers.push_back(reg);
    for (std::uint16_t reg : RegistersOf(claimed.owed))
        registers.push_back(reg);
    const Reading reading = ReadRegisters(registers);
    std::lock_guard lock(entriesMutex);
    Entry* e = Find(claimed.id);
    if (!e)
        return OwedOutcome::Owed;
    const bool unconfirmed = claimed.verdict == Verdict::Unconfirmed;
    if (reading.failed) {
        if (!unconfirmed) {
            SetVerdict(*e, Verdict::Unconfirmed); // stopping is the safe side
            e->readFailed = true;
            e->stopRegisterBefore.reset();
            if (!claimed.owed.writes.empty())
                if (const auto it = reading.values.find(claimed.owed.writes.front().first); it != reading.values.end())
                    e->stopRegisterBefore = it->second;
        }
        return std::nullopt;
    }
    const auto axis = std::pair{claimed.owed.family, claimed.owed.axis};
    if (Fits(claimed.owed, reading.values)) {
        // Holding the stop's own value, it may be a drive of the family standing still in another
        // trial's state as well; and where another trial's stop fits as well (one the user said is
        // this drive's included), which drive this is cannot be told. Written all the same, it
        // stays owed for the drive it may be, until the user's answer to its write-back tells. An
        // unconfirmed stop judges by what its register held before it.
        std::map<std::uint16_t, std::uint16_t> before = reading.values;
        if (unconfirmed && !claimed.owed.writes.empty()) {
            if (e->stopRegisterBefore)
                before[claimed.owed.writes.front().first] = *e->stopRegisterBefore;
            else
                before.erase(claimed.owed.writes.front().first);
        }
        const bool alike = std::any_of(entries.begin(), entries.end(), [&](const Entry& s) {
            return s.id != e->id && IsStop(s.owed) && OnAxis(s, axis.first, axis.second) &&
                   !(VerdictNow(s) == Verdict::Other && s.otherValues) && Fits(s.owed, before, false);
        });
        const bool its = Fits(claimed.owed, before, false) && !alike;
        const bool complete = claimed.progress.taken == claimed.owed.writes.size() &&
                              (!claimed.owed.takeEffect || claimed.progress.effectTaken);
        if (unconfirmed && complete) {
            if (its)
                Done(*e); // the drive in the trial's state took it
            else
                SetVerdict(*e, Verdict::Other);
            stoppedHere.insert(axis);
            return its ? OwedOutcome::TookEffect : OwedOutcome::Owed;
        }
        // Another stop that fits took this axis already: this one may be another drive's.
        if (!unconfirmed && stoppedHere.count(axis)) {
            SetVerdict(*e, Verdict::Other);
            return OwedOutcome::Owed;
        }
        if (its) {
            SetVerdict(*e, Verdict::Its);
        } else if (!unconfirmed) {
            SetVerdict(*e, Verdict::Unconfirmed); // written, and owed on: no read tells it was this drive
            e->readFailed = false;
            e->stopRegisterBefore.reset();
            if (!claimed.owed.writes.empty())
                e->stopRegisterBefore = reading.values.at(claimed.owed.writes.front().first);
        }
        return std::nullopt;
    }
    if (unconfirmed && e->readFailed && (claimed.progress.taken > 0 || claimed.progress.nextInDoubt) &&
        !claimed.owed.writes.empty() && e->stopRegisterBefore != claimed.owed.writes.front().second) {
        const std::uint16_t reg = claimed.owed.writes.front().first;
        const auto named = std::find_if(claimed.owed.held.begin(), claimed.owed.held.end(),
                                        [reg](const HeldRegister& h) { return h.reg == reg; });
        const std::string name = named != claimed.owed.held.end() ? NameOf(*named) : Hex(reg);
        report.needlessStops.push_back("A stop owed to a jog interrupted on " + Where(claimed.owed) +
                                       "a drive of family " + std::to_string(claimed.owed.family) +
                                       " was written to this drive while a read of it failed; the drive did not hold "
                                       "that jog's settings, and its " +
                                       name + " is " + std::to_string(claimed.owed.writes.front().second) + " now " +
                                       (e->stopRegisterBefore
                                            ? "(it held " + std::to_string(*e->stopRegisterBefore) + ")."
                                            : "(what it held before could not be read)."));
    }
    if (HoldsOwn(claimed.owed, reading.values)) {
        Erase(claimed.id);
        return OwedOutcome::OtherDrive;
    }
    SetVerdict(*e, Verdict::Other, true);
    return OwedOutcome::Owed;
}

// A write-back on a drive that may be another: where the drive holds the trial's state, the user
// is asked which values are its own, each interrupted trial's that fits offered in turn, or none.
std::optional<OwedOutcome> AskWriteBack(const Claimed& claimed) {
    const int family = claimed.owed.family;
    const int axis = claimed.owed.axis;
    const auto candidate = [&](const Entry& e) {
        return e.owed.WriteBack() && OnAxis(e, family, axis) && !Certain(e) && MayBeThisDrive(e) && !HeldBack(e) &&
               (!e.working || e.id == claimed.id);
    };
    std::vector<std::uint16_t> registers = RegistersOf(claimed.owed);
    {
        std::lock_guard lock(entriesMutex);
        for (const Entry& e : entries)
            if (candidate(e))
                for (std::uint16_t reg : RegistersOf(e.owed))
                    registers.push_back(reg);
    }
    const Reading reading = ReadRegisters(registers);
    if (reading.failed)
        return OwedOutcome::Owed; // tells nothing: nothing written, still owed
    std::vector<Entry> group;
    {
        std::lock_guard lock(entriesMutex);
        std::vector<std::uint64_t> ended;
        for (const Entry& e : entries)
            if (candidate(e) && HoldsOwn(e.owed, reading.values))
                ended.push_back(e.id); // it needs nothing more: its own settings are back
        for (std::uint64_t id : ended)
            Erase(id);
        Entry* self = Find(claimed.id);
        if (!self)
            return OwedOutcome::OtherDrive;
        if (!Fits(self->owed, reading.values))
            return NotPutBack(*self);
        for (Entry& e : entries)
            if (candidate(e) && Fits(e.owed, reading.values) &&
                std::none_of(group.begin(), group.end(),
                             [&](const Entry& g) { return g.owed.writes == e.owed.writes; })) {
                e.working = true;
                group.push_back(e);
            }
        ++questionsOpen;
    }
    std::vector<std::uint64_t> ids;
    for (const Entry& e : group)
        if (e.id != claimed.id) // the caller's own mark stays while it writes
            ids.push_back(e.id);
    Working working(ids);
    const std::uint64_t askedOn = DriveIdentification();
    const std::string start =
        group.size() == 1
            ? "A jog was interrupted on " + Where(claimed.owed) + "a drive of family " + std::to_string(family) +
                  " before it put that drive's own settings back. This drive holds what the jog left "
                  "there: "
            : "Jogs were interrupted on " + Where(claimed.owed) + std::to_string(group.size()) + " drives of family " +
                  std::to_string(family) +
                  " before they put those drives' own settings back. This drive holds what the jogs "
                  "left there: ";
    std::optional<std::size_t> chosen;
    {
        struct Closed {
            ~Closed() {
                std::lock_guard lock(entriesMutex);
                --questionsOpen;
            }
        } closed;
        for (std::size_t i = 0; i < group.size() && !chosen; ++i) {
            std::string text =
                start + HeldText(claimed.owed, reading.values) + ". Drives of a family cannot be told apart";
            if (group.size() == 1)
                text += ": is this that drive? Yes puts back its settings from before the jog: " +
                        SettingsText(group[i].owed) + ".";
            else
                text += ". Before its jog one of them held: " + SettingsText(group[i].owed) +
                        ". Is this that drive? Yes puts those back; No " +
                        (i + 1 < group.size() ? "asks about the next one." : "puts none back.");
            if (ShowMessageBox(text, ApplicationTitle, MbIcon::Question, MbButtons::YesNo) == IDYES)
                chosen = i;
        }
    }
    std::lock_guard lock(entriesMutex);
    if (identification != askedOn)
        return OwedOutcome::Owed; // the drive went meanwhile: asked again when one is back
    bool claimedChosen = false;
    for (const Entry& g : group)
        if (Entry* e = Find(g.id)) {
            const bool yes = chosen && g.owed.writes == group[*chosen].owed.writes;
            SetVerdict(*e, yes ? Verdict::Its : Verdict::Other);
            e->confirmed = e->confirmed || yes;
            claimedChosen = claimedChosen || (yes && g.id == claimed.id);
            if (yes)
                ConfirmStops(*e);
        }
    if (!chosen)
        report.keptAsTheyAre.push_back(
            "Nothing was put back" +
            (claimed.owed.axisCount >= 2 ? " on axis " + std::to_string(axis) : std::string()) + ": the drive holds " +
            HeldText(claimed.owed, reading.values) + ".");
    if (claimedChosen)
        return std::nullopt;
    return OwedOutcome::OtherDrive;
}

// A command whose answer did not come: the drive may have taken it.
bool CommandInDoubt(const Claimed& claimed) {
    return claimed.owed.writeKind == WriteKind::Command && claimed.progress.nextInDoubt;
}

// Before anything is written: on the drive it is owed to, a write-back reads every time and a
// command whose answer did not come reads whether it went; on a drive that may be another, what
// the drive holds decides, and the user where only they can. Nothing: write it.
std::optional<OwedOutcome> Judge(const Claimed& claimed) {
    if (!claimed.certain) {
        switch (claimed.owed.kind) {
        case OwedKind::JogWriteBack:
            return AskWriteBack(claimed);
        case OwedKind::PositionModeLeave:
            return AskLeave(claimed);
        case OwedKind::JogSpeedZero:
        case OwedKind::JogServoOff:
            break;
        }
        return JudgeStop(claimed);
    }
    const bool inDoubt = CommandInDoubt(claimed);
    if (claimed.owed.held.empty() || !(claimed.owed.WriteBack() || inDoubt))
        return std::nullopt;
    if (inDoubt && claimed.owed.kind == OwedKind::PositionModeLeave) {
        std::lock_guard lock(entriesMutex);
        // A trial changed the drive since the leave was sent (a jog switched the servo on): the
        // servo state no longer tells whether the drive took it, and it is not sent again.
        if (trialsBegun != claimed.progress.sentBefore) {
            if (Entry* e = Find(claimed.id))
                Done(*e);
            return OwedOutcome::Written;
        }
    }
    // Up to the first register that fails or holds another value than it left.
    for (const HeldRegister& held : claimed.owed.held) {
        std::uint16_t value = 0;
        if (Drive().Read(held.reg, value) != LinkDone)
            return OwedOutcome::Owed;
        if (Holds(claimed.owed, claimed.progress, held, value))
            continue;
        std::lock_guard lock(entriesMutex);
        Entry* e = Find(claimed.id);
        if (!e)
            return OwedOutcome::Owed;
        if (claimed.owed.WriteBack())
            return NotPutBack(*e);
        // The leave switches the servo off: the drive took it.
        Done(*e);
        return OwedOutcome::Written;
    }
    return std::nullopt;
}

void Store(std::uint64_t id, const Progress& progress) {
    std::lock_guard lock(entriesMutex);
    if (Entry* e = Find(id))
        e->progress = progress;
}

OwedOutcome Work(std::uint64_t id) {
    Claimed claimed;
    {
        std::lock_guard lock(entriesMutex);
        Entry* e = Find(id);
        if (!e || e->working || !MayBeThisDrive(*e))
            return OwedOutcome::Owed;
        claimed = Claim(*e);
    }
    Working working({id});
    if (const std::optional<OwedOutcome> judged = Judge(claimed))
        return *judged;
    Progress progress;
    {
        std::lock_guard lock(entriesMutex);
        if (Entry* e = Find(id))
            progress = e->progress;
    }
    const OwedWrite& owed = claimed.owed;
    while (progress.taken < owed.writes.size()) {
        const auto& [reg, value] = owed.writes[progress.taken];
        // From the send on the drive may have it, whatever becomes of the answer or the port.
        progress.nextInDoubt = true;
        {
            std::lock_guard lock(entriesMutex);
            progress.sentBefore = trialsBegun;
        }
        Store(id, progress);
        if (!Taken(Drive().Write(reg, value, owed.writeKind)))
            return OwedOutcome::Owed;
        progress.nextInDoubt = false;
        ++progress.taken;
        Store(id, progress);
    }
    OwedOutcome outcome = OwedOutcome::TookEffect;
    if (owed.takeEffect && !progress.effectTaken) {
        // Nested in a running handshake it would answer that one's done word; it follows it.
        if (Drive().HandshakeRunning())
            return OwedOutcome::Owed;
        using Look = OwedDriveAccess::StatusLook;
        bool took = false;
        if (progress.effectInDoubt && progress.statusClear) {
            // Sent onto a clear status register, its answer lost: a done word tells it was taken.
            const Look look = Drive().LookAtTakeEffectStatus(owed.axis, owed.axisCount);
            if (look == Look::Unread)
                return OwedOutcome::Owed;
            took = look != Look::Clear;
        } else {
            // A done word an earlier exchange left would pass for this command's: it is cleared
            // first, and only a clearing the drive acknowledged leaves the register clear.
            const Look look = Drive().LookAtTakeEffectStatus(owed.axis, owed.axisCount);
            progress.statusClear = look == Look::Clear || look == Look::DoneCleared;
            Store(id, progress);
        }
        if (!took) {
            progress.effectInDoubt = true;
            Store(id, progress);
            OwedDriveAccess::TakeEffectResult result;
            try {
                Drive().TakeEffect(owed.axis, owed.axisCount, result);
            } catch (...) {
                if (result.commandTaken) {
                    progress.effectInDoubt = false;
                    progress.effectTaken = true;
                    Store(id, progress);
                }
                throw;
            }
            // With the status register clear before it, the done word after the command is the
            // drive's answer to it, whatever became of the command's own.
            if (!result.commandTaken && !(result.done && progress.statusClear))
                return OwedOutcome::Owed;
            outcome = result.done ? OwedOutcome::TookEffect : OwedOutcome::Written;
        }
        progress.effectInDoubt = false;
        progress.effectTaken = true;
        Store(id, progress);
    }
    std::lock_guard lock(entriesMutex);
    Entry* e = Find(id);
    if (!e)
        return outcome;
    if (IsStop(owed) && !(e->owedTo == identification))
        stoppedHere.insert({owed.family, owed.axis});
    // Written after a read that failed: the next read that answers tells whether it was this drive.
    if (VerdictNow(*e) == Verdict::Unconfirmed)
        return OwedOutcome::Owed;
    if (owed.WriteBack() && !e->confirmed)
        ++report.writtenBack;
    Done(*e);
    return outcome;
}

// The next entry of the family not yet tried in this pass and not being written up the stack:
// the stops first, then the write-backs of the axes whose stop was acknowledged. While a question
// is open up the stack, only what is owed to the identified drive itself.
std::uint64_t NextToTry(int family, const std::map<std::uint64_t, OwedOutcome>& tried) {
    std::lock_guard lock(entriesMutex);
    for (const bool writeBack : {false, true})
        for (const Entry& e : entries)
            if (e.owed.family == family && e.owed.WriteBack() == writeBack && !e.working && !tried.count(e.id) &&
                MayBeThisDrive(e) && (questionsOpen == 0 || Certain(e)) && !(writeBack && HeldBack(e)))
                return e.id;
    return 0;
}

void WriteAll(int family, std::map<std::uint64_t, OwedOutcome>& outcomes) {
    while (const std::uint64_t id = NextToTry(family, outcomes))
        outcomes[id] = Work(id);
}

// Under entriesMutex: the entry of that kind owed to that axis of the identified drive itself.
Entry* Here(OwedKind kind, int family, int axis) {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const Entry& e) { return Same(e.owed, kind, family, axis) && Certain(e); });
    return it == entries.end() ? nullptr : &*it;
}
} // namespace

void UseOwedDriveAccess(OwedDriveAccess* chosen) {
    chosenAccess = chosen;
}

OwedDriveAccess& OwedDrive() {
    return Drive();
}

void DriveIdentified() {
    std::lock_guard lock(entriesMutex);
    ++identification;
    takenCommands.clear();
    stoppedHere.clear();
    // Not written to a drive that may be another: its trial's write-back puts the servo off back.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const Entry& e) { return e.owed.kind == OwedKind::JogServoOff && !e.working; }),
                  entries.end());
}

std::uint64_t DriveIdentification() {
    std::lock_guard lock(entriesMutex);
    return identification;
}

void TrialBeginsOnDrive() {
    std::lock_guard lock(entriesMutex);
    trialBeganOn = identification;
    ++trialsBegun;
    takenCommands.clear();
}

void OweWrite(const OwedWrite& owed) {
    Owe(owed);
}

OwedOutcome SendOwedStop(const OwedWrite& stop) {
    const std::uint64_t id = Owe(stop);
    if (id == 0)
        return OwedOutcome::Written;
    std::map<std::uint64_t, OwedOutcome> outcomes;
    WriteAll(stop.family, outcomes);
    const auto it = outcomes.find(id);
    return it == outcomes.end() ? OwedOutcome::Owed : it->second;
}

bool WriteOwed(int family) {
    std::map<std::uint64_t, OwedOutcome> outcomes;
    WriteAll(family, outcomes);
    std::lock_guard lock(entriesMutex);
    return std::none_of(entries.begin(), entries.end(),
                        [family](const Entry& e) { return e.owed.family == family && MayBeThisDrive(e); });
}

OwedReport TakeOwedReport() {
    std::lock_guard lock(entriesMutex);
    if (questionsOpen > 0)
        return {};
    return std::exchange(report, {});
}

std::string OwedReportText(const OwedReport& told) {
    std::vector<std::string> lines;
    if (told.writtenBack > 0)
        lines.emplace_back(WrittenBackText);
    std::vector<std::string> settings;
    for (const OwedWrite& o : told.notPutBack)
        if (!o.notPutBack.empty())
            settings.push_back(AxisPrefix(o) + o.notPutBack);
    if (!settings.empty())
        lines.push_back("The drive's own settings, changed for the interrupted jog, were not put back: the drive "
                        "holds other values than the jog left there. Before the jog they were: " +
                        Joined(settings, "; ") + ".");
    lines.insert(lines.end(), told.keptAsTheyAre.begin(), told.keptAsTheyAre.end());
    lines.insert(lines.end(), told.needlessStops.begin(), told.needlessStops.end());
    return Joined(lines, "\n");
}

bool IsOwed(OwedKind kind, int axis) {
    std::lock_guard lock(entriesMutex);
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Entry& e) { return e.owed.kind == kind && e.owed.axis == axis; });
}

bool IsOwed(OwedKind kind, int family, int axis) {
    std::lock_guard lock(entriesMutex);
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Entry& e) { return Same(e.owed, kind, family, axis); });
}

bool IsOwedHere(OwedKind kind, int family, int axis) {
    std::lock_guard lock(entriesMutex);
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Entry& e) { return Same(e.owed, kind, family, axis) && MayBeThisDrive(e); });
}

bool OwedToThisDrive(OwedKind kind, int family, int axis) {
    std::lock_guard lock(entriesMutex);
    return Here(kind, family, axis) != nullptr;
}

bool StopOwedTo(int family, int axis) {
    std::lock_guard lock(entriesMutex);
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Entry& e) { return IsStop(e.owed) && OnAxis(e, family, axis) && Certain(e); });
}

std::optional<OwedWrite> TakeOwed(OwedKind kind, int family, int axis) {
    std::lock_guard lock(entriesMutex);
    Entry* e = Here(kind, family, axis);
    if (!e)
        return std::nullopt;
    OwedWrite owed = e->owed;
    if (!e->working)
        Erase(e->id);
    if (kind == OwedKind::PositionModeLeave)
        EndLeavesHere(family, axis);
    return owed;
}

bool AnythingOwed(int family) {
    std::lock_guard lock(entriesMutex);
    return std::any_of(entries.begin(), entries.end(), [family](const Entry& e) { return e.owed.family == family; });
}

void ForgetOwed() {
    std::lock_guard lock(entriesMutex);
    entries.clear();
    takenCommands.clear();
    stoppedHere.clear();
    report = {};
    identification = 1;
    trialBeganOn = 0;
}
