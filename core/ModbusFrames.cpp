#include "ModbusFrames.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "SerialPort.h"

namespace {
struct CrcTables {
    std::array<std::uint8_t, 256> high{};
    std::array<std::uint8_t, 256> low{};
    CrcTables() {
        for (unsigned i = 0; i < 256; ++i) {
            std::uint16_t crc = static_cast<std::uint16_t>(i);
            for (int bit = 0; bit < 8; ++bit)
                crc =
                    (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
            low[i] = static_cast<std::uint8_t>(crc & 0xFF);
            high[i] = static_cast<std::uint8_t>(crc >> 8);
        }
    }
};
const CrcTables& Tables() {
    static const CrcTables tables;
    return tables;
}

void PutWord(Pdu& pdu, std::uint16_t value) {
    pdu.bytes[pdu.length++] = static_cast<std::uint8_t>(value >> 8);
    pdu.bytes[pdu.length++] = static_cast<std::uint8_t>(value & 0xFF);
}

// Room for the PDU, the station byte and the CRC in the send buffer.
bool Fits(std::size_t pduLength) {
    return pduLength + 3 <= SendBufferSize;
}

// The line discipline of a Linux tty holds 4 KB and is refilled by the kernel a moment after a
// read; a drain that has taken a long answer's first part waits that moment for the rest,
// rather than judge a cut answer. Standard answers never wait.
constexpr std::size_t LongAnswerPart = 2048;
constexpr int LongAnswerSettleMs = 2;
} // namespace

std::uint16_t ModbusCrc16(const std::uint8_t* bytes, std::size_t length) {
    const CrcTables& t = Tables();
    std::uint8_t hi = 0xFF;
    std::uint8_t lo = 0xFF;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint8_t index = static_cast<std::uint8_t>(lo ^ bytes[i]);
        lo = static_cast<std::uint8_t>(hi ^ t.low[index]);
        hi = t.high[index];
    }
    return static_cast<std::uint16_t>(hi << 8 | lo);
}

std::uint8_t ModbusSum8(const std::uint8_t* bytes, std::size_t length) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < length; ++i)
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return static_cast<std::uint8_t>(0x100 - sum);
}

std::uint16_t FrameCrc(const std::uint8_t* bytes, std::size_t covered, const FrameRules& rules) {
    if (covered > LongFrameCoverLimit && !rules.CoverAll())
        return ModbusCrc16(bytes, 4);
    return ModbusCrc16(bytes, covered);
}

std::uint16_t ReadQuantityField(std::uint8_t code, std::uint16_t requested, const FrameRules& rules) {
    if (code != 3 || requested <= 256)
        return requested;
    if (!rules.longFrameFamily)
        return OtherFamilyLongQuantity;
    return rules.bulkReadMode ? requested : LongFamilyWaveQuantity;
}

Pdu BuildReadRequest(std::uint8_t code, const ModbusRequestRecord& r, const FrameRules& rules) {
    Pdu p;
    p.bytes[p.length++] = code;
    PutWord(p, r.readAddress);
    PutWord(p, ReadQuantityField(code, r.readQuantity, rules));
    return p;
}

Pdu BuildWriteCoil(const ModbusRequestRecord& r) {
    Pdu p;
    p.bytes[p.length++] = 5;
    PutWord(p, r.writeAddress);
    PutWord(p, r.values ? r.values[0] : 0);
    return p;
}

Pdu BuildWriteRegister(const ModbusRequestRecord& r) {
    Pdu p;
    p.bytes[p.length++] = 6;
    PutWord(p, r.writeAddress);
    PutWord(p, r.values ? r.values[0] : 0);
    return p;
}

Pdu BuildWriteCoils(const ModbusRequestRecord& r) {
    Pdu p;
    std::size_t byteCount = (r.writeQuantity + 7u) / 8u;
    if (!Fits(6 + byteCount) || byteCount > 255 || (byteCount && !r.values))
        return p;
    p.bytes[p.length++] = 15;
    PutWord(p, r.writeAddress);
    PutWord(p, r.writeQuantity);
    p.bytes[p.length++] = static_cast<std::uint8_t>(byteCount);
    if (byteCount)
        std::memcpy(p.bytes.data() + p.length, r.values, byteCount);
    p.length += byteCount;
    return p;
}

// Byte count, then each value big-endian. The count is one byte on the wire: a 128-register
// write of the firmware download carries 0 here.
static void PutRegisterValues(Pdu& p, const std::uint16_t* values, std::size_t count) {
    p.bytes[p.length++] = static_cast<std::uint8_t>(2 * count);
    for (std::size_t i = 0; i < count; ++i)
        PutWord(p, values[i]);
}

