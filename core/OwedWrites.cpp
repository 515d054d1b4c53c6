#include "OwedWrites.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#include "DriveCommandHelper.h"
#include "DriveLink.h"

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
    std::optional<bool> ClearTakeEffectDone(int axis, int axisCount) override {
        DriveCommandHelper helper;
        const int taken = helper.TakeEffectTakenForAxis(axis, axisCount);
        if (taken < 0)
            return std::nullopt;
        return taken == 1;
    }
    bool HandshakeRunning() override { return CommandHandshakeRunning(); }
};

LinkAccess linkAccess;
std::atomic<OwedDriveAccess*> chosenAccess{nullptr};

OwedDriveAccess& Drive() {
    OwedDriveAccess* chosen = chosenAccess.load();
    return chosen ? *chosen : linkAccess;
}

// How far a drive took an entry.
struct Progress {
    std::size_t taken = 0;      // its first writes
    bool nextInDoubt = false;   // the next write was sent and its answer lost: the drive may have it
    bool effectTaken = false;   // the take-effect's command word was taken
    bool effectInDoubt = false; // it was sent and its answer lost
    bool statusClear = false;   // no done word stood in the status register before it was sent
};

// What the drive identified now is to an entry owed before it was identified.
enum class Verdict {
    Unjudged, // no read has answered yet
    Its,      // it holds what the trial left: the drive the entry is owed to
    Other,    // it holds other values: nothing for it while it stays identified
    Unknown,  // a stop written to it after a read that failed, until a read answers
    // It holds what more than one trial left, each owed to another drive: a stop written to it all
    // the same, owed on; nothing more for it while it stays identified.
    Shared,
};

struct Entry {
    std::uint64_t id = 0;
    OwedWrite owed;
    std::uint64_t owedTo = 0; // the identification of the drive it is owed to
    Progress progress;        // what that drive took, as far as it is known
    // Written after a check read that failed, to the drive identified now: until a read tells
    // whether that is the drive it is owed to.
    std::optional<Progress> blind;
    std::uint64_t blindOn = 0;
    // Written so to drives that went before a read told: the drive it is owed to may hold any.
    std::vector<Progress> maybe;
    Verdict verdict = Verdict::Unjudged; // of the drive of identification judgedOn
    std::uint64_t judgedOn = 0;
    bool told = false;    // the user heard it was not put back
    bool working = false; // a call up the stack writes it (handshakes handle events)
};

std::mutex entriesMutex;
std::vector<Entry> entries;
std::uint64_t lastId = 0;
std::uint64_t identification = 1; // the drive identified now was found by this one
std::uint64_t trialBeganOn = 0;   // a trial changed the drive of this identification
OwedReport report;
// What stops owed so far write, by family, axis and register: a drive a stop went to that was not
// the one it was owed to holds that value there since.
std::map<std::tuple<int, int, std::uint16_t>, std::uint16_t> stopValues;
// Commands the drive identified now took since a trial last changed it (kind, family, axis): asked
// again (the window did not hear it was taken) there is nothing to send.
std::vector<std::tuple<OwedKind, int, int>> takenCommands;

constexpr const char* WrittenBackText = "The drive's own settings, changed for the interrupted jog, were put back.";

Entry* Find(std::uint64_t id) {
    auto it = std::find_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; });
    return it == entries.end() ? nullptr : &*it;
}

void Erase(std::uint64_t id) {
    entries.erase(std::remove_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; }),
                  entries.end());
}

