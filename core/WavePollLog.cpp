/*
 * Keeps the latest poll entries in a fixed ring that StartWavePollLog sizes, so noting an entry
 * only copies it into an existing slot. The atomic flag lets NoteWavePoll return without locking
 * while the log is off.
 */
#include "WavePollLog.h"

#include <atomic>
#include <mutex>

namespace {
std::mutex logLock;
std::atomic<bool> on{false};
std::vector<WavePollEntry> entries; // a ring of its capacity, under logLock
std::size_t next = 0;
bool wrapped = false;
} // namespace

void StartWavePollLog(std::size_t capacity) {
    std::lock_guard lock(logLock);
    entries.assign(capacity, WavePollEntry{});
    next = 0;
    wrapped = false;
    // A capacity of 0 leaves an empty ring and turns the log off.
    on = capacity > 0;
}

std::vector<WavePollEntry> WavePollLogEntries() {
    std::lock_guard lock(logLock);
    std::vector<WavePollEntry> out;
    // Once wrapped, the oldest entry sits at next. With capacity 4 after 6 notes, next is 2 and
    // the order is slots 2, 3, 0, 1.
    if (wrapped)
        out.insert(out.end(), entries.begin() + static_cast<long>(next), entries.end());
    out.insert(out.end(), entries.begin(), entries.begin() + static_cast<long>(next));
    return out;
}

bool WavePollLogOn() {
    return on.load(std::memory_order_relaxed);
}

void NoteWavePoll(const WavePollEntry& entry) {
    if (!WavePollLogOn())
        return;
    std::lock_guard lock(logLock);
    // Covers a note that passed the flag check while StartWavePollLog(0) emptied the ring.
    if (entries.empty())
        return;
    entries[next] = entry;
    // An entry noted without a time is stamped now.
    if (entries[next].at == WavePollEntry::Clock::time_point{})
        entries[next].at = WavePollEntry::Clock::now();
    next = (next + 1) % entries.size();
    wrapped = wrapped || next == 0;
}
