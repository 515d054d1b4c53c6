#include <gtest/gtest.h>

#include "SimBusLink.h"
#include "ethercat/EcBase.h"
#include "ethercat/EcCoe.h"
#include "ethercat/EcMailbox.h"
#include "platform/Settings.h"

namespace {

// A bus whose answer mailboxes claim more than their sync manager holds.
class OverlongAnswers : public ::testing::Test {
protected:
    void SetUp() override {
        UseSettingsText("[EtherCAT]\nScanSettleMs=0\n");
        ec_clearerrors();
        ec_register_link("tampered", [this] {
            return std::make_unique<InProcessLink>([this](const EcBytes& frame) {
                EcBytes answer = bus_.Process(frame);
                // One datagram per frame: command at 16, register at 20, data from 26.
                if (tamper_ && answer.size() > 32 && answer[16] == 4 &&
                    (answer[20] | answer[21] << 8) == sim::SimMailboxIn) {
                    answer[26] = 0xFF;
                    answer[27] = 0x7F;
                }
                return answer;
            });
        });
        bus_.AddSlave({});
        ASSERT_EQ(ec_init("tampered"), 1);
        ASSERT_EQ(ec_config_init(0), 1);
    }
    void TearDown() override {
        ec_close();
        ec_unregister_link("tampered");
        ec_clearerrors();
        ReloadSettings();
    }
    sim::EcatBus bus_;
    bool tamper_ = false;
};

TEST_F(OverlongAnswers, AreRefusedAndNothingIsCopied) {
    std::uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    int size = 4;
    EXPECT_EQ(ec_SDOread(1, 0x2003, 0, false, &size, buffer, 100000), 1) << "untampered first";
    tamper_ = true;
    buffer[0] = 0xAA;
    EXPECT_EQ(ec_SDOread(1, 0x2003, 0, false, &size, buffer, 100000), 0);
    EXPECT_EQ(buffer[0], 0xAA);
    ec_errort e;
    ASSERT_TRUE(ec_poperror(e));
    EXPECT_EQ(e.etype, EC_ERR_TYPE_PACKET_ERROR);
    EXPECT_EQ(e.slave, 1);
}

TEST(EcMailbox, HeaderAndCounter) {
    ec_mbxbuft m;
    m.SetHeader(10, ECT_MBXT_COE, 3);
    EXPECT_EQ(m.Header().length, 10);
    EXPECT_EQ(m.Header().mbxtype, 0x33);
    ec_slavecount = 1;
    ec_slave[1].mbx_cnt = 6;
    EXPECT_EQ(ec_nextmbxcnt(1), 7);
    EXPECT_EQ(ec_nextmbxcnt(1), 1) << "counter runs 1..7";
    ec_slavecount = 0;
    ec_slave[1] = ec_slavet{};
}

TEST(EcMailbox, ErrorListKeepsTheLatestAndSaysWhat) {
    ec_clearerrors();
    EXPECT_FALSE(EcatError);
    EXPECT_EQ(ec_elist2string(), "");
    for (int i = 0; i < 70; ++i)
        ec_pusherror({0, 1, static_cast<std::uint16_t>(0x1000 + i), 2, EC_ERR_TYPE_SDO_ERROR, 0x06020000});
    EXPECT_TRUE(EcatError);
    std::string first = ec_elist2string();
    EXPECT_NE(first.find("SDO slave:1 index:1006.02 error:06020000"), std::string::npos) << first;
    int left = 0;
    while (EcatError) {
        ec_elist2string();
        ++left;
    }
    EXPECT_EQ(left, 63);
}

} // namespace
