#include "LinkWatchdog.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "core/SerialPort.h"
#include "platform/Settings.h"

namespace {
std::chrono::milliseconds PollInterval() {
    return std::chrono::milliseconds(std::clamp<long long>(SettingInt("Timing", "LinkWatchPollMs", 500), 1, 60000));
}

// One poll; false for a failed read or a vanished port.
bool PollDrive() {
    std::uint16_t value = 0;
    try {
        return !IsLinkFailure(ReadHoldingRegisters(0, AxisCount.load() < 2 ? 3 : 8195, 1, &value));
    } catch (const CSerialException&) {
        return false;
    }
}
} // namespace

LinkWatchdog::~LinkWatchdog() {
    Stop();
}

void LinkWatchdog::Resume() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) {
        parked_ = false;
        wake_.notify_all();
        return;
    }
    stop_ = false;
    parked_ = false;
    thread_ = std::thread([this] { Run(); });
}

void LinkWatchdog::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

bool LinkWatchdog::Running() const {
    std::lock_guard lock(mutex_);
    return thread_.joinable() && !stop_;
}

bool LinkWatchdog::Parked() const {
    std::lock_guard lock(mutex_);
    return parked_;
}

int LinkWatchdog::Polls() const {
    std::lock_guard lock(mutex_);
    return polls_;
}

void LinkWatchdog::Run() {
    int failures = 0;
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (parked_) {
            wake_.wait(lock, [this] { return stop_ || !parked_; });
            failures = 0;
            continue;
        }
        if (DriveOnline.load() && LinkWatchEnabled.load()) {
            lock.unlock();
            const bool answered = PollDrive();
            lock.lock();
            ++polls_;
            if (answered) {
                DriveOnline = true;
                failures = 0;
            } else if (++failures >= FailuresToOffline) {
                failures = 0;
                DriveOnline = false;
                parked_ = true;
                continue;
            }
            wake_.wait_for(lock, PollInterval(), [this] { return stop_; });
        } else {
            wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stop_; });
        }
    }
}
