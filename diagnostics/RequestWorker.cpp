/*
 * Runs jobs one at a time on a thread started in the constructor. TrySubmit hands a job over under
 * the mutex and wakes Run, which runs the job unlocked and then clears busy_.
 */
#include "RequestWorker.h"

// thread_ is declared last, so the mutex and flags exist before Run starts.
RequestWorker::RequestWorker() : thread_([this] { Run(); }) {}

RequestWorker::~RequestWorker() {
    Stop();
}

bool RequestWorker::TrySubmit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (busy_ || stopping_)
            return false;
        job_ = std::move(job);
        busy_ = true;
    }
    wake_.notify_one();
    return true;
}

bool RequestWorker::Busy() const {
    std::lock_guard lock(mutex_);
    return busy_;
}

void RequestWorker::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    // Skipped when a job stops its own worker, where join would throw.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void RequestWorker::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || job_; });
        if (!job_)
            return; // stopping with nothing to do
        std::function<void()> job = std::move(job_);
        job_ = nullptr;
        lock.unlock();
        job();
        lock.lock();
        busy_ = false;
        if (stopping_)
            return;
    }
}
