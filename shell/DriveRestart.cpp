#include "DriveRestart.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/DriveLink.h"
#include "core/DriveRestartKeyword.h"
#include "core/ProgramState.h"
#include "core/SerialPort.h"
#include "core/TimingSettings.h"
#include "core/WaitWindow.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "shell/CommandGates.h"
#include "shell/MainFrameCommands.h"

namespace {

constexpr int KeywordWrites = 5;

std::mutex& ThreadMutex() {
    static std::mutex mutex;
    return mutex;
}

// The worker of the last restart. Joined before the next one starts and at exit; a worker still
// waiting for its drive when the program ends is let go rather than waited for.
struct RestartWorker {
    std::thread thread;
    ~RestartWorker() {
        if (!thread.joinable())
            return;
        if (RestartInProgress)
            thread.detach();
        else
            thread.join();
    }
};

RestartWorker& Worker() {
    static RestartWorker worker;
    return worker;
}

RestartThreadLauncher& LauncherOverride() {
    static RestartThreadLauncher launcher;
    return launcher;
}

bool StartThread(std::function<void()> work) {
    std::lock_guard lock(ThreadMutex());
    if (Worker().thread.joinable())
        Worker().thread.join(); // the previous worker has cleared RestartInProgress: it is ending
    try {
        Worker().thread = std::thread(std::move(work));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

long long TimingMs(const char* key, long long fallback, long long minimum) {
    return ClampedTimingMs(key, fallback, minimum);
}

// The prompt for the confirmation; empty after a failed read (its box has been shown).
std::string ChoosePrompt() {
    if (AxisCount >= 2) {
        const int axes = AxisCount;
        for (int axis = 1; axis <= axes; ++axis) {
            const GateRead state = EnabledStateCheck(ServoStateRegister(axis));
            if (state == GateRead::ReadFailed)
                return {};
            if (state == GateRead::Refused)
                return RestartPromptEnabledMultiAxis;
        }
        return RestartPromptNotEnabled;
    }
    const GateRead state = EnabledStateCheck(ServoStateRegister(1));
    if (state == GateRead::ReadFailed)
        return {};
    return state == GateRead::Refused ? RestartPromptEnabled : RestartPromptNotEnabled;
}

} // namespace

RestartThreadLauncher SetRestartThreadLauncher(RestartThreadLauncher launcher) {
    RestartThreadLauncher previous = std::move(LauncherOverride());
    LauncherOverride() = std::move(launcher);
    return previous;
}

void JoinDriveRestartThread() {
    std::lock_guard lock(ThreadMutex());
    if (Worker().thread.joinable())
        Worker().thread.join();
}

void OnDriveRestart() {
    if (!DriveOnline) {
        ShowHint("No connection or abnormal communication between serial port");
        return;
    }
    if (RestartInProgress)
        return;
    if (DeviceFamily != 20 && DeviceFamily != 144) {
        ShowHint("The firmware of this series of drives does not support this feature at the moment");
        return;
    }
    const std::string prompt = ChoosePrompt();
    if (prompt.empty())
        return;
    if (RunTypedConfirmation(prompt) != "Y")
        return;
    RestartInProgress = true;
    const bool started = LauncherOverride() ? LauncherOverride()(DriveRestartThread) : StartThread(DriveRestartThread);
    if (!started) {
        // Nothing will ever clear the flag: clear it here, or every later restart is refused.
        RestartInProgress = false;
        ShowHint("Drive reboot failed");
    }
}

void DriveRestartThread() {
    ShowWaitWindow({"The drive is restarting", 0, 0});
    const auto keyword = DriveRestartKeyword();
    try {
        // Sent again only while no keyword was acknowledged: a drive reboots on the one it took,
        // and takes any that reaches it once it is back as another restart.
        for (int i = 0; i < KeywordWrites; ++i)
            if (WriteMultipleRegisters(0, DriveRestartKeywordRegister, DriveRestartKeywordLength, keyword.data()) ==
                LinkDone)
                break;
    } catch (const CSerialException&) {
        // Judged by the status register below, as every other failed write.
    }
    const auto timeout = std::chrono::milliseconds(TimingMs("RestartTimeoutMs", 20000, 100));
    const auto pause = std::chrono::milliseconds(TimingMs("RestartPollMs", 200, 1));
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        std::uint16_t status = 0; // a failed read must not count as the drive's answer
        try {
            ReadHoldingRegisters(0, DriveRestartStatusRegister, 1, &status);
        } catch (const CSerialException&) {
            status = 0;
        }
        if (status == 1) {
            CloseWaitWindow();
            ShowMessageBox("Drive rebooted successfully", "Hint", MbIcon::Information);
            break;
        }
        std::this_thread::sleep_for(pause);
        if (std::chrono::steady_clock::now() - start >= timeout) {
            CloseWaitWindow();
            ShowMessageBox("Drive reboot failed", "Hint", MbIcon::Warning);
            break;
        }
    }
    RestartInProgress = false;
}
