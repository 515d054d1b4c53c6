/*
 * Serves plain register reads and writes against the drive's register memory. Reads copy registers
 * into a big-endian answer, and writes go through MasterWrite word by word. Malformed requests get
 * exception code 2 or 3.
 */
#include "RegisterAccess.h"

namespace sim {

namespace {
constexpr std::uint8_t IllegalDataAddress = 2;
constexpr std::uint8_t IllegalDataValue = 3;
} // namespace

std::optional<Answer> RegisterAccess::Handle(SimDrive& drive, const Request& request) {
    const std::uint8_t fc = request.function;
    if (fc == 3 || fc == 4) {
        std::uint16_t first = request.Word(1);
        std::uint16_t count = request.Word(3);
        if (count == 0 || count > 125)
            return SimDrive::Exception(request, IllegalDataValue);
        // The sum is taken in int, so it cannot wrap: first 0xFFF0 with 20 registers reaches
        // 0x10004 and gets code 2.
        if (first + count > 0x10000)
            return SimDrive::Exception(request, IllegalDataAddress);
        Answer a;
        a.body = {request.station, fc, static_cast<std::uint8_t>(count * 2)};
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint16_t v = drive.Register(first + i);
            a.body.push_back(static_cast<std::uint8_t>(v >> 8));
            a.body.push_back(static_cast<std::uint8_t>(v & 0xFF));
        }
        return a;
    }
    if (fc == 6) {
        drive.MasterWrite(request.Word(1), request.Word(3));
        Answer a;
        a.body.assign(request.frame.begin(), request.frame.end() - 2); // echo
        return a;
    }
    if (fc == 16) {
        std::uint16_t first = request.Word(1);
        std::uint16_t count = request.Word(3);
        std::size_t byteCount = request.frame.size() > 6 ? request.frame[6] : 0;
        // Each failed length check gives code 3 before the address is checked. The data words
        // start at byte 7, after the byte-count byte.
        if (count == 0 || count > 128 || byteCount != count * 2u || request.PduLength() < 6 + byteCount)
            return SimDrive::Exception(request, IllegalDataValue);
        if (first + count > 0x10000)
            return SimDrive::Exception(request, IllegalDataAddress);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* p = request.frame.data() + 7 + 2 * i;
            drive.MasterWrite(static_cast<std::uint16_t>(first + i), static_cast<std::uint16_t>(p[0] << 8 | p[1]));
        }
        Answer a;
        // The answer is the request's first six bytes: station, function, start and count.
        a.body.assign(request.frame.begin(), request.frame.begin() + 6);
        return a;
    }
    return std::nullopt;
}

} // namespace sim
