/*
 * Carries out CoE SDO transfers with one slave over its mailbox. ec_SDOread uploads an object,
 * either expedited in one answer or normal with further segments. ec_SDOwrite downloads one:
 * expedited up to 4 bytes, otherwise an initiate request carrying the first data, followed by
 * toggled segments. Both build an Exchange that holds the slave, the object and one deadline for
 * the whole transfer, send each request through Exchange::Send and take each answer through
 * Exchange::Receive, which skips emergencies, rejects aborts and foreign answers and enters each
 * failure in the error list. Every multi-byte field is little-endian and goes through the Get/Put
 * helpers.
 */
#include "EcCoe.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "EcBase.h"
#include "EcMailbox.h"
#include "EcSettings.h"

namespace {
using Clock = std::chrono::steady_clock;

// Service numbers sit in the top four bits of the first CoE header word, which is why Receive
// shifts that word right by 12.
constexpr std::uint16_t CoeEmergency = 1;
constexpr std::uint16_t CoeSdoRequest = 2;
constexpr std::uint16_t CoeSdoResponse = 3;
// Offsets below count from mailbox.Data(), which starts at the 2-byte CoE header: the command byte
// is at 2, the index at 3, the sub-index at 5 and the 4 data or size bytes at 6. Data in a normal
// initiate answer therefore starts at 10.
constexpr std::size_t SdoHeader = 10; // CoE header, command, index, sub-index, 4 data bytes

std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
// The top byte is cast before its shift, because shifting a byte above 0x7F left by 24 as an int
// would reach the sign bit.
std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, static_cast<std::uint16_t>(v));
    Put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

// Context for one transfer: every step of an upload or download shares the single deadline fixed
// at the start, so the time-out bounds the whole transfer, not each answer.
struct Exchange {
    std::uint16_t slave;
    std::uint16_t index;
    std::uint8_t subindex;
    Clock::time_point deadline;

    // Each entry carries the transfer's slave, index and sub-index. The code gives the cause: 1
    // for a wrong kind of answer, 2 for another object, 3 for too large, 4 for a bad segment.
    void Fail(ec_err_type type, std::int32_t code) const { ec_pusherror({0, slave, index, subindex, type, code}); }

    bool Expired() const { return Clock::now() >= deadline; }

    // Remaining time in microseconds, clamped at 0 once the deadline has passed; it becomes the
    // ec_mbxreceive time-out.
    int Left() const {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        return static_cast<int>(std::max<long long>(left, 0));
    }

    // Sends an SDO request whose body (from the command byte on) is in body[0..bodyLength).
    bool Send(const std::uint8_t* body, std::size_t bodyLength) const {
        ec_mbxbuft mailbox;
        // The mailbox length counts the 2 CoE header bytes plus the body and must fit the slave's
        // write mailbox less its 6-byte header. For example, a 128-byte mailbox takes bodies of at
        // most 120 bytes.
        std::size_t length = 2 + bodyLength;
        if (static_cast<int>(length) > ec_mbx_write_size(slave) - 6)
            return false;
        mailbox.SetHeader(static_cast<std::uint16_t>(length), ECT_MBXT_COE, ec_nextmbxcnt(slave));
        Put16(mailbox.Data(), static_cast<std::uint16_t>(CoeSdoRequest << 12));
        std::memcpy(mailbox.Data() + 2, body, bodyLength);
        return ec_mbxsend(slave, mailbox, EcMailboxSendTimeoutUs()) > 0;
    }

    // The next SDO answer; emergencies on the way go to the error list. Checks the kind of
    // answer, its size and (for initiate answers) the object; aborts are entered and fail.
    bool Receive(ec_mbxbuft& mailbox, bool initiate) const {
        for (;;) {
            if (ec_mbxreceive(slave, mailbox, Left()) <= 0)
                return false;
            ec_mbxheadert h = mailbox.Header();
            const std::uint8_t* d = mailbox.Data();
            // Only the low nibble of the type byte gives the protocol. An answer shorter than 10
            // bytes cannot hold a command, an object and a data field.
            if ((h.mbxtype & 0x0F) != ECT_MBXT_COE || h.length < SdoHeader) {
                Fail(EC_ERR_TYPE_PACKET_ERROR, 1);
                return false;
            }
            std::uint16_t service = Get16(d) >> 12;
            if (service == CoeEmergency) {
                // The emergency's error code is the word after the CoE header. The entry names no
                // object, since the emergency belongs to no SDO.
                ec_pusherror({0, slave, 0, 0, EC_ERR_TYPE_EMERGENCY, Get16(d + 2)});
                // A slave that keeps sending them must not hold the exchange past its time-out.
                if (Expired())
                    return false;
                continue;
            }
            // Both the response and the request service numbers are accepted as SDO answers.
            if (service != CoeSdoResponse && service != CoeSdoRequest) {
                Fail(EC_ERR_TYPE_PACKET_ERROR, 1);
                return false;
            }
            // Only the command specifier counts: the bits below it are reserved in an abort.
            if ((d[2] & 0xE0) == 0x80) {
                Fail(EC_ERR_TYPE_SDO_ERROR, static_cast<std::int32_t>(Get32(d + 6)));
                return false;
            }
            // Initiate answers echo the index and sub-index; segment answers carry neither, so
            // they are not checked.
            if (initiate && (Get16(d + 3) != index || d[5] != subindex)) {
                Fail(EC_ERR_TYPE_PACKET_ERROR, 2);
                return false;
            }
            return true;
        }
    }
};

