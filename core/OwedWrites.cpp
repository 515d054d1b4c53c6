#include "OwedWrites.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "DriveCommandHelper.h"
#include "DriveLink.h"

namespace {
struct Entry {
    std::uint64_t id = 0;
    OwedWrite stop;
    std::size_t writesTaken = 0;
    bool working = false; // a call up the stack writes it (handshakes handle events)
};

std::mutex entriesMutex;
std::vector<Entry> entries;
std::uint64_t lastId = 0;

bool Taken(LinkResult r) {
    return r == LinkDone || r == LinkIdle;
}

Entry* Find(std::uint64_t id) {
    auto it = std::find_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; });
    return it == entries.end() ? nullptr : &*it;
}

bool Same(const OwedWrite& a, OwedKind kind, int family, int axis) {
    return a.kind == kind && a.family == family && a.axis == axis;
}

std::uint64_t Owe(const OwedWrite& stop) {
    std::lock_guard lock(entriesMutex);
    for (Entry& e : entries)
        if (!e.working && Same(e.stop, stop.kind, stop.family, stop.axis)) {
            e.stop = stop;
            e.writesTaken = 0;
            return e.id;
        }
    entries.push_back(Entry{++lastId, stop, 0, false});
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

StopOutcome Work(std::uint64_t id) {
    OwedWrite stop;
    std::size_t taken = 0;
    {
        std::lock_guard lock(entriesMutex);
        Entry* e = Find(id);
        if (!e || e->working)
            return StopOutcome::Owed;
        e->working = true;
        stop = e->stop;
        taken = e->writesTaken;
    }
    Working working(id);
    for (; taken < stop.writes.size(); ++taken) {
        if (!Taken(WriteSingleRegister(0, stop.writes[taken].first, stop.writes[taken].second)))
            return StopOutcome::Owed;
        std::lock_guard lock(entriesMutex);
        if (Entry* e = Find(id))
            e->writesTaken = taken + 1;
    }
    StopOutcome outcome = StopOutcome::TookEffect;
    if (stop.takeEffect) {
        // Nested in a running handshake it would answer that one's done word; it follows it.
        if (CommandHandshakeRunning())
            return StopOutcome::Owed;
        DriveCommandHelper helper;
        helper.pumpDuringWaits = true;
        const int done = helper.CommitParameterChangeForAxis(stop.axis, stop.axisCount, false);
        if (!Taken(helper.commandWrite))
            return StopOutcome::Owed;
        outcome = done == 1 ? StopOutcome::TookEffect : StopOutcome::Written;
    }
    std::lock_guard lock(entriesMutex);
    entries.erase(std::remove_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; }),
                  entries.end());
    return outcome;
}

// The next stop of the family not yet tried in this pass and not being written up the stack;
// the write-backs once no stop is left to try: a drive still moving is stopped first.
std::uint64_t NextToTry(int family, const std::map<std::uint64_t, StopOutcome>& tried) {
    std::lock_guard lock(entriesMutex);
    for (const bool writeBack : {false, true})
        for (const Entry& e : entries)
            if (e.stop.family == family && e.stop.WriteBack() == writeBack && !e.working && !tried.count(e.id))
                return e.id;
    return 0;
}

// Answers how many write-backs the drive took.
int WriteAll(int family, std::map<std::uint64_t, StopOutcome>& outcomes) {
    int writtenBack = 0;
    while (const std::uint64_t id = NextToTry(family, outcomes)) {
        bool writeBack = false;
        {
            std::lock_guard lock(entriesMutex);
            const Entry* e = Find(id);
            writeBack = e && e->stop.WriteBack();
        }
        outcomes[id] = Work(id);
        if (writeBack && outcomes[id] != StopOutcome::Owed)
            ++writtenBack;
    }
    return writtenBack;
}
} // namespace

void OweWrite(const OwedWrite& stop) {
    Owe(stop);
}

StopOutcome SendOwedStop(const OwedWrite& stop) {
    const std::uint64_t id = Owe(stop);
    std::map<std::uint64_t, StopOutcome> outcomes;
    WriteAll(stop.family, outcomes);
    const auto it = outcomes.find(id);
    return it == outcomes.end() ? StopOutcome::Owed : it->second;
}

bool WriteOwed(int family, int* writtenBack) {
    std::map<std::uint64_t, StopOutcome> outcomes;
    const int taken = WriteAll(family, outcomes);
    if (writtenBack)
        *writtenBack = taken;
    return !AnythingOwed(family);
}

bool IsOwed(OwedKind kind, int axis) {
    std::lock_guard lock(entriesMutex);
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Entry& e) { return e.stop.kind == kind && e.stop.axis == axis; });
}

bool IsOwed(OwedKind kind, int family, int axis) {
    std::lock_guard lock(entriesMutex);
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Entry& e) { return Same(e.stop, kind, family, axis); });
}

std::optional<OwedWrite> TakeOwed(OwedKind kind, int family, int axis) {
    std::lock_guard lock(entriesMutex);
    const auto it =
        std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return Same(e.stop, kind, family, axis); });
    if (it == entries.end())
        return std::nullopt;
    OwedWrite stop = it->stop;
    if (!it->working)
        entries.erase(it);
    return stop;
}

bool AnythingOwed(int family) {
    std::lock_guard lock(entriesMutex);
    return std::any_of(entries.begin(), entries.end(), [family](const Entry& e) { return e.stop.family == family; });
}

void ForgetOwed() {
    std::lock_guard lock(entriesMutex);
    entries.clear();
}
