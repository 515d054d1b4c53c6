#include "OwedWrites.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "DriveCommandHelper.h"
#include "DriveLink.h"

namespace {
struct Entry {
    std::uint64_t id = 0;
    OwedWrite owed;
    std::size_t writesTaken = 0;
    bool nextInDoubt = false; // the next write was sent and its answer lost: the drive may have it
    bool working = false;     // a call up the stack writes it (handshakes handle events)
};

std::mutex entriesMutex;
std::vector<Entry> entries;
std::uint64_t lastId = 0;
OwedReport report;

constexpr const char* WrittenBackText = "The drive's own settings, changed for the interrupted jog, were put back.";

bool Taken(LinkResult r) {
    return r == LinkDone || r == LinkIdle;
}

Entry* Find(std::uint64_t id) {
    auto it = std::find_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; });
    return it == entries.end() ? nullptr : &*it;
}

void Erase(std::uint64_t id) {
    entries.erase(std::remove_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; }),
                  entries.end());
}

bool Same(const OwedWrite& a, OwedKind kind, int family, int axis) {
    return a.kind == kind && a.family == family && a.axis == axis;
}

// A stop still owed to the axis: its write-back waits, as the stop written after it would
// overwrite it (under entriesMutex).
bool StopOwedTo(int family, int axis) {
    return std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
        return !e.owed.WriteBack() && e.owed.family == family && e.owed.axis == axis;
    });
}

