/*
 * Carries mailbox messages to and from one slave through its sync managers, using single FPRD and
 * FPWR accesses at the slave's configured address and checking status every 100 µs until a
 * deadline. Sending waits until SM0 is empty and then writes the whole mailbox area. Receiving
 * waits until SM1 is full, reads it, and asks the slave to repeat an answer whose read frame was
 * lost. The same module keeps the bounded, mutex-guarded error list, and EcatError is set when an
 * error is pushed and cleared when the list is emptied.
 */
#include "EcMailbox.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "EcBase.h"
#include "EcSettings.h"

std::atomic<bool> EcatError{false};

namespace {
using Clock = std::chrono::steady_clock;

// Sync manager registers take 8 bytes each, with status at +5 and activation at +6; SM1 starts 8
// bytes after SM0.
constexpr std::uint16_t Sm0Status = ECT_REG_SM0 + 5;
constexpr std::uint16_t Sm1Status = ECT_REG_SM0 + 8 + 5;
constexpr std::uint16_t Sm1Activate = ECT_REG_SM0 + 8 + 6;
constexpr std::uint8_t MailboxFull = 0x08;
// Repeat request in SM1's activation byte, its acknowledge in the PDI control byte after it.
constexpr std::uint8_t MailboxRepeat = 0x02;
// The list keeps the newest 64 entries; the oldest is dropped.
constexpr std::size_t ErrorListSize = 64;

std::mutex errorMutex;
std::deque<ec_errort> errors;
// Set during static initialisation; error times count from this point.
const Clock::time_point started = Clock::now();

bool Valid(std::uint16_t slave) {
    return slave >= 1 && slave <= ec_slavecount;
}

// A slave in BOOT is reached through its bootstrap mailbox offsets, otherwise through the normal
// ones.
std::uint16_t WriteOffset(const ec_slavet& s) {
    return s.bootMailboxActive ? s.bootmbx_wo : s.mbx_wo;
}
std::uint16_t ReadOffset(const ec_slavet& s) {
    return s.bootMailboxActive ? s.bootmbx_ro : s.mbx_ro;
}
} // namespace

ec_mbxheadert ec_mbxbuft::Header() const {
    ec_mbxheadert h;
    h.length = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    h.address = static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8);
    h.priority = bytes[4];
    h.mbxtype = bytes[5];
    return h;
}

void ec_mbxbuft::SetHeader(std::uint16_t length, std::uint8_t type, std::uint8_t counter) {
    bytes[0] = static_cast<std::uint8_t>(length);
    bytes[1] = static_cast<std::uint8_t>(length >> 8);
    bytes[2] = bytes[3] = bytes[4] = 0;
    // The type goes in the low nibble and the counter in bits 4..6, so FoE (4) with counter 3
    // gives 0x34; address and priority stay zero.
    bytes[5] = static_cast<std::uint8_t>((type & 0x0F) | (counter & 0x07) << 4);
}

int ec_mbx_write_size(std::uint16_t slave) {
    if (!Valid(slave))
        return 0;
    const ec_slavet& s = ec_slave[slave];
    int size = s.bootMailboxActive ? s.bootmbx_l : s.mbx_l;
    // A configured size larger than the buffer counts as no mailbox (0), so callers never copy
    // past bytes.
    return size <= EC_MAXMBX ? size : 0;
}

int ec_mbx_read_size(std::uint16_t slave) {
    if (!Valid(slave))
        return 0;
    const ec_slavet& s = ec_slave[slave];
    int size = s.bootMailboxActive ? s.bootmbx_rl : s.mbx_rl;
    return size <= EC_MAXMBX ? size : 0;
}

std::uint8_t ec_nextmbxcnt(std::uint16_t slave) {
    if (!Valid(slave))
        return 1;
    std::uint8_t& c = ec_slave[slave].mbx_cnt;
    // Counts 1..7 and wraps from 7 to 1, never giving 0; an invalid slave gets 1 and no state
    // changes.
    c = static_cast<std::uint8_t>(c >= 7 ? 1 : c + 1);
    return c;
}