Pdu BuildWriteRegisters(const ModbusRequestRecord& r) {
    Pdu p;
    std::size_t count = r.writeQuantity;
    if (!Fits(6 + 2 * count) || (count && !r.values))
        return p;
    p.bytes[p.length++] = 16;
    PutWord(p, r.writeAddress);
    PutWord(p, r.writeQuantity);
    PutRegisterValues(p, r.values, count);
    return p;
}

Pdu BuildMaskWrite(const ModbusRequestRecord& r) {
    Pdu p;
    p.bytes[p.length++] = 22;
    PutWord(p, r.readAddress);
    PutWord(p, r.readQuantity);
    PutWord(p, r.writeAddress);
    return p;
}

Pdu BuildReadWriteRegisters(const ModbusRequestRecord& r) {
    Pdu p;
    std::size_t count = r.writeQuantity;
    if (!Fits(10 + 2 * count) || (count && !r.values))
        return p;
    p.bytes[p.length++] = 23;
    PutWord(p, r.readAddress);
    PutWord(p, r.readQuantity);
    PutWord(p, r.writeAddress);
    PutWord(p, r.writeQuantity);
    PutRegisterValues(p, r.values, count);
    return p;
}

std::size_t FinishFrame(std::uint8_t station, const std::uint8_t* pdu, std::size_t pduLength, std::uint8_t* frame,
                        std::size_t capacity, const FrameRules& rules) {
    if (pduLength == 0 || pduLength + 3 > capacity)
        return 0;
    frame[0] = station;
    std::memmove(frame + 1, pdu, pduLength);
    std::uint16_t crc = FrameCrc(frame, pduLength + 1, rules);
    frame[pduLength + 1] = static_cast<std::uint8_t>(crc & 0xFF);
    frame[pduLength + 2] = static_cast<std::uint8_t>(crc >> 8);
    return pduLength + 3;
}

int CopyIntoReceiveBuffer(std::uint8_t* destination, std::size_t destinationSize, std::size_t index,
                          const std::uint8_t* source, std::size_t sourceLength) {
    if (!destination)
        return -1;
    if (index >= destinationSize)
        return 1;
    if (!source)
        return 0;
    std::size_t room = destinationSize - index;
    if (sourceLength > room) {
        std::memcpy(destination + index, source, room);
        return 2;
    }
    std::memcpy(destination + index, source, sourceLength);
    return 0;
}

int ReadSerial(CSerialPort& port, ReceiveBuffer& buffer) {
    std::array<std::uint8_t, DrainChunkSize> chunk;
    try {
        while (buffer.receivedCount <= DrainLimit) {
            std::size_t got = 0;
            {
                std::lock_guard lock(port.ReceiveLock());
                port.ClearLineErrors();
                std::size_t waiting = port.BytesWaiting();
                // Only a drain that does not know the answer's length waits for the refill.
                if (waiting == 0 && buffer.receivedCount >= LongAnswerPart) {
                    pollfd p{port.Handle(), POLLIN, 0};
                    if (::poll(&p, 1, LongAnswerSettleMs) > 0 && (p.revents & POLLIN))
                        waiting = port.BytesWaiting();
                }
                if (waiting == 0)
                    return 1;
                got = port.Read(chunk.data(), std::min(waiting, chunk.size()));
                if (got == 0)
                    return 1;
                CopyIntoReceiveBuffer(buffer.bytes.data(), buffer.bytes.size(), buffer.receivedCount, chunk.data(),
                                      got);
            }
            buffer.receivedCount += got;
        }
        return 1; // past the limit: the check refuses it and purges the rest
    } catch (const CSerialException&) {
        return 0;
    }
}