// Under entriesMutex: the entry leaves, its drive having taken it.
void Done(const Entry& e) {
    if (e.owed.writeKind == WriteKind::Command)
        takenCommands.emplace_back(e.owed.kind, e.owed.family, e.owed.axis);
    Erase(e.id);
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

bool OwedToThisDrive(const Entry& e) {
    return e.owedTo == identification;
}

// A blind write whose drive went before a read told becomes one of the maybes.
void Settle(Entry& e) {
    if (e.blind && e.blindOn != identification) {
        e.maybe.push_back(*e.blind);
        e.blind.reset();
    }
}

// Whether the drive identified now may be the one the entry is owed to.
bool MayBeThisDrive(const Entry& e) {
    if (OwedToThisDrive(e))
        return true;
    switch (VerdictNow(e)) {
    case Verdict::Its:
        return true;
    case Verdict::Other:
    case Verdict::Shared:
        return false;
    case Verdict::Unjudged:
    case Verdict::Unknown:
        break;
    }
    // Changed by a trial since, the drive holds that trial's values, which tell nothing of which
    // drive it is.
    if (trialBeganOn == identification)
        return false;
    // A drive that is not the one its trial's stop is owed to is not its write-back's either.
    return !e.owed.WriteBack() || std::none_of(entries.begin(), entries.end(), [&](const Entry& s) {
        return !s.owed.WriteBack() && s.owedTo == e.owedTo && OnAxis(s, e.owed.family, e.owed.axis) &&
               VerdictNow(s) == Verdict::Other;
    });
}

// A stop owed to the write-back's axis that must be acknowledged before it: its own trial's, or
// one the drive identified now may be owed.
bool StopHoldsBack(const Entry& writeBack) {
    return std::any_of(entries.begin(), entries.end(), [&](const Entry& s) {
        return !s.owed.WriteBack() && OnAxis(s, writeBack.owed.family, writeBack.owed.axis) &&
               (s.owedTo == writeBack.owedTo || MayBeThisDrive(s));
    });
}

// 0: nothing to owe, the drive took that command already.
std::uint64_t Owe(const OwedWrite& owed) {
    std::lock_guard lock(entriesMutex);
    if (owed.writeKind == WriteKind::Command && (owed.identification == 0 || owed.identification == identification) &&
        std::find(takenCommands.begin(), takenCommands.end(), std::tuple{owed.kind, owed.family, owed.axis}) !=
            takenCommands.end())
        return 0;
    if (!owed.WriteBack())
        for (const auto& [reg, value] : owed.writes)
            stopValues[{owed.family, owed.axis, reg}] = value;
    const std::uint64_t owedTo = owed.identification != 0 ? owed.identification : identification;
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
            return id;
        }
    Entry entry;
    entry.id = ++lastId;
    entry.owed = owed;
    entry.owedTo = owedTo;
    entries.push_back(std::move(entry));
    return lastId;
}

// Clears the working mark however the work ends, a vanished port included.
class Working {
public:
    explicit Working(std::uint64_t id) : id_(id) {}
    ~Working() {
        std::lock_guard lock(entriesMutex);
        if (Entry* e = Find(id_))
            e->working = false;
    }
    Working(const Working&) = delete;
    Working& operator=(const Working&) = delete;

private:
    std::uint64_t id_;
};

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

enum class Held { Same, Other, Unknown };

// An entry being worked on up the stack, as it stood when the work began.
struct Claimed {
    std::uint64_t id = 0;
    OwedWrite owed;
    std::uint64_t owedTo = 0;
    std::vector<Progress> mayHold; // what the drive it is owed to may hold of it
    bool owedToThisDrive = false;
    Verdict verdict = Verdict::Unjudged;
};

bool HoldsAny(const OwedWrite& owed, const std::vector<Progress>& mayHold, const HeldRegister& held,
              std::uint16_t value) {
    return std::any_of(mayHold.begin(), mayHold.end(),
                       [&](const Progress& progress) { return Holds(owed, progress, held, value); });
}

std::vector<Progress> MayHold(const Entry& e) {
    std::vector<Progress> mayHold{e.progress};
    mayHold.insert(mayHold.end(), e.maybe.begin(), e.maybe.end());
    if (e.blind)
        mayHold.push_back(*e.blind);
    return mayHold;
}

struct Reading {
    Held held = Held::Same;
    std::map<std::uint16_t, std::uint16_t> values;
};

// Reads the registers the entry holds up to the first that fails or holds another value.
Reading ReadHeld(const Claimed& claimed) {
    Reading reading;
    for (const HeldRegister& held : claimed.owed.held) {
        std::uint16_t value = 0;
        if (Drive().Read(held.reg, value) != LinkDone) {
            reading.held = Held::Unknown;
            return reading;
        }
        reading.values[held.reg] = value;
        if (!HoldsAny(claimed.owed, claimed.mayHold, held, value)) {
            reading.held = Held::Other;
            return reading;
        }
    }
    return reading;
}

// Under entriesMutex: whether the drive whose values were read may be the one the entry is owed to,
// a stop owed to another drive written to it meanwhile.
bool Fits(const Entry& e, const std::map<std::uint16_t, std::uint16_t>& values) {
    const std::vector<Progress> mayHold = MayHold(e);
    return std::all_of(e.owed.held.begin(), e.owed.held.end(), [&](const HeldRegister& held) {
        const auto it = values.find(held.reg);
        if (it == values.end() || HoldsAny(e.owed, mayHold, held, it->second))
            return true;
        const auto stopped = stopValues.find({e.owed.family, e.owed.axis, held.reg});
        return stopped != stopValues.end() && stopped->second == it->second;
    });
}