std::uint64_t Owe(const OwedWrite& owed) {
    std::lock_guard lock(entriesMutex);
    for (Entry& e : entries)
        if (!e.working && Same(e.owed, owed.kind, owed.family, owed.axis)) {
            e.owed = owed;
            e.writesTaken = 0;
            e.nextInDoubt = false;
            return e.id;
        }
    entries.push_back(Entry{++lastId, owed, 0, false, false});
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

// How far the drive took an entry: its first `taken` writes, and maybe the next one.
struct Progress {
    std::size_t taken = 0;
    bool nextInDoubt = false;
};

// Whether the value read is what the drive holds in that register if it is the drive the entry
// is owed to: what the entry's taken writes put there, else what the window left.
bool Holds(const OwedWrite& owed, Progress progress, const HeldRegister& held, std::uint16_t value) {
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

Held ReadHeld(const OwedWrite& owed, Progress progress) {
    for (const HeldRegister& held : owed.held) {
        std::uint16_t value = 0;
        if (ReadHoldingRegisters(0, held.reg, 1, &value) != LinkDone)
            return Held::Unknown;
        if (!Holds(owed, progress, held, value))
            return Held::Other;
    }
    return Held::Same;
}

// The drive is not the one the entry is owed to: it is given up, and the next report names it.
void GiveUp(std::uint64_t id) {
    std::lock_guard lock(entriesMutex);
    if (const Entry* e = Find(id)) {
        report.notPutBack.push_back(e->owed);
        Erase(id);
    }
}

// An entry being worked on up the stack, as it stood when the work began.
struct Claimed {
    std::uint64_t id = 0;
    OwedWrite owed;
    Progress progress;
};

// Under entriesMutex: marks the entry as worked on; Working clears the mark.
Claimed Claim(Entry& e) {
    e.working = true;
    return {e.id, e.owed, {e.writesTaken, e.nextInDoubt}};
}

// Reads what the drive must still hold for the entry; a drive that holds other values gives it up.
Held CheckDrive(const Claimed& claimed) {
    const Held held = ReadHeld(claimed.owed, claimed.progress);
    if (held == Held::Other)
        GiveUp(claimed.id);
    return held;
}

OwedOutcome Work(std::uint64_t id) {
    Claimed claimed;
    {
        std::lock_guard lock(entriesMutex);
        Entry* e = Find(id);
        if (!e || e->working)
            return OwedOutcome::Owed;
        claimed = Claim(*e);
    }
    Working working(id);
    switch (CheckDrive(claimed)) {
    case Held::Unknown:
        return OwedOutcome::Owed;
    case Held::Other:
        return OwedOutcome::OtherDrive;
    case Held::Same:
        break;
    }
    const OwedWrite& owed = claimed.owed;
    for (std::size_t taken = claimed.progress.taken; taken < owed.writes.size(); ++taken) {
        const bool done = Taken(WriteSingleRegister(0, owed.writes[taken].first, owed.writes[taken].second));
        std::lock_guard lock(entriesMutex);
        if (Entry* e = Find(id)) {
            e->writesTaken = done ? taken + 1 : taken;
            e->nextInDoubt = !done;
        }
        if (!done)
            return OwedOutcome::Owed;
    }
    OwedOutcome outcome = OwedOutcome::TookEffect;
    if (owed.takeEffect) {
        // Nested in a running handshake it would answer that one's done word; it follows it.
        if (CommandHandshakeRunning())
            return OwedOutcome::Owed;
        DriveCommandHelper helper;
        helper.pumpDuringWaits = true;
        const int done = helper.CommitParameterChangeForAxis(owed.axis, owed.axisCount, false);
        if (!Taken(helper.commandWrite))
            return OwedOutcome::Owed;
        outcome = done == 1 ? OwedOutcome::TookEffect : OwedOutcome::Written;
    }
    std::lock_guard lock(entriesMutex);
    Erase(id);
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
                !(writeBack && StopOwedTo(family, e.owed.axis)))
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
} // namespace

void OweWrite(const OwedWrite& owed) {
    Owe(owed);
}

OwedOutcome SendOwedStop(const OwedWrite& stop) {
    const std::uint64_t id = Owe(stop);
    std::map<std::uint64_t, OwedOutcome> outcomes;
    WriteAll(stop.family, outcomes);
    const auto it = outcomes.find(id);
    return it == outcomes.end() ? OwedOutcome::Owed : it->second;
}

bool WriteOwed(int family) {
    std::map<std::uint64_t, OwedOutcome> outcomes;
    WriteAll(family, outcomes);
    return !AnythingOwed(family);
}

OwedReport TakeOwedReport() {
    std::lock_guard lock(entriesMutex);
    return std::exchange(report, {});
}

std::string OwedReportText(const OwedReport& told) {
    std::vector<std::string> lines;
    if (told.writtenBack > 0)
        lines.emplace_back(WrittenBackText);
    std::vector<std::string> settings, states;
    for (const OwedWrite& owed : told.notPutBack)
        if (!owed.notPutBack.empty())
            (owed.kind == OwedKind::PositionModeLeave ? states : settings).push_back(owed.notPutBack);
    if (!settings.empty())
        lines.push_back("The drive's own settings, changed for the interrupted jog, were not put back: the drive "
                        "holds other values than the jog left there. Before the jog they were: " +
                        Joined(settings, "; ") + ".");
    if (!states.empty())
        lines.push_back("The drive's own state, changed for the interrupted position trial run, was not put back: its "
                        "servo is not on as the trial run left it. Before the trial run it was: " +
                        Joined(states, "; ") + ".");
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

std::optional<bool> DriveHoldsOwed(OwedKind kind, int family, int axis) {
    Claimed claimed;
    {
        std::lock_guard lock(entriesMutex);
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [&](const Entry& e) { return Same(e.owed, kind, family, axis); });
        if (it == entries.end() || it->working || (it->owed.WriteBack() && StopOwedTo(family, axis)))
            return std::nullopt;
        claimed = Claim(*it);
    }
    Working working(claimed.id);
    const Held held = CheckDrive(claimed);
    if (held == Held::Unknown)
        return std::nullopt;
    return held == Held::Same;
}

std::optional<OwedWrite> TakeOwed(OwedKind kind, int family, int axis) {
    std::lock_guard lock(entriesMutex);
    const auto it =
        std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return Same(e.owed, kind, family, axis); });
    if (it == entries.end())
        return std::nullopt;
    OwedWrite owed = it->owed;
    if (!it->working)
        entries.erase(it);
    return owed;
}

bool AnythingOwed(int family) {
    std::lock_guard lock(entriesMutex);
    return std::any_of(entries.begin(), entries.end(), [family](const Entry& e) { return e.owed.family == family; });
}

void ForgetOwed() {
    std::lock_guard lock(entriesMutex);
    entries.clear();
    report = {};
}
