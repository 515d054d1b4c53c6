/*
 * Tests the LinkWatchdog thread against a simulated drive connected with a 300 ms poll period and
 * with the link watch turned on. It checks parking after failed polls, staying online after two
 * failures, waking with Resume, no polls while the watch is disabled, restarting after Stop and
 * polling beside command handshakes. Because the thread runs on its own, WaitFor polls each
 * condition every 2 ms up to a bound instead of waiting a fixed time.
 */
#include "motor/LinkWatchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/ProgramState.h"
#include "motor/MotorCommands.h"
#include "tests/motor/core/MotorTestDrive.h"

namespace {

// The condition is tested before the deadline on each pass, so a condition already true returns at
// once. False comes only after the bound, 30000 ms by default, has passed.
template <typename Condition> bool WaitFor(Condition condition, int boundMs = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class LinkWatchdogThreads : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        ASSERT_TRUE(sim.started);
        ASSERT_TRUE(sim.Connect(1, "LinkWatchPollMs=300\n"));
        LinkWatchEnabled = true;
    }
    void TearDown() override { ResetProgramState(); }
    MotorTestDrive sim;
};

TEST_F(LinkWatchdogThreads, ThreeFailedPollsGoOfflineAndPark) {
    LinkWatchdog watchdog;
    watchdog.Resume();
    ASSERT_TRUE(WaitFor([&] { return watchdog.Polls() >= 1; }));
    EXPECT_TRUE(DriveOnline.load());
    sim.drive.SetFaults({.silent = true});
    // Silent faults make every poll fail until the thread parks and clears the online flag.
    ASSERT_TRUE(WaitFor([&] { return watchdog.Parked(); }));
    EXPECT_FALSE(DriveOnline.load());
    const int polls = watchdog.Polls();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(watchdog.Polls(), polls); // parked: no more polls
    watchdog.Stop();                    // wakes the parked thread and joins it
    EXPECT_FALSE(watchdog.Running());
}

TEST_F(LinkWatchdogThreads, TwoFailuresThenAnAnswerStayOnline) {
    LinkWatchdog watchdog;
    sim.drive.SetFaults({.silent = true});
    watchdog.Resume();
    // Two failures happen while the drive is silent. Once answers return, two more polls keep the
    // drive online and the thread unparked.
    ASSERT_TRUE(WaitFor([&] { return watchdog.Polls() >= 2; }));
    sim.drive.SetFaults({});
    const int polls = watchdog.Polls();
    ASSERT_TRUE(WaitFor([&] { return watchdog.Polls() >= polls + 2; }));
    EXPECT_TRUE(DriveOnline.load());
    EXPECT_FALSE(watchdog.Parked());
}

TEST_F(LinkWatchdogThreads, ResumeWakesAParkedWatchdog) {
    LinkWatchdog watchdog;
    sim.drive.SetFaults({.silent = true});
    watchdog.Resume();
    ASSERT_TRUE(WaitFor([&] { return watchdog.Parked(); }));
    sim.drive.SetFaults({});
    // The online flag is restored by hand before Resume, and the resumed thread polls again and
    // keeps it set.
    DriveOnline = true;
    const int polls = watchdog.Polls();
    watchdog.Resume();
    ASSERT_TRUE(WaitFor([&] { return watchdog.Polls() > polls; }));
    EXPECT_TRUE(DriveOnline.load());
}

TEST_F(LinkWatchdogThreads, NoPollsWhileTheWatchIsDisabled) {
    // With the watch disabled, Resume produces no poll within 60 ms. Calling Stop twice in a row
    // must be accepted.
    LinkWatchEnabled = false;
    LinkWatchdog watchdog;
    watchdog.Resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(watchdog.Polls(), 0);
    watchdog.Stop();
    watchdog.Stop();
}

TEST_F(LinkWatchdogThreads, AStoppedWatchdogStartsAgain) {
    LinkWatchdog watchdog;
    watchdog.Resume();
    watchdog.Stop();
    // A stopped watchdog can be resumed and runs and polls again.
    watchdog.Resume();
    EXPECT_TRUE(watchdog.Running());
    ASSERT_TRUE(WaitFor([&] { return watchdog.Polls() >= 1; }));
}

} // namespace

namespace {

TEST_F(LinkWatchdogThreads, PollsBesideACommandHandshake) {
    // The poll period drops to 5 ms and the auxiliary answer is held back 150 ms, so polls fall
    // inside both command handshakes. Both commands still return 1, the poll count grows and the
    // drive stays online.
    UseSettingsText(MotorTestTimings("LinkWatchPollMs=5\n") + "[Ports]\nCOM" + std::to_string(MotorTestPort) + "=" +
                    sim.drive.DevicePath() + "\n");
    EncoderToolFamily = 19;
    sim.aux->AnswerAfter(std::chrono::milliseconds(150));
    LinkWatchdog watchdog;
    watchdog.Resume();
    ASSERT_TRUE(WaitFor([&] { return watchdog.Polls() >= 1; }));
    const int before = watchdog.Polls();
    EXPECT_EQ(CommitMotorParameters(), 1);
    EXPECT_EQ(StoreToEncoder(), 1);
    EXPECT_GT(watchdog.Polls(), before); // the link served both
    EXPECT_TRUE(DriveOnline.load());
    watchdog.Stop();
}

} // namespace