// Under entriesMutex: marks the entry as worked on; Working clears the mark.
Claimed Claim(Entry& e) {
    e.working = true;
    Settle(e);
    return {e.id, e.owed, e.owedTo, MayHold(e), OwedToThisDrive(e), VerdictNow(e)};
}

void Judge(std::uint64_t id, Verdict verdict) {
    std::lock_guard lock(entriesMutex);
    Entry* e = Find(id);
    if (!e)
        return;
    const bool blindHere = VerdictNow(*e) == Verdict::Unknown && e->blind;
    switch (verdict) {
    case Verdict::Its:
        if (blindHere) {
            e->progress = *e->blind; // the drive written to is the one: it took that
        } else if (!e->maybe.empty()) {
            e->progress = {}; // it may have any of it: all of it again
        }
        e->blind.reset();
        e->maybe.clear();
        break;
    case Verdict::Other:
        e->blind.reset(); // what was written went to another drive
        break;
    case Verdict::Unknown:
    case Verdict::Shared:
        if (!blindHere) {
            e->blind = Progress{}; // written from the start: this drive may never have had any of it
            e->blindOn = identification;
        }
        break;
    case Verdict::Unjudged:
        break;
    }
    e->verdict = verdict;
    e->judgedOn = identification;
}

// A write-back not written to a drive that holds other values: given up where that drive is the one
// it is owed to, owed on for that drive where it may be another. The next report names it, once.
void NotPutBack(const Claimed& claimed) {
    std::lock_guard lock(entriesMutex);
    Entry* e = Find(claimed.id);
    if (!e)
        return;
    if (!e->told)
        report.notPutBack.push_back(e->owed);
    if (claimed.owedToThisDrive) {
        Erase(claimed.id);
        return;
    }
    e->told = true;
    e->verdict = Verdict::Other;
    e->judgedOn = identification;
}

// Under entriesMutex: two entries that describe the same trial's state on a drive.
bool SameTrial(const OwedWrite& a, const OwedWrite& b) {
    return a.family == b.family && a.axis == b.axis &&
           (a.kind == OwedKind::PositionModeLeave) == (b.kind == OwedKind::PositionModeLeave);
}

// Owed to a drive identified before, an entry whose values the drive holds may still be another
// drive's: interrupted trials leave their drives holding the same values. The entries owed to
// other drives that the values read fit; a write-back among them is not written, and the next
// report says so once.
bool Alike(const Claimed& claimed, const std::map<std::uint16_t, std::uint16_t>& values) {
    std::lock_guard lock(entriesMutex);
    std::vector<Entry*> alike;
    for (Entry& e : entries)
        if (e.id != claimed.id && SameTrial(e.owed, claimed.owed) && e.owedTo != claimed.owedTo && MayBeThisDrive(e) &&
            Fits(e, values))
            alike.push_back(&e);
    Entry* self = Find(claimed.id);
    if (alike.empty() || !self)
        return false;
    if (!claimed.owed.WriteBack())
        return true;
    alike.insert(alike.begin(), self);
    std::vector<OwedWrite> group;
    bool untold = false;
    for (Entry* e : alike)
        if (e->owed.WriteBack()) {
            untold = untold || !e->told;
            group.push_back(e->owed);
            e->told = true;
            e->verdict = Verdict::Other;
            e->judgedOn = identification;
        }
    if (untold && group.size() > 1)
        report.alike.push_back(std::move(group));
    else if (untold)
        report.notPutBack.push_back(self->owed);
    return true;
}

// The leave switches the servo off: after it, the drive it was owed to reads like another.
bool ItsWriteChangesItsCheck(const OwedWrite& owed) {
    return owed.kind == OwedKind::PositionModeLeave;
}

// A command whose answer did not come: the drive may have taken it.
bool CommandInDoubt(const Claimed& claimed) {
    return claimed.owed.writeKind == WriteKind::Command &&
           std::any_of(claimed.mayHold.begin(), claimed.mayHold.end(), [](const Progress& p) { return p.nextInDoubt; });
}

// The progress being written now: the blind one on a drive no read told.
Progress& Writing(Entry& e) {
    return e.blind && e.blindOn == identification ? *e.blind : e.progress;
}

void Store(std::uint64_t id, const Progress& progress) {
    std::lock_guard lock(entriesMutex);
    if (Entry* e = Find(id))
        Writing(*e) = progress;
}

