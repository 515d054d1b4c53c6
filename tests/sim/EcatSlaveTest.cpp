/*
 * Drives a simulated EtherCAT slave through its register interface only: state requests, read-only
 * areas, the EEPROM reader, delayed state changes and a CoE mailbox set up as a master would. The
 * MailboxSlave fixture writes the two mailbox entries and moves the slave to PRE-OP before each
 * test. Its helpers Send, Full, Answer and ToggleRepeat all assume that layout: requests go to
 * SimMailboxOut and answers come from SimMailboxIn. The in entry's status, enable and control
 * bytes sit at 0x080D, 0x080E and 0x080F.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "sim/EcatSlave.h"

namespace {

void Request(sim::EcatSlave& slave, std::uint16_t control) {
    // The two control bytes go low byte first, and AlStatus reads the state back as one number.
    std::uint8_t bytes[2] = {static_cast<std::uint8_t>(control), static_cast<std::uint8_t>(control >> 8)};
    slave.Write(0x0120, bytes, 2);
}

TEST(EcatSlave, StateRules) {
    struct Step {
        std::uint16_t request;
        std::uint16_t status;
    };
    // Bit 0x10 flags a refused change and stays in the status, as in 0x11 after INIT. Only a
    // request carrying 0x10 for a state the slave may enter clears it, as {0x11, 0x01} does.
    const Step steps[] = {
        {0x02, 0x02}, {0x04, 0x04}, {0x08, 0x08}, {0x08, 0x08}, // up to OP, OP again
        {0x02, 0x02},                                           // OP -> PRE-OP
        {0x08, 0x12},                                           // PRE-OP -> OP skips SAFE-OP: refused
        {0x12, 0x02},                                           // acknowledged
        {0x03, 0x12},                                           // PRE-OP -> BOOT refused
        {0x01, 0x11},                                           // INIT, error still flagged
        {0x11, 0x01}, {0x03, 0x03}, {0x02, 0x13},               // BOOT, then BOOT -> PRE-OP refused
        {0x12, 0x13},                                           // acknowledge does not make it allowed
        {0x11, 0x01}, {0x05, 0x11},                             // no such state
    };
    sim::EcatSlave slave({});
    for (const Step& s : steps) {
        SCOPED_TRACE(s.request);
        Request(slave, s.request);
        EXPECT_EQ(slave.AlStatus(), s.status);
    }
    EXPECT_EQ(slave.AlStatusCode(), 0x0011);
    // Requests counts by requested value, refused ones included. BOOT (3) was asked twice: refused
    // from PRE-OP and granted from INIT.
    EXPECT_EQ(slave.Requests(3), 2);
}

TEST(EcatSlave, ReadOnlyRegistersStay) {
    sim::EcatSlave slave({});
    std::uint8_t zeros[16] = {};
    // Zeros over bytes 0x0000-0x000F and 0x0130-0x0135 must leave the first byte at 0x11 and the
    // state at INIT (1), so these writes are ignored.
    slave.Write(0x0000, zeros, 16);
    slave.Write(0x0130, zeros, 6);
    std::uint8_t type = 0;
    slave.Read(0x0000, &type, 1);
    EXPECT_EQ(type, 0x11);
    EXPECT_EQ(slave.AlStatus(), 1);
}

TEST(EcatSlave, EepromReadsTwoWords) {
    sim::EcatSlave slave({.vendor = 0x11223344, .product = 3});
    // Bytes 2 onward carry word address 8. The two words read from 0x0508 come back low byte first
    // and must form the configured vendor value.
    std::uint8_t command[6] = {0x00, 0x01, 0x08, 0x00, 0x00, 0x00};
    slave.Write(0x0502, command, sizeof command);
    std::uint8_t data[4] = {};
    slave.Read(0x0508, data, 4);
    EXPECT_EQ(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24, 0x11223344);
    std::uint8_t status[2] = {0xFF, 0xFF};
    slave.Read(0x0502, status, 2);
    // The status starts at 0xFF, so a read that did not fill it fails this check.
    EXPECT_EQ(status[1] & 0x80, 0) << "not busy";
}

TEST(EcatSlave, SlowStateChangeShowsLate) {
    sim::EcatSlave slave({});
    // With a delay, AlStatus keeps the old state right after the request. The 10 s bound only
    // stops a broken build from hanging.
    slave.SetStateDelay(std::chrono::milliseconds(30));
    Request(slave, 0x02);
    EXPECT_EQ(slave.AlStatus(), 1);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (slave.AlStatus() != 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(slave.AlStatus(), 2);
}

// A slave in PRE-OP with its standard mailbox set up as a master sets it.
class MailboxSlave : public ::testing::Test {
protected:
    void SetUp() override {
        // These are two 8-byte entries, one per direction: start address, length 128, a control
        // byte and an enable byte of 1. The out entry is at 0x0800 and the in entry at 0x0808,
        // which is why Full and ToggleRepeat use 0x080D-0x080F.
        std::uint8_t sm[16] = {};
        Put16(sm + 0, sim::SimMailboxOut);
        Put16(sm + 2, 128);
        sm[4] = 0x26;
        sm[6] = 1;
        Put16(sm + 8, sim::SimMailboxIn);
        Put16(sm + 10, 128);
        sm[12] = 0x22;
        sm[14] = 1;
        slave.Write(0x0800, sm, sizeof sm);
        // The entries are written before PRE-OP is requested, and the ASSERT stops every test of
        // the fixture if the change was refused.
        Request(slave, 0x02);
        ASSERT_EQ(slave.AlStatus(), 2);
    }
    static void Put16(std::uint8_t* p, std::uint16_t v) {
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    }
    // An expedited SDO download or an upload request, in a mailbox with this counter.
    void Send(std::uint8_t counter, std::uint16_t index, bool upload = true, std::uint32_t value = 0) {
        std::uint8_t m[128] = {};
        // Byte 0 is the payload length, and byte 5 holds type 3 in its low nibble with the counter
        // above it. The whole 128 bytes are written so the mailbox fills. The slave uses the
        // counter to spot a repeated request.
        m[0] = 10;
        m[5] = static_cast<std::uint8_t>(3 | counter << 4);
        m[7] = 2 << 4;
        // 0x40 asks to read the object, while 0x23 writes the four bytes at 12-15, low byte first.
        // The index goes in bytes 9-10, and the subindex in byte 11 stays 0.
        m[8] = upload ? 0x40 : 0x23;
        Put16(m + 9, index);
        for (int i = 0; i < 4; ++i)
            m[12 + i] = static_cast<std::uint8_t>(value >> (8 * i));
        slave.Write(sim::SimMailboxOut, m, sizeof m);
    }
    bool Full() {
        std::uint8_t status = 0;
        slave.Read(0x080D, &status, 1);
        // Bit 0x08 of the in entry's status byte shows an answer is waiting.
        return status & 0x08;
    }
    std::vector<std::uint8_t> Answer() {
        std::vector<std::uint8_t> m(128);
        // A read of an empty mailbox returns false, which this helper reports as an empty vector.
        if (!slave.Read(sim::SimMailboxIn, m.data(), m.size()))
            m.clear();
        return m;
    }
    void ToggleRepeat() {
        std::uint8_t activate = 0;
        slave.Read(0x080E, &activate, 1);
        // Flipping bit 0x02 of the enable byte asks the slave to put its last answer in again. Bit
        // 0x02 of the control byte follows it as the acknowledge.
        activate ^= 0x02;
        slave.Write(0x080E, &activate, 1);
    }
    sim::EcatSlave slave{{}};
};

TEST_F(MailboxSlave, RequestSentTwiceIsAnsweredOnce) {
    Send(1, 0x2003);
    Send(1, 0x2003);
    // With the same counter twice, the second request counts as a repeat and never reaches the
    // object dictionary, so index 0x2003 sees one request.
    EXPECT_EQ(slave.MailboxAnswers(), 1);
    EXPECT_EQ(slave.RepeatedRequests(), 1);
    EXPECT_EQ(slave.Coe().Requests(0x2003), 1);
    Send(2, 0x2003);
    EXPECT_EQ(slave.MailboxAnswers(), 2) << "a new counter is a new request";
}

TEST_F(MailboxSlave, LastAnswerAgainOnRequest) {
    Send(1, 0x2003);
    ASSERT_TRUE(Full());
    auto first = Answer();
    ASSERT_EQ(first.size(), 128u);
    EXPECT_FALSE(Full());
    EXPECT_TRUE(Answer().empty()) << "an empty mailbox gives no work counter";
    // Each toggle, on then off, yields the same answer again without counting a new one.
    // RepeatedAnswers ends at 2 and MailboxAnswers stays at 1.
    for (std::uint8_t acknowledge : {0x02, 0x00}) {
        ToggleRepeat();
        std::uint8_t control = 0xFF;
        slave.Read(0x080F, &control, 1);
        EXPECT_EQ(control & 0x02, acknowledge);
        ASSERT_TRUE(Full());
        EXPECT_EQ(Answer(), first);
    }
    EXPECT_EQ(slave.RepeatedAnswers(), 2);
    EXPECT_EQ(slave.MailboxAnswers(), 1);
}

TEST_F(MailboxSlave, ActivationWrittenAgainKeepsTheAnswer) {
    Send(1, 0x2003);
    std::uint8_t activate = 1;
    // Writing the enable byte again with the same value leaves the waiting answer in place; only
    // writing 0 empties it.
    slave.Write(0x080E, &activate, 1);
    EXPECT_TRUE(Full());
    activate = 0;
    slave.Write(0x080E, &activate, 1);
    EXPECT_FALSE(Full()) << "switched off, the mailbox is emptied";
}

TEST_F(MailboxSlave, AnswersStayInsideTheMemory) {
    Send(1, 0x2003);
    // The second answer queues while the first fills the mailbox.
    Send(2, 0x2003); // waits behind the first
    std::uint8_t start[2];
    Put16(start, 0xFFC0);
    // With the in mailbox moved to 0xFFC0, a 128-byte answer would end 0x40 bytes past 0xFFFF.
    // After one read there, the mailbox must not report full, so the queued answer is not placed
    // there.
    slave.Write(0x0808, start, 2);
    std::vector<std::uint8_t> m(128);
    slave.Read(0xFFC0, m.data(), m.size());
    EXPECT_FALSE(Full());

    // Inputs mapped past the end of the memory.
    slave.Coe().Set(0x1C13, 0, {1});
    slave.Coe().Set(0x1C13, 1, {0x00, 0x1A});
    slave.Coe().Set(0x1A00, 0, {2});
    slave.Coe().Set(0x1A00, 1, {0x20, 0x00, 0xBA, 0x60});
    slave.Coe().Set(0x1A00, 2, {0x20, 0x00, 0xBB, 0x60});
    std::uint8_t sm3[4];
    // The inputs entry at 0x0818 starts at 0xFFFC, so its 8 bytes would end 4 past 0xFFFF. In
    // SAFE-OP the logical read must count 0 for them.
    Put16(sm3, 0xFFFC);
    Put16(sm3 + 2, 0x0100);
    slave.Write(0x0818, sm3, 4);
    Request(slave, 0x04);
    ASSERT_EQ(slave.AlStatus(), 4);
    std::uint8_t data[8] = {};
    EXPECT_EQ(slave.Logical(0, data, sizeof data, true, false), 0);
}

TEST_F(MailboxSlave, RegistersAndObjectsAStandardMasterReads) {
    std::uint8_t dl[2] = {};
    slave.Read(0x0110, dl, 2);
    EXPECT_EQ(dl[0] & 0x11, 0x11) << "EEPROM loaded, link on port 0";
    EXPECT_EQ(dl[1] & 0x02, 0x02) << "communication on port 0";
    // Object 0x1C00 reports four entries, and entries 3 and 4 hold 3 and 4.
    EXPECT_EQ(slave.Coe().GetU32(0x1C00, 0), 4u);
    EXPECT_EQ(slave.Coe().GetU32(0x1C00, 3), 3u);
    EXPECT_EQ(slave.Coe().GetU32(0x1C00, 4), 4u);
}

TEST_F(MailboxSlave, FailedCheckIsNotAcknowledged) {
    // The letters BOOT, written low byte first to 0x5FF0, restart the slave into its bootloader.
    // Answer drains the mailbox so later requests can be answered.
    Send(1, 0x5FF0, false, 'B' | 'O' << 8 | 'O' << 16 | 'T' << 24);
    Answer();
    ASSERT_TRUE(slave.InBootloader());
    // Back to PRE-OP after the restart; no file came, so the check fails.
    Request(slave, 0x02);
    // Counters 2 and 3 continue the sequence, so neither request is taken for a repeat of counter
    // 1.
    Send(2, 0x5F0B, false, 1);
    Answer();
    // 0x5F0C reads 3 after the write to 0x5F0B and must still read 3 after the refused write of 2.
    // The refusal changes nothing and starts no programming.
    EXPECT_EQ(slave.Coe().GetU32(0x5F0C, 0), 3u);
    Send(3, 0x5F0C, false, 2);
    auto answer = Answer();
    ASSERT_EQ(answer.size(), 128u);
    EXPECT_EQ(answer[8], 0x80) << "refused";
    EXPECT_TRUE(slave.InBootloader());
    EXPECT_EQ(slave.Programmings(), 0);
    EXPECT_EQ(slave.Coe().GetU32(0x5F0C, 0), 3u);
}

} // namespace