// Bits 0..4 of a download confirmation and 0..3 of a segment one are reserved; drives may
// leave them set.
bool DownloadConfirmed(std::uint8_t command) {
    return (command & 0xE0) == 0x60;
}
bool SegmentConfirmed(std::uint8_t command, std::uint8_t toggle) {
    // The confirmation's toggle bit must match the one sent (toggle 1 needs bit 0x10 set), so an
    // answer to the previous segment is rejected.
    return (command & 0xE0) == 0x20 && (command & 0x10) == (toggle << 4);
}

} // namespace

int ec_SDOread(std::uint16_t slave, std::uint16_t index, std::uint8_t subindex, bool completeAccess, int* psize,
               void* p, int timeoutUs) {
    // A zero returned here enters nothing in the error list. p may be null only with a capacity of
    // 0.
    if (slave < 1 || slave > ec_slavecount || !psize || *psize < 0 || (!p && *psize > 0))
        return 0;
    Exchange x{slave, index, subindex, Clock::now() + std::chrono::microseconds(timeoutUs)};
    auto* out = static_cast<std::uint8_t*>(p);
    int capacity = *psize;
    ec_mbxempty(slave);
    // Initiate upload request: command 0x40, or 0x50 with the complete access bit. Its four data
    // bytes stay zero.
    std::uint8_t request[8] = {static_cast<std::uint8_t>(completeAccess ? 0x50 : 0x40)};
    Put16(request + 1, index);
    request[3] = subindex;
    if (!x.Send(request, sizeof request))
        return 0;
    ec_mbxbuft mailbox;
    if (!x.Receive(mailbox, true))
        return 0;
    const std::uint8_t* d = mailbox.Data();
    std::uint8_t command = d[2];
    // The command specifier must be that of an initiate upload answer.
    if ((command & 0xE0) != 0x40) {
        x.Fail(EC_ERR_TYPE_PACKET_ERROR, 1);
        return 0;
    }
    if (command & 0x02) {
        // Expedited answer: when the size bit is set, bits 2..3 count the unused bytes of the 4.
        // For example, command 0x4B gives 4 - 2 = 2 bytes. Without the size bit all 4 bytes are
        // taken.
        int n = (command & 0x01) ? 4 - ((command >> 2) & 0x03) : 4;
        if (n > capacity) {
            x.Fail(EC_ERR_TYPE_PACKET_ERROR, 3); // data container too small
            return 0;
        }
        std::memcpy(out, d + 6, static_cast<std::size_t>(n));
        *psize = n;
        return 1;
    }
    // Normal upload: the 4 bytes after the sub-index hold the full size, which is checked against
    // the capacity before anything is copied.
    std::uint32_t total = Get32(d + 6);
    if (total > static_cast<std::uint32_t>(capacity)) {
        x.Fail(EC_ERR_TYPE_PACKET_ERROR, 3);
        return 0;
    }
    // The initiate answer may already carry data after its 10 header bytes. The min keeps a longer
    // answer from writing past total.
    std::uint32_t got = std::min<std::uint32_t>(mailbox.Header().length - SdoHeader, total);
    std::memcpy(out, d + SdoHeader, got);
    std::uint8_t toggle = 0;
    while (got < total) {
        // Segments that carry nothing would otherwise keep the upload going for ever.
        if (x.Expired())
            return 0;
        // Upload segment request: 0x60 with the toggle in bit 4. The toggle starts at 0 and flips
        // after each segment, giving 0x60, 0x70, 0x60 and so on.
        std::uint8_t segment[8] = {static_cast<std::uint8_t>(0x60 | toggle << 4)};
        Put16(segment + 1, index);
        segment[3] = subindex;
        if (!x.Send(segment, sizeof segment) || !x.Receive(mailbox, false))
            return 0;
        ec_mbxheadert h = mailbox.Header();
        // d was taken from the same mailbox object that Receive has just refilled with the segment
        // answer.
        command = d[2];
        if ((command & 0xE0) != 0x00 || (command & 0x10) != (toggle << 4)) {
            x.Fail(EC_ERR_TYPE_PACKET_ERROR, 4);
            return 0;
        }
        // A 10-byte segment holds 7 data bytes less the unused count in bits 1..3, so command 0x06
        // gives 4 bytes. A longer segment holds everything after its command byte, so a length of
        // 20 gives 17 bytes.
        std::uint32_t length = h.length == SdoHeader ? 7u - ((command >> 1) & 0x07) : h.length - 3u;
        if (got + length > total) {
            x.Fail(EC_ERR_TYPE_PACKET_ERROR, 3);
            return 0;
        }
        std::memcpy(out + got, d + 3, length);
        got += length;
        // Bit 0 marks the last segment. Ending there with fewer bytes than announced fails in the
        // check below.
        if (command & 0x01)
            break;
        toggle ^= 1;
    }
    if (got != total) {
        x.Fail(EC_ERR_TYPE_PACKET_ERROR, 4);
        return 0;
    }
    *psize = static_cast<int>(got);
    return 1;
}

