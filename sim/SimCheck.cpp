/*
 * Computes the drive's checks: a reflected 16-bit CRC, an 8-bit negated sum, and the frame CRC,
 * which shrinks to four bytes for long frames.
 */
#include "SimCheck.h"

namespace sim {
std::uint16_t Crc16(const std::uint8_t* data, std::size_t length) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

std::uint8_t Sum8(const std::uint8_t* data, std::size_t length) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < length; ++i)
        sum = static_cast<std::uint8_t>(sum + data[i]);
    // The negated sum makes the bytes plus the check add to 0 modulo 256. For example, 0x10 and
    // 0x20 sum to 0x30, so 0xD0 is returned.
    return static_cast<std::uint8_t>(-sum);
}

std::uint16_t FrameCrc(const std::uint8_t* data, std::size_t covered, bool coverAll) {
    // coverAll keeps the full coverage even past 254 bytes.
    return Crc16(data, (covered > 254 && !coverAll) ? 4 : covered);
}
} // namespace sim
