#pragma once
// The byte level of the drive link: check rules, request PDUs, and the drain of an answer into
// the receive buffer. The drives' peculiarities are kept exactly: a frame that covers more than
// 254 bytes carries the CRC of its first 4 bytes only (except the bulk reads of a long-frame
// family), and long answers of the long-frame families may end with an 8-bit sum instead.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "LinkResult.h"

class CSerialPort;

constexpr std::size_t SendBufferSize = 512;
constexpr std::size_t ReceiveBufferSize = 17000;
constexpr std::size_t DrainChunkSize = 5000;
// Beyond this many covered bytes a frame carries the CRC of its first 4 bytes.
constexpr std::size_t LongFrameCoverLimit = 254;
constexpr std::size_t LongFrameAnswerLimit = 256;
constexpr std::uint16_t LongFamilyWaveQuantity = 0x0001;
constexpr std::uint16_t OtherFamilyLongQuantity = 0x0FA0;

// The request as the public operations fill it; values are the source of written registers and
// the destination of read ones.
struct ModbusRequestRecord {
    std::uint16_t readAddress = 0;
    std::uint16_t readQuantity = 0;
    std::uint16_t writeAddress = 0;
    std::uint16_t writeQuantity = 0;
    std::uint16_t* values = nullptr;
    // Words the values buffer holds for a register read; 0: exactly readQuantity. A drive may
    // answer a description read with more words than it was asked for.
    std::uint16_t valuesRoom = 0;
};

// The program-wide flags the frame rules depend on, read once per request.
struct FrameRules {
    bool longFrameFamily = false;
    bool bulkReadMode = false;
    // Bulk reads of a long-frame family are the one case where long frames are fully covered.
    bool CoverAll() const { return longFrameFamily && bulkReadMode; }
};

// Modbus RTU CRC (0xA001 reflected, start 0xFFFF); the low byte goes first on the wire.
std::uint16_t ModbusCrc16(const std::uint8_t* bytes, std::size_t length);
// Two's complement of the byte sum: the frame with its check byte adds up to 0 modulo 256.
std::uint8_t ModbusSum8(const std::uint8_t* bytes, std::size_t length);
// The CRC a frame with `covered` bytes before its check carries.
std::uint16_t FrameCrc(const std::uint8_t* bytes, std::size_t covered, const FrameRules& rules);

// A built PDU, function code first.
struct Pdu {
    std::array<std::uint8_t, SendBufferSize> bytes{};
    std::size_t length = 0; // 0: the request does not fit and is refused
};

// The quantity field of a code-3 read (the long-read rule for more than 256 registers).
std::uint16_t ReadQuantityField(std::uint8_t code, std::uint16_t requested, const FrameRules& rules);

Pdu BuildReadRequest(std::uint8_t code, const ModbusRequestRecord& r, const FrameRules& rules); // 1 to 4
Pdu BuildWriteCoil(const ModbusRequestRecord& r);                                               // 5
Pdu BuildWriteRegister(const ModbusRequestRecord& r);                                           // 6
Pdu BuildWriteCoils(const ModbusRequestRecord& r);                                              // 15
Pdu BuildWriteRegisters(const ModbusRequestRecord& r);                                          // 16
Pdu BuildMaskWrite(const ModbusRequestRecord& r);                                               // 22
Pdu BuildReadWriteRegisters(const ModbusRequestRecord& r);                                      // 23

// Station byte, PDU and CRC into `frame`; the frame length, or 0 when it does not fit (the
// buffer is then untouched).
std::size_t FinishFrame(std::uint8_t station, const std::uint8_t* pdu, std::size_t pduLength, std::uint8_t* frame,
                        std::size_t capacity, const FrameRules& rules);

// -1 no destination; 1 index at or past the end; 0 no source (nothing copied); 2 source cut to
// the room left; 0 copied whole.
int CopyIntoReceiveBuffer(std::uint8_t* destination, std::size_t destinationSize, std::size_t index,
                          const std::uint8_t* source, std::size_t sourceLength);

struct ReceiveBuffer {
    std::array<std::uint8_t, ReceiveBufferSize> bytes{};
    std::size_t receivedCount = 0; // drained for the current answer, also past the buffer's end
    std::size_t frameLength = 0;   // n of the last good answer
    std::size_t pduLength = 0;     // PDU bytes of the last good answer (function code included)
    std::uint8_t functionCode = 0;
    bool frameReady = false;
    const std::uint8_t* PduBytes() const { return bytes.data() + 1; }
};

// A drain stops past this many bytes: a drive that keeps sending cannot hold the link for ever.
constexpr std::size_t DrainLimit = ReceiveBufferSize + DrainChunkSize;

// Drains everything the port holds into the buffer, after what it already holds: 1 drained,
// 0 port error. Stops once DrainLimit is passed. A device that has gone raises CSerialException.
int ReadSerial(CSerialPort& port, ReceiveBuffer& buffer);
// 1 good answer (PDU at byte 1), 134 no usable answer. A failed purge of the input queue raises
// CSerialException to the caller, and so does a device that has gone.
int ReceiveFrame(CSerialPort& port, ReceiveBuffer& buffer, const FrameRules& rules);

// What the master knows of the answer it waits for.
struct AnswerShape {
    std::uint8_t code = 0; // function code of the request
    bool longRead = false; // code 3 for more than 256 registers: a 2-byte length after the code
};

// How long the answer is, as far as its first bytes tell.
struct AnswerLength {
    enum Kind { NeedMore, Known, Unknown } kind = NeedMore;
    std::size_t bytes = 0;       // Known: the whole answer, check included
    bool mayEndOneLater = false; // a long-frame family's long answer: 8-bit sum or CRC
};
AnswerLength ExpectedAnswerLength(const std::uint8_t* bytes, std::size_t have, const AnswerShape& shape,
                                  const FrameRules& rules);

// Whether a frame of n bytes ends in the check the rules give it (the 8-bit sum of a long-frame
// family's long answer, else the CRC).
bool FrameCheckGood(const std::uint8_t* bytes, std::size_t n, const FrameRules& rules);

enum class LineWait { Readable, TimedOut };
// Blocks until input is waiting or `until`. A line that has hung up raises CSerialException
// (device gone): nothing can come on it any more.
LineWait WaitForInput(CSerialPort& port, std::chrono::steady_clock::time_point until);
