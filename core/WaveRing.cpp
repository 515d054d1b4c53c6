#include "WaveRing.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "WavePollLog.h"
#include "WaveSampleClock.h"

namespace {
struct Ring {
    std::atomic<int> count{0}; // published to the consumer
    std::atomic<int> readIndex{0};
    std::atomic<int> writeIndex{0};
    std::int32_t slots[WaveRingSlots][WaveSlotInts];
    long long lostBefore[WaveRingSlots]; // samples the drive made and no slot holds, before this one
    bool lossUncertain[WaveRingSlots];   // that count may be off by more than WaveLossTolerance
};
Ring ring; // static storage: zero at start, about 12 MB
std::mutex ringLock;

// The producer's own (under ringLock where the GUI thread's start touches them too).
std::atomic<long long> answersSeen{0};
std::atomic<int> mostSamples{0};
std::atomic<bool> lastFull{false};
WaveSampleClock sampleClock;
// Slots written after full answers and not yet published: where the samples of a hold-up went
// missing is known only at the next answer that empties the drive's memory.
constexpr int MostHeld = 256; // a drive that never empties its memory still shows, in bursts
int held = 0;
double heldBacklogs[MostHeld + 1]; // the drive's backlog at each held slot's answer, then the newest's
double heldWidths[MostHeld + 1];   // samples made between each one's send and first byte
long long droppedSamples = 0;      // of frames the full ring dropped: before the next slot
bool droppedUncertain = false;     // a share of a hold-up's loss among them, not known to the sample
std::atomic<long long> samplesLost{0};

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

// Under ringLock.
void PublishHeld(int extra) {
    ring.count += held + extra;
    held = 0;
}

// The first unpublished slot: the published ones end there.
int FirstHeldSlot() {
    return (ring.writeIndex.load() - held + WaveRingSlots) % WaveRingSlots;
}

// Shares samples found lost among the held slots and the newest answer (index `held`): a memory
// that overflows drops its oldest, those right after what the answer before took, so each answer
// finds at most the memory's size waiting and what the clock says was waiting beyond that went
// missing just before it. The size is not known: it is the one that accounts for all that was
// lost. An answer lost on the line leaves its samples in the next one's backlog. Under ringLock.
void ShareLost(long long lost, long long* share) {
    const int answers = held + 1;
    auto spread = [&](double size, long long* out) {
        long long assigned = 0;
        for (int i = 0; i < answers; ++i) {
            const double beyond = heldBacklogs[i] - static_cast<double>(assigned) - size;
            long long here = beyond > 0 ? static_cast<long long>(beyond) : 0;
            if (out) {
                here = std::min(here, lost - assigned);
                out[i] = here;
            }
            assigned += here;
        }
        return assigned;
    };
    double most = 0;
    for (int i = 0; i < answers; ++i)
        most = std::max(most, heldBacklogs[i]);
    // The smallest size whose share does not exceed what was lost.
    double low = 0;
    double high = std::max(most, 0.0);
    while (high - low > 0.5) {
        const double middle = (low + high) / 2;
        (spread(middle, nullptr) > lost ? low : high) = middle;
    }
    const long long assigned = spread(high, share);
    int largest = held;
    for (int i = 0; i < answers; ++i)
        if (heldBacklogs[i] > heldBacklogs[largest])
            largest = i;
    share[largest] += lost - assigned;
}

// The held slots' shares go before them, the newest answer's to `newest`. Where a share lies is
// known only as well as the moments of the answers that bound it (the computer's delays between
// a send and its first byte), and the count as well as the sample clock found it: beyond
// WaveLossTolerance samples, the gap is not to be closed as if exact. Under ringLock.
void PlaceLost(long long lost, long long spread, long long& newest, bool& newestUncertain) {
    if (lost <= 0)
        return;
    long long share[MostHeld + 1] = {};
    ShareLost(lost, share);
    double widest = 0;
    for (int i = 0; i <= held; ++i)
        if (share[i] > 0)
            widest = std::max(widest, heldWidths[i]);
    const bool uncertain = static_cast<double>(spread) + widest > WaveLossTolerance;
    for (int i = 0; i < held; ++i) {
        const int slot = SlotAfter(FirstHeldSlot(), i);
        ring.lostBefore[slot] += share[i];
        ring.lossUncertain[slot] = ring.lossUncertain[slot] || (share[i] > 0 && uncertain);
    }
    newest += share[held];
    newestUncertain = newestUncertain || (share[held] > 0 && uncertain);
    samplesLost += lost;
}

// The sample clock's verdict on one answer, its backlog and width kept as the newest held one's.
// Under ringLock.
long long TimeAnswer(const WaveAnswerTiming* timing, int samples, bool emptied, double& backlog) {
    backlog = 0;
    heldWidths[held] = 0;
    if (!timing)
        return 0;
    const long long lost = sampleClock.Answer(timing->sentAt, timing->firstByteAt, samples, emptied);
    backlog = sampleClock.LastBacklog();
    heldBacklogs[held] = backlog;
    heldWidths[held] = sampleClock.LastWidth();
    return lost;
}

void LogStored(const WaveAnswerTiming* timing, int samples, long long lost, double backlog, const std::int32_t* first) {
    if (!WavePollLogOn())
        return;
    WavePollEntry e;
    e.kind = WavePollEntry::Stored;
    if (timing) {
        e.sentAt = timing->sentAt;
        e.firstByteAt = timing->firstByteAt;
    }
    e.samples = samples;
    e.lost = lost;
    e.backlog = backlog;
    if (first && samples > 0)
        for (int c = 0; c < 4; ++c)
            e.first[c] = first[c];
    NoteWavePoll(e);
}
} // namespace

