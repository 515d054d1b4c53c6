#pragma once
// The oscilloscope's periodic recording poll: a thread on CLOCK_MONOTONIC absolute deadlines,
// raised to SCHED_FIFO where the system allows it. A tick that outlasts the period is followed
// at once by one tick, then the grid starts again from there: no make-up bursts, no wait for the
// next grid point. A tick may ask for the next one at once (the drive has more waiting): it comes
// after a short gap that lets other requests at the link, and the grid starts again from there.
// Stop from the thread's own tick only ends the loop (never joins itself).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class RecordTimer {
public:
    ~RecordTimer();
    // False when a thread could not be made. Does nothing while one runs. Returns once the
    // thread has its priority: RealTime() then tells the truth about this run.
    bool Start(int periodMs, std::function<void()> tick);
    void Stop();
    // From the tick: the next tick comes after CatchUpGap instead of at the next grid point.
    void TickAgainSoon() { again_ = true; }
    static constexpr std::chrono::milliseconds CatchUpGap{1};
    bool Running() const { return running_; }
    bool RealTime() const { return realTime_; }
    long long Overruns() const { return overruns_; }

    using Clock = std::chrono::steady_clock; // CLOCK_MONOTONIC
    // The deadline after a tick that was due at `due` and ended at `now`: the next grid point, or
    // `now` itself when the tick outlasted it (`overrun` set).
    static Clock::time_point NextDeadline(Clock::time_point due, Clock::time_point now,
                                          std::chrono::milliseconds period, bool& overrun);

private:
    void Run(std::chrono::milliseconds period);

    std::function<void()> tick_;
    std::mutex threadMutex_; // Start and Stop from other threads; the loop never touches thread_
    std::thread thread_;
    std::atomic<std::thread::id> runner_{};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::atomic<bool> running_{false};
    std::atomic<bool> realTime_{false};
    bool begun_ = false; // under mutex_
    std::atomic<bool> again_{false};
    std::atomic<long long> overruns_{0};
};