int ec_SDOwrite(std::uint16_t slave, std::uint16_t index, std::uint8_t subindex, bool completeAccess, int psize,
                const void* p, int timeoutUs) {
    if (slave < 1 || slave > ec_slavecount || psize < 0 || (!p && psize > 0))
        return 0;
    Exchange x{slave, index, subindex, Clock::now() + std::chrono::microseconds(timeoutUs)};
    const auto* in = static_cast<const std::uint8_t*>(p);
    // Bytes left after the 6-byte mailbox header, the CoE header included.
    int mailboxData = ec_mbx_write_size(slave) - 6;
    ec_mbxempty(slave);
    ec_mbxbuft mailbox;
    std::uint8_t body[EC_MAXMBX];
    std::uint8_t ca = completeAccess ? 0x10 : 0x00;
    Put16(body + 1, index);
    body[3] = subindex;
    if (psize <= 4) {
        // Expedited download: 0x23 means initiate, expedited and size given, with the unused byte
        // count in bits 2..3. For example, 2 bytes give 0x2B. The data field is zero-padded to 4
        // bytes.
        body[0] = static_cast<std::uint8_t>(0x23 | ca | (4 - psize) << 2);
        std::memset(body + 4, 0, 4);
        std::memcpy(body + 4, in, static_cast<std::size_t>(psize));
        if (!x.Send(body, 8) || !x.Receive(mailbox, true))
            return 0;
        if (!DownloadConfirmed(mailbox.Data()[2])) {
            x.Fail(EC_ERR_TYPE_PACKET_ERROR, 1);
            return 0;
        }
        return 1;
    }
    // A normal initiate request needs room for its 10 header bytes plus at least one data byte.
    if (mailboxData < static_cast<int>(SdoHeader) + 1)
        return 0;
    // The first part of the data rides in the initiate request after the 4-byte size. For example,
    // mailboxData 122 carries up to 112 bytes there.
    int first = std::min(psize, mailboxData - static_cast<int>(SdoHeader));
    body[0] = static_cast<std::uint8_t>(0x21 | ca);
    Put32(body + 4, static_cast<std::uint32_t>(psize));
    std::memcpy(body + 8, in, static_cast<std::size_t>(first));
    if (!x.Send(body, 8 + static_cast<std::size_t>(first)) || !x.Receive(mailbox, true))
        return 0;
    if (!DownloadConfirmed(mailbox.Data()[2])) {
        x.Fail(EC_ERR_TYPE_PACKET_ERROR, 1);
        return 0;
    }
    int sent = first;
    std::uint8_t toggle = 0;
    while (sent < psize) {
        if (x.Expired())
            return 0;
        // Each segment has one command byte after the CoE header, so it can carry mailboxData - 3
        // bytes, e.g. 119.
        int length = std::min(psize - sent, mailboxData - 3);
        bool last = sent + length == psize;
        std::size_t bodyLength = 1 + static_cast<std::size_t>(length);
        std::uint8_t command = static_cast<std::uint8_t>(toggle << 4 | (last ? 1 : 0));
        std::memset(body, 0, 8);
        // Segments shorter than 7 bytes are padded to 7, and the unused count goes in bits 1..3; 3
        // bytes, for example, set 0x08. The memset above zeroes the padding.
        if (length < 7) {
            command |= static_cast<std::uint8_t>((7 - length) << 1);
            bodyLength = 8;
        }
        body[0] = command;
        std::memcpy(body + 1, in + sent, static_cast<std::size_t>(length));
        if (!x.Send(body, bodyLength) || !x.Receive(mailbox, false))
            return 0;
        if (!SegmentConfirmed(mailbox.Data()[2], toggle)) {
            x.Fail(EC_ERR_TYPE_PACKET_ERROR, 4);
            return 0;
        }
        sent += length;
        toggle ^= 1;
    }
    return 1;
}
