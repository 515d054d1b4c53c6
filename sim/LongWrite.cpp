/*
 * Takes only the 128-register function-16 writes, whose byte-count byte wraps to 0 (128 x 2 =
 * 256). It checks that byte and the frame length, then passes each word to the drive as a master
 * write.
 */
#include "LongWrite.h"

namespace sim {
std::optional<Answer> LongWrite::Handle(SimDrive& drive, const Request& request) {
    if (request.function != 16)
        return std::nullopt;
    std::uint32_t first = request.Word(1);
    std::uint32_t count = request.Word(3);
    // Shorter writes have a byte count that fits its byte; they belong to the plain access.
    if (count <= 127 || count > 128 || request.frame.size() < 7)
        return std::nullopt;
    if (request.frame[6] != static_cast<std::uint8_t>(count * 2) || request.PduLength() != 6 + 2 * count)
        return SimDrive::Exception(request, 3);
    // Example: first 0xFFA0 with 128 registers would end at 0x10020, beyond the register space, so
    // code 2.
    if (first + count > 0x10000)
        return SimDrive::Exception(request, 2);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* p = request.frame.data() + 7 + 2 * i;
        drive.MasterWrite(static_cast<std::uint16_t>(first + i), static_cast<std::uint16_t>(p[0] << 8 | p[1]));
    }
    Answer a;
    a.body.assign(request.frame.begin(), request.frame.begin() + 6);
    return a;
}
} // namespace sim