namespace {
// Steps after the drain: the check of what arrived, the purge of a bad answer.
int CheckAnswer(CSerialPort& port, ReceiveBuffer& buffer, const FrameRules& rules) {
    const std::size_t n = buffer.receivedCount;
    const std::uint8_t* b = buffer.bytes.data();
    bool good = false;
    // An answer longer than the receive buffer was not stored whole: unusable.
    if (n > 0 && n <= buffer.bytes.size()) {
        if (rules.longFrameFamily && n > LongFrameAnswerLimit && b[n - 1] == ModbusSum8(b, n - 1)) {
            good = true;
        } else if (n >= 4) { // station, function code and CRC at the least
            std::uint16_t crc = FrameCrc(b, n - 2, rules);
            good = b[n - 2] == (crc & 0xFF) && b[n - 1] == (crc >> 8);
        }
    }
    if (!good) {
        port.Purge(PurgeQueue::Input); // a failure here reaches the caller
        return LinkReadError;
    }
    buffer.frameLength = n;
    buffer.functionCode = b[1];
    buffer.pduLength = (rules.longFrameFamily && n > LongFrameAnswerLimit) ? n - 2 : n - 3;
    buffer.frameReady = true;
    return 1;
}

struct ResetCount {
    ReceiveBuffer& b;
    ~ResetCount() { b.receivedCount = 0; }
};

AnswerLength KnownLength(std::size_t body, const FrameRules& rules) {
    AnswerLength l;
    l.kind = AnswerLength::Known;
    // Past 256 bytes a long-frame family may close with the 8-bit sum instead of the CRC.
    if (rules.longFrameFamily && body + 1 > LongFrameAnswerLimit) {
        l.bytes = body + 1;
        l.mayEndOneLater = true;
    } else {
        l.bytes = body + 2;
    }
    if (l.bytes > ReceiveBufferSize) // cannot be stored whole: the time-out path refuses it
        return AnswerLength{AnswerLength::Unknown, 0, false};
    return l;
}

// Reads what is waiting, at once; false on a port error.
bool TakeWaiting(CSerialPort& port, ReceiveBuffer& buffer) {
    std::array<std::uint8_t, DrainChunkSize> chunk;
    try {
        for (;;) {
            std::size_t got = 0;
            {
                std::lock_guard lock(port.ReceiveLock());
                got = port.Read(chunk.data(), chunk.size());
                if (got == 0)
                    return true;
                CopyIntoReceiveBuffer(buffer.bytes.data(), buffer.bytes.size(), buffer.receivedCount, chunk.data(),
                                      got);
            }
            buffer.receivedCount += got;
            if (buffer.receivedCount > DrainLimit)
                return true;
        }
    } catch (const CSerialException&) {
        return false;
    }
}

enum class PortWait { Readable, TimedOut, HungUp };

PortWait WaitReadable(int fd, std::chrono::steady_clock::time_point until) {
    for (;;) {
        auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero())
            return PortWait::TimedOut;
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        pollfd p{fd, POLLIN, 0};
        int r = ::ppoll(&p, 1, &ts, nullptr);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return r == 0 ? PortWait::TimedOut : PortWait::HungUp;
        if (p.revents & POLLIN)
            return PortWait::Readable;
        return PortWait::HungUp;
    }
}
} // namespace

int ReceiveFrame(CSerialPort& port, ReceiveBuffer& buffer, const FrameRules& rules) {
    ResetCount reset{buffer};
    buffer.bytes.fill(0);
    buffer.receivedCount = 0;
    if (!port.IsOpen() || ReadSerial(port, buffer) == 0)
        return LinkReadError;
    return CheckAnswer(port, buffer, rules);
}

AnswerLength ExpectedAnswerLength(const std::uint8_t* b, std::size_t have, const AnswerShape& shape,
                                  const FrameRules& rules) {
    if (have < 2)
        return {};
    const std::uint8_t fc = b[1];
    if (fc & 0x80)
        return AnswerLength{AnswerLength::Known, 5, false}; // station, code, exception code, CRC
    if (fc == shape.code && shape.longRead) {
        // Bulk reads and wave polls: a 16-bit data length after the code.
        if (have < 4)
            return {};
        return KnownLength(4 + static_cast<std::size_t>(b[2] << 8 | b[3]), rules);
    }
    switch (fc) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 23:
        if (have < 3)
            return {};
        return KnownLength(3 + static_cast<std::size_t>(b[2]), rules);
    case 5:
    case 6:
    case 15:
    case 16:
        return AnswerLength{AnswerLength::Known, 8, false};
    case 22:
        return AnswerLength{AnswerLength::Known, 10, false};
    default:
        return AnswerLength{AnswerLength::Unknown, 0, false};
    }
}