void ResetWaveRing() {
    std::lock_guard lock(ringLock);
    ring.count = 0;
    ring.readIndex = 0;
    ring.writeIndex = 0;
    answersSeen = 0;
    mostSamples = 0;
    lastFull = false;
    held = 0;
    sampleClock = WaveSampleClock{}; // until the recording starts it
    droppedSamples = 0;
    droppedUncertain = false;
    samplesLost = 0;
}

void StartWaveSampleClock(double periodSeconds, bool fresh) {
    std::lock_guard lock(ringLock);
    sampleClock.Start(periodSeconds, fresh);
    PublishHeld(0);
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
    const bool emptied = samples < mostSamples.load();
    std::lock_guard lock(ringLock);
    double backlog = 0;
    if (ring.count.load() + held >= WaveRingSlots) {
        TimeAnswer(timing, samples, false, backlog);
        LogStored(timing, -samples, 0, backlog, nullptr);
        droppedSamples += samples;
        samplesLost += samples;
        NoteAnswer(0, false);
        return WaveFrameDropped;
    }
    if (n < 4) {
        // Nothing to store, yet the drive's memory is empty: what a hold-up lost is known now.
        const long long lost = TimeAnswer(timing, 0, mostSamples.load() > 0, backlog);
        LogStored(timing, 0, lost, backlog, nullptr);
        // The newest answer's share goes before the next slot.
        PlaceLost(lost, sampleClock.LastSpread(), droppedSamples, droppedUncertain);
        PublishHeld(0);
        NoteAnswer(0, false);
        return WaveFrameTaken;
    }
    const long long lost = TimeAnswer(timing, samples, emptied, backlog);
    int w = ring.writeIndex.load();
    std::int32_t* slot = ring.slots[w];
    slot[0] = samples;
    const std::uint8_t* data = pdu + 3 + skip;
    for (std::size_t i = 0; i < n; ++i)
        slot[1 + i] = LittleEndian32(data + 4 * i);
    ring.lostBefore[w] = droppedSamples;
    ring.lossUncertain[w] = droppedUncertain;
    droppedSamples = 0;
    droppedUncertain = false;
    PlaceLost(lost, sampleClock.LastSpread(), ring.lostBefore[w], ring.lossUncertain[w]);
    LogStored(timing, samples, lost, backlog, slot + 1);
    ring.writeIndex = SlotAfter(w, 1);
    const bool full = samples >= mostSamples.load();
    if (timing && sampleClock.Running() && full && held < MostHeld)
        ++held;
    else
        PublishHeld(1);
    NoteAnswer(samples, true);
    return WaveFrameTaken;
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
        e.lost = ring.lostBefore[r];
        e.value = ring.lossUncertain[r] ? 1 : 0;
        for (int c = 0; c < 4 && e.samples > 0; ++c)
            e.first[c] = ring.slots[r][1 + c];
        NoteWavePoll(e);
    }
    ring.readIndex = SlotAfter(r, 1);
    std::lock_guard lock(ringLock);
    --ring.count;
    return nullptr;
}

long long WaveSlotLostBefore() {
    if (ring.count.load() == 0)
        return 0;
    return ring.lostBefore[ring.readIndex.load()];
}

bool WaveSlotLossUncertain() {
    if (ring.count.load() == 0)
        return false;
    return ring.lossUncertain[ring.readIndex.load()];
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
