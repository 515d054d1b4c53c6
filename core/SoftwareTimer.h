#pragma once
// cMyTimer: a small software multi-timer. Timers are served on one worker thread that checks
// them on a fixed grid (100 ms by default, "[Timing] TimerGridMs"); each due timer calls
// OnTimer on that thread. Ticks are 32-bit milliseconds, so intervals keep working across the
// counter's wrap. The tick source is injectable so tests can step the timers themselves.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using TickSource = std::function<std::uint32_t()>;

// Milliseconds of the monotonic clock, wrapping at 2^32.
std::uint32_t SystemTickCount();

class cMyTimer {
public:
    enum class Worker { Thread, Manual }; // Manual: no thread; the owner calls RunPass itself

    explicit cMyTimer(TickSource ticks = SystemTickCount, Worker worker = Worker::Thread);
    // Stops and joins the worker. A subclass must call StopWorker in its own destructor, because
    // the worker must not call OnTimer on a half-destroyed object.
    virtual ~cMyTimer();
    cMyTimer(const cMyTimer&) = delete;
    cMyTimer& operator=(const cMyTimer&) = delete;

    // Adds a timer (an interval of 0 is refused: false). The first timer of an empty list starts
    // the worker.
    bool SetTimer(int id, std::uint32_t intervalMs, int value = 0, std::string name = {});
    // Marks the first live timer with this id for removal.
    void KillTimer(int id);
    bool HasTimer(int id) const;
    std::size_t TimerCount() const; // live (not marked) timers

    // One check of every timer: false when the list is empty.
    bool CheckTimers();
    // One pass of the worker: purge the marked timers, then CheckTimers.
    bool RunPass();
    // Drops the timers marked for removal.
    void PurgeRemoved();
    // Ends the worker thread and waits for it (never from OnTimer). Timers stay in the list;
    // the next SetTimer on an empty list, or StartWorker, starts a worker again.
    void StopWorker();
    bool WorkerRunning() const;

protected:
    // Runs on the worker thread; a result of 0 removes the timer.
    virtual int OnTimer(int id, int value, std::string name) = 0;

private:
    struct Entry {
        std::uint32_t interval;
        std::uint32_t created;
        std::uint32_t last;
        int id;
        int value;
        std::string name;
        bool removed;
        std::uint64_t serial;
    };

    void StartWorkerLocked();
    void ThreadProc();
    void PurgeLocked();

    TickSource ticks_;
    Worker workerKind_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Entry> entries_;
    std::uint64_t nextSerial_ = 1;
    std::thread worker_;
    bool workerRunning_ = false;
    bool stopRequested_ = false;
};
