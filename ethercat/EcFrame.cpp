/*
 * Builds and parses EtherCAT frames: a broadcast Ethernet frame with the EtherCAT EtherType, a
 * 2-byte frame header, then datagrams that each end in a work counter, with all fields
 * little-endian. Building always makes a frame with a single datagram. Parsing walks the datagrams
 * of a received frame to find one by its index.
 */
#include "EcFrame.h"

#include <cstring>

const std::uint8_t EcMasterMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

namespace {
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
} // namespace

EcBytes EcBuildFrame(std::uint8_t index, EcCommand command, std::uint32_t address, const void* data,
                     std::uint16_t length) {
    // A payload that is too long is cut, so the frame never grows past EC_MAX_FRAME.
    if (length > EC_MAX_DATA)
        length = static_cast<std::uint16_t>(EC_MAX_DATA);
    std::size_t datagramSize = EC_DATAGRAM_HEADER + length + EC_WKC_SIZE;
    std::size_t size = EC_ETH_HEADER + EC_FRAME_HEADER + datagramSize;
    // Short frames are zero-padded; a 4-byte payload needs 14+2+10+4+2 = 32 bytes, so the frame is
    // 60.
    EcBytes frame(size < EC_MIN_FRAME ? EC_MIN_FRAME : size, 0);
    std::uint8_t* p = frame.data();
    // The destination is broadcast.
    std::memset(p, 0xFF, 6);
    std::memcpy(p + 6, EcMasterMac, 6);
    p[12] = static_cast<std::uint8_t>(EC_ETHERTYPE >> 8);
    p[13] = static_cast<std::uint8_t>(EC_ETHERTYPE);
    // The datagram length goes in the low 11 bits and type 1 in the top four bits, which is what
    // EcFindDatagram checks.
    Put16(p + 14, static_cast<std::uint16_t>(datagramSize | 0x1000));
    std::uint8_t* d = p + EC_ETH_HEADER + EC_FRAME_HEADER;
    d[0] = command;
    d[1] = index;
    Put16(d + 2, static_cast<std::uint16_t>(address));
    Put16(d + 4, static_cast<std::uint16_t>(address >> 16));
    Put16(d + 6, length); // no "more" bit: the only datagram
    // The interrupt field is zero, and the work counter after the data starts at 0.
    Put16(d + 8, 0);
    if (data && length)
        std::memcpy(d + EC_DATAGRAM_HEADER, data, length);
    Put16(d + EC_DATAGRAM_HEADER + length, 0);
    return frame;
}

bool EcFindDatagram(const std::uint8_t* frame, std::size_t size, std::uint8_t index, EcDatagramView& out) {
    if (size < EC_ETH_HEADER + EC_FRAME_HEADER)
        return false;
    if (frame[12] != (EC_ETHERTYPE >> 8) || frame[13] != (EC_ETHERTYPE & 0xFF))
        return false;
    std::uint16_t header = Get16(frame + EC_ETH_HEADER);
    if ((header >> 12) != 1)
        return false;
    // The length covers the datagrams only, without padding, and must fit in the bytes actually
    // received.
    std::size_t total = header & 0x07FF;
    std::size_t start = EC_ETH_HEADER + EC_FRAME_HEADER;
    if (total > size - start)
        return false;
    std::size_t pos = 0;
    // Each datagram takes 10 header bytes, its length and 2 counter bytes; one that runs past the
    // total rejects the whole frame.
    while (pos + EC_DATAGRAM_HEADER + EC_WKC_SIZE <= total) {
        const std::uint8_t* d = frame + start + pos;
        std::uint16_t lengthField = Get16(d + 6);
        std::size_t length = lengthField & 0x07FF;
        if (pos + EC_DATAGRAM_HEADER + length + EC_WKC_SIZE > total)
            return false;
        if (d[1] == index) {
            out.command = d[0];
            out.index = d[1];
            out.address = static_cast<std::uint32_t>(Get16(d + 2)) | static_cast<std::uint32_t>(Get16(d + 4)) << 16;
            out.length = static_cast<std::uint16_t>(length);
            // The view points into the caller's frame buffer and is valid only while that buffer
            // lives.
            out.data = d + EC_DATAGRAM_HEADER;
            out.wkc = Get16(d + EC_DATAGRAM_HEADER + length);
            return true;
        }
        pos += EC_DATAGRAM_HEADER + length + EC_WKC_SIZE;
        // Bit 15 of the length field marks that another datagram follows; without it the walk
        // ends.
        if (!(lengthField & 0x8000))
            break;
    }
    return false;
}
