#include "WaveRing.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "WavePollLog.h"
#include "WaveSampleClock.h"

namespace {
struct Ring {
    std::atomic<int> count{0}; // published to the consumer
    std::atomic<int> readIndex{0};
    std::atomic<int> writeIndex{0};
    std::int32_t slots[WaveRingSlots][WaveSlotInts];
    WaveSlotLoss loss[WaveRingSlots]; // what went missing before each slot, as the clock placed it
};
Ring ring; // static storage: zero at start, about 12 MB
std::mutex ringLock;

// The producer's own (under ringLock where the GUI thread's start touches them too).
std::atomic<long long> answersSeen{0};
std::atomic<int> mostSamples{0};
std::atomic<bool> lastFull{false};
WaveSampleClock sampleClock;
// Slots written and not yet published: the sample clock has not placed their answers yet.
int held = 0;
WaveSlotLoss carried; // of answers no slot holds (too short, or dropped by a full ring): before the next slot
std::atomic<long long> samplesLost{0};
// The drive recording, and what its answers showed of it: its next recordings start from that.
// An unnamed drive is never taken for the last one.
struct KnownDrive {
    std::string name;
    WaveDriveMemory memory;
};
KnownDrive knownDrive;

// Under ringLock.
void KeepWhatTheClockLearnt() {
    const WaveDriveMemory& m = sampleClock.Memory();
    if (m.size > 0 || m.atLeast > 0)
        knownDrive.memory = m;
}

void NoteCommand(WavePollEntry::Kind kind, int value, std::chrono::steady_clock::time_point sentAt = {},
                 std::chrono::steady_clock::time_point echoAt = {}) {
    if (!WavePollLogOn())
        return;
    WavePollEntry e;
    e.kind = kind;
    e.value = value;
    e.sentAt = sentAt;
    e.firstByteAt = echoAt;
    NoteWavePoll(e);
}

void NoteAnswer(int samples, bool stored) {
    ++answersSeen;
    lastFull = stored && samples > 0 && samples >= mostSamples.load();
    if (samples > mostSamples.load())
        mostSamples = samples;
}

std::int32_t LittleEndian32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

int SlotAfter(int index, int steps) {
    return (index + steps) % WaveRingSlots;
}

// The first unpublished slot: the published ones end there.
int FirstHeldSlot() {
    return (ring.writeIndex.load() - held + WaveRingSlots) % WaveRingSlots;
}

void Carry(WaveSlotLoss& into, const WaveSlotLoss& what) {
    into.lost += what.lost;
    into.least += what.least;
    into.most += what.most;
    into.breakBefore = into.breakBefore || what.breakBefore;
    into.about = into.about || what.about;
    into.uncertain = into.uncertain || what.uncertain;
    into.shared = into.shared || what.shared;
}

// Publishes the slots of the answers the clock has placed, in order. Under ringLock.
void PublishPlaced() {
    WavePlacement p;
    while (sampleClock.TakePlaced(p)) {
        WaveSlotLoss loss{p.lost, p.least, p.most, p.breakBefore, p.about, p.uncertain, p.shared};
        Carry(loss, carried);
        carried = WaveSlotLoss{};
        samplesLost += p.lost;
        if (!p.stored || held == 0) {
            // Its samples are missing before the next slot as well, exactly so many.
            loss.lost += p.samples;
            loss.least += p.samples;
            loss.most += p.samples;
            loss.breakBefore = loss.breakBefore || p.samples > 0;
            loss.uncertain = false; // the next slot's own placement says
            samplesLost += p.samples;
            carried = loss;
            continue;
        }
        ring.loss[FirstHeldSlot()] = loss;
        --held;
        ++ring.count;
    }
}

void LogStored(const WaveAnswerTiming* timing, int samples, double backlog, const std::int32_t* first) {
    if (!WavePollLogOn())
        return;
    WavePollEntry e;
    e.kind = WavePollEntry::Stored;
    if (timing) {
        e.sentAt = timing->sentAt;
        e.firstByteAt = timing->firstByteAt;
    }
    e.samples = samples;
    e.backlog = backlog;
    if (first && samples > 0)
        for (int c = 0; c < 4; ++c)
            e.first[c] = first[c];
    NoteWavePoll(e);
}
} // namespace

void ResetWaveRing() {
    std::lock_guard lock(ringLock);
    KeepWhatTheClockLearnt();
    ring.count = 0;
    ring.readIndex = 0;
    ring.writeIndex = 0;
    answersSeen = 0;
    mostSamples = 0;
    lastFull = false;
    held = 0;
    sampleClock = WaveSampleClock{}; // until the recording starts it
    carried = WaveSlotLoss{};
    samplesLost = 0;
}

