#pragma once
// The worker of a state display: waits the first wait, skips the pass while the link is down,
// waits the second wait and runs the pass, until stopped. Both waits end at once on a stop
// request; a pass in flight (a drive request with its attempts) finishes first, so the link's
// request lock is never left held. The pass hands its results to its window itself.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class StatePollThread {
public:
    using LinkUp = std::function<bool()>;
    using Pass = std::function<void()>;

    StatePollThread(LinkUp linkUp, Pass pass);
    ~StatePollThread();
    StatePollThread(const StatePollThread&) = delete;
    StatePollThread& operator=(const StatePollThread&) = delete;

    // Stops and joins; later calls do nothing.
    void Stop();
    bool Running() const;
    // Passes run so far.
    int Passes() const;

private:
    void Run();
    // false when stopped during the wait.
    bool Wait(int ms);

    LinkUp linkUp_;
    Pass pass_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    int passes_ = 0;
    std::thread thread_;
};

// The two waits from the settings (clamped to 1 .. 60000 ms).
int StatePollFirstWaitMs();
int StatePollSecondWaitMs();
