#include "tools/RecordTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

TEST(RecordTimerThreads, TicksUntilStopped) {
    RecordTimer timer;
    std::atomic<int> ticks{0};
    ASSERT_TRUE(timer.Start(2, [&] { ++ticks; }));
    EXPECT_TRUE(timer.Start(2, [&] { ticks += 1000; })); // already running: nothing new
    while (ticks < 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    timer.Stop();
    EXPECT_FALSE(timer.Running());
    const int after = ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ticks.load(), after);
    EXPECT_LT(after, 1000);
}

// Whether a new thread of this process may take SCHED_FIFO.
bool ThreadsMayRunRealTime() {
    bool may = false;
    std::thread([&] {
        sched_param param{};
        param.sched_priority = 1;
        may = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    }).join();
    return may;
}

// What RealTime() says right after Start is this run's, however late the thread was scheduled.
TEST(RecordTimerThreads, ThePriorityIsKnownWhenStartReturns) {
    const bool may = ThreadsMayRunRealTime();
    for (int run = 0; run < 20; ++run) {
        RecordTimer timer;
        ASSERT_TRUE(timer.Start(50, [] {}));
        EXPECT_EQ(timer.RealTime(), may) << "run " << run;
        timer.Stop();
    }
}

TEST(RecordTimerThreads, AnOverrunIsFollowedByOneTickAtOnce) {
    RecordTimer timer;
    std::mutex m;
    std::vector<Clock::time_point> starts;
    std::atomic<int> ticks{0};
    ASSERT_TRUE(timer.Start(20, [&] {
        {
            std::lock_guard lock(m);
            starts.push_back(Clock::now());
        }
        if (++ticks == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(70)); // three periods long
    }));
    while (ticks < 4)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    timer.Stop();
    EXPECT_GE(timer.Overruns(), 1);
    std::lock_guard lock(m);
    // Back to back after the long tick, then a full period: no burst of make-up ticks.
    const auto gap2 = starts[2] - starts[1];
    EXPECT_GE(gap2, std::chrono::milliseconds(15));
}

// A tick that finds more waiting is followed within the catch-up gap, not a period later; the
// grid goes on from the last such tick.
TEST(RecordTimerThreads, ATickAskingAgainIsFollowedAtOnce) {
    RecordTimer timer;
    std::mutex m;
    std::vector<Clock::time_point> starts;
    std::atomic<int> ticks{0};
    ASSERT_TRUE(timer.Start(600, [&] {
        {
            std::lock_guard lock(m);
            starts.push_back(Clock::now());
        }
        if (++ticks < 3)
            timer.TickAgainSoon();
    }));
    while (ticks < 4)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    timer.Stop();
    std::lock_guard lock(m);
    EXPECT_LT(starts[2] - starts[0], std::chrono::milliseconds(300)); // two periods would be 1200
    EXPECT_GE(starts[3] - starts[2], std::chrono::milliseconds(550));
}

struct DeadlineCase {
    int dueMs;   // the tick's grid point
    int endedMs; // when the tick ended
    int nextMs;  // the next deadline
    bool overrun;
};

// A tick within its period keeps the grid; one that outlasts it is followed at once, with no
// wait for the next grid point and no burst of make-up ticks.
TEST(RecordTimerThreads, NextDeadlineAfterATick) {
    const DeadlineCase cases[] = {
        {0, 5, 30, false}, {0, 30, 30, false}, {0, 31, 31, true}, {0, 100, 100, true}, {60, 70, 90, false},
    };
    const RecordTimer::Clock::time_point origin{};
    for (const DeadlineCase& c : cases) {
        bool overrun = !c.overrun;
        const auto next = RecordTimer::NextDeadline(origin + std::chrono::milliseconds(c.dueMs),
                                                    origin + std::chrono::milliseconds(c.endedMs),
                                                    std::chrono::milliseconds(30), overrun);
        EXPECT_EQ(next - origin, std::chrono::milliseconds(c.nextMs)) << "due " << c.dueMs << ", ended " << c.endedMs;
        EXPECT_EQ(overrun, c.overrun) << "due " << c.dueMs << ", ended " << c.endedMs;
    }
}

TEST(RecordTimerThreads, StopFromItsOwnTickEndsTheLoop) {
    RecordTimer timer;
    std::atomic<int> ticks{0};
    ASSERT_TRUE(timer.Start(1, [&] {
        ++ticks;
        timer.Stop();
    }));
    while (timer.Running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ticks.load(), 1);
    ASSERT_TRUE(timer.Start(1, [&] { ++ticks; })); // can start again
    timer.Stop();
}
} // namespace
