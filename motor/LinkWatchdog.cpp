/*
 * Resume starts or unparks the thread. Run polls under mutex_ but releases the lock for each drive
 * read, so Stop, Resume and the queries are not held up by a slow link. The count of consecutive
 * failures lives in Run alone and is reset whenever the thread is unparked.
 */
#include "LinkWatchdog.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "core/DriveLink.h"
#include "core/LinkLostPath.h"
#include "core/ProgramState.h"
#include "core/SerialPort.h"
#include "platform/Settings.h"

namespace {
// Clamped to 1..60000 ms, so a setting of 0 cannot turn the loop into a busy poll.
std::chrono::milliseconds PollInterval() {
    return std::chrono::milliseconds(std::clamp<long long>(SettingInt("Timing", "LinkWatchPollMs", 500), 1, 60000));
}

enum class Poll { Answered, Failed, PortVanished };

// Register 3 on single-axis drives, 8195 on multi-axis ones.
Poll PollDrive() {
    std::uint16_t value = 0;
    try {
        // Only a read that was answered counts; 128 and 129 are failures too.
        return ReadHoldingRegisters(0, AxisCount.load() < 2 ? 3 : 8195, 1, &value) == LinkDone ? Poll::Answered
                                                                                               : Poll::Failed;
    } catch (const CSerialException&) {
        return Poll::PortVanished;
    }
}
} // namespace

LinkWatchdog::~LinkWatchdog() {
    Stop();
}

// A joinable thread is only unparked; a new one starts with stop_ and parked_ cleared.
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

void LinkWatchdog::SetPortVanishedHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    portVanished_ = std::move(handler);
}

void LinkWatchdog::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        wake_.notify_all();
    }
    // Joining from the watchdog's own thread, as a port-vanished handler that calls Stop would,
    // throws std::system_error, so that case only sets stop_.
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
            const Poll poll = PollDrive();
            lock.lock();
            ++polls_;
            if (poll == Poll::PortVanished) {
                // Parked first: the handler's path stops this thread, and no poll follows.
                parked_ = true;
                const std::function<void()> handler = portVanished_;
                lock.unlock();
                if (handler)
                    handler();
                else
                    TakeLinkLostPath(NoWindow, {});
                lock.lock();
                continue;
            }
            if (poll == Poll::Answered) {
                DriveOnline = true;
                failures = 0;
            } else if (++failures >= FailuresToOffline) {
                // After the third failed read in a row the thread parks at once, without waiting
                // out the interval.
                failures = 0;
                DriveOnline = false;
                parked_ = true;
                continue;
            }
            // The predicate checks stop_ alone, so a Resume during this wait does not shorten it.
            wake_.wait_for(lock, PollInterval(), [this] { return stop_; });
        } else {
            // While offline or disabled, the flags are rechecked every 10 ms.
            wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stop_; });
        }
    }
}
