/*
 * Drives the master's boot, close, state and start entry points against a simulated bus. Each test
 * checks the return codes, the messages written into the caller's buffer, the ecmaster_state code
 * and what every simulated slave saw. The first fixture sets short state timeouts so refused or
 * slow changes fail fast, and it closes the master after each test. The start fixture adds mailbox
 * settings, a cycle time and a pulse count, and afterwards also resets working copies and
 * parameters. The state code is 0 when closed, 10 for INIT, 20 for PRE-OP and 30 for BOOT.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimBusLink.h"
#include "ethercat/EcBase.h"
#include "ethercat/EcMailbox.h"
#include "ethercat/EcMaster.h"
#include "ethercat/EcParam.h"
#include "ethercat/EcProcessData.h"
#include "ethercat/EcWorkingCopies.h"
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
    // 30 is the code for BOOT, and AL status 3 at the slave confirms it.
    EXPECT_EQ(ecmaster_state, 30);
    EXPECT_EQ(ecmaster_slave_count(), 1);
    EXPECT_EQ(ecmaster_axis_total(), 0);
    EXPECT_EQ(slave.AlStatus(), 3);
    // Slave n gets station address 0x1000 + n, so the first one has 0x1001.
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
    // ec_slave is indexed from 1, in the order the slaves were added.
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
        EXPECT_EQ(ec_slave[n].CoEdetails, 0x0D) << "SDO information is not advertised";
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
    // Without boot, configuration leaves the slave in PRE-OP with the standard mailbox, whose
    // input sync manager is 128 bytes long.
    EXPECT_EQ(slave.AlStatus(), 2);
    EXPECT_EQ(slave.SyncManagerStart(0), sim::SimMailboxOut);
    EXPECT_EQ(slave.SyncManagerLength(1), 128);
    EXPECT_EQ(ec_readstate(), EC_STATE_PRE_OP);
}

TEST_F(EcMaster, SlaveRefusingBootGivesMinus40AfterFiveRequests) {
    sim::EcatSlave& slave = link.bus.AddSlave({});
    slave.RefuseState(3);
    // Five BOOT requests are made before giving up with -40.
    EXPECT_EQ(Boot(), -40);
    EXPECT_STREQ(message, "EtherCat总线无法进入BOOT状态!");
    EXPECT_EQ(slave.Requests(3), 5);
    // AL status 0x11 is INIT with the error flag, so the slave stayed in INIT and the code falls
    // back to 10.
    EXPECT_EQ(slave.AlStatus(), 0x11);
    EXPECT_EQ(slave.AlStatusCode(), 0x0011);
    EXPECT_EQ(ecmaster_state, 10);
}

TEST_F(EcMaster, SlaveRefusingInitGivesMinus40AfterFiveRequests) {
    sim::EcatSlave& slave = link.bus.AddSlave({});
    slave.RefuseState(1);
    EXPECT_EQ(Boot(), -40);
    EXPECT_STREQ(message, "EtherCat总线无法进入INIT状态!");
    // The sequence stops at INIT, so a refused INIT leaves BOOT unasked.
    EXPECT_EQ(slave.Requests(3), 0) << "no BOOT request after INIT failed";
}

TEST_F(EcMaster, SlowStateChangeIsNotWaitedFor) {
    sim::EcatSlave& slave = link.bus.AddSlave({});
    // 5000 ms is far beyond StateTimeoutMs=20, so each of the five requests times out.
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
    // A bus that gives no answers is treated like one without slaves.
    EXPECT_EQ(Boot(), -4);
    EXPECT_STREQ(message, "没有发现从站!");
}

TEST_F(EcMaster, AdapterErrors) {
    // An empty or null adapter name gives -2; a name that cannot be opened gives -3.
    EXPECT_EQ(ecmaster_boot("", message, sizeof message), -2);
    EXPECT_STREQ(message, "网卡选择不正确!");
    EXPECT_EQ(ecmaster_boot(nullptr, message, sizeof message), -2);
    EXPECT_EQ(ecmaster_boot("no-such-if0", message, sizeof message), -3);
    EXPECT_STREQ(message, "无法打开指定的网卡!");
}

TEST_F(EcMaster, MessageIsCutToTheBuffer) {
    char small[8];
    EXPECT_EQ(ecmaster_boot("", small, sizeof small), -2);
    // An 8-byte buffer gets 7 bytes of text and the terminator.
    EXPECT_EQ(std::string(small).size(), 7u);
}

TEST_F(EcMaster, CloseWithoutSlavesClosesTheAdapter) {
    EXPECT_EQ(Boot(), -4);
    // A boot that found no slave still leaves the adapter open until close.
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
    // Close sends exactly one more INIT request.
    EXPECT_EQ(slave.Requests(1), initBefore + 1);
    EXPECT_EQ(ecmaster_state, 0);
    EXPECT_FALSE(ec_is_open());
}

TEST_F(EcMaster, CloseReportsInitNotReached) {
    sim::EcatSlave& slave = link.bus.AddSlave({});
    ASSERT_EQ(Boot(), 0);
    slave.RefuseState(1);
    // Even when INIT is not reached, the code is reset to 0, and close returns -1 with its
    // message.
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
    // Two PRE-OP requests are made before -40; AL status 0x13 is BOOT with the error flag.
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
    // Slave number 0 addresses every slave at once.
    EXPECT_EQ(ecmaster_set_state(0, EC_STATE_INIT, message, sizeof message), 0);
    EXPECT_STREQ(message, "");
    EXPECT_EQ(ecmaster_set_state(2, EC_STATE_PRE_OP, message, sizeof message), 0);
    EXPECT_EQ(ecmaster_check_state(), 1);
    // With slave 1 in INIT and slave 2 in PRE-OP, check_state takes the lower state, 10.
    EXPECT_EQ(ecmaster_state, 10) << "the lowest state counts";
    EXPECT_EQ(ecmaster_set_state(1, EC_STATE_PRE_OP, message, sizeof message), 0);
    EXPECT_EQ(ecmaster_check_state(), 1);
    EXPECT_EQ(ecmaster_state, 20);
}

TEST_F(EcMaster, BootAgainReopensWithoutTheOldLink) {
    link.bus.AddSlave({});
    EXPECT_EQ(Boot(), 0);
    // Booting again without closing first still succeeds.
    EXPECT_EQ(Boot(), 0);
    EXPECT_EQ(ecmaster_state, 30);
}

} // namespace

namespace {

class EcMasterStart : public EcMaster {
protected:
    void SetUp() override {
        // Replaces the base settings with a fuller text; 8000 µs and 131072 pulses pass start's
        // checks.
        EcMaster::SetUp();
        UseSettingsText("[EtherCAT]\nScanSettleMs=0\nStateTimeoutMs=20\nCloseWaitMs=0\nSdoRetryPauseMs=0\n"
                        "MailboxTimeoutMs=50\n");
        ec_clearerrors();
        ecmaster_set_cycle_us(8000);
        ecmaster_set_pulses(131072);
    }
    void TearDown() override {
        EcMaster::TearDown();
        // Clears what start leaves behind, so the next test begins from defaults.
        ecmaster_reset_working_copies();
        ecparam_load(nullptr);
        ec_clearerrors();
    }
    int Start() { return ecmaster_start(link.Name().c_str(), message, sizeof message); }
};

// Builds the exact SDO write sequence start must make. Both assignment counts are cleared first.
// Each axis then has its output and input PDO cleared, filled and counted, and each PDO is
// assigned at subindex k+1. Both counts are then set to the axis count.
std::vector<sim::SdoWrite> ExpectedMapping(int axes) {
    auto u8 = [](int v) { return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v)}; };
    auto u16 = [](int v) {
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    };
    auto u32 = [](std::uint32_t v) {
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                         static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    };
    // Each entry is index << 16 | subindex << 8 | bit length: outputs total 5×32 + 16 + 8 = 184
    // bits (23 bytes per axis), inputs 5×32 + 3×16 + 8 = 216 bits (27 bytes).
    const std::uint32_t rx[] = {0x607A0020, 0x60FF0020, 0x60B00020, 0x60B10020, 0x60FE0120, 0x60400010, 0x60600008};
    const std::uint32_t tx[] = {0x60BA0020, 0x60BB0020, 0x60BC0020, 0x60BD0020, 0x60FD0020,
                                0x60770010, 0x603F0010, 0x60410010, 0x60610008};
    std::vector<sim::SdoWrite> w{{0x1C12, 0, u8(0)}, {0x1C13, 0, u8(0)}};
    for (int k = 0; k < axes; ++k) {
        // PDO objects lie 16 apart per axis, so axis 1 uses 0x1610 and 0x1A10.
        std::uint16_t r = static_cast<std::uint16_t>(0x1600 + 16 * k), t = static_cast<std::uint16_t>(0x1A00 + 16 * k);
        // Axis k's objects sit 0x800 × k higher: for k = 1, 0x607A0020 becomes 0x687A0020.
        std::uint32_t shift = static_cast<std::uint32_t>(0x800 * k) << 16;
        w.push_back({r, 0, u8(0)});
        for (std::uint8_t s = 1; s <= 7; ++s)
            w.push_back({r, s, u32(rx[s - 1] + shift)});
        w.push_back({r, 0, u8(7)});
        w.push_back({t, 0, u8(0)});
        for (std::uint8_t s = 1; s <= 9; ++s)
            w.push_back({t, s, u32(tx[s - 1] + shift)});
        w.push_back({t, 0, u8(9)});
        w.push_back({0x1C12, static_cast<std::uint8_t>(k + 1), u16(r)});
        w.push_back({0x1C13, static_cast<std::uint8_t>(k + 1), u16(t)});
    }
    w.push_back({0x1C12, 0, u8(axes)});
    w.push_back({0x1C13, 0, u8(axes)});
    return w;
}

TEST_F(EcMasterStart, ParameterAndAdapterErrors) {
    link.bus.AddSlave({});
    // Checks run in order p94, cycle, pulses, then adapter; each step first sets an accepted value
    // (80, 100, 1000) to reach the next error.
    ecparam_set(94, 1000);
    ecmaster_run = true;
    EXPECT_EQ(Start(), -1);
    EXPECT_STREQ(message, "ecparam p94 error !");
    EXPECT_FALSE(ecmaster_run) << "cleared before the first check";
    ecparam_set(94, 80);
    ecmaster_set_cycle_us(99);
    EXPECT_EQ(Start(), -1);
    EXPECT_STREQ(message, "ecmaster cycle error !");
    ecmaster_set_cycle_us(100);
    ecmaster_set_pulses(999);
    EXPECT_EQ(Start(), -1);
    EXPECT_STREQ(message, "ecmaster pulse error !");
    ecmaster_set_pulses(1000);
    EXPECT_EQ(ecmaster_start("", message, sizeof message), -2);
    EXPECT_STREQ(message, "ecmaster adapter error !");
    EXPECT_EQ(ecmaster_start("no-such-if0", message, sizeof message), -3);
    EXPECT_STREQ(message, "ecmaster adapter init failed !");
    ecmaster_run = true;
    EXPECT_EQ(Start(), 0) << message;
    EXPECT_FALSE(ecmaster_run) << "the start clears the run flag";
}

TEST_F(EcMasterStart, NoSlaveGivesMinus4) {
    EXPECT_EQ(Start(), -4);
    EXPECT_STREQ(message, "no slaves found !");
}

TEST_F(EcMasterStart, TwoAxisDriveGetsTheMappingInTheDesignsOrder) {
    sim::EcatSlave& drive = link.bus.AddSlave({.product = 2});
    EXPECT_EQ(Start(), 0) << message;
    EXPECT_EQ(ecmaster_state, 20);
    EXPECT_EQ(drive.AlStatus(), 2) << "left in PRE-OP";
    EXPECT_EQ(drive.Coe().Writes(), ExpectedMapping(2));
    EXPECT_EQ(ecmaster_slave_axes(1), 2);
    EXPECT_EQ(ecmaster_slave_axes(-1), 2);
    EXPECT_EQ(ecmaster_axis_total(), 2);
    // Two axes give 2 × 23 = 46 output bytes and 2 × 27 = 54 input bytes.
    EXPECT_EQ(ec_slave[1].Obytes, 46u);
    EXPECT_EQ(ec_slave[1].Ibytes, 54u);
}

TEST_F(EcMasterStart, ForeignSlaveKeepsItsNumberAndGetsNothing) {
    sim::EcatSlave& first = link.bus.AddSlave({.product = 1});
    // In these tests a drive's product number equals its axis count.
    sim::EcatSlave& foreign = link.bus.AddSlave({.vendor = 0x00000002, .product = 3});
    sim::EcatSlave& second = link.bus.AddSlave({.vendor = DriveVendorIdSecondary, .product = 2});
    EXPECT_EQ(Start(), 0) << message;
    EXPECT_EQ(ecmaster_slave_count(), 3);
    EXPECT_EQ(ecmaster_slave_axes(2), 0);
    EXPECT_EQ(ecmaster_slave_first_axis(2), -1);
    EXPECT_TRUE(foreign.Coe().Writes().empty());
    // The slave of another vendor gets no mapping and no PO2SOconfig, but keeps its place as slave
    // 2.
    EXPECT_EQ(ec_slave[2].PO2SOconfig, nullptr);
    EXPECT_EQ(first.Coe().Writes(), ExpectedMapping(1));
    EXPECT_EQ(second.Coe().Writes(), ExpectedMapping(2));
    EXPECT_EQ(ecmaster_slave_first_axis(1), 0);
    EXPECT_EQ(ecmaster_slave_first_axis(3), 1);
    EXPECT_EQ(ecmaster_axis_slave(0), 1);
    EXPECT_EQ(ecmaster_axis_slave(1), 3);
    EXPECT_EQ(ecmaster_axis_slave(2), 3);
    // Past the last axis, the slave number is 0.
    EXPECT_EQ(ecmaster_axis_slave(3), 0);
    // The records lie one after the other: 23 bytes out, 27 in per axis.
    ASSERT_NE(ecmaster_rxpdo(0), nullptr);
    EXPECT_EQ(ecmaster_rxpdo(2) - ecmaster_rxpdo(1), 23);
    EXPECT_EQ(ecmaster_txpdo(2) - ecmaster_txpdo(1), 27);
    EXPECT_EQ(ecmaster_rxpdo(1) - ecmaster_rxpdo(0), 23);
    // Three axes of 23 output bytes come first, so the inputs start 69 bytes in.
    EXPECT_EQ(ecmaster_txpdo(0) - ecmaster_rxpdo(0), 69) << "inputs after all outputs";
    EXPECT_EQ(ecmaster_rxpdo(3), nullptr);
    EXPECT_EQ(ecmaster_txpdo(-1), nullptr);
}

TEST_F(EcMasterStart, AxesStopAt300) {
    std::vector<sim::EcatSlave*> drives;
    for (int i = 0; i < 15; ++i)
        drives.push_back(&link.bus.AddSlave({.product = 20}));
    sim::EcatSlave& extra = link.bus.AddSlave({.product = 1});
    EXPECT_EQ(Start(), 0) << message;
    EXPECT_EQ(ecmaster_axis_total(), 300);
    EXPECT_EQ(ecmaster_slave_axes(16), 0);
    EXPECT_TRUE(extra.Coe().Writes().empty());
    EXPECT_EQ(ecmaster_axis_slave(299), 15);
    // 14 × 20 = 280 axes come before slave 15.
    EXPECT_EQ(ecmaster_slave_first_axis(15), 280);
    bool noted = false;
    ec_errort e;
    while (ec_poperror(e))
        noted |= e.etype == EC_ERR_TYPE_CONFIG_ERROR && e.slave == 16;
    EXPECT_TRUE(noted);
}

TEST_F(EcMasterStart, OneLrwExchangesTheImageInOp) {
    sim::EcatSlave& a = link.bus.AddSlave({.product = 2});
    sim::EcatSlave& b = link.bus.AddSlave({.product = 1});
    ASSERT_EQ(Start(), 0) << message;
    // Each slave adds 3 to the LRW working counter, 1 for the read and 2 for the write, so two
    // slaves expect 6.
    EXPECT_EQ(ec_group[0].expectedWKC, 6);
    EXPECT_EQ(ec_receive_processdata(1000), -1) << "nothing sent yet";
    ASSERT_EQ(ecmaster_set_state(0, EC_STATE_SAFE_OP, message, sizeof message), 0);
    ASSERT_EQ(ecmaster_set_state(0, EC_STATE_OPERATIONAL, message, sizeof message), 0);
    a.Coe().Set(0x6041 + 0x800, 0, {0x37, 0x02});
    b.Coe().Set(0x60FD, 0, {0x00, 0x00, 0x10, 0x00});
    std::uint8_t* rx = ecmaster_rxpdo(1);
    // Byte 20 of an output record is the controlword, after five 4-byte entries. On axis 1 it
    // lands in 0x6840, and byte 22 lands in 0x6860.
    rx[20] = 0x0F;
    rx[22] = 8;
    ec_send_processdata();
    EXPECT_EQ(ec_receive_processdata(1100), 6);
    EXPECT_EQ(a.Coe().GetU32(0x6840, 0), 0x0Fu);
    EXPECT_EQ(a.Coe().GetU32(0x6860, 0), 8u);
    // Bytes 24 and 25 of axis 1's input record hold 0x6841. Byte 18 of axis 2's record is the
    // third byte of 0x60FD.
    EXPECT_EQ(ecmaster_txpdo(1)[24] | ecmaster_txpdo(1)[25] << 8, 0x0237);
    EXPECT_EQ(ecmaster_txpdo(2)[18], 0x10);
    // Below SAFE-OP the drives leave the process data alone.
    ASSERT_EQ(ecmaster_set_state(2, EC_STATE_PRE_OP, message, sizeof message), 0);
    ec_send_processdata();
    // Only slave a still exchanges, so the counter falls to 3 and the group is marked for a state
    // check.
    EXPECT_EQ(ec_receive_processdata(1100), 3);
    EXPECT_TRUE(ec_group[0].docheckstate);
}

} // namespace
