/*
 * Tests the Modbus frame helpers: the CRC and sum checks, the request PDU builders, FinishFrame,
 * which adds the address and check bytes, and ExpectedAnswerLength, which predicts an answer's
 * size from its first bytes. ReceiveFrameTest opens a CSerialPort on one end of a pseudo-terminal
 * pair and writes answers into the far end, so ReceiveFrame, WaitForInput and ReadSerial read a
 * real line. FrameRules is given as two flags; the case labels treat the first as the long-frame
 * family and the second as bulk mode, and they change both CRC coverage and expected lengths.
 */
#include "core/ModbusFrames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "PtyPair.h"
#include "core/SerialPort.h"
#include "sim/SimCheck.h"

namespace {
using Bytes = std::vector<std::uint8_t>;

// Only the first length bytes of the fixed array belong to the PDU, so the rest is cut off before
// comparing.
Bytes PduBytes(const Pdu& p) {
    return Bytes(p.bytes.begin(), p.bytes.begin() + static_cast<long>(p.length));
}

TEST(ModbusFrames, ChecksMatchTheirDefinitions) {
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // Nine ASCII digits give a fixed result to compare against, independent of sim::Crc16.
    EXPECT_EQ(ModbusCrc16(digits, 9), 0x4B37);
    Bytes frame(300);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // Lengths 0 and 1 cover the edges, 254 and 299 longer runs; each CRC must match sim::Crc16.
    for (std::size_t n : {0u, 1u, 8u, 254u, 299u}) {
        EXPECT_EQ(ModbusCrc16(frame.data(), n), sim::Crc16(frame.data(), n)) << n;
        std::uint8_t sum = ModbusSum8(frame.data(), n);
        unsigned total = sum;
        for (std::size_t i = 0; i < n; ++i)
            total += frame[i];
        // The sum byte makes the total of itself and all covered bytes a multiple of 256: bytes
        // adding up to 0x1F4 leave 0xF4, so the sum byte is 0x0C.
        EXPECT_EQ(total % 256, 0u) << n;
    }
}

struct BuildCase {
    const char* what;
    Pdu pdu;
    Bytes expected;
};

TEST(ModbusFrames, BuildsTheRequestPdusOfEveryFunctionCode) {
    std::uint16_t values[3] = {0x1234, 0xABCD, 0x00FF};
    // As the expected bytes show, the first two fields feed read requests, the next two the write
    // address and count, and the pointer the written values.
    ModbusRequestRecord read{0x2003, 2, 0, 0, nullptr};
    ModbusRequestRecord write{0, 0, 0x1100, 3, values};
    ModbusRequestRecord mask{0x0004, 0x00F2, 0x0025, 0, nullptr};
    ModbusRequestRecord readWrite{0x0010, 4, 0x0020, 2, values};
    ModbusRequestRecord coils{0, 0, 0x0013, 10, values};
    FrameRules rules;
    // Register values go out high byte first, 0x1234 as 0x12 then 0x34; code 16 puts the byte
    // count 6 before its three registers, and code 23 carries read address and count, write
    // address and count, byte count 4 and two registers.
    const BuildCase cases[] = {
        {"1", BuildReadRequest(1, read, rules), {1, 0x20, 0x03, 0, 2}},
        {"2", BuildReadRequest(2, read, rules), {2, 0x20, 0x03, 0, 2}},
        {"3", BuildReadRequest(3, read, rules), {3, 0x20, 0x03, 0, 2}},
        {"4", BuildReadRequest(4, read, rules), {4, 0x20, 0x03, 0, 2}},
        {"5", BuildWriteCoil(write), {5, 0x11, 0x00, 0x12, 0x34}},
        {"6", BuildWriteRegister(write), {6, 0x11, 0x00, 0x12, 0x34}},
        // The coil bytes come from the values array as they lie in memory.
        {"15",
         BuildWriteCoils(coils),
         {15, 0x00, 0x13, 0x00, 0x0A, 2, reinterpret_cast<std::uint8_t*>(values)[0],
          reinterpret_cast<std::uint8_t*>(values)[1]}},
        {"16", BuildWriteRegisters(write), {16, 0x11, 0x00, 0, 3, 6, 0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF}},
        {"22", BuildMaskWrite(mask), {22, 0x00, 0x04, 0x00, 0xF2, 0x00, 0x25}},
        {"23", BuildReadWriteRegisters(readWrite), {23, 0, 0x10, 0, 4, 0, 0x20, 0, 2, 4, 0x12, 0x34, 0xAB, 0xCD}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PduBytes(c.pdu), c.expected) << c.what;
}

TEST(ModbusFrames, TheTwoRegisterReadAt2003IsEightExactBytes) {
    ModbusRequestRecord r{0x2003, 2, 0, 0, nullptr};
    Pdu pdu = BuildReadRequest(3, r, {});
    std::uint8_t frame[SendBufferSize];
    // Address 0, five PDU bytes and two CRC bytes make 8.
    ASSERT_EQ(FinishFrame(0, pdu.bytes.data(), pdu.length, frame, sizeof frame, {}), 8u);
    Bytes body{0x00, 0x03, 0x20, 0x03, 0x00, 0x02};
    std::uint16_t crc = sim::Crc16(body.data(), body.size());
    // The CRC goes on the line low byte first.
    body.push_back(crc & 0xFF);
    body.push_back(crc >> 8);
    EXPECT_EQ(Bytes(frame, frame + 8), body);
}

struct CoverCase {
    std::uint16_t registers;
    FrameRules rules;
    std::size_t frameLength;
    std::size_t crcCovers;
};

TEST(ModbusFrames, FramesOver254CoveredBytesCarryTheCrcOfTheirFirstFourBytes) {
    std::vector<std::uint16_t> values(128);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint16_t>(0x0101 * i + 7);
    // A write of n registers makes a frame of 9 + 2n bytes: 100 registers give 209, of which 207
    // precede the CRC; with 124 the covered part would reach 255, above 254, so default rules
    // cover only the first four bytes, while both flags set cover all 263.
    const CoverCase cases[] = {
        {100, {}, 209, 207},           {123, {}, 255, 253}, {124, {}, 257, 4}, {128, {}, 265, 4},
        {128, {true, true}, 265, 263}, // bulk mode of a long-frame family covers everything
        {128, {true, false}, 265, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.registers);
        ModbusRequestRecord r{0, 0, 0x3000, c.registers, values.data()};
        Pdu pdu = BuildWriteRegisters(r);
        std::uint8_t frame[SendBufferSize];
        ASSERT_EQ(FinishFrame(0, pdu.bytes.data(), pdu.length, frame, sizeof frame, c.rules), c.frameLength);
        std::uint16_t crc = sim::Crc16(frame, c.crcCovers);
        EXPECT_EQ(frame[c.frameLength - 2], crc & 0xFF);
        EXPECT_EQ(frame[c.frameLength - 1], crc >> 8);
    }
}

TEST(ModbusFrames, ARequestThatDoesNotFitIsRefusedUntouched) {
    std::vector<std::uint16_t> values(300);
    ModbusRequestRecord r{0, 0, 0, 300, values.data()};
    // 300 registers cannot be built, and the empty PDU has length 0.
    EXPECT_EQ(BuildWriteRegisters(r).length, 0u);
    std::uint8_t frame[16] = {};
    std::uint8_t pdu[20] = {16};
    // Address, 20 PDU bytes and two CRC bytes need 23 bytes, more than the 16 given, so 0 is
    // returned and frame[0] keeps its zero.
    EXPECT_EQ(FinishFrame(0, pdu, sizeof pdu, frame, sizeof frame, {}), 0u);
    EXPECT_EQ(frame[0], 0);
}

struct QuantityCase {
    FrameRules rules;
    std::uint16_t requested;
    std::uint16_t sent;
};

TEST(ModbusFrames, LongReadsFollowTheQuantityRule) {
    // With the first flag alone a code 3 read of 2000 registers is sent with quantity 1, while
    // both flags send 2000; without the first flag 2000 and 4136 become 0x0FA0, which is 4000, and
    // reads of 256 and 100 go out unchanged.
    const QuantityCase cases[] = {
        {{true, false}, 2000, 0x0001}, {{true, true}, 2000, 2000}, {{false, false}, 2000, 0x0FA0},
        {{false, true}, 4136, 0x0FA0}, {{true, false}, 256, 256},  {{false, false}, 100, 100},
    };
    for (const auto& c : cases) {
        ModbusRequestRecord r{0x1300, c.requested, 0, 0, nullptr};
        Pdu pdu = BuildReadRequest(3, r, c.rules);
        // Bytes 3 and 4 of the PDU hold the quantity, high byte first.
        EXPECT_EQ(pdu.bytes[3] << 8 | pdu.bytes[4], c.sent) << c.requested;
    }
    ModbusRequestRecord input{0x1300, 2000, 0, 0, nullptr};
    Pdu pdu = BuildReadRequest(4, input, {true, false}); // only code 3 reads are long reads
    EXPECT_EQ(pdu.bytes[3] << 8 | pdu.bytes[4], 2000);
}

TEST(ModbusFrames, CopyIntoReceiveBufferKeepsToItsRoom) {
    std::uint8_t dest[8] = {};
    const std::uint8_t src[6] = {1, 2, 3, 4, 5, 6};
    // The arguments are destination, capacity, bytes already held, source and count; a null
    // destination gives -1, a full buffer 1, a null source 0, a copy that fits 0 and one cut short
    // 2.
    EXPECT_EQ(CopyIntoReceiveBuffer(nullptr, 8, 0, src, 6), -1);
    EXPECT_EQ(CopyIntoReceiveBuffer(dest, 8, 8, src, 6), 1);
    EXPECT_EQ(CopyIntoReceiveBuffer(dest, 8, 0, nullptr, 6), 0);
    EXPECT_EQ(CopyIntoReceiveBuffer(dest, 8, 0, src, 6), 0);
    // With 5 bytes held only 3 of the 6 fit, so 1, 2, 3 land at positions 5 to 7.
    EXPECT_EQ(CopyIntoReceiveBuffer(dest, 8, 5, src, 6), 2);
    const std::uint8_t expected[8] = {1, 2, 3, 4, 5, 1, 2, 3};
    EXPECT_EQ(Bytes(dest, dest + 8), Bytes(expected, expected + 8));
}

// An answer as the drive puts it on the line, for ReceiveFrame to judge.
Bytes Answer(std::size_t length, bool sum, bool crcFirst4, bool spoil = false) {
    // The answer is length bytes in all, address 0 and function 3 first, ending in one sum byte or
    // a two-byte CRC, low byte first; crcFirst4 makes the CRC cover only the first four bytes, and
    // spoil adds one to the sum or flips the CRC's lowest bit so the check fails.
    Bytes a(length - (sum ? 1 : 2));
    a[0] = 0;
    a[1] = 3;
    for (std::size_t i = 2; i < a.size(); ++i)
        a[i] = static_cast<std::uint8_t>(i * 13);
    if (sum) {
        a.push_back(static_cast<std::uint8_t>(sim::Sum8(a.data(), a.size()) + (spoil ? 1 : 0)));
    } else {
        std::uint16_t crc = sim::Crc16(a.data(), crcFirst4 ? 4 : a.size());
        a.push_back(static_cast<std::uint8_t>((crc & 0xFF) ^ (spoil ? 1 : 0)));
        a.push_back(static_cast<std::uint8_t>(crc >> 8));
    }
    return a;
}

struct ReceiveCase {
    const char* what;
    FrameRules rules;
    Bytes line;
    int expected;
    std::size_t pduLength;
};

class ReceiveFrameTest : public ::testing::Test {
protected:
    // The port opens the near end of the pair; the tests write to the far end as a drive would.
    void SetUp() override { port.Open(pty.Path()); }
    // Puts the bytes on the line and waits until the port holds them. The line holds some 18 KB;
    // should it hold less, a writer feeds the rest while the answer is drained.
    void Arrive(const Bytes& bytes) {
        // Non-blocking writes stop as soon as the line is full instead of hanging the test.
        fcntl(pty.Far(), F_SETFL, fcntl(pty.Far(), F_GETFL) | O_NONBLOCK);
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(pty.Far(), bytes.data() + done, std::min<std::size_t>(1000, bytes.size() - done));
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        fcntl(pty.Far(), F_SETFL, fcntl(pty.Far(), F_GETFL) & ~O_NONBLOCK);
        // Whatever did not fit is handed to a thread that writes it while ReceiveFrame drains the
        // line; Settle joins that thread.
        if (done < bytes.size())
            writer = std::thread(
                [this, rest = Bytes(bytes.begin() + static_cast<long>(done), bytes.end())] { pty.Send(rest); });
        // It waits for at most 4000 bytes, so a long answer need not lie on the line in full, and
        // an empty answer returns at once.
        while (port.BytesWaiting() < std::min<std::size_t>(bytes.size(), 4000))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Settle() {
        if (writer.joinable())
            writer.join();
    }
    std::thread writer;
    PtyPair pty;
    CSerialPort port;
    ReceiveBuffer buffer;
};

TEST_F(ReceiveFrameTest, JudgesAnswersInTheDrivesCheckOrder) {
    Bytes sumGoodCrcToo = Answer(300, false, true);
    // Accepted cases report the PDU length: a 300-byte answer less the address and one sum byte
    // gives 298, less the address and two CRC bytes gives 297; every rejected answer expects 134.
    const ReceiveCase cases[] = {
        {"long-frame family, 300 bytes, good sum", {true, false}, Answer(300, true, false), 1, 298},
        {"long-frame family, bad sum, CRC of the first 4", {true, false}, sumGoodCrcToo, 1, 298},
        {"other family, 300 bytes, CRC of the first 4", {false, false}, Answer(300, false, true), 1, 297},
        {"other family, good sum only", {false, false}, Answer(300, true, false), 134, 0},
        {"long-frame family, bad sum and bad CRC", {true, false}, Answer(300, true, false, true), 134, 0},
        {"256 bytes, CRC of all", {true, false}, Answer(256, false, false), 1, 253},
        {"256 bytes, CRC of the first 4 only", {true, false}, Answer(256, false, true), 134, 0},
        {"bulk read of a long-frame family, CRC of all", {true, true}, Answer(600, false, false), 1, 598},
        {"a stray byte", {}, Bytes{0x55}, 134, 0},
        {"nothing", {}, Bytes{}, 134, 0},
        {"a bad CRC", {}, Answer(9, false, false, true), 134, 0},
        {"longer than the receive buffer", {false, false}, Answer(17100, false, true), 134, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Arrive(c.line);
        EXPECT_EQ(ReceiveFrame(port, buffer, c.rules), c.expected);
        // receivedCount is 0 after every call, whether the answer was accepted or not.
        EXPECT_EQ(buffer.receivedCount, 0u);
        // While the writer still feeds the line bytes may remain, so the drain is checked only
        // when everything was written at once.
        if (!writer.joinable()) {
            EXPECT_EQ(port.BytesWaiting(), 0u); // drained, and purged after a bad answer
        }
        Settle();
        // Clears anything left by a cut-off answer before the next case.
        port.Purge(PurgeQueue::Input);
        if (c.expected == 1) {
            EXPECT_EQ(buffer.pduLength, c.pduLength);
            EXPECT_EQ(buffer.functionCode, 3);
            // Compares the buffer's first bytes, up to 300 or the answer's length, with the bytes
            // sent.
            EXPECT_EQ(
                Bytes(buffer.bytes.begin(), buffer.bytes.begin() + 300 > buffer.bytes.begin() + c.line.size()
                                                ? buffer.bytes.begin() + static_cast<long>(c.line.size())
                                                : buffer.bytes.begin() + 300),
                Bytes(c.line.begin(), c.line.begin() + static_cast<long>(std::min<std::size_t>(300, c.line.size()))));
        }
    }
}

// Installed as the flush call, it always fails with EIO, so the purge that follows a bad answer
// raises CSerialException.
int FailingFlush(int, int) {
    errno = EIO;
    return -1;
}

TEST_F(ReceiveFrameTest, APurgeFailureReachesTheCallerAndAClosedPortIsNotPurged) {
    // SerialCalls holds the low-level calls the port uses; ResetSerialCalls puts them back at the
    // end.
    SerialCalls().flush = FailingFlush;
    Arrive({0x55});
    EXPECT_THROW(ReceiveFrame(port, buffer, {}), CSerialException);
    EXPECT_EQ(buffer.receivedCount, 0u);
    port.Close();
    // A closed port is not purged, so the stray-byte result 134 comes back without an exception.
    EXPECT_EQ(ReceiveFrame(port, buffer, {}), 134); // no purge attempted, so no exception
    ResetSerialCalls();
}

struct LengthCase {
    const char* what;
    Bytes head;
    AnswerShape shape;
    FrameRules rules;
    AnswerLength::Kind kind;
    std::size_t bytes;
    bool mayEndOneLater;
};

TEST(ModbusFrames, TheAnswersLengthFollowsFromTheRequestAndItsFirstBytes) {
    // Read answers count address, function, byte count, data and two CRC bytes, so a count of 200
    // gives 205; echoes of codes 5, 6, 15 and 16 take 8 bytes, code 22 takes 10 and an exception
    // answer 5; a 0x0100 wave poll of another family gives 256 plus 6, so 262.
    const LengthCase cases[] = {
        {"one byte", {0}, {3, false}, {}, AnswerLength::NeedMore, 0, false},
        {"read, before its byte count", {0, 3}, {3, false}, {}, AnswerLength::NeedMore, 0, false},
        {"read of 100 registers", {0, 3, 200}, {3, false}, {}, AnswerLength::Known, 205, false},
        {"input registers", {0, 4, 2}, {4, false}, {}, AnswerLength::Known, 7, false},
        {"coils", {0, 1, 3}, {1, false}, {}, AnswerLength::Known, 8, false},
        {"read and write", {0, 23, 4}, {23, false}, {}, AnswerLength::Known, 9, false},
        {"echo of code 6", {0, 6}, {6, false}, {}, AnswerLength::Known, 8, false},
        {"echo of code 16", {0, 16}, {16, false}, {}, AnswerLength::Known, 8, false},
        {"echo of code 5", {0, 5}, {5, false}, {}, AnswerLength::Known, 8, false},
        {"echo of code 15", {0, 15}, {15, false}, {}, AnswerLength::Known, 8, false},
        {"echo of code 22", {0, 22}, {22, false}, {}, AnswerLength::Known, 10, false},
        {"exception", {0, 0x83}, {3, false}, {}, AnswerLength::Known, 5, false},
        {"exception to a long read", {1, 0x83}, {3, true}, {true, false}, AnswerLength::Known, 5, false},
        {"long read, before its length", {1, 3, 0}, {3, true}, {}, AnswerLength::NeedMore, 0, false},
        {"wave poll of another family", {0, 3, 0x01, 0x00}, {3, true}, {}, AnswerLength::Known, 262, false},
        {"wave poll of a long-frame family",
         {1, 3, 0x01, 0x00},
         {3, true},
         {true, false},
         AnswerLength::Known,
         261,
         true},
        {"short wave poll of a long-frame family",
         {1, 3, 0x00, 0x10},
         {3, true},
         {true, false},
         AnswerLength::Known,
         22,
         false},
        {"bulk read of a long-frame family",
         {0, 3, 0x20, 0x50},
         {3, true},
         {true, true},
         AnswerLength::Known,
         4 + 0x2050 + 1,
         true},
        {"127 registers of a long-frame family",
         {0, 3, 254},
         {3, false},
         {true, false},
         AnswerLength::Known,
         258,
         true},
        {"longer than the receive buffer", {0, 3, 0x50, 0x00}, {3, true}, {}, AnswerLength::Unknown, 0, false},
        {"a code the table does not hold", {0, 7}, {3, false}, {}, AnswerLength::Unknown, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the bytes in head are given, so one or two bytes can be too few to decide, which
        // gives NeedMore.
        AnswerLength l = ExpectedAnswerLength(c.head.data(), c.head.size(), c.shape, c.rules);
        EXPECT_EQ(l.kind, c.kind);
        if (c.kind == AnswerLength::Known) {
            EXPECT_EQ(l.bytes, c.bytes);
            EXPECT_EQ(l.mayEndOneLater, c.mayEndOneLater);
        }
    }
}

TEST_F(ReceiveFrameTest, ADriveThatKeepsSendingIsCutOffAndPurged) {
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> sent{0};
    // A thread writes 0x5A bytes without end, so no frame ever finishes on the line.
    std::thread flood([&] {
        Bytes noise(1000, 0x5A);
        while (!stop) {
            ssize_t n = write(pty.Far(), noise.data(), noise.size());
            if (n > 0)
                sent += static_cast<std::size_t>(n);
        }
    });
    while (port.BytesWaiting() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // ReceiveFrame gives up with 134 instead of reading forever.
    EXPECT_EQ(ReceiveFrame(port, buffer, {}), 134);
    stop = true;
    port.Purge(PurgeQueue::Input); // frees a writer blocked on a full line
    flood.join();
    // A count above zero shows the flood really reached the line.
    EXPECT_GT(sent.load(), 0u);
    EXPECT_EQ(buffer.receivedCount, 0u);
}

TEST_F(ReceiveFrameTest, WaitingOnALineWhoseFarEndIsGoneRaisesADeviceGoneError) {
    const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    // An empty line times out after 5 ms.
    EXPECT_EQ(WaitForInput(port, soon), LineWait::TimedOut);
    Arrive({0x01});
    EXPECT_EQ(WaitForInput(port, std::chrono::steady_clock::now() + std::chrono::seconds(5)), LineWait::Readable);
    // WaitForInput only reports input; the byte stays until purged.
    EXPECT_EQ(port.BytesWaiting(), 1u); // left on the line
    port.Purge(PurgeQueue::Input);
    // Closing the far end makes the next wait raise an exception reporting DeviceGone instead of
    // timing out.
    pty.CloseFar();
    try {
        WaitForInput(port, std::chrono::steady_clock::now() + std::chrono::seconds(5));
        ADD_FAILURE() << "no exception";
    } catch (const CSerialException& e) {
        EXPECT_TRUE(e.DeviceGone()) << e.what();
    }
    // The drain lets it through as well: a gone line is never an empty answer.
    EXPECT_THROW(ReadSerial(port, buffer), CSerialException);
}

} // namespace
