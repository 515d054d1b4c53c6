/*
 * Runs the tick on its own thread. Start makes the thread and waits until it has tried for
 * SCHED_FIFO. Run sleeps to absolute steady_clock deadlines. Stop clears running_ under mutex_ and
 * wakes the wait. runner_ lets Start and Stop tell when they are called from the tick itself.
 */
#include "RecordTimer.h"

#include <pthread.h>
#include <sched.h>

RecordTimer::~RecordTimer() {
    Stop();
}

bool RecordTimer::Start(int periodMs, std::function<void()> tick) {
    // Called from the tick, taking threadMutex_ could deadlock against a Stop on another thread
    // that holds it while joining this thread.
    if (runner_.load() == std::this_thread::get_id())
        return running_; // not from its own tick
    std::lock_guard threadLock(threadMutex_);
    if (running_)
        return true;
    if (thread_.joinable())
        thread_.join(); // a loop that ended from its own tick
    runner_ = std::thread::id{};
    tick_ = std::move(tick);
    running_ = true;
    realTime_ = false;
    {
        std::lock_guard lock(mutex_);
        begun_ = false;
    }
    try {
        thread_ = std::thread([this, periodMs] { Run(std::chrono::milliseconds(periodMs)); });
    } catch (const std::system_error&) {
        running_ = false;
        return false;
    }
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return begun_; });
    return true;
}

void RecordTimer::Stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under mutex_ so the loop cannot test the predicate, miss the change and then sleep
        // on to its deadline.
        running_ = false;
    }
    cv_.notify_all();
    if (runner_.load() == std::this_thread::get_id())
        return; // from its own tick: the loop ends after it, the next Start or Stop joins it
    std::lock_guard threadLock(threadMutex_);
    if (thread_.joinable())
        thread_.join();
}

void RecordTimer::Run(std::chrono::milliseconds period) {
    runner_ = std::this_thread::get_id();
    sched_param param{};
    param.sched_priority = 1;
    realTime_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    {
        std::lock_guard lock(mutex_);
        begun_ = true;
    }
    cv_.notify_all();
    auto next = Clock::now() + period;
    again_ = false;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // True only when woken with running_ false; a timeout falls through to the tick.
            if (cv_.wait_until(lock, next, [this] { return !running_.load(); }))
                return;
        }
        tick_();
        if (!running_)
            return;
        if (again_.exchange(false)) {
            next = Clock::now() + CatchUpGap;
            continue;
        }
        bool overrun = false;
        next = NextDeadline(next, Clock::now(), period, overrun);
        if (overrun)
            ++overruns_;
    }
}

RecordTimer::Clock::time_point RecordTimer::NextDeadline(Clock::time_point due, Clock::time_point now,
                                                         std::chrono::milliseconds period, bool& overrun) {
    // With a period of 10 ms and due at 100 ms, a tick ending at 105 gives 110; one ending at 115
    // is an overrun and gives 115.
    const auto next = due + period;
    overrun = now > next;
    return overrun ? now : next; // after an overrun one tick at once, then the grid from there
}