// What the drive holds decides before anything is written: a write-back every time, a stop where
// the drive may be another than the one it is owed to, a command whose answer did not come before
// it goes again. Nothing: write it.
std::optional<OwedOutcome> JudgeDrive(const Claimed& claimed) {
    const bool inDoubt = CommandInDoubt(claimed);
    if (claimed.owed.held.empty() ||
        !(claimed.owed.WriteBack() || inDoubt || (!claimed.owedToThisDrive && claimed.verdict != Verdict::Its)))
        return std::nullopt;
    const Reading reading = ReadHeld(claimed);
    switch (reading.held) {
    case Held::Same:
        if (claimed.owedToThisDrive)
            return std::nullopt;
        if (Alike(claimed, reading.values)) {
            if (claimed.owed.WriteBack())
                return OwedOutcome::OtherDrive;
            Judge(claimed.id, Verdict::Shared); // stopping is the safe side
            return std::nullopt;
        }
        Judge(claimed.id, Verdict::Its);
        return std::nullopt;
    case Held::Other:
        if (claimed.owed.WriteBack()) {
            NotPutBack(claimed);
            return OwedOutcome::OtherDrive;
        }
        if (ItsWriteChangesItsCheck(claimed.owed) && (inDoubt || claimed.verdict == Verdict::Unknown)) {
            std::lock_guard lock(entriesMutex);
            if (const Entry* e = Find(claimed.id))
                Done(*e); // this drive took it
            return OwedOutcome::Written;
        }
        Judge(claimed.id, Verdict::Other);
        return OwedOutcome::Owed;
    case Held::Unknown:
        if (claimed.owed.WriteBack() || inDoubt || claimed.verdict == Verdict::Unknown)
            return OwedOutcome::Owed;
        Judge(claimed.id, Verdict::Unknown); // stopping is the safe side
        return std::nullopt;
    }
    return OwedOutcome::Owed;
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
    Working working(id);
    if (const std::optional<OwedOutcome> judged = JudgeDrive(claimed))
        return *judged;
    Progress progress;
    {
        std::lock_guard lock(entriesMutex);
        if (Entry* e = Find(id))
            progress = Writing(*e); // as the verdict left it
    }
    const OwedWrite& owed = claimed.owed;
    while (progress.taken < owed.writes.size()) {
        const auto& [reg, value] = owed.writes[progress.taken];
        // From the send on the drive may have it, whatever becomes of the answer or the port.
        progress.nextInDoubt = true;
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
        bool took = false;
        if (progress.effectInDoubt && progress.statusClear) {
            // Sent, its answer lost: the done word tells whether the drive took it.
            const std::optional<bool> done = Drive().ClearTakeEffectDone(owed.axis, owed.axisCount);
            if (!done)
                return OwedOutcome::Owed;
            took = *done;
        } else {
            // A done word an earlier exchange left would pass for this command's.
            progress.statusClear = Drive().ClearTakeEffectDone(owed.axis, owed.axisCount).has_value();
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
            // With no done word standing before it, the done word after the command is the drive's
            // answer to it, whatever became of the command's own.
            if (!result.commandTaken && !(result.done && progress.statusClear))
                return OwedOutcome::Owed;
            outcome = result.done ? OwedOutcome::TookEffect : OwedOutcome::Written;
        }
        progress.effectInDoubt = false;
        progress.effectTaken = true;
        Store(id, progress);
    }
    std::lock_guard lock(entriesMutex);
    // Written to a drive that may be another: the next read that answers tells (not after the leave,
    // which changes what it reads), or it stays owed for its drive.
    if (const Entry* e = Find(id); e && !ItsWriteChangesItsCheck(owed) && !owed.held.empty() &&
                                   (VerdictNow(*e) == Verdict::Unknown || VerdictNow(*e) == Verdict::Shared))
        return OwedOutcome::Owed;
    if (const Entry* e = Find(id))
        Done(*e);
    if (owed.WriteBack())
        ++report.writtenBack;
    return outcome;
}

// The next entry of the family not yet tried in this pass and not being written up the stack:
// the stops first, then the write-backs of the axes that owe no stop any more.
std::uint64_t NextToTry(int family, const std::map<std::uint64_t, OwedOutcome>& tried) {
    std::lock_guard lock(entriesMutex);
    for (const bool writeBack : {false, true})
        for (const Entry& e : entries)
            if (e.owed.family == family && e.owed.WriteBack() == writeBack && !e.working && !tried.count(e.id) &&
                MayBeThisDrive(e) && !(writeBack && StopHoldsBack(e)))
                return e.id;
    return 0;
}

