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
    } catch (const CSerialException& e) {
        if (e.DeviceGone())
            throw;
        return 0;
    }
}

namespace {
// Steps after the drain: the check of what arrived, the purge of a bad answer.
int CheckAnswer(CSerialPort& port, ReceiveBuffer& buffer, const FrameRules& rules) {
    const std::size_t n = buffer.receivedCount;
    const std::uint8_t* b = buffer.bytes.data();
    // An answer longer than the receive buffer was not stored whole: unusable.
    const bool good = n <= buffer.bytes.size() && FrameCheckGood(b, n, rules);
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

bool FrameCheckGood(const std::uint8_t* b, std::size_t n, const FrameRules& rules) {
    if (rules.longFrameFamily && n > LongFrameAnswerLimit && b[n - 1] == ModbusSum8(b, n - 1))
        return true;
    if (n < 4) // station, function code and CRC at the least
        return false;
    std::uint16_t crc = FrameCrc(b, n - 2, rules);
    return b[n - 2] == (crc & 0xFF) && b[n - 1] == (crc >> 8);
}

LineWait WaitForInput(CSerialPort& port, std::chrono::steady_clock::time_point until) {
    if (!port.IsOpen()) {
        std::this_thread::sleep_until(until);
        return LineWait::TimedOut;
    }
    for (;;) {
        auto left = until - std::chrono::steady_clock::now();
        if (left < std::chrono::nanoseconds::zero())
            left = std::chrono::nanoseconds::zero();
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        pollfd p{port.Handle(), POLLIN, 0};
        int r = ::ppoll(&p, 1, &ts, nullptr);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            throw CSerialException(errno, "wait for input");
        if (r == 0)
            return LineWait::TimedOut;
        // A hang-up with nothing left to read: the device under the line is gone. Reading it
        // gives the system's own error where it has one.
        if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) && port.BytesWaiting() == 0) {
            std::uint8_t byte;
            (void)port.Read(&byte, 1);
            throw CSerialException(EIO, "line hung up");
        }
        return LineWait::Readable;
    }
}