void StartWaveSampleClock(double periodSeconds, bool fresh, const std::string& drive,
                          std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(ringLock);
    if (fresh) {
        KeepWhatTheClockLearnt();
        if (drive.empty() || drive != knownDrive.name)
            knownDrive = KnownDrive{drive, {}};
        sampleClock.Remember(knownDrive.memory);
    }
    sampleClock.Start(periodSeconds, fresh, now);
    NoteCommand(WavePollEntry::Started, fresh ? 1 : 0);
    PublishPlaced();
}

void WaveDriveCommanded(bool record, std::chrono::steady_clock::time_point sentAt,
                        std::chrono::steady_clock::time_point echoAt) {
    std::lock_guard lock(ringLock);
    sampleClock.Commanded(record, sentAt, echoAt);
    NoteCommand(WavePollEntry::Commanded, record ? 1 : 0, sentAt, echoAt);
    PublishPlaced();
}

namespace {
// The data integers of a usable answer, or -1.
long WaveValues(const std::uint8_t* pdu, std::size_t pduLength, bool longFrameFamily) {
    if (!pdu || pduLength < 3)
        return -1;
    const std::size_t dataLength = static_cast<std::size_t>(pdu[1]) << 8 | pdu[2];
    if (3 + dataLength > pduLength)
        return -1; // the drive claims more than it sent
    const std::size_t skip = longFrameFamily ? 0 : WaveHeaderBytes;
    const std::size_t n = dataLength > skip ? (dataLength - skip) / 4 : 0;
    return n > static_cast<std::size_t>(WaveSlotValues) ? -1 : static_cast<long>(n);
}
} // namespace

bool IsWaveAnswer(const std::uint8_t* pdu, std::size_t pduLength, bool longFrameFamily) {
    return WaveValues(pdu, pduLength, longFrameFamily) >= 0;
}

int StoreWaveFrame(const std::uint8_t* pdu, std::size_t pduLength, bool longFrameFamily,
                   const WaveAnswerTiming* timing) {
    const long values = WaveValues(pdu, pduLength, longFrameFamily);
    if (values < 0)
        return WaveFrameUnusable;
    const std::size_t skip = longFrameFamily ? 0 : WaveHeaderBytes;
    const std::size_t n = static_cast<std::size_t>(values);
    const int samples = static_cast<int>(n / 4);
    // Fewer than the most: the drive's memory is empty (nothing at all, as well, once any came).
    const bool emptied = samples < mostSamples.load();
    std::lock_guard lock(ringLock);
    const bool dropped = ring.count.load() + held >= WaveRingSlots;
    const bool stored = !dropped && n >= 4;
    const std::int32_t* first = nullptr;
    if (stored) {
        const int w = ring.writeIndex.load();
        std::int32_t* slot = ring.slots[w];
        slot[0] = samples;
        const std::uint8_t* data = pdu + 3 + skip;
        for (std::size_t i = 0; i < n; ++i)
            slot[1 + i] = LittleEndian32(data + 4 * i);
        ring.writeIndex = SlotAfter(w, 1);
        ++held;
        first = slot + 1;
    }
    if (timing && sampleClock.Running())
        sampleClock.Answer(timing->sentAt, timing->firstByteAt, samples, emptied, stored);
    else
        sampleClock.Untimed(samples, stored);
    LogStored(timing, dropped ? -samples : samples, sampleClock.LastBacklog(), first);
    PublishPlaced();
    NoteAnswer(dropped ? 0 : samples, stored);
    return dropped ? WaveFrameDropped : WaveFrameTaken;
}

const std::int32_t* TakeWaveSlot(int mode) {
    if (ring.count.load() == 0)
        return nullptr; // releasing an empty ring is ignored
    int r = ring.readIndex.load();
    if (mode == 1)
        return ring.slots[r];
    if (WavePollLogOn()) {
        WavePollEntry e;
        e.kind = WavePollEntry::Placed;
        e.samples = ring.slots[r][0];
        const WaveSlotLoss& loss = ring.loss[r];
        e.lost = loss.lost;
        e.least = loss.least;
        e.most = loss.most;
        e.value = (loss.about ? 1 : 0) | (loss.uncertain ? 2 : 0) | (loss.breakBefore ? 4 : 0) | (loss.shared ? 8 : 0);
        for (int c = 0; c < 4 && e.samples > 0; ++c)
            e.first[c] = ring.slots[r][1 + c];
        NoteWavePoll(e);
    }
    ring.readIndex = SlotAfter(r, 1);
    std::lock_guard lock(ringLock);
    --ring.count;
    return nullptr;
}

WaveSlotLoss WaveSlotLossBefore() {
    if (ring.count.load() == 0)
        return {};
    return ring.loss[ring.readIndex.load()];
}

int WaveRingCount() {
    return ring.count.load();
}

long long WaveAnswersSeen() {
    return answersSeen.load();
}

bool WaveLastAnswerFull() {
    return lastFull.load();
}

long long WaveSamplesLost() {
    return samplesLost.load();
}
