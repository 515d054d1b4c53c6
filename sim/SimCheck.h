#pragma once
// The drive's own check computations, written apart from the program's frame layer so that a
// fault in one is not hidden by the other.
#include <cstddef>
#include <cstdint>

namespace sim {
std::uint16_t Crc16(const std::uint8_t* data, std::size_t length);
std::uint8_t Sum8(const std::uint8_t* data, std::size_t length);
// The CRC a frame with `covered` bytes before its check carries: frames that cover more than
// 254 bytes carry the CRC of their first 4 bytes only (a peculiarity of the drives).
std::uint16_t FrameCrc(const std::uint8_t* data, std::size_t covered, bool coverAll = false);
} // namespace sim