void WriteAll(int family, std::map<std::uint64_t, OwedOutcome>& outcomes) {
    while (const std::uint64_t id = NextToTry(family, outcomes))
        outcomes[id] = Work(id);
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

// Under entriesMutex: the entry of that kind owed to that axis of the drive identified now.
Entry* Here(OwedKind kind, int family, int axis) {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const Entry& e) { return Same(e.owed, kind, family, axis) && MayBeThisDrive(e); });
    return it == entries.end() ? nullptr : &*it;
}
} // namespace

void UseOwedDriveAccess(OwedDriveAccess* chosen) {
    chosenAccess = chosen;
}

void DriveIdentified() {
    std::lock_guard lock(entriesMutex);
    ++identification;
    takenCommands.clear();
}

std::uint64_t DriveIdentification() {
    std::lock_guard lock(entriesMutex);
    return identification;
}

void TrialBeginsOnDrive() {
    std::lock_guard lock(entriesMutex);
    trialBeganOn = identification;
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
    return std::exchange(report, {});
}

std::string OwedReportText(const OwedReport& told) {
    std::vector<std::string> lines;
    if (told.writtenBack > 0)
        lines.emplace_back(WrittenBackText);
    const auto named = [](const std::vector<OwedWrite>& owed) {
        std::vector<std::string> settings;
        for (const OwedWrite& o : owed)
            if (!o.notPutBack.empty())
                settings.push_back(o.notPutBack);
        return settings;
    };
    if (const std::vector<std::string> settings = named(told.notPutBack); !settings.empty())
        lines.push_back("The drive's own settings, changed for the interrupted jog, were not put back: the drive "
                        "holds other values than the jog left there. Before the jog they were: " +
                        Joined(settings, "; ") + ".");
    for (const std::vector<OwedWrite>& alike : told.alike)
        if (const std::vector<std::string> settings = named(alike); !settings.empty())
            lines.push_back("The drive's own settings, changed for the interrupted jog, were not put back: interrupted "
                            "jogs left more than one drive of the family holding these values, and which one this "
                            "is cannot be told. Before the jogs they were: " +
                            Joined(settings, "; or: ") + ".");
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
    return Here(kind, family, axis) != nullptr;
}

bool StopOwedTo(int family, int axis) {
    std::lock_guard lock(entriesMutex);
    return std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
        return !e.owed.WriteBack() && OnAxis(e, family, axis) && MayBeThisDrive(e);
    });
}

OwedHeld DriveHoldsOwed(OwedKind kind, int family, int axis) {
    Claimed claimed;
    // Owed to a drive identified before, it is this drive's only where a read told so.
    bool told = false;
    {
        std::lock_guard lock(entriesMutex);
        Entry* e = Here(kind, family, axis);
        if (!e)
            return OwedHeld::None;
        told = OwedToThisDrive(*e) || VerdictNow(*e) == Verdict::Its ||
               std::any_of(entries.begin(), entries.end(), [&](const Entry& s) {
                   return !s.owed.WriteBack() && s.owedTo == e->owedTo && OnAxis(s, family, axis) &&
                          VerdictNow(s) == Verdict::Its;
               });
        if (e->working || (e->owed.WriteBack() && StopHoldsBack(*e)))
            return told ? OwedHeld::CannotTell : OwedHeld::MayBeAnother;
        claimed = Claim(*e);
    }
    Working working(claimed.id);
    switch (JudgeDrive(claimed).value_or(OwedOutcome::TookEffect)) {
    case OwedOutcome::TookEffect:
    case OwedOutcome::Written:
        return OwedHeld::Holds;
    case OwedOutcome::OtherDrive:
        return OwedHeld::Other;
    case OwedOutcome::Owed:
        break;
    }
    return told ? OwedHeld::CannotTell : OwedHeld::MayBeAnother;
}

std::optional<OwedWrite> TakeOwed(OwedKind kind, int family, int axis) {
    std::lock_guard lock(entriesMutex);
    Entry* e = Here(kind, family, axis);
    if (!e)
        return std::nullopt;
    OwedWrite owed = e->owed;
    if (!e->working)
        Erase(e->id);
    return owed;
}

bool AnythingOwed(int family) {
    std::lock_guard lock(entriesMutex);
    return std::any_of(entries.begin(), entries.end(), [family](const Entry& e) { return e.owed.family == family; });
}

void ForgetOwed() {
    std::lock_guard lock(entriesMutex);
    entries.clear();
    stopValues.clear();
    takenCommands.clear();
    report = {};
    identification = 1;
    trialBeganOn = 0;
}
