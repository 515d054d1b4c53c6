/*
 * Tests FoE file writes from the master to a simulated slave booted with ecmaster_boot, run once
 * with 128-byte and once with 512-byte mailboxes. Write sends a File pattern through ec_FOEwrite,
 * by default with FoePassword and the name test. The slave's Foe() view records the received file,
 * the data packet count and whether the transfer completed. Its faults fields inject busy, error,
 * wrong-ack and silent answers at a chosen packet.
 */
#include <gtest/gtest.h>

#include <vector>

#include "SimBusLink.h"
#include "ethercat/EcBase.h"
#include "ethercat/EcFoe.h"
#include "ethercat/EcMailbox.h"
#include "ethercat/EcMaster.h"
#include "ethercat/FoePassword.h"
#include "platform/Settings.h"

namespace {

constexpr int Timeout = 200000;

std::vector<std::uint8_t> File(std::size_t size) {
    std::vector<std::uint8_t> f(size);
    for (std::size_t i = 0; i < size; ++i)
        f[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return f;
}

class EcFoe : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        UseSettingsText("[EtherCAT]\nScanSettleMs=0\nStateTimeoutMs=20\nCloseWaitMs=0\n");
        ec_clearerrors();
        sim::EcatSlaveConfig config;
        // Both the normal and the boot mailbox get the tested size, since the writes run in BOOT.
        config.mailboxSize = config.bootMailboxSize = static_cast<std::uint16_t>(GetParam());
        slave_ = &link_.bus.AddSlave(config);
        char message[128];
        ASSERT_EQ(ecmaster_boot(link_.Name().c_str(), message, sizeof message), 0) << message;
        // packet_ is the data one FoE packet carries, the mailbox size less 12: 116 at 128 and 500
        // at 512.
        packet_ = GetParam() - 12;
    }
    void TearDown() override {
        char message[128];
        ecmaster_close(message, sizeof message);
        ec_clearerrors();
        ReloadSettings();
    }
    int Write(const std::vector<std::uint8_t>& file, std::uint32_t password = FoePassword, const char* name = "test") {
        return ec_FOEwrite(1, name, password, static_cast<int>(file.size()), file.data(), Timeout);
    }
    SimBusLink link_;
    sim::EcatSlave* slave_ = nullptr;
    int packet_ = 0;
};

TEST_P(EcFoe, FileIsStoredAsSent) {
    // Two full packets plus 17 bytes makes three data packets, the last one short.
    auto file = File(static_cast<std::size_t>(packet_) * 2 + 17);
    EXPECT_GT(Write(file), 0);
    EXPECT_TRUE(slave_->Foe().Complete());
    EXPECT_EQ(slave_->Foe().File(), file);
    EXPECT_EQ(slave_->Foe().DataPackets(), 3);
}

TEST_P(EcFoe, WholePacketsEndWithAnEmptyOne) {
    auto file = File(static_cast<std::size_t>(packet_) * 2);
    EXPECT_GT(Write(file), 0);
    EXPECT_EQ(slave_->Foe().DataPackets(), 3);
    EXPECT_EQ(slave_->Foe().File(), file);
    EXPECT_GT(Write({}), 0) << "an empty file is one empty packet";
    EXPECT_EQ(slave_->Foe().DataPackets(), 1);
}

TEST_P(EcFoe, BusyPacketIsSentAgain) {
    // The slave answers busy at packet 2, and the write must still succeed with the file intact.
    slave_->Foe().faults.busyAt = 2;
    auto file = File(static_cast<std::size_t>(packet_) * 3 + 1);
    EXPECT_GT(Write(file), 0);
    EXPECT_EQ(slave_->Foe().File(), file);
}

TEST_P(EcFoe, Failures) {
    auto file = File(static_cast<std::size_t>(packet_) * 3 + 1);
    slave_->Foe().faults.errorAt = 2;
    EXPECT_EQ(Write(file), EC_FOE_SLAVE_ERROR);
    EXPECT_TRUE(EcatError);
    // faults is reset between cases so each case injects just one fault.
    slave_->Foe().faults = {};
    slave_->Foe().faults.wrongAckAt = 2;
    EXPECT_EQ(Write(file), EC_FOE_PACKETNUMBER);
    slave_->Foe().faults = {};
    slave_->Foe().faults.silentFrom = 2;
    EXPECT_EQ(Write(file), 0) << "a slave that stops answering mid-file";
    slave_->Foe().faults = {};
    EXPECT_EQ(Write(file, FoePassword + 1), EC_FOE_SLAVE_ERROR);
    EXPECT_EQ(Write(file, FoePassword, "other"), EC_FOE_SLAVE_ERROR);
    // After the refused password and name, the slave holds no completed file.
    EXPECT_FALSE(slave_->Foe().Complete());
    EXPECT_GT(Write(file), 0) << "a good write after the failures";
    EXPECT_EQ(slave_->Foe().File(), file);
}

TEST_P(EcFoe, OnlyInBoot) {
    char message[128];
    ASSERT_EQ(ecmaster_set_state(1, EC_STATE_INIT, message, sizeof message), 0);
    ASSERT_EQ(ecmaster_set_state(1, EC_STATE_PRE_OP, message, sizeof message), 0);
    // Outside BOOT the write returns 0 and leaves a mailbox error on the list.
    EXPECT_EQ(Write(File(10)), 0);
    ec_errort e;
    ASSERT_TRUE(ec_poperror(e));
    EXPECT_EQ(e.etype, EC_ERR_TYPE_MBX_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Mailbox, EcFoe, ::testing::Values(128, 512));

} // namespace
