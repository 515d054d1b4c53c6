/*
 * Runs a state display's poll loop on its own thread. Run alternates the two clamped waits, the
 * link test and the pass, and Wait sleeps on wake_ until its time ends or Stop sets stopping_. The
 * mutex guards stopping_ and passes_, which Running and Passes read from other threads.
 */
#include "StatePollThread.h"

#include <chrono>

#include "StatePoll.h"
#include "platform/Settings.h"

namespace {
int TimingMs(const char* key, int fallback) {
    const long long ms = SettingInt("Timing", key, fallback);
    // A setting of 0 gives 1 ms and one of 90000 gives 60000 ms.
    return ms < 1 ? 1 : (ms > 60000 ? 60000 : static_cast<int>(ms));
}
} // namespace

int StatePollFirstWaitMs() {
    return TimingMs(StatePollFirstWaitKey, DefaultStatePollFirstWaitMs);
}

int StatePollSecondWaitMs() {
    return TimingMs(StatePollSecondWaitKey, DefaultStatePollSecondWaitMs);
}

// thread_ is declared last, so every member Run uses is built before the thread starts.
StatePollThread::StatePollThread(LinkUp linkUp, Pass pass)
    : linkUp_(std::move(linkUp)), pass_(std::move(pass)), thread_([this] { Run(); }) {}

StatePollThread::~StatePollThread() {
    Stop();
}

void StatePollThread::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // A Stop called from inside the pass skips the join, since a thread cannot join itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

bool StatePollThread::Running() const {
    std::lock_guard lock(mutex_);
    return !stopping_;
}

int StatePollThread::Passes() const {
    std::lock_guard lock(mutex_);
    return passes_;
}

bool StatePollThread::Wait(int ms) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

void StatePollThread::Run() {
    for (;;) {
        if (!Wait(StatePollFirstWaitMs()))
            return;
        if (!linkUp_())
            continue; // the displays keep their colours while the link is down
        if (!Wait(StatePollSecondWaitMs()))
            return;
        pass_();
        std::lock_guard lock(mutex_);
        ++passes_;
        if (stopping_)
            return;
    }
}
