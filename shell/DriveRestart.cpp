#include "DriveRestart.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "core/DriveLink.h"
#include "core/DriveLinkTiming.h"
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

// Five writes of the keyword, as the link would have sent them: a refusal is one write, a lost
// frame one of a write's sends.
constexpr int KeywordWrites = 5;
constexpr int KeywordSends = KeywordWrites * LinkAttempts;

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

namespace {

enum class KeywordOutcome {
    Taken,    // the drive acknowledged it: it reboots
    NotTaken, // the drive answered otherwise, or the keyword was never sent
    Unheard,  // nothing came: the drive may be rebooting on it, or it was lost on its way
};

KeywordOutcome WriteKeyword() {
    const auto keyword = DriveRestartKeyword();
    try {
        // Sent once by the link: a drive may reboot on the keyword before its answer goes out,
        // and takes a copy that reaches it once it is back as a second restart.
        switch (WriteMultipleRegisters(0, DriveRestartKeywordRegister, DriveRestartKeywordLength, keyword.data(),
                                       WriteKind::Once)) {
        case LinkDone:
            return KeywordOutcome::Taken;
        case LinkReadError:
            return KeywordOutcome::Unheard;
        default:
            return KeywordOutcome::NotTaken;
        }
    } catch (const CSerialException&) {
        return KeywordOutcome::Unheard; // the port went under it: it may have been sent
    }
}

// The restart status word; nothing when the drive did not answer with it.
std::optional<std::uint16_t> ReadRestartStatus() {
    std::uint16_t status = 0;
    try {
        if (ReadHoldingRegisters(0, DriveRestartStatusRegister, 1, &status) == LinkDone)
            return status;
    } catch (const CSerialException&) {
    }
    return std::nullopt;
}

} // namespace

void DriveRestartThread() {
    using Clock = std::chrono::steady_clock;
    ShowWaitWindow({"The drive is restarting", 0, 0});
    const auto timeout = std::chrono::milliseconds(TimingMs("RestartTimeoutMs", 20000, 100));
    const auto pause = std::chrono::milliseconds(TimingMs("RestartPollMs", 200, 1));
    // For this long after its send the keyword's answer may still come: the drive may be about
    // to reboot on it.
    const auto lateAnswer = std::chrono::milliseconds(TimingMs(LateAnswerKey, DefaultLateAnswerMs, 0));
    // The status stays 1 from an earlier restart until the drive takes another keyword, so a 1
    // read afterwards proves nothing on its own; a drive that takes the keyword reads 0 until it
    // is back. Not read: taken for 1.
    const std::optional<std::uint16_t> before = ReadRestartStatus();
    const bool standing = before.value_or(1) == 1;
    bool readNotOne = !standing;
    int sends = 0;
    int refusals = 0;
    KeywordOutcome outcome = KeywordOutcome::NotTaken;
    Clock::time_point sendingAt; // the last keyword went out no sooner
    Clock::time_point wroteAt;
    bool resentOnOne = false;
    bool judged = false; // the drive's silence told what became of the last keyword
    bool silent = false; // a status read sent once the keyword's late answer could no longer come met silence
    auto writeKeywords = [&] {
        // A keyword the drive answered otherwise goes again at once; the first acknowledged or
        // unheard one ends the writes.
        do {
            ++sends;
            sendingAt = Clock::now();
            outcome = WriteKeyword();
            if (outcome == KeywordOutcome::NotTaken)
                ++refusals;
        } while (outcome == KeywordOutcome::NotTaken && refusals < KeywordWrites && sends < KeywordSends);
        wroteAt = Clock::now();
        judged = false;
        silent = false;
    };
    writeKeywords();
    for (;;) {
        const Clock::time_point readAt = Clock::now();
        const std::optional<std::uint16_t> status = ReadRestartStatus();
        if (status && *status != 1)
            readNotOne = true;
        // A read sent sooner may have met the link holding back the keyword's late answer, or a
        // line that dropped a moment: no silence of the drive's own. Nor is a read a slow drive
        // answered too late for: its answers still reach the line, and only a line that carried
        // nothing for longer than any answer is late is a drive rebooting.
        if (!status && readAt >= sendingAt + lateAnswer && Clock::now() - DriveLinkLastHeard() > lateAnswer)
            silent = true;
        // Only a sign that a keyword restarted the drive makes a 1 its restart: an acknowledged
        // keyword, the drive's silence after one, or the status read other than 1 meanwhile.
        if (status == 1 && (outcome == KeywordOutcome::Taken || silent || readNotOne)) {
            CloseWaitWindow();
            ShowMessageBox("Drive rebooted successfully", "Hint", MbIcon::Information);
            break;
        }
        // After an unheard keyword, a drive that answers the status read has not restarted on it
        // (the link holds back the first answer after the keyword until the keyword's own can no
        // longer come), and the keyword goes again. With the status standing at 1, only a 1 says
        // so (a drive that took it reads 0 until it is back), and only once: a drive back from a
        // quick reboot reads 1 as well. One silent once that answer can no longer come, however
        // briefly, may be rebooting on it and gets no keyword whatever it answers later.
        if (outcome == KeywordOutcome::Unheard && !judged) {
            if (!status) {
                judged = Clock::now() >= sendingAt + lateAnswer;
            } else if ((!standing || (*status == 1 && !resentOnOne)) && refusals < KeywordWrites &&
                       sends < KeywordSends) {
                resentOnOne = standing;
                writeKeywords();
                continue;
            }
        }
        std::this_thread::sleep_for(pause);
        if (Clock::now() - wroteAt >= timeout) {
            CloseWaitWindow();
            ShowMessageBox("Drive reboot failed", "Hint", MbIcon::Warning);
            break;
        }
    }
    RestartInProgress = false;
}
