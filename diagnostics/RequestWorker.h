#pragma once
// A worker thread that runs one drive request at a time for a window: a job handed over while
// one runs is refused, so a silent drive (eight attempts per request) never piles up requests
// and never blocks the window. Stop() lets the job in flight finish (the link's request lock is
// never left held) and joins the thread.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class RequestWorker {
public:
    RequestWorker();
    ~RequestWorker();
    RequestWorker(const RequestWorker&) = delete;
    RequestWorker& operator=(const RequestWorker&) = delete;

    // Runs job on the worker; false (and nothing runs) while a job runs or after Stop.
    bool TrySubmit(std::function<void()> job);
    bool Busy() const;
    void Stop();

private:
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> job_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};
