/*
 * Runs cMyTimer through RecordingTimer, whose tick source is an atomic the test advances by hand
 * and whose callback records each firing with the tick it saw. Passes run one at a time with
 * RunPass under Worker::Manual, or on a worker thread that the first SetTimer starts and an empty
 * list ends. The cases cover firing on the grid, the 32-bit tick wrap, which timer KillTimer takes
 * among equal ids, removal by a zero callback result, and callbacks that change the list from the
 * worker.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/SoftwareTimer.h"
#include "platform/Settings.h"

namespace {
// One callback's arguments together with the clock value at the moment it ran.
struct Firing {
    int id;
    int value;
    std::string name;
    std::uint32_t tick;
};

// A timer whose clock the test moves by hand.
class RecordingTimer : public cMyTimer {
public:
    // The clock is captured by reference and must outlive the timer.
    explicit RecordingTimer(std::atomic<std::uint32_t>& clock, Worker worker = Worker::Manual)
        : cMyTimer([&clock] { return clock.load(); }, worker), clock_(clock) {}
    // The worker is stopped here, before this class's mutex and vector are destroyed, so a
    // callback cannot run on members that are already gone.
    ~RecordingTimer() override { StopWorker(); }

    // Taken and cleared under the lock, since a worker thread may be appending at the same time.
    std::vector<Firing> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(firings_, {});
    }
    int Count() const { return count_; }
    // What OnTimer returns; the tests set it to 0 to have each timer removed after it fires.
    std::atomic<int> keepResult{1};

protected:
    int OnTimer(int id, int value, std::string name) override {
        {
            std::lock_guard lock(mutex_);
            firings_.push_back({id, value, name, clock_.load()});
        }
        ++count_;
        return keepResult;
    }

private:
    std::atomic<std::uint32_t>& clock_;
    std::mutex mutex_;
    std::vector<Firing> firings_;
    std::atomic<int> count_{0};
};

// Polls for up to 20 seconds and checks once more after the deadline, so a condition met at the
// last moment still counts.
template <typename F> bool Eventually(F condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}
} // namespace

TEST(SoftwareTimer, FiresOnTheGridOneIntervalAfterTheLastFiring) {
    std::atomic<std::uint32_t> clock{1000};
    RecordingTimer timer(clock);
    EXPECT_FALSE(timer.SetTimer(5, 0)) << "an interval of 0 is refused";
    EXPECT_FALSE(timer.RunPass()) << "empty list";
    ASSERT_TRUE(timer.SetTimer(1, 800, 7, "poll"));
    ASSERT_TRUE(timer.SetTimer(2, 300, 9));
    std::vector<int> fired;
    // Pass n sets the clock to 1000 + 100n; a firing is encoded as id * 100 + pass, so 203 is
    // timer 2 at pass 3.
    for (int pass = 1; pass <= 10; ++pass) {
        clock += 100;
        EXPECT_TRUE(timer.RunPass());
        for (const auto& f : timer.Take())
            fired.push_back(f.id * 100 + pass);
    }
    // Timer 2 at passes 3, 6, 9; timer 1 at pass 8 (list order inside one pass).
    EXPECT_EQ(fired, (std::vector<int>{203, 206, 108, 209}));
    // The clock goes from 2000 to 2800: timer 1 last fired at 1800 and timer 2 at 1900, already
    // past two intervals, yet each fires only once in this pass.
    clock += 800;
    timer.RunPass();
    auto f = timer.Take();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].value, 7);
    EXPECT_EQ(f[0].name, "poll");
    EXPECT_EQ(f[1].value, 9);
    EXPECT_EQ(f[1].name, "");
}

TEST(SoftwareTimer, IntervalsSurviveTheWrapOfTheTickCounter) {
    // Starting 256 ticks short of the wrap, the third pass lands at 44; timer 1 must still fire
    // exactly at passes 8, 16 and 24.
    std::atomic<std::uint32_t> clock{0xFFFFFF00u};
    RecordingTimer timer(clock);
    timer.SetTimer(1, 800);
    int firings = 0;
    for (int pass = 1; pass <= 24; ++pass) {
        clock += 100; // wraps past 0 at the third pass
        timer.RunPass();
        firings += static_cast<int>(timer.Take().size());
        EXPECT_EQ(firings, pass / 8) << "pass " << pass;
    }
}

TEST(SoftwareTimer, KillMarksTheFirstLiveTimerAndZeroResultRemoves) {
    std::atomic<std::uint32_t> clock{0};
    RecordingTimer timer(clock);
    timer.SetTimer(1, 100, 1);
    timer.SetTimer(1, 100, 2);
    timer.SetTimer(3, 100, 3);
    EXPECT_EQ(timer.TimerCount(), 3u);
    // Of the two timers with id 1, only the first goes, so the count drops to 2, id 1 stays
    // listed, and the next pass fires values 2 and 3.
    timer.KillTimer(1);
    EXPECT_EQ(timer.TimerCount(), 2u);
    EXPECT_TRUE(timer.HasTimer(1));
    clock += 100;
    timer.RunPass();
    auto f = timer.Take();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].value, 2);
    EXPECT_EQ(f[1].value, 3);

    // With a zero result, both timers still fire in this pass and are then purged from the list.
    timer.keepResult = 0;
    clock += 100;
    timer.RunPass();
    EXPECT_EQ(timer.Take().size(), 2u);
    EXPECT_EQ(timer.TimerCount(), 0u);
    EXPECT_FALSE(timer.RunPass()) << "the purge empties the list";
}

TEST(SoftwareTimerThreads, WorkerServesTimersAndEndsWithAnEmptyList) {
    // A 1 ms grid makes the worker check often; the empty text at the end restores the default
    // settings.
    UseSettingsText("[Timing]\nTimerGridMs=1\n");
    std::atomic<std::uint32_t> clock{0};
    RecordingTimer timer(clock, cMyTimer::Worker::Thread);
    EXPECT_FALSE(timer.WorkerRunning());
    timer.SetTimer(1, 100);
    EXPECT_TRUE(timer.WorkerRunning()) << "the first timer starts the worker";
    for (int i = 1; i <= 3; ++i) {
        clock += 100;
        ASSERT_TRUE(Eventually([&] { return timer.Count() >= i; })) << i;
    }
    timer.KillTimer(1);
    ASSERT_TRUE(Eventually([&] { return !timer.WorkerRunning(); })) << "an empty list ends the worker";

    // A later timer starts a new worker.
    timer.SetTimer(2, 50);
    EXPECT_TRUE(timer.WorkerRunning());
    clock += 50;
    // Four firings are the three of timer 1 plus the first of timer 2.
    ASSERT_TRUE(Eventually([&] { return timer.Count() >= 4; }));
    timer.StopWorker();
    EXPECT_FALSE(timer.WorkerRunning());
    EXPECT_TRUE(timer.HasTimer(2)) << "stopping the worker keeps the list";
    UseSettingsText("");
}

// Each callback kills its own timer and sets the next id, so timers 1, 2 and 3 fire in a chain,
// after which the list is empty and the worker ends.
TEST(SoftwareTimerThreads, CallbacksMayAddAndKillTimersFromTheWorker) {
    UseSettingsText("[Timing]\nTimerGridMs=1\n");
    std::atomic<std::uint32_t> clock{0};
    class SelfKilling : public cMyTimer {
    public:
        explicit SelfKilling(std::atomic<std::uint32_t>& c) : cMyTimer([&c] { return c.load(); }) {}
        ~SelfKilling() override { StopWorker(); }
        std::atomic<int> firings{0};

    protected:
        int OnTimer(int id, int, std::string) override {
            KillTimer(id);
            if (id < 3)
                SetTimer(id + 1, 1);
            ++firings; // last, so the test moves the clock only after the next timer exists
            return 1;
        }
    } timer(clock);
    timer.SetTimer(1, 1);
    for (int i = 1; i <= 3; ++i) {
        clock += 1;
        ASSERT_TRUE(Eventually([&] { return timer.firings >= i; })) << i;
    }
    ASSERT_TRUE(Eventually([&] { return !timer.WorkerRunning(); }));
    EXPECT_EQ(timer.TimerCount(), 0u);
    UseSettingsText("");
}
