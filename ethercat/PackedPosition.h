#pragma once
// How a 32-bit position travels in the four 32-bit position words of an axis' process data, in
// both directions: the low and high halves, then each half inverted as a check. Shared with the
// simulated drive.
#include <cstdint>

struct PackedPosition {
    std::uint32_t word[4];
};

inline PackedPosition PackPosition(std::int32_t position) {
    auto v = static_cast<std::uint32_t>(position);
    std::uint32_t low = v & 0xFFFF, high = v >> 16;
    return {{low, high, low ^ 0xFFFF, high ^ 0xFFFF}};
}

// false when the check words do not match (the drive sent no position).
inline bool UnpackPosition(const PackedPosition& p, std::int32_t& position) {
    if (((p.word[0] ^ 0xFFFF) != p.word[2]) || ((p.word[1] ^ 0xFFFF) != p.word[3]) || p.word[0] > 0xFFFF ||
        p.word[1] > 0xFFFF)
        return false;
    position = static_cast<std::int32_t>(p.word[1] << 16 | p.word[0]);
    return true;
}
