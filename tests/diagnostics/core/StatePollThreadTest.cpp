/*
 * Tests StatePollThread, which repeatedly calls its pass function with the two configured waits,
 * but only while its link-up predicate is true. Stop ends any wait in progress and the thread
 * stops running. The second test runs real page passes against a simulated drive. It stops the
 * thread while a read is on the wire, then checks that the link still answers.
 */
#include "diagnostics/StatePollThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ThreadWait.h"
#include "core/DriveLink.h"
#include "diagnostics/StatePoll.h"
#include "sim/DiagnosticRegisters.h"
#include "tests/core/LinkTestDrive.h"

TEST(StatePollThreads, PassesRunOnlyWhileTheLinkIsUpAndStopEndsTheWaits) {
    // One-millisecond waits make passes come quickly once the link is up.
    UseSettingsText("[Timing]\nStatePollFirstWaitMs=1\nStatePollSecondWaitMs=1\n");
    std::atomic<bool> up{false};
    std::atomic<int> passes{0};
    StatePollThread thread([&] { return up.load(); }, [&] { ++passes; });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // In 30 ms with the predicate false, no pass runs.
    EXPECT_EQ(passes.load(), 0);
    up = true;
    ASSERT_TRUE(WaitFor([&] { return passes.load() >= 3; }));
    thread.Stop();
    const int after = passes.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // No pass runs after Stop has returned.
    EXPECT_EQ(passes.load(), after);
    EXPECT_FALSE(thread.Running());

    // The default waits: a stop during them ends the thread at once.
    UseSettingsText("");
    const auto start = std::chrono::steady_clock::now();
    {
        // The default waits apply here, and leaving the scope ends the thread during them; the 30
        // s bound only catches a thread that keeps waiting.
        StatePollThread slow([] { return true; }, [] {});
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// The window goes while a read is on the wire to a silent drive: the read finishes its
// attempts, the thread is joined, and the link answers the next request.
TEST(StatePollThreads, StoppingWithAReadInFlight) {
    LinkTestDrive test(96);
    ASSERT_TRUE(test.started);
    test.Map(ShortTimings() + "StatePollFirstWaitMs=1\nStatePollSecondWaitMs=1\n");
    sim::SetCiA402StateWord(test.drive, 96, 1, 16);
    sim::SetAlStatus(test.drive, 96, 1, 0x0008, 0);
    ASSERT_EQ(OpenDriveLink(TestComPort), 1);
    const RegisterRead read = [](std::uint16_t reg, std::uint16_t& out) {
        return ReadHoldingRegisters(0, reg, 1, &out);
    };
    const SnapshotSource online = [] { return StatePollSnapshot{true, true, 96, 1, 1, false}; };

    std::atomic<int> lit{-2};
    {
        StatePollThread thread([] { return true; },
                               [&] {
                                   const PagePassResult r = RunPagePollPass(online, read);
                                   if (r.cia402Box)
                                       lit = *r.cia402Box;
                               });
        // Box 5 lit from state word 16 shows the passes are reaching the drive.
        ASSERT_TRUE(WaitFor([&] { return lit.load() == 5; }));
        sim::Faults silent;
        silent.silent = true;
        test.drive.SetFaults(silent);
        const int seen = test.drive.RequestCount();
        // A new request has reached the silent drive, so a read is in flight when Stop is called.
        ASSERT_TRUE(WaitFor([&] { return test.drive.RequestCount() > seen; }));
        thread.Stop();
    }
    test.drive.SetFaults({});
    std::uint16_t word = 0;
    // After the faults are cleared the next read succeeds, so the stopped pass left the link free.
    EXPECT_EQ(ReadHoldingRegisters(0, 4126, 1, &word), LinkDone);
    EXPECT_EQ(word, 16);
    CloseDriveLink();
}
