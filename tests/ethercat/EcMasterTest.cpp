#include <gtest/gtest.h>

#include <string>

#include "SimBusLink.h"
#include "ethercat/EcBase.h"
#include "ethercat/EcMaster.h"
#include "platform/Settings.h"
#include "sim/EcatSlave.h"

namespace {

class EcMaster : public ::testing::Test {
protected:
    void SetUp() override { UseSettingsText("[EtherCAT]\nScanSettleMs=0\nStateTimeoutMs=20\nCloseWaitMs=0\n"); }
    void TearDown() override {
        char message[128];
        ecmaster_close(message, sizeof message);
        ReloadSettings();
    }
    int Boot() { return ecmaster_boot(link.Name().c_str(), message, sizeof message); }

    SimBusLink link;
    char message[128] = "";
};

TEST_F(EcMaster, BootOnOneDriveEndsInBoot) {
    sim::EcatSlave& slave = link.bus.AddSlave({});
    EXPECT_EQ(Boot(), 0);
    EXPECT_STREQ(message, "");
    EXPECT_EQ(ecmaster_state, 30);
    EXPECT_EQ(ecmaster_slave_count(), 1);
    EXPECT_EQ(ecmaster_axis_total(), 0);
    EXPECT_EQ(slave.AlStatus(), 3);
    EXPECT_EQ(slave.StationAddress(), 0x1001);
    // In BOOT the mailbox lies where the EEPROM's bootstrap words put it.
    EXPECT_EQ(slave.SyncManagerStart(0), sim::SimBootMailboxOut);
    EXPECT_EQ(slave.SyncManagerStart(1), sim::SimBootMailboxIn);
}

TEST_F(EcMaster, ScanReadsEveryEeprom) {
    link.bus.AddSlave({.vendor = DriveVendorIdPrimary, .product = 2, .revision = 7});
    link.bus.AddSlave({.vendor = 0x00000002, .product = 0x1234, .revision = 1, .mailboxSize = 512});
    link.bus.AddSlave({.vendor = DriveVendorIdSecondary, .product = 1});
    EXPECT_EQ(Boot(), 0);
    ASSERT_EQ(ec_slavecount, 3);
    EXPECT_EQ(ec_slave[1].eep_man, DriveVendorIdPrimary);
    EXPECT_EQ(ec_slave[1].eep_id, 2u);
    EXPECT_EQ(ec_slave[1].eep_rev, 7u);
    EXPECT_EQ(ec_slave[2].eep_man, 2u);
    EXPECT_EQ(ec_slave[2].eep_id, 0x1234u);
    EXPECT_EQ(ec_slave[2].mbx_l, 512);
    EXPECT_EQ(ec_slave[3].eep_man, DriveVendorIdSecondary);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(ec_slave[n].configadr, 0x1000 + n);
        EXPECT_EQ(ec_slave[n].mbx_proto, ECT_MBXPROT_COE | ECT_MBXPROT_FOE);
        EXPECT_EQ(ec_slave[n].mbx_wo, sim::SimMailboxOut);
        EXPECT_EQ(ec_slave[n].mbx_ro, sim::SimMailboxIn);
        EXPECT_EQ(ec_slave[n].bootmbx_wo, sim::SimBootMailboxOut);
        EXPECT_EQ(ec_slave[n].CoEdetails, 0x0F);
        EXPECT_EQ(ec_slave[n].FoEdetails, 1);
        EXPECT_EQ(ec_slave[n].SM[0].StartAddr, sim::SimMailboxOut);
        EXPECT_EQ(ec_slave[n].SMtype[3], 4);
        EXPECT_EQ(ec_slave[n].state, EC_STATE_BOOT);
    }
}

TEST_F(EcMaster, ScanRequestsPreOpWithTheStandardMailbox) {
    sim::EcatSlave& slave = link.bus.AddSlave({});
    ASSERT_EQ(ec_init(link.Name().c_str()), 1);
    EXPECT_EQ(ec_config_init(0), 1);
    EXPECT_EQ(slave.AlStatus(), 2);
    EXPECT_EQ(slave.SyncManagerStart(0), sim::SimMailboxOut);
    EXPECT_EQ(slave.SyncManagerLength(1), 128);
    EXPECT_EQ(ec_readstate(), EC_STATE_PRE_OP);
}

TEST_F(EcMaster, SlaveRefusingBootGivesMinus40AfterFiveRequests) {
    sim::EcatSlave& slave = link.bus.AddSlave({});
    slave.RefuseState(3);
    EXPECT_EQ(Boot(), -40);
    EXPECT_STREQ(message, "EtherCat总线无法进入BOOT状态!");
    EXPECT_EQ(slave.Requests(3), 5);
    EXPECT_EQ(slave.AlStatus(), 0x11);
    EXPECT_EQ(slave.AlStatusCode(), 0x0011);
    EXPECT_EQ(ecmaster_state, 10);
}

TEST_F(EcMaster, SlaveRefusingInitGivesMinus40AfterFiveRequests) {
    sim::EcatSlave& slave = link.bus.AddSlave({});
    slave.RefuseState(1);
    EXPECT_EQ(Boot(), -40);
    EXPECT_STREQ(message, "EtherCat总线无法进入INIT状态!");
    EXPECT_EQ(slave.Requests(3), 0) << "no BOOT request after INIT failed";
}

