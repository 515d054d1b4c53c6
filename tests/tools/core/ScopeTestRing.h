#pragma once
// Fills the wave ring the way the drive link does, from samples of four channels.
#include <array>
#include <cstdint>
#include <vector>

#include "core/WaveRing.h"

using ScopeSample = std::array<std::int32_t, 4>;

// One slot of these samples (a long-frame answer: no header), its answer timed when given. False
// when the ring refused it.
inline bool PushWaveSlot(const std::vector<ScopeSample>& samples, const WaveAnswerTiming* timing = nullptr) {
    std::vector<std::uint8_t> pdu;
    const std::size_t bytes = samples.size() * 16;
    pdu.push_back(0x03);
    pdu.push_back(static_cast<std::uint8_t>(bytes >> 8));
    pdu.push_back(static_cast<std::uint8_t>(bytes));
    for (const ScopeSample& s : samples)
        for (std::int32_t v : s)
            for (int b = 0; b < 4; ++b)
                pdu.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * b)));
    return StoreWaveFrame(pdu.data(), pdu.size(), true, timing) == WaveFrameTaken;
}
