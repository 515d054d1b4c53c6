/*
 * Writes one file to one slave over its mailbox with the FoE protocol: a write request that
 * carries the password and the name, then numbered data packets, each sent only after the slave
 * acknowledges the one before. Each wait for an answer has its own deadline, which starts again
 * for every new packet, and a BUSY answer resends the last packet within that same deadline. An
 * ERROR answer, or an ACK with the wrong number, is pushed onto the master's error list before the
 * function returns.
 */
#include "EcFoe.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "EcBase.h"
#include "EcMailbox.h"
#include "EcSettings.h"

namespace {
// Opcodes carried in the first data byte of an FoE mailbox.
enum : std::uint8_t { FoeWriteRequest = 2, FoeData = 3, FoeAck = 4, FoeError = 5, FoeBusy = 6 };
// Opcode byte, a zero byte, then a 32-bit field that holds the password or the packet number.
constexpr int FoeHeader = 6;

// Little-endian, least significant byte first: 0x01020304 becomes 04 03 02 01.
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get32(const std::uint8_t* p) {
    // The top byte is cast before its shift so the shift is done in unsigned 32 bits and not in
    // int.
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}
} // namespace

int ec_FOEwrite(std::uint16_t slave, const char* filename, std::uint32_t password, int psize, const void* p,
                int timeoutUs) {
    // Slaves are numbered from 1 to ec_slavecount, and data may be null only when psize is 0.
    if (slave < 1 || slave > ec_slavecount || psize < 0 || (!p && psize > 0))
        return 0;
    // Room for file bytes per packet is the mailbox less its 6-byte header and the FoE header; a
    // 128-byte mailbox gives 116.
    int maxData = ec_mbx_write_size(slave) - 6 - FoeHeader;
    if (maxData <= 0)
        return 0;
    const auto* data = static_cast<const std::uint8_t*>(p);
    // Drops an answer already waiting in SM1, so the first answer read belongs to this request.
    ec_mbxempty(slave);

    ec_mbxbuft request;
    // Every send reuses the one request buffer with a new mailbox counter; the caller has already
    // filled in its data.
    auto sendRequest = [&](std::size_t length) {
        request.SetHeader(static_cast<std::uint16_t>(length), ECT_MBXT_FOE, ec_nextmbxcnt(slave));
        return ec_mbxsend(slave, request, EcMailboxSendTimeoutUs()) > 0;
    };
    // The name is cut to maxData so the request fits one mailbox.
    std::size_t nameLength = filename ? std::min<std::size_t>(std::strlen(filename), maxData) : 0;
    std::uint8_t* d = request.Data();
    d[0] = FoeWriteRequest;
    d[1] = 0;
    Put32(d + 2, password);
    if (nameLength)
        std::memcpy(d + FoeHeader, filename, nameLength);
    // Kept so that a BUSY answer can resend exactly the last packet.
    std::size_t lastLength = FoeHeader + nameLength;
    // BUSY answers repeat a packet but give it no more time: a slave that stays busy ends the
    // write as one that does not answer.
    using Clock = std::chrono::steady_clock;
    auto packetDeadline = Clock::now() + std::chrono::microseconds(timeoutUs);
    // Microseconds left until the packet deadline, never below 0; with 0 the receive checks the
    // mailbox only once.
    auto left = [&] {
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(packetDeadline - Clock::now()).count();
        return static_cast<int>(std::max<long long>(us, 0));
    };
    if (!sendRequest(lastLength))
        return 0;

    std::uint32_t packet = 0; // the packet whose ACK is awaited (0: the write request)
    int sent = 0;
    bool finalSent = false;
    ec_mbxbuft answer;
    for (;;) {
        if (ec_mbxreceive(slave, answer, left()) <= 0)
            return 0;
        ec_mbxheadert h = answer.Header();
        const std::uint8_t* a = answer.Data();
        if ((h.mbxtype & 0x0F) != ECT_MBXT_FOE || h.length < FoeHeader)
            return EC_FOE_OPCODE_ERROR;
        switch (a[0]) {
        case FoeAck: {
            std::uint32_t number = Get32(a + 2);
            // The write request is acknowledged as packet 0 and each data packet by its own
            // number.
            if (number != packet) {
                ec_pusherror({0, slave, 0, 0, EC_ERR_TYPE_FOE_PACKETNUMBER, static_cast<std::int32_t>(number)});
                return EC_FOE_PACKETNUMBER;
            }
            if (finalSent)
                return 1;
            ++packet;
            // With psize 250 and maxData 116 the packets are 116, 116 and 18 bytes; with psize 232
            // they are 116, 116 and then an empty final packet.
            int length = std::min(psize - sent, maxData);
            d[0] = FoeData;
            d[1] = 0;
            Put32(d + 2, packet);
            if (length > 0)
                std::memcpy(d + FoeHeader, data + sent, static_cast<std::size_t>(length));
            sent += length;
            // A packet shorter than full ends the file; a file of whole packets ends with an
            // empty one.
            finalSent = length < maxData;
            lastLength = FoeHeader + static_cast<std::size_t>(length);
            packetDeadline = Clock::now() + std::chrono::microseconds(timeoutUs);
            if (!sendRequest(lastLength))
                return 0;
            break;
        }
        case FoeBusy:
            // The slave could not take the packet yet: the same one again.
            if (left() <= 0 || !sendRequest(lastLength))
                return 0;
            break;
        case FoeError:
            // The slave's error code is taken from the 32-bit field.
            ec_pusherror({0, slave, 0, 0, EC_ERR_TYPE_FOE_ERROR, static_cast<std::int32_t>(Get32(a + 2))});
            return EC_FOE_SLAVE_ERROR;
        default:
            return EC_FOE_OPCODE_ERROR;
        }
    }
}
