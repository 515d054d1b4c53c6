/*
 * Exercises the axis motion code by calling its step functions directly: profile moves and
 * braking, the homing state machine with its error messages and timeout, the supervisor's state
 * gate, the motion command queue and the homing worker thread. Each test starts from fresh working
 * copies and default parameters, an 8000 us cycle, 131072 pulses and lead 10, which give 13107.2
 * pulses per mm. It then calls ecmaster_motion_init, which leaves the homing worker running.
 * TearDown stops the worker first, then clears the four axis records and their origins.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "ethercat/EcCycle.h"
#include "ethercat/EcMaster.h"
#include "ethercat/EcMotion.h"
#include "ethercat/EcParam.h"
#include "ethercat/EcWorkingCopies.h"

namespace {

class EcMotion : public ::testing::Test {
protected:
    // Order matters here: parameters are reloaded and the mechanics set before
    // ecmaster_motion_init, so the axes start from these values.
    void SetUp() override {
        ecmaster_reset_working_copies();
        ecparam_load(nullptr);
        ecmaster_set_cycle_us(8000);
        ecmaster_set_pulses(131072);
        ecmaster_set_lead(10);
        ecmaster_motion_init();
    }
    // Undoes the shared globals the tests touch: the worker, the four axis records and origins,
    // the master state, the working copies and the parameter table.
    void TearDown() override {
        ecmaster_motion_stop();
        for (int a = 0; a < 4; ++a) {
            ecmaster_motion(a) = ecmaster_motion_record{};
            ecmaster_origin(a) = 0;
        }
        ecmaster_state = 0;
        ecmaster_reset_working_copies();
        ecparam_load(nullptr);
    }
};

// Pins the exact stored name text of four homing states, spelling included.
TEST_F(EcMotion, StatesKeepTheirStoredNames) {
    EXPECT_STREQ(ecmaster_homing_state_name(HOMING_MOVE_TOP_WAITINT), "MOVE_TOP_WAITINT");
    EXPECT_STREQ(ecmaster_homing_state_name(HOMING_MOVE_BOTTOM_WATING), "MOVE_BOTTOM_WATING");
    EXPECT_STREQ(ecmaster_homing_state_name(HOMING_OVER), "OVER");
    EXPECT_STREQ(ecmaster_homing_state_name(HOMING_TIME_OUT_CHECKING), "TIME_OUT_CHECKING");
}

TEST_F(EcMotion, ShortMoveSnapsOntoItsTarget) {
    ecmaster_motion_record& r = ecmaster_motion(0);
    // Braking distance of one step: a x T^2 with a = 3000 mm/s2 x 13107.2 pulses/mm.
    double m = 3000 * 13107.2 * 0.008 * 0.008;
    // m = 3000 x 13107.2 x 0.008 x 0.008 = 2516.5824 pulses, so the target 1258.2912 lies within
    // one step's braking distance and the first step lands on it.
    ecmaster_profile_start(0, m / 2, 0, 0, true, 0);
    EXPECT_TRUE(r.profileActive);
    ecmaster_profile_step(0);
    // Exact double equality: the step snaps onto the target instead of approaching it.
    EXPECT_EQ(r.commanded, m / 2) << "there in one step";
    // A second step at the target ends the move, clearing both inMotion and profileActive.
    ecmaster_profile_step(0);
    EXPECT_EQ(r.commanded, m / 2);
    EXPECT_FALSE(r.inMotion);
    EXPECT_FALSE(r.profileActive);
}

TEST_F(EcMotion, LongMoveArrivesExactly) {
    ecmaster_motion_record& r = ecmaster_motion(0);
    // 131072 pulses is 10 mm, far beyond one step's braking distance, so the profile has to ramp.
    ecmaster_profile_start(0, 131072, 0, 0, false, 0);
    int steps = 0;
    // The 10000-step cap keeps a profile that never settles from hanging the test.
    while ((r.inMotion || r.profileActive) && steps < 10000) {
        ecmaster_profile_step(0);
        // The test itself carries commanded into lastCommanded after each step.
        r.lastCommanded = r.commanded;
        ++steps;
    }
    EXPECT_EQ(r.commanded, 131072);
    // More than 10 steps shows the move ramped instead of snapping.
    EXPECT_GT(steps, 10);
}

TEST_F(EcMotion, ClearingProfileActiveBrakesToAStop) {
    ecmaster_motion_record& r = ecmaster_motion(0);
    // 1310720 pulses is 100 mm; after 20 steps the axis is still far short of it and moving with
    // positive speed.
    ecmaster_profile_start(0, 10 * 131072.0, 0, 0, false, 0);
    for (int i = 0; i < 20; ++i)
        ecmaster_profile_step(0);
    double speed = r.speed;
    EXPECT_GT(speed, 0);
    // Clearing profileActive while inMotion stays set makes the following steps brake from the
    // current speed.
    r.profileActive = false;
    int steps = 0;
    while (r.inMotion && steps < 10000) {
        ecmaster_profile_step(0);
        // Speed must never grow on any braking step.
        EXPECT_LE(r.speed, speed);
        speed = r.speed;
        ++steps;
    }
    EXPECT_FALSE(r.inMotion);
    // 3000 x 13107.2 x 0.008 = 314572.8 pulses/s is one step's speed change; the leftover speed
    // must be under it.
    EXPECT_LT(std::fabs(r.speed), 3000 * 13107.2 * 0.008) << "below one step's change";
    EXPECT_LT(r.commanded, 10 * 131072.0);
    EXPECT_EQ(r.target, r.commanded) << "the stop becomes the target";
}

TEST_F(EcMotion, HomingModeOneWithoutSpeedEndsInError) {
    // Row 0 holds the homing mode and row 1 the homing speed, as the expected message shows; init
    // runs again so the axis takes the new values.
    ecparam_set(0, 1);
    ecparam_set(1, 0);
    ecmaster_motion_init();
    ecmaster_start_homing(0);
    ecmaster_homing_step(0);
    EXPECT_EQ(ecmaster_motion(0).homingState, HOMING_ERROR);
    ecmaster_homing_message m = ecmaster_get_homing_message();
    EXPECT_EQ(m.code, 5);
    // The message numbers axes from 1: axis index 0 is reported as 1.
    EXPECT_EQ(m.axis, 1);
    EXPECT_STREQ(m.text, "homing error: home_mode=1 while home speed=0 !");
    // An error leaves ecmaster_moving cleared.
    EXPECT_FALSE(ecmaster_moving);
}

TEST_F(EcMotion, HomingModeTwoWithoutSpeedAndUnknownMode) {
    ecparam_set(0, 2);
    ecparam_set(1, 0);
    ecmaster_motion_init();
    ecmaster_start_homing(1);
    ecmaster_homing_step(1);
    EXPECT_STREQ(ecmaster_get_homing_message().text, "homing error: home_mode=2 while home speed=0 !");
    // Axis index 1 is reported as 2.
    EXPECT_EQ(ecmaster_get_homing_message().axis, 2);
    // Writing homingMode on the record skips row 0's range [0, 2] and reaches the unsupported-mode
    // branch.
    ecmaster_motion(1).homingMode = 7;
    ecmaster_start_homing(1);
    ecmaster_homing_step(1);
    EXPECT_STREQ(ecmaster_get_homing_message().text, "homing error: home mode(7) not supported !");
}

TEST_F(EcMotion, HomingModeZeroSetsHomeHere) {
    ecparam_set(0, 0);
    ecmaster_motion_init();
    // Mode 0 takes the current position as home: the origin becomes 500 and actual is shifted to
    // 0.
    ecmaster_motion(0).actual = 500;
    ecmaster_start_homing(0);
    // At most 20 steps, stopping as soon as the state reaches OVER.
    for (int i = 0; i < 20 && ecmaster_motion(0).homingState != HOMING_OVER; ++i)
        ecmaster_homing_step(0);
    EXPECT_EQ(ecmaster_motion(0).homingState, HOMING_OVER);
    EXPECT_EQ(ecmaster_origin(0), 500);
    EXPECT_EQ(ecmaster_motion(0).actual, 0);
}

TEST_F(EcMotion, HomingTimesOut) {
    ecparam_set(0, 1);
    // Row 1 gives a nonzero speed so the first step does not fail; row 3 at 0.001 is short enough
    // that the 5 ms sleep below exceeds it.
    ecparam_set(1, 10);
    ecparam_set(3, 0.001);
    ecmaster_motion_init();
    ecmaster_start_homing(0);
    ecmaster_homing_step(0);
    // The first step starts the upward move.
    EXPECT_EQ(ecmaster_motion(0).homingState, HOMING_MOVE_TOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ecmaster_homing_step(0);
    // A timeout takes two steps: TIME_OUT_CHECKING posts the message naming the state that ran
    // out, and the next step settles in TIME_OUT.
    EXPECT_EQ(ecmaster_motion(0).homingState, HOMING_TIME_OUT_CHECKING);
    EXPECT_STREQ(ecmaster_get_homing_message().text, "homing error: timeout in MOVE_TOP !");
    ecmaster_homing_step(0);
    EXPECT_EQ(ecmaster_motion(0).homingState, HOMING_TIME_OUT);
}

TEST_F(EcMotion, SupervisorBelowOpDoesNothing) {
    // 20 is below the operational state the supervisor waits for, so homing is left at START.
    ecmaster_state = 20;
    ecmaster_start_homing(0);
    ecmaster_motion_supervisor();
    EXPECT_EQ(ecmaster_motion(0).homingState, HOMING_START);
}

TEST_F(EcMotion, CommandFieldTakesLimitsAndPause) {
    // -1 means no command is pending; 0 means one was taken and carried out.
    EXPECT_EQ(ecmaster_command_step(), -1) << "nothing pending";
    ecmaster_motion_command c;
    c.type = MOTION_CMD_PAUSE;
    c.flag = true;
    // A running profile gives the pause something to stop.
    ecmaster_profile_start(0, 1000, 0, 0, false, 0);
    EXPECT_TRUE(ecmaster_moving);
    EXPECT_EQ(ecmaster_post_motion_command(c), 0);
    EXPECT_EQ(ecmaster_command_step(), 0);
    EXPECT_FALSE(ecmaster_moving);
    EXPECT_FALSE(ecmaster_motion(0).profileActive);
    // Each posted command is taken only once.
    EXPECT_EQ(ecmaster_command_step(), -1);
}

TEST_F(EcMotion, WorkerStartsOnceAndStops) {
    // SetUp's init already started the worker; a second init leaves it running, and
    // ecmaster_motion_stop ends it.
    EXPECT_TRUE(ecmaster_homing_worker_running());
    ecmaster_motion_init();
    EXPECT_TRUE(ecmaster_homing_worker_running());
    ecmaster_motion_stop();
    EXPECT_FALSE(ecmaster_homing_worker_running());
}

} // namespace