int ReceiveFrameEarly(CSerialPort& port, ReceiveBuffer& buffer, const AnswerShape& shape, const FrameRules& rules,
                      std::chrono::steady_clock::time_point deadline) {
    ResetCount reset{buffer};
    buffer.bytes.fill(0);
    buffer.receivedCount = 0;
    buffer.wholeAnswers = 0;
    if (!port.IsOpen())
        return LinkReadError;
    const int fd = port.Handle();
    for (;;) {
        if (!TakeWaiting(port, buffer))
            return LinkReadError; // a port error: no purge, as the drain
        const std::size_t n = buffer.receivedCount;
        if (n > DrainLimit)
            return CheckAnswer(port, buffer, rules);
        const AnswerLength length =
            ExpectedAnswerLength(buffer.bytes.data(), std::min(n, ReceiveBufferSize), shape, rules);
        if (length.kind == AnswerLength::Known && n >= length.bytes) {
            buffer.wholeAnswers = CountAnswers(buffer.bytes.data(), std::min(n, ReceiveBufferSize), shape, rules);
            const std::uint8_t* b = buffer.bytes.data();
            if (!length.mayEndOneLater || n > length.bytes)
                return CheckAnswer(port, buffer, rules);
            // One byte short of a CRC ending: whole when the sum fits and nothing follows soon.
            if (b[n - 1] == ModbusSum8(b, n - 1)) {
                auto settle = std::min(deadline, std::chrono::steady_clock::now() +
                                                     std::chrono::milliseconds(LongAnswerSettleMs));
                if (WaitReadable(fd, settle) == PortWait::Readable && !TakeWaiting(port, buffer))
                    return LinkReadError;
                return CheckAnswer(port, buffer, rules);
            }
        }
        PortWait w = WaitReadable(fd, deadline);
        if (w == PortWait::Readable)
            continue;
        if (w == PortWait::HungUp) {
            // A line that reports a hang-up wakes every wait at once: read it once (an error
            // ends here as a port error), then sit out the time-out: a hung-up line
            // costs what a silent drive costs instead of spinning.
            if (!TakeWaiting(port, buffer))
                return LinkReadError;
            std::this_thread::sleep_until(deadline);
        }
        // Time-out: drain what is there and judge it as the fixed wait does.
        if (ReadSerial(port, buffer) == 0)
            return LinkReadError;
        if (buffer.receivedCount <= ReceiveBufferSize)
            buffer.wholeAnswers = CountAnswers(buffer.bytes.data(), buffer.receivedCount, shape, rules);
        return CheckAnswer(port, buffer, rules);
    }
}

bool LineStaysQuiet(CSerialPort& port, std::chrono::microseconds quiet) {
    if (!port.IsOpen())
        return true;
    const auto until = std::chrono::steady_clock::now() + quiet;
    PortWait w = WaitReadable(port.Handle(), until);
    if (w == PortWait::HungUp) {
        std::this_thread::sleep_until(until); // nothing can come on a hung-up line
        return true;
    }
    return w == PortWait::TimedOut;
}

int CountAnswers(const std::uint8_t* bytes, std::size_t have, const AnswerShape& shape, const FrameRules& rules) {
    int count = 0;
    std::size_t at = 0;
    while (at < have) {
        const AnswerLength length = ExpectedAnswerLength(bytes + at, have - at, shape, rules);
        if (length.kind != AnswerLength::Known || have - at < length.bytes)
            break;
        std::size_t size = length.bytes;
        // A long answer closed by a CRC is one byte longer than one closed by the sum.
        if (length.mayEndOneLater && bytes[at + size - 1] != ModbusSum8(bytes + at, size - 1))
            ++size;
        if (have - at < size)
            break;
        at += size;
        ++count;
    }
    return count;
}

int DrainAnswers(CSerialPort& port, ReceiveBuffer& buffer, const AnswerShape& shape, const FrameRules& rules,
                 int expected, std::chrono::microseconds quiet, std::chrono::steady_clock::time_point deadline) {
    ResetCount reset{buffer};
    buffer.receivedCount = 0;
    if (!port.IsOpen())
        return 0;
    int counted = 0;
    for (;;) {
        if (!TakeWaiting(port, buffer))
            return -1;
        if (buffer.receivedCount <= ReceiveBufferSize)
            counted = CountAnswers(buffer.bytes.data(), buffer.receivedCount, shape, rules);
        else
            buffer.receivedCount = ReceiveBufferSize + 1; // stop counting; keep draining
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return counted;
        PortWait w = WaitReadable(port.Handle(), counted >= expected ? std::min(deadline, now + quiet) : deadline);
        if (w == PortWait::TimedOut && (counted >= expected || std::chrono::steady_clock::now() >= deadline))
            return counted;
        if (w == PortWait::HungUp) {
            if (!TakeWaiting(port, buffer))
                return -1;
            return counted;
        }
    }
}
