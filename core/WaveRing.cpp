#include "WaveRing.h"

#include <atomic>
#include <mutex>

namespace {
struct Ring {
    std::atomic<int> count{0};
    std::atomic<int> readIndex{0};
    std::atomic<int> writeIndex{0};
    std::int32_t slots[WaveRingSlots][WaveSlotInts];
};
Ring ring; // static storage: zero at start, about 12 MB
std::mutex ringLock;

std::int32_t LittleEndian32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}
} // namespace

void ResetWaveRing() {
    std::lock_guard lock(ringLock);
    ring.count = 0;
    ring.readIndex = 0;
    ring.writeIndex = 0;
}

int StoreWaveFrame(const std::uint8_t* pdu, std::size_t pduLength, bool longFrameFamily) {
    if (ring.count.load() >= WaveRingSlots)
        return WaveFrameDropped;
    if (!pdu || pduLength < 3)
        return WaveFrameUnusable;
    std::size_t dataLength = static_cast<std::size_t>(pdu[1]) << 8 | pdu[2];
    if (3 + dataLength > pduLength)
        return WaveFrameUnusable; // the drive claims more than it sent
    std::size_t skip = longFrameFamily ? 0 : WaveHeaderBytes;
    std::size_t n = dataLength > skip ? (dataLength - skip) / 4 : 0;
    if (n < 4)
        return WaveFrameTaken;
    if (n > static_cast<std::size_t>(WaveSlotValues))
        return WaveFrameUnusable;
    int w = ring.writeIndex.load();
    std::int32_t* slot = ring.slots[w];
    slot[0] = static_cast<std::int32_t>(n / 4);
    const std::uint8_t* data = pdu + 3 + skip;
    for (std::size_t i = 0; i < n; ++i)
        slot[1 + i] = LittleEndian32(data + 4 * i);
    ring.writeIndex = (w + 1) % WaveRingSlots;
    std::lock_guard lock(ringLock);
    ++ring.count;
    return WaveFrameTaken;
}

const std::int32_t* TakeWaveSlot(int mode) {
    if (ring.count.load() == 0)
        return nullptr; // releasing an empty ring is ignored
    int r = ring.readIndex.load();
    if (mode == 1)
        return ring.slots[r];
    ring.readIndex = (r + 1) % WaveRingSlots;
    std::lock_guard lock(ringLock);
    --ring.count;
    return nullptr;
}

int WaveRingCount() {
    return ring.count.load();
}
