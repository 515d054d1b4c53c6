/*
 * Tests RequestWorker, which runs one submitted job at a time on its own thread. TrySubmit refuses
 * a job while another runs or after Stop, and Stop lets a job in flight finish. The second test
 * runs a real register read against a simulated drive that has gone silent. It then checks that
 * the link serves a new request once the worker is gone.
 */
#include "diagnostics/RequestWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "ThreadWait.h"
#include "core/DriveLink.h"
#include "diagnostics/AlarmHistory.h"
#include "sim/DiagnosticRegisters.h"
#include "tests/core/LinkTestDrive.h"

TEST(RequestWorkerThreads, RunsOneJobAtATimeAndRefusesTheNext) {
    RequestWorker worker;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> runs{0};
    // The job blocks on the shared future, so Busy stays true while the second submission is
    // tried.
    ASSERT_TRUE(worker.TrySubmit([&] {
        released.wait();
        ++runs;
    }));
    EXPECT_TRUE(worker.Busy());
    // The refused job is dropped, not queued: runs reaches only 1 after the release.
    EXPECT_FALSE(worker.TrySubmit([&] { ++runs; }));
    release.set_value();
    ASSERT_TRUE(WaitFor([&] { return !worker.Busy(); }));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(worker.TrySubmit([&] { ++runs; }));
    ASSERT_TRUE(WaitFor([&] { return !worker.Busy(); }));
    EXPECT_EQ(runs.load(), 2);
    worker.Stop();
    // After Stop, every submission is refused, even with the worker idle.
    EXPECT_FALSE(worker.TrySubmit([&] { ++runs; }));
}

// The window goes while the drive keeps silent: the read in flight runs its eight attempts to
// the end, so the link's request lock is free again afterwards.
TEST(RequestWorkerThreads, StopLetsTheReadInFlightFinish) {
    LinkTestDrive test(144);
    ASSERT_TRUE(test.started);
    test.Map(ShortTimings());
    sim::SetAlarmHistory(test.drive, 1, {13, 65, 36});
    ASSERT_EQ(OpenDriveLink(TestComPort), 1);
    sim::Faults silent;
    silent.silent = true;
    test.drive.SetFaults(silent);

    std::atomic<int> result{-1};
    {
        RequestWorker worker;
        ASSERT_TRUE(worker.TrySubmit([&] {
            AlarmHistoryCodes codes{};
            result = ReadHoldingRegisters(0, AlarmHistoryRegister(1), AlarmHistoryLength, codes.data());
        }));
        // Stop is called only once the request has reached the drive, so the read is really in
        // flight.
        ASSERT_TRUE(WaitFor([&] { return test.drive.RequestCount() >= 1; }));
        worker.Stop();
    }
    // The read has ended by the time the worker's scope closes, with the error a silent drive
    // produces after all its attempts.
    EXPECT_EQ(result.load(), LinkReadError);
    test.drive.SetFaults({});
    AlarmHistoryCodes codes{};
    // With the faults cleared the read succeeds, so nothing left by the stopped read holds the
    // link.
    EXPECT_EQ(ReadHoldingRegisters(0, AlarmHistoryRegister(1), AlarmHistoryLength, codes.data()), LinkDone);
    EXPECT_EQ(codes[0], 13);
    EXPECT_EQ(codes[2], 36);
    CloseDriveLink();
}
