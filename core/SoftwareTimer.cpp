/*
 * Keeps interval timers in one mutex-guarded list and calls the virtual OnTimer for each due one.
 * SetTimer adds entries and, in Thread mode, starts a worker that repeats purge, CheckTimers and a
 * wait of the settings grid. In Manual mode the owner calls RunPass instead. KillTimer and a zero
 * OnTimer result only mark entries, and the next pass erases them. The worker ends by itself when
 * a check finds the list empty; StopWorker ends it on request.
 */
#include "SoftwareTimer.h"

#include <chrono>

#include "platform/Settings.h"

std::uint32_t SystemTickCount() {
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(ms.count());
}

namespace {
std::chrono::milliseconds TimerGrid() {
    // A zero or negative setting falls back to 100 ms, so the worker's wait is never empty or
    // negative.
    long long ms = SettingInt("Timing", "TimerGridMs", 100);
    return std::chrono::milliseconds(ms > 0 ? ms : 100);
}
} // namespace

cMyTimer::cMyTimer(TickSource ticks, Worker worker) : ticks_(std::move(ticks)), workerKind_(worker) {}

cMyTimer::~cMyTimer() {
    StopWorker();
}

bool cMyTimer::SetTimer(int id, std::uint32_t intervalMs, int value, std::string name) {
    if (intervalMs == 0)
        return false;
    const std::uint32_t now = ticks_();
    std::lock_guard lock(mutex_);
    // The unique serial lets CheckTimers find the very entry it fired, even when another entry
    // with the same id was added meanwhile. Because last starts at now, the first firing comes one
    // full interval later.
    entries_.push_back(Entry{intervalMs, now, now, id, value, std::move(name), false, nextSerial_++});
    // Any SetTimer made while no worker runs starts one, whether or not the list was empty.
    if (!workerRunning_ && workerKind_ == Worker::Thread)
        StartWorkerLocked();
    return true;
}

void cMyTimer::KillTimer(int id) {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) {
        // Only the first live match is marked; a timer whose id appears twice stays live until it
        // is killed again.
        if (!e.removed && e.id == id) {
            e.removed = true;
            return;
        }
    }
}

bool cMyTimer::HasTimer(int id) const {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
        if (!e.removed && e.id == id)
            return true;
    return false;
}

std::size_t cMyTimer::TimerCount() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : entries_)
        n += e.removed ? 0 : 1;
    return n;
}

bool cMyTimer::CheckTimers() {
    struct Due {
        std::uint64_t serial;
        int id;
        int value;
        std::string name;
    };
    std::vector<Due> due;
    {
        std::lock_guard lock(mutex_);
        if (entries_.empty())
            return false;
        const std::uint32_t now = ticks_();
        for (auto& e : entries_) {
            // Unsigned difference: right across the wrap of the 32-bit tick counter.
            if (!e.removed && static_cast<std::uint32_t>(now - e.last) >= e.interval) {
                // Setting last to now, not to last plus interval, makes a late check push later
                // firings back instead of catching up.
                e.last = now;
                due.push_back(Due{e.serial, e.id, e.value, e.name});
            }
        }
    }
    // Callbacks run without the lock, so they may set and kill timers themselves.
    for (auto& d : due) {
        // A nonzero result keeps the timer. Zero marks the fired entry, found by its serial, so a
        // timer that OnTimer itself added with the same id survives.
        if (OnTimer(d.id, d.value, d.name) != 0)
            continue;
        std::lock_guard lock(mutex_);
        for (auto& e : entries_)
            if (e.serial == d.serial)
                e.removed = true;
    }
    return true;
}

bool cMyTimer::RunPass() {
    // One worker iteration without the wait, for Manual mode.
    PurgeRemoved();
    return CheckTimers();
}

void cMyTimer::PurgeRemoved() {
    std::lock_guard lock(mutex_);
    PurgeLocked();
}

void cMyTimer::PurgeLocked() {
    std::erase_if(entries_, [](const Entry& e) { return e.removed; });
}

void cMyTimer::StartWorkerLocked() {
    // A worker that has ended by itself has left workerRunning_ clear as its last step.
    if (worker_.joinable())
        worker_.join();
    stopRequested_ = false;
    workerRunning_ = true;
    worker_ = std::thread([this] { ThreadProc(); });
}

void cMyTimer::ThreadProc() {
    // The grid is read once for each worker start, so a changed setting takes effect from the next
    // worker.
    const auto grid = TimerGrid();
    for (;;) {
        bool more = false;
        {
            std::lock_guard lock(mutex_);
            if (stopRequested_)
                break;
            PurgeLocked();
        }
        more = CheckTimers();
        std::unique_lock lock(mutex_);
        // Clearing workerRunning_ under the lock lets a racing SetTimer start a new worker, which
        // joins this finished thread first.
        if (!more || stopRequested_) {
            workerRunning_ = false;
            return;
        }
        // Only a stop request ends the wait early. Otherwise checks fall on the grid: a 250 ms
        // timer on a 100 ms grid fires about every 300 ms.
        wake_.wait_for(lock, grid, [this] { return stopRequested_; });
    }
    std::lock_guard lock(mutex_);
    workerRunning_ = false;
}

void cMyTimer::StopWorker() {
    std::thread worker;
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
        // The thread is moved out under the lock so the join runs unlocked, because the worker
        // needs the lock to finish its pass.
        worker = std::move(worker_);
    }
    wake_.notify_all();
    // From OnTimer, on the worker itself, the thread cannot join itself, so it is detached
    // instead.
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
        worker.join();
    else if (worker.joinable())
        worker.detach();
    std::lock_guard lock(mutex_);
    stopRequested_ = false;
}

bool cMyTimer::WorkerRunning() const {
    std::lock_guard lock(mutex_);
    return workerRunning_;
}
