/*
 * Exercises CoE SDO transfers between the master's ec_SDOread, ec_SDOwrite and ecmaster_sdo_*
 * calls and one simulated drive on a SimBusLink, run once with a 128-byte and once with a 512-byte
 * mailbox. The fixture shortens the timing settings, clears the error list, adds the slave and
 * brings the bus up with ec_init and ec_config_init. Each test then compares what the master
 * returns with what the slave's object dictionary holds or counts. TearDown closes the bus and
 * restores the settings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SimBusLink.h"
#include "ethercat/EcBase.h"
#include "ethercat/EcCoe.h"
#include "ethercat/EcMailbox.h"
#include "ethercat/EcMaster.h"
#include "platform/Settings.h"

namespace {

// Time-out given to every SDO call except in the silent-slave test, which passes 1000 so it gives
// up quickly.
constexpr int Timeout = 200000;

class EcCoe : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        UseSettingsText("[EtherCAT]\nScanSettleMs=0\nStateTimeoutMs=20\nCloseWaitMs=0\nSdoRetryPauseMs=0\n"
                        "MailboxTimeoutMs=50\n");
        ec_clearerrors();
        sim::EcatSlaveConfig config;
        config.product = 2;
        config.mailboxSize = static_cast<std::uint16_t>(GetParam());
        slave_ = &link_.bus.AddSlave(config);
        ASSERT_EQ(ec_init(link_.Name().c_str()), 1);
        ASSERT_EQ(ec_config_init(0), 1);
    }
    void TearDown() override {
        ec_close();
        ec_clearerrors();
        ReloadSettings();
    }
    SimBusLink link_;
    sim::EcatSlave* slave_ = nullptr;
};

// Reads n bytes as a little-endian number: {0x34, 0x12} gives 0x1234.
std::uint32_t Value(const std::uint8_t* b, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= static_cast<std::uint32_t>(b[i]) << (8 * i);
    return v;
}

TEST_P(EcCoe, ExpeditedReadsAndWritesOfOneTwoAndFourBytes) {
    struct Case {
        std::uint16_t index;
        int size;
        std::uint32_t value;
    };
    const Case cases[] = {{0x6060, 1, 0x08}, {0x2041, 2, 0x1234}, {0x5F09, 4, 0xDEADBEEF}, {0x6840, 2, 0x000F}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        std::uint8_t out[4];
        // All four bytes are filled little-endian, but only c.size of them are sent, so the slave
        // ends up holding just the low bytes of c.value.
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<std::uint8_t>(c.value >> (8 * i));
        EXPECT_EQ(ec_SDOwrite(1, c.index, 0, false, c.size, out, Timeout), 1);
        std::uint8_t in[4] = {};
        // size goes in as the buffer capacity and comes back as the number of bytes the slave
        // answered with.
        int size = 4;
        EXPECT_EQ(ec_SDOread(1, c.index, 0, false, &size, in, Timeout), 1);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(Value(in, size), c.value);
        EXPECT_EQ(slave_->Coe().GetU32(c.index, 0), c.value);
    }
    std::uint8_t id[2];
    int size = 2;
    // Adding 0x800 to the index addresses the drive's second axis, whose 0x2003 answers 0x0303.
    EXPECT_EQ(ec_SDOread(1, 0x2003 + 0x800, 0, false, &size, id, Timeout), 1);
    EXPECT_EQ(Value(id, 2), 0x0303u) << "second axis";
}

TEST_P(EcCoe, NormalAndSegmentedUploads) {
    char name[64] = {};
    int size = sizeof name;
    EXPECT_EQ(ec_SDOread(1, 0x1008, 0, false, &size, name, Timeout), 1);
    EXPECT_EQ(std::string(name, static_cast<std::size_t>(size)), "Velmora simulated servo drive");

    std::vector<std::uint8_t> block(400, 0);
    // The 400-byte buffer is larger than the 300-byte object; a successful read shrinks size to
    // the real length.
    size = static_cast<int>(block.size());
    EXPECT_EQ(ec_SDOread(1, 0x2F00, 0, false, &size, block.data(), Timeout), 1);
    ASSERT_EQ(size, 300);
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 300), slave_->Coe().Get(0x2F00, 0));
}

TEST_P(EcCoe, NormalAndSegmentedDownloads) {
    for (int length : {5, 100, 300}) {
        std::vector<std::uint8_t> data(300);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(255 - i + length);
        data.resize(static_cast<std::size_t>(length));
        EXPECT_EQ(ec_SDOwrite(1, 0x2F00, 0, false, length, data.data(), Timeout), 1) << length;
        EXPECT_EQ(slave_->Coe().Get(0x2F00, 0), data) << length;
    }
}

TEST_P(EcCoe, AbortGoesToTheErrorList) {
    std::uint8_t buffer[4] = {};
    int size = 4;
    EXPECT_EQ(ec_SDOread(1, 0x7777, 0, false, &size, buffer, Timeout), 0);
    ASSERT_TRUE(EcatError);
    ec_errort e;
    ASSERT_TRUE(ec_poperror(e));
    EXPECT_EQ(e.etype, EC_ERR_TYPE_SDO_ERROR);
    EXPECT_EQ(e.slave, 1);
    EXPECT_EQ(e.index, 0x7777);
    EXPECT_EQ(static_cast<std::uint32_t>(e.code), 0x06020000u);
    // Popping the last entry clears EcatError.
    EXPECT_FALSE(EcatError);

    std::uint8_t value = 1;
    EXPECT_EQ(ec_SDOwrite(1, 0x2003, 0, false, 1, &value, Timeout), 0) << "read-only";
    std::string text = ec_elist2string();
    EXPECT_NE(text.find("index:2003.00 error:06010002"), std::string::npos) << text;
    EXPECT_EQ(ec_SDOwrite(1, 0x2041, 0, false, 4, buffer, Timeout), 0) << "wrong size";
    EXPECT_NE(ec_elist2string().find("06070010"), std::string::npos);
    // ec_elist2string drains the list, so calling it again finds nothing.
    EXPECT_EQ(ec_elist2string(), "");
}

TEST_P(EcCoe, LargerAnswerThanTheBufferFailsAndCopiesNothing) {
    std::uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    int size = 2;
    // The object answers with more than the 2 bytes offered; the read returns 0 and leaves the
    // buffer untouched.
    EXPECT_EQ(ec_SDOread(1, 0x5F00, 0, false, &size, buffer, Timeout), 0);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(buffer[1], 0xAA);
    std::vector<std::uint8_t> small(100, 0xAA);
    size = 100;
    EXPECT_EQ(ec_SDOread(1, 0x2F00, 0, false, &size, small.data(), Timeout), 0);
    EXPECT_EQ(small[0], 0xAA);
    ec_errort e;
    ASSERT_TRUE(ec_poperror(e));
    EXPECT_EQ(e.etype, EC_ERR_TYPE_PACKET_ERROR);
}

TEST_P(EcCoe, ReadRetriesTwiceAndWriteThreeTimes) {
    std::uint8_t buffer[4] = {};
    // An abort is answered by another attempt; Requests counts what the slave received for each
    // index.
    EXPECT_EQ(ecmaster_sdo_read(1, 0, 0x7777, 0, 4, buffer), 0);
    EXPECT_EQ(slave_->Coe().Requests(0x7777), 2);
    EXPECT_EQ(ecmaster_sdo_write(1, 0, 0x7778, 0, 4, buffer), 0);
    EXPECT_EQ(slave_->Coe().Requests(0x7778), 3);
    // Axis 1 of the slave: the index is raised by 0x800.
    EXPECT_EQ(ecmaster_sdo_read(1, 1, 0x7000, 0, 4, buffer), 0);
    EXPECT_EQ(slave_->Coe().Requests(0x7800), 2);
    int size = 2;
    // ecmaster_sdo_read takes the size by value and returns more than zero on success.
    EXPECT_GT(ecmaster_sdo_read(1, 1, 0x2003, 0, size, buffer), 0);
    EXPECT_EQ(Value(buffer, 2), 0x0303u);
}

TEST_P(EcCoe, SilentSlaveTimesOut) {
    slave_->Coe().SetSilent(true);
    std::uint8_t buffer[4] = {};
    int size = 4;
    EXPECT_EQ(ec_SDOread(1, 0x2003, 0, false, &size, buffer, 1000), 0);
    EXPECT_EQ(ec_SDOwrite(1, 0x2041, 0, false, 2, buffer, 1000), 0);
}

TEST_P(EcCoe, NoSuchSlave) {
    std::uint8_t buffer[4] = {};
    int size = 4;
    EXPECT_EQ(ec_SDOread(2, 0x2003, 0, false, &size, buffer, Timeout), 0);
    // Only slave 1 exists: 2 is past the end, and 0 is refused as well.
    EXPECT_EQ(ec_SDOread(0, 0x2003, 0, false, &size, buffer, Timeout), 0);
}

INSTANTIATE_TEST_SUITE_P(Mailbox, EcCoe, ::testing::Values(128, 512));

} // namespace
