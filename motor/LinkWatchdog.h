#pragma once
// The encoder tool's link watchdog: while DriveOnline and LinkWatchEnabled are set it reads the
// identification register every 500 ms ("[Timing] LinkWatchPollMs"); three failed reads in a
// row clear DriveOnline and park the thread until the tool's online steps resume it. A vanished
// port is no failed read but a lost link: the thread parks and reports it. The thread
// waits on a condition variable, so Stop() wakes it at once and joins it, parked or not.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class LinkWatchdog {
public:
    LinkWatchdog() = default;
    ~LinkWatchdog();
    LinkWatchdog(const LinkWatchdog&) = delete;
    LinkWatchdog& operator=(const LinkWatchdog&) = delete;

    // Called on the watchdog's thread when a poll finds the port gone (CSerialException); the
    // thread parks. Without a handler the thread takes the program's link-lost path itself.
    void SetPortVanishedHandler(std::function<void()> handler);
    // Starts the thread, or wakes a parked one.
    void Resume();
    // Asks the thread to end and joins it; safe to call again.
    void Stop();

    bool Running() const;
    bool Parked() const;
    // Polls made since the start (tests).
    int Polls() const;

    static constexpr int FailuresToOffline = 3;

private:
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool stop_ = false;
    bool parked_ = false;
    int polls_ = 0;
    std::function<void()> portVanished_;
};