TEST_F(EcMaster, SlowStateChangeIsNotWaitedFor) {
    sim::EcatSlave& slave = link.bus.AddSlave({});
    slave.SetStateDelay(std::chrono::milliseconds(5000));
    EXPECT_EQ(Boot(), -40);
    EXPECT_STREQ(message, "EtherCat总线无法进入BOOT状态!");
    EXPECT_EQ(slave.Requests(3), 5);
}

TEST_F(EcMaster, NoSlaveGivesMinus4) {
    EXPECT_EQ(Boot(), -4);
    EXPECT_STREQ(message, "没有发现从站!");
}

TEST_F(EcMaster, SilentBusGivesMinus4) {
    link.bus.AddSlave({});
    link.bus.SetSilent(true);
    EXPECT_EQ(Boot(), -4);
    EXPECT_STREQ(message, "没有发现从站!");
}

TEST_F(EcMaster, AdapterErrors) {
    EXPECT_EQ(ecmaster_boot("", message, sizeof message), -2);
    EXPECT_STREQ(message, "网卡选择不正确!");
    EXPECT_EQ(ecmaster_boot(nullptr, message, sizeof message), -2);
    EXPECT_EQ(ecmaster_boot("no-such-if0", message, sizeof message), -3);
    EXPECT_STREQ(message, "无法打开指定的网卡!");
}

TEST_F(EcMaster, MessageIsCutToTheBuffer) {
    char small[8];
    EXPECT_EQ(ecmaster_boot("", small, sizeof small), -2);
    EXPECT_EQ(std::string(small).size(), 7u);
}

TEST_F(EcMaster, CloseWithoutSlavesClosesTheAdapter) {
    EXPECT_EQ(Boot(), -4);
    EXPECT_TRUE(ec_is_open());
    EXPECT_EQ(ecmaster_close(message, sizeof message), 0);
    EXPECT_FALSE(ec_is_open());
    EXPECT_EQ(ecmaster_state, 0);
    EXPECT_EQ(ecmaster_slave_count(), 0);
}

TEST_F(EcMaster, CloseBringsTheSlavesToInit) {
    sim::EcatSlave& slave = link.bus.AddSlave({});
    ASSERT_EQ(Boot(), 0);
    int initBefore = slave.Requests(1);
    EXPECT_EQ(ecmaster_close(message, sizeof message), 0);
    EXPECT_EQ(slave.AlStatus(), 1);
    EXPECT_EQ(slave.Requests(1), initBefore + 1);
    EXPECT_EQ(ecmaster_state, 0);
    EXPECT_FALSE(ec_is_open());
}

TEST_F(EcMaster, CloseReportsInitNotReached) {
    sim::EcatSlave& slave = link.bus.AddSlave({});
    ASSERT_EQ(Boot(), 0);
    slave.RefuseState(1);
    EXPECT_EQ(ecmaster_close(message, sizeof message), -1);
    EXPECT_STREQ(message, "ecmaster failed to enter INIT state !");
    EXPECT_EQ(ecmaster_state, 0);
}

TEST_F(EcMaster, BootToPreOpIsRefusedAndTheSlaveStaysInBoot) {
    sim::EcatSlave& slave = link.bus.AddSlave({});
    ASSERT_EQ(Boot(), 0);
    int before = slave.Requests(2);
    EXPECT_EQ(ecmaster_set_state(1, EC_STATE_PRE_OP, message, sizeof message), -40);
    EXPECT_STREQ(message, "ecmaster failed to enter state !");
    EXPECT_EQ(slave.Requests(2), before + 2);
    EXPECT_EQ(slave.AlStatus(), 0x13);
    EXPECT_EQ(ecmaster_state, 30) << "the state code is not refreshed";
    EXPECT_EQ(ecmaster_check_state(), 0);
}

TEST_F(EcMaster, SetStateThenCheckStateRefreshesTheCode) {
    link.bus.AddSlave({});
    link.bus.AddSlave({});
    ASSERT_EQ(Boot(), 0);
    message[0] = '\0';
    EXPECT_EQ(ecmaster_set_state(0, EC_STATE_INIT, message, sizeof message), 0);
    EXPECT_STREQ(message, "");
    EXPECT_EQ(ecmaster_set_state(2, EC_STATE_PRE_OP, message, sizeof message), 0);
    EXPECT_EQ(ecmaster_check_state(), 1);
    EXPECT_EQ(ecmaster_state, 10) << "the lowest state counts";
    EXPECT_EQ(ecmaster_set_state(1, EC_STATE_PRE_OP, message, sizeof message), 0);
    EXPECT_EQ(ecmaster_check_state(), 1);
    EXPECT_EQ(ecmaster_state, 20);
}

TEST_F(EcMaster, BootAgainReopensWithoutTheOldLink) {
    link.bus.AddSlave({});
    EXPECT_EQ(Boot(), 0);
    EXPECT_EQ(Boot(), 0);
    EXPECT_EQ(ecmaster_state, 30);
}

} // namespace