int ec_mbxsend(std::uint16_t slave, const ec_mbxbuft& mailbox, int timeoutUs) {
    int size = ec_mbx_write_size(slave);
    // The header's length must fit behind the 6-byte header within the slave's SM0 size.
    if (size < 6 || mailbox.Header().length > size - 6)
        return 0;
    const ec_slavet& s = ec_slave[slave];
    int frameTimeout = EcFrameTimeoutUs();
    auto deadline = Clock::now() + std::chrono::microseconds(timeoutUs);
    for (;;) {
        std::uint8_t status = 0;
        // A failed status read counts as not empty, so the loop keeps trying until the deadline.
        if (ec_FPRD(s.configadr, Sm0Status, 1, &status, frameTimeout) > 0 && !(status & MailboxFull))
            break;
        if (Clock::now() >= deadline)
            return 0;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // The whole area of the size from ec_mbx_write_size is written, not only the header and the
    // message length.
    int wkc = ec_FPWR(s.configadr, WriteOffset(s), static_cast<std::uint16_t>(size), mailbox.bytes, frameTimeout);
    if (wkc > 0)
        return wkc;
    // The mailbox was empty before: full now, it holds this request, taken from a frame whose
    // answer was lost while its repetition found the mailbox occupied.
    std::uint8_t status = 0;
    if (wkc == 0 && ec_FPRD(s.configadr, Sm0Status, 1, &status, frameTimeout) > 0 && (status & MailboxFull))
        return 1;
    return 0;
}

namespace {
// Asks the slave to put its last answer into SM1 again (the frame that read it was lost) and
// waits for the acknowledge; false when none came by the deadline.
bool RequestRepeat(const ec_slavet& s, Clock::time_point deadline, int frameTimeout) {
    std::uint8_t control[2] = {};
    if (ec_FPRD(s.configadr, Sm1Activate, 2, control, frameTimeout) <= 0)
        return false;
    // The repeat bit is toggled, and wanted is its new value, which the acknowledge bit in the
    // next byte must reach; from 0x01, the write is 0x03 and wanted is 0x02.
    std::uint8_t wanted = static_cast<std::uint8_t>((control[0] ^ MailboxRepeat) & MailboxRepeat);
    control[0] ^= MailboxRepeat;
    // Only the activation byte is written back.
    if (ec_FPWR(s.configadr, Sm1Activate, 1, control, frameTimeout) <= 0)
        return false;
    for (;;) {
        if (ec_FPRD(s.configadr, Sm1Activate, 2, control, frameTimeout) > 0 && (control[1] & MailboxRepeat) == wanted)
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}
} // namespace

int ec_mbxreceive(std::uint16_t slave, ec_mbxbuft& mailbox, int timeoutUs) {
    int size = ec_mbx_read_size(slave);
    if (size < 6)
        return 0;
    const ec_slavet& s = ec_slave[slave];
    int frameTimeout = EcFrameTimeoutUs();
    auto deadline = Clock::now() + std::chrono::microseconds(timeoutUs);
    for (;;) {
        std::uint8_t status = 0;
        if (ec_FPRD(s.configadr, Sm1Status, 1, &status, frameTimeout) > 0 && (status & MailboxFull)) {
            int wkc =
                ec_FPRD(s.configadr, ReadOffset(s), static_cast<std::uint16_t>(size), mailbox.bytes, frameTimeout);
            // The result of the repeat request is not checked; the loop goes on polling SM1 until
            // the deadline.
            if (wkc <= 0) {
                // Read but lost on the way back: the slave's mailbox is empty now.
                RequestRepeat(s, deadline, frameTimeout);
            } else {
                ec_mbxheadert h = mailbox.Header();
                // A length beyond the sync manager is the slave's fault; nothing of it is used.
                if (h.length > size - 6) {
                    ec_pusherror({0, slave, 0, 0, EC_ERR_TYPE_PACKET_ERROR, 1});
                    return 0;
                }
                if ((h.mbxtype & 0x0F) == ECT_MBXT_ERR) {
                    // The error detail is the 16-bit word at data bytes 2..3, taken only when the
                    // answer holds at least 4 data bytes.
                    std::int32_t detail = h.length >= 4 ? mailbox.Data()[2] | mailbox.Data()[3] << 8 : 0;
                    ec_pusherror({0, slave, 0, 0, EC_ERR_TYPE_MBX_ERROR, detail});
                    return 0;
                }
                return 1;
            }
        }
        if (Clock::now() >= deadline)
            return 0;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

void ec_mbxempty(std::uint16_t slave) {
    ec_mbxbuft discard;
    // With a zero time-out the status is checked once, and an answer is read only if SM1 is
    // already full.
    ec_mbxreceive(slave, discard, 0);
}

void ec_pusherror(const ec_errort& error) {
    std::lock_guard lock(errorMutex);
    ec_errort e = error;
    e.time = std::chrono::duration<double>(Clock::now() - started).count();
    if (errors.size() >= ErrorListSize)
        errors.pop_front();
    errors.push_back(e);
    // Set under the mutex so that the flag and the list agree.
    EcatError = true;
}

bool ec_poperror(ec_errort& error) {
    std::lock_guard lock(errorMutex);
    if (errors.empty()) {
        EcatError = false;
        return false;
    }
    error = errors.front();
    errors.pop_front();
    // Stays set while entries remain after this one.
    EcatError = !errors.empty();
    return true;
}

std::string ec_elist2string() {
    // Turning an entry into text removes it from the list.
    ec_errort e;
    if (!ec_poperror(e))
        return "";
    // Text longer than 160 characters is cut by snprintf.
    char text[160];
    switch (e.etype) {
    case EC_ERR_TYPE_SDO_ERROR:
        std::snprintf(text, sizeof text, "Time:%12.3f SDO slave:%d index:%4.4x.%2.2x error:%8.8x\n", e.time, e.slave,
                      e.index, e.subindex, static_cast<unsigned>(e.code));
        break;
    case EC_ERR_TYPE_EMERGENCY:
        std::snprintf(text, sizeof text, "Time:%12.3f EMERGENCY slave:%d error:%4.4x\n", e.time, e.slave,
                      static_cast<unsigned>(e.code));
        break;
    case EC_ERR_TYPE_CONFIG_ERROR:
        std::snprintf(text, sizeof text, "Time:%12.3f CONFIG slave:%d error:%d\n", e.time, e.slave, e.code);
        break;
    default:
        std::snprintf(text, sizeof text, "Time:%12.3f ERROR slave:%d type:%d index:%4.4x.%2.2x code:%d\n", e.time,
                      e.slave, e.etype, e.index, e.subindex, e.code);
        break;
    }
    return text;
}

void ec_clearerrors() {
    std::lock_guard lock(errorMutex);
    errors.clear();
    EcatError = false;
}
