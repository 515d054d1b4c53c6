#pragma once
// The link poller: while a drive is online it runs a three-step cycle on one 800 ms timer
// ("[Timing] PollIntervalMs") — status register, the alarm word of every axis, then the I/O
// words and the monitor block of the current axis — counts failed status reads, declares the
// link lost, and tells the main view what changed by posted messages. Every tick, even one a
// tool window makes it skip, it looks whether the link's device node is still there (a pulled
// adapter) and takes the link-lost path when it is gone. It never touches a window and never
// shows a message box.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "SoftwareTimer.h"

constexpr int RawMonitorWordCount = 29;
constexpr int DecodedMonitorValueCount = 23;

// The monitor values from the raw words w0 .. w28 (32-bit values low word first; w21 and w25
// are not used). The poller puts them in the first 23 entries of MonitorValues.
std::array<std::int32_t, DecodedMonitorValueCount>
DecodeMonitorValues(const std::array<std::uint16_t, RawMonitorWordCount>& words);

class RefreshLogic : public cMyTimer {
public:
    static constexpr int PollTimerId = 1;
    // Factory-recovery ticks after which the poller tells the main view (message number 4).
    static constexpr int RecoveryTickLimit = 1000;

    explicit RefreshLogic(TickSource ticks = SystemTickCount, Worker worker = Worker::Thread);
    ~RefreshLogic() override;

    // Remembers the main view as the owner of the messages and makes sure the poll timer runs.
    // However often it is called (the connection dialog calls it after every open and close),
    // there is exactly one poll timer.
    void Start();
    // Removes the poll timer and joins the timer thread.
    void Stop();

    // One poller tick, as the timer runs it.
    void Tick();

    int StepCounter() const { return step_; }
    int FailureCount() const { return failures_; }
    bool OfflineNotified() const { return offlineNotified_; }
    int RecoveryTickCount() const { return recoveryTicks_; }
    std::array<std::uint16_t, RawMonitorWordCount> RawMonitorWords() const;

protected:
    int OnTimer(int id, int value, std::string name) override;

private:
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    void ApplyFailureRule();
    void LinkLost();
    void StatusStep(int identificationRegister);
    void AlarmStep(int alarmWordBase);
    void MonitorStep(int identificationRegister, int monitorBlockBase);

    std::atomic<std::uint32_t> owner_{0};
    std::atomic<int> recoveryTicks_{0};
    std::atomic<int> step_{0};
    std::atomic<int> failures_{0};
    std::atomic<bool> offlineNotified_{false};
    mutable std::mutex rawMutex_;
    std::array<std::uint16_t, RawMonitorWordCount> raw_{};
    std::mutex startMutex_;
};

// The program's one link poller.
extern RefreshLogic LinkPoller;
