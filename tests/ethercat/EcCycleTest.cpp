/*
 * Tests the master's cyclic part: the cycle timer, the per-axis target ring, the request slot
 * through which control words, modes and targets are handed to the cycle, and packed positions.
 * Each test starts from g_CardControl.Init on a SimBusLink with one two-axis drive and short
 * timing settings, and TearDown undoes it with UnInit. Most tests leave the bus in PRE-OP and
 * write the PDO images directly. InOp raises the slave to OP and runs the cycle by hand after
 * killing the timer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SimBusLink.h"
#include "TestEnvironment.h"
#include "ethercat/CardControlKT.h"
#include "ethercat/EcBase.h"
#include "ethercat/EcCycle.h"
#include "ethercat/EcMaster.h"
#include "ethercat/EcMotion.h"
#include "ethercat/EcParam.h"
#include "ethercat/EcWorkingCopies.h"
#include "ethercat/PackedPosition.h"
#include "platform/Settings.h"

namespace {

class EcCycle : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VELMORA_PROGRAM_DIR", MakeTempFolder("program").c_str(), 1);
        UseSettingsText("[EtherCAT]\nScanSettleMs=0\nStateTimeoutMs=20\nCloseWaitMs=0\nSdoRetryPauseMs=0\n"
                        "MailboxTimeoutMs=50\n");
        // Working copies and parameters are reset both here and in TearDown, so one test's values
        // never reach the next.
        ecmaster_reset_working_copies();
        ecparam_load(nullptr);
        drive_ = &link_.bus.AddSlave({.product = 2});
        settings_.adapterName = link_.Name();
        // Twenty and a hundred revolutions' worth at 131072 pulses each, the same pulse count
        // RingCases uses.
        settings_.maxSpeed = 20 * 131072.0;
        settings_.maxAcceleration = 100 * 131072.0;
        ASSERT_EQ(g_CardControl.Init(settings_, error_), 0) << error_;
    }
    void TearDown() override {
        g_CardControl.UnInit();
        unsetenv("VELMORA_PROGRAM_DIR");
        ecmaster_reset_working_copies();
        ecparam_load(nullptr);
        ReloadSettings();
    }
    // The drive's status word as the cycle would have received it.
    void Status(int axis, std::uint16_t status) {
        std::uint8_t* tx = ecmaster_txpdo(axis);
        // The status word sits little-endian in bytes 24 and 25 of the axis' TxPDO image.
        tx[24] = static_cast<std::uint8_t>(status);
        tx[25] = static_cast<std::uint8_t>(status >> 8);
    }

    SimBusLink link_;
    sim::EcatSlave* drive_ = nullptr;
    CardControlSettings settings_;
    std::string error_;
};

TEST_F(EcCycle, InPreOpTheCycleExchangesNothing) {
    int frames = link_.bus.FramesSeen();
    long before = ecmaster_cycle_count();
    for (int i = 0; i < 5; ++i)
        ecmaster_cycle();
    EXPECT_EQ(link_.bus.FramesSeen(), frames);
    EXPECT_FALSE(ecmaster_get_all_enabled());
    EXPECT_GE(ecmaster_cycle_count(), before + 5);
}

TEST_F(EcCycle, SecondInitKeepsTheOneTimerAndItsPeriod) {
    EXPECT_TRUE(ecmaster_timer_running());
    // A second ecmaster_init succeeds without starting another timer.
    EXPECT_EQ(ecmaster_init(), 0);
    EXPECT_TRUE(ecmaster_timer_running());
    EXPECT_EQ(ecparam_set(98, 2000), 0);
    EXPECT_EQ(ecparam_get(98), 2000);
    EXPECT_EQ(ecmaster_get_cycle_us(), 8000) << "the running cycle keeps its period";
    ecmaster_kill_timer();
    EXPECT_FALSE(ecmaster_timer_running());
}

TEST_F(EcCycle, CycleBelowOneMillisecondGetsNoTimer) {
    ecmaster_kill_timer();
    // At 500, below one millisecond, init still returns 0 but starts no timer and leaves the
    // master in state 2.
    ecmaster_set_cycle_us(500);
    EXPECT_EQ(ecmaster_init(), 0);
    EXPECT_FALSE(ecmaster_timer_running());
    EXPECT_EQ(ecmaster_state, 2);
}

TEST_F(EcCycle, RingCases) {
    // limit = 8000 * 131072 / 1000 = 1048576 pulses, the largest step allowed in one
    // 8000-microsecond cycle.
    const int limit = 8000 * 131072 / 1000; // 1000 revolutions per second over one cycle
    // Axis 0 is not enabled yet, so the push is refused with -4; axis 5 has no record and gives
    // -3.
    EXPECT_EQ(ecmaster_push_target(0, 10, 0), -4) << "not in operation enabled";
    EXPECT_EQ(ecmaster_push_target(5, 10, 0), -3) << "no record";
    // 0x0237 in the status word makes axis 0 count as operation enabled.
    Status(0, 0x0237);
    ecmaster_set_target(0, 1000);
    // Absolute entry at the step limit: consumed, the target stays.
    EXPECT_EQ(ecmaster_push_target(0, 1000 + limit - 1, 0), 0);
    ecmaster_set_target(0, -10);
    std::int32_t out = 0;
    // With the target moved to -10, the queued entry at 1000 + limit - 1 becomes a step of limit +
    // 1009, so pop returns -2.
    EXPECT_EQ(ecmaster_pop_target(0, &out), -2);
    EXPECT_EQ(ecmaster_target(0), -10);
    EXPECT_EQ(ecmaster_ring_count(0), 0);
    EXPECT_EQ(ecmaster_pop_target(0, &out), 0) << "empty";
    EXPECT_EQ(ecmaster_push_target(0, 5000 + limit, 0), -2) << "step too large";
    // Same tag: fractions carry to the next entry.
    ecmaster_set_target(0, 0);
    EXPECT_EQ(ecmaster_push_target(0, 0.6, 1), 0);
    EXPECT_EQ(ecmaster_push_target(0, 0.6, 1), 0);
    // A successful pop returns 2 and writes the whole-pulse target to out; 0.6 alone gives 0.
    EXPECT_EQ(ecmaster_pop_target(0, &out), 2);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(ecmaster_pop_target(0, &out), 2);
    EXPECT_EQ(out, 1) << "0.6 + 0.6 = 1.2: one whole pulse";
    // A new tag starts afresh.
    EXPECT_EQ(ecmaster_push_target(0, 0.6, 2), 0);
    EXPECT_EQ(ecmaster_pop_target(0, &out), 2);
    EXPECT_EQ(out, 1);
    // Full ring (depth 3): refused, nothing changed.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ecmaster_push_target(0, 100 + i, 0), 0);
    EXPECT_EQ(ecmaster_push_target(0, 200, 0), -1);
    EXPECT_EQ(ecmaster_ring_count(0), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ecmaster_pop_target(0, &out), 2);
        EXPECT_EQ(out, 100 + i);
    }
}

TEST_F(EcCycle, TimedOutPostClearsItsType) {
    static ecmaster_request record;
    // The request is not taken within the 2000 wait, so post returns -1 and clears record.type
    // itself; a later apply then finds nothing.
    EXPECT_EQ(ecmaster_post_request(0, ECMASTER_REQ_TARGET, &record, 2000), -1);
    EXPECT_EQ(record.type, 0);
    EXPECT_EQ(ecmaster_apply_request(), 0) << "the slot no longer holds it";
}

TEST_F(EcCycle, ApplyRequestTypes) {
    static ecmaster_request record;
    // Control 0x8F06 for axis 1 turns byte 20 of its RxPDO from 0x8F into 0x06.
    record.entry[1].control = 0x8F06;
    ecmaster_rxpdo(1)[20] = 0x8F;
    EXPECT_EQ(ecmaster_post_request(1, ECMASTER_REQ_CONTROL, &record, 0), 0);
    EXPECT_EQ(ecmaster_apply_request(), 0);
    EXPECT_EQ(ecmaster_rxpdo(1)[20], 0x06);
    EXPECT_EQ(record.type, 0);
    record.entry[0].mode = 8;
    record.entry[1].mode = 8;
    // Axis -1 reaches every axis: the mode lands in byte 22 of both RxPDO images.
    ecmaster_post_request(-1, ECMASTER_REQ_MODE, &record, 0);
    ecmaster_apply_request();
    EXPECT_EQ(ecmaster_rxpdo(0)[22], 8);
    EXPECT_EQ(ecmaster_rxpdo(1)[22], 8);
    record.entry[0].target = 1234;
    ecmaster_post_request(0, ECMASTER_REQ_TARGET_RESET, &record, 0);
    ecmaster_apply_request();
    EXPECT_EQ(ecmaster_target(0), 1234);
    ecmaster_post_request(2, ECMASTER_REQ_TARGET, &record, 0);
    // The failed apply is followed by the test clearing record.type itself before the next test
    // posts.
    EXPECT_EQ(ecmaster_apply_request(), -1) << "axis out of range";
    record.type = 0;
}

TEST_F(EcCycle, ServoOffBelowOpIsDoneAtOnce) {
    EXPECT_EQ(ecmaster_svoff(), 0);
    EXPECT_EQ(ecmaster_setctrl_and_chkstat(-1, 0x8F, 0, 0x4F, 0x40, 1000), -10);
}

TEST_F(EcCycle, PackedPositionsRoundTrip) {
    for (std::int32_t p : {0, 1, -1, 123456789, -987654321, INT32_MAX, INT32_MIN}) {
        std::int32_t back = 0;
        EXPECT_TRUE(UnpackPosition(PackPosition(p), back));
        EXPECT_EQ(back, p);
    }
    PackedPosition bad = PackPosition(5);
    // Flipping one bit of the third word must make UnpackPosition refuse the value.
    bad.word[2] ^= 1;
    std::int32_t back = 0;
    EXPECT_FALSE(UnpackPosition(bad, back));
    EXPECT_EQ(ecmaster_pack_position(0, 77), 0);
    EXPECT_EQ(ecmaster_pack_position(9, 77), -1);
}

TEST_F(EcCycle, InOpTheCycleDrivesTheAxes) {
    std::string message;
    // States 4 and then 8 take the slave through SAFE-OP to OP, after which ecmaster_check_state
    // reports 80.
    ASSERT_EQ(g_CardControl.SetSlaveState(1, 4, message), 0);
    ASSERT_EQ(g_CardControl.SetSlaveState(1, 8, message), 0);
    ecmaster_check_state();
    ASSERT_EQ(ecmaster_state, 80);
    drive_->SetActual(1, 5000);
    // With the timer killed, only the test's calls run ecmaster_cycle, so every exchange below is
    // counted exactly.
    ecmaster_kill_timer();
    ecmaster_cycle();
    ecmaster_cycle();
    // The actual position set on the drive shows in the TxPDO image only after an exchange; the
    // working counter is expected at 3.
    EXPECT_EQ(ecmaster_last_wkc, 3);
    EXPECT_EQ(ecmaster_actual(1), 5000);
    // Enable the axes through the slot, then follow a pushed target.
    ecmaster_run = true;
    static ecmaster_request record;
    for (int a = 0; a < 2; ++a) {
        record.entry[a].control = 0x8F06;
        record.entry[a].mode = 8;
    }
    // The mode is posted and applied by one cycle before the control words are posted.
    ecmaster_post_request(-1, ECMASTER_REQ_MODE, &record, 0);
    ecmaster_cycle();
    ecmaster_post_request(-1, ECMASTER_REQ_CONTROL, &record, 0);
    for (int i = 0; i < 3; ++i)
        ecmaster_cycle();
    for (int a = 0; a < 2; ++a)
        record.entry[a].control = 0x8F0F;
    ecmaster_post_request(-1, ECMASTER_REQ_CONTROL, &record, 0);
    for (int i = 0; i < 3; ++i)
        ecmaster_cycle();
    EXPECT_EQ(ecmaster_status_word(1) & 0x6F, 0x27);
    EXPECT_TRUE(ecmaster_get_all_enabled());
    EXPECT_EQ(ecmaster_push_target(1, 5100, 0), 0);
    for (int i = 0; i < 3; ++i)
        ecmaster_cycle();
    EXPECT_EQ(ecmaster_actual(1), 5100);
    ecmaster_run = false;
}

// The cycle thread against facade calls, and the homing worker's stop, for the thread sanitizer.
class EcCycleThreads : public EcCycle {};

// With a 1000-microsecond timer running, SDO reads alternate between axes while the motion worker
// starts and stops. Then up to ten seconds are allowed for five more cycles.
TEST_F(EcCycleThreads, CycleAgainstFacadeCallsAndWorkerStops) {
    ecmaster_kill_timer();
    ecmaster_set_cycle_us(1000);
    ecmaster_init();
    ASSERT_TRUE(ecmaster_timer_running());
    long start = ecmaster_cycle_count();
    std::string message;
    for (int i = 0; i < 20; ++i) {
        std::uint8_t value[2];
        EXPECT_EQ(g_CardControl.SdoRead(i % 2, 0x2003, 0, 2, value, message), 0) << message;
        ecmaster_motion_init();
        ecmaster_motion_stop();
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ecmaster_cycle_count() < start + 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(ecmaster_cycle_count(), start + 5);
    EXPECT_EQ(g_CardControl.UnInit(), 0);
    EXPECT_FALSE(ecmaster_timer_running());
    EXPECT_FALSE(ecmaster_homing_worker_running());
}

} // namespace
