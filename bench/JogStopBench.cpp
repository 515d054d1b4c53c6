// How fast a released jog stops: from the release of a direction button to the drive receiving
// the jog speed 0, and to the end of the stop's own take-effect handshake (the take-effect
// command written after the 0, then its status cleared), with the jog window against the
// simulated drive on a pseudo-terminal. Single- and multi-axis drives, released when idle and
// while the press's handshake still waits. Also the position trial run's inching period and how
// long inching goes on after a release.
//
// bin/jog_stop_bench [runs] [take-effect wait ms]   (defaults 20 and the program's own wait)
// Every other setting is the program's default; the report's head names what was changed.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "platform/Settings.h"
#include "platform/qt/QtPlatform.h"
#include "sim/AuxiliaryCommands.h"
#include "sim/DriveProfile.h"
#include "sim/RegisterAccess.h"
#include "sim/ServoState.h"
#include "sim/SimDrive.h"
#include "sim/TrialRun.h"
#include "tools/TrialRunRegisters.h"
#include "tools/ui/JogDlg.h"
#include "tools/ui/JogPostionModDlg.h"

namespace {
using Clock = std::chrono::steady_clock;
// COM number that the settings map to the simulated drive's pty, then opened by that number.
constexpr int BenchPort = 12;
// Command value whose write to the command register, once the 0 has gone out, marks the start of
// the stop's take-effect handshake.
constexpr std::uint16_t TakeEffectCommandWord = 0xBB00;

// Shared between the request observer and the bench loops and guarded by mutex during runs. The
// three optionals are filled in the order written, command, done and cleared at each release.
struct Observed {
    std::mutex mutex;
    std::uint16_t jogRegister = 0;
    std::uint16_t commandRegister = 0;
    std::uint16_t statusRegister = 0;
    Clock::time_point release{};
    // Time of the first 0 written to the jog register at or after the release.
    std::optional<Clock::time_point> stopWritten;
    std::optional<Clock::time_point> stopCommand; // the stop's own take-effect command
    std::optional<Clock::time_point> stopDone;
    // Times of every inch command written, kept until Inching clears them.
    std::vector<Clock::time_point> inches;
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// at(q) takes element q*n of the sorted copy, clamped to the last one. So 20 values give elements
// 10 and 19, and a single value gives element 0 for both.
void Report(const char* name, std::vector<double> values) {
    if (values.empty()) {
        std::printf("%-62s no samples\n", name);
        return;
    }
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        return values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))];
    };
    std::printf("%-62s n=%3zu  median %7.2f ms  p95 %7.2f ms  max %7.2f ms\n", name, values.size(), at(0.5), at(0.95),
                values.back());
}

struct Bench {
    explicit Bench(int family) : family(family) {
        drive.AddBehaviour(std::make_shared<sim::RegisterAccess>());
        auto aux = std::make_shared<sim::AuxiliaryCommands>();
        aux->AnswerAfter(std::chrono::milliseconds(5));
        drive.AddBehaviour(aux);
        drive.AddBehaviour(std::make_shared<sim::TrialRun>(family));
        sim::ApplyFamily(drive, family);
        sim::ApplyServoState(drive, family);
        // The observer keeps this Bench's address, so a Bench must stay where it is built. The
        // destructor removes the observer before stopping the drive.
        drive.SetRequestObserver([this](const sim::Request& r) {
            // Only function-6 writes are looked at.
            if (r.function != 6)
                return;
            // Inch commands matching the last branch are recorded throughout a run, whatever the
            // stop stages show; Inching splits them at its own release time.
            const auto now = Clock::now();
            std::lock_guard lock(seen.mutex);
            // Each stop stage is recorded once per run and only after the one before it. The 0
            // must come no earlier than the release, so writes from the press's own handshake are
            // left out.
            if (r.Word(1) == seen.jogRegister && r.Word(3) == 0 && now >= seen.release && !seen.stopWritten)
                seen.stopWritten = now;
            // A press's handshake may still run when the 0 arrives; its clearing write is not
            // the stop's. The stop's take-effect starts with a command written after the 0.
            else if (seen.stopWritten && !seen.stopCommand && r.Word(1) == seen.commandRegister &&
                     r.Word(3) == TakeEffectCommandWord)
                seen.stopCommand = now;
            else if (seen.stopCommand && !seen.stopDone && r.Word(1) == seen.statusRegister && r.Word(3) == 0)
                seen.stopDone = now;
            else if (r.Word(1) == trialrun::PositionCommandRegister(this->family, 1) && r.Word(3) == trialrun::InchCcw)
                seen.inches.push_back(now);
        });
    }
    // takeEffectMs 0: the program's own wait.
    bool Connect(int axes, int takeEffectMs) {
        // Each Bench starts from reset program state, so a previous bench's family or axis count
        // does not carry over.
        ResetProgramState();
        if (!drive.Start())
            return false;
        const std::string timing =
            takeEffectMs > 0 ? "[Timing]\nTakeEffectWaitMs=" + std::to_string(takeEffectMs) + "\n" : std::string();
        UseSettingsText(timing + "[Ports]\nCOM" + std::to_string(BenchPort) + "=" + drive.DevicePath() + "\n");
        if (OpenDriveLink(BenchPort) != 1)
            return false;
        PortOpen = true;
        DriveOnline = true;
        DeviceFamily = family;
        AxisCount = axes;
        CurrentAxis = 1;
        return true;
    }
    ~Bench() {
        CloseDriveLink();
        drive.SetRequestObserver({});
        drive.Stop();
    }
    int family;
    sim::SimDrive drive;
    Observed seen;
};

void JogStops(const char* label, int family, int axes, int runs, int takeEffectMs) {
    Bench bench(family);
    if (!bench.Connect(axes, takeEffectMs)) {
        std::printf("%s: no simulated drive\n", label);
        return;
    }
    bench.seen.jogRegister = trialrun::JogRegister(family, 1, trialrun::JogSpeed);
    // Two or more axes use the multi-axis command register. The status register is the one right
    // after the command register: command N gives status N+1.
    bench.seen.commandRegister = axes >= 2 ? trialrun::MultiAxisCommandRegister : trialrun::TakeEffectCommandRegister;
    bench.seen.statusRegister = static_cast<std::uint16_t>(bench.seen.commandRegister + 1);
    CJogDlg dlg;
    dlg.show();
    // The servo button is pressed and the speed set once, before all runs of both cases.
    dlg.OnServoButton();
    dlg.SpeedEdit()->setText("300");
    for (bool inHandshake : {false, true}) {
        std::vector<double> written, done;
        for (int i = 0; i < runs; ++i) {
            // Stamps the release and clears the previous run's stages under the lock before the
            // button is released, so writes caused by this release compare against the new time.
            auto release = [&] {
                {
                    std::lock_guard lock(bench.seen.mutex);
                    bench.seen.release = Clock::now();
                    bench.seen.stopWritten.reset();
                    bench.seen.stopCommand.reset();
                    bench.seen.stopDone.reset();
                }
                QTest::mouseRelease(dlg.CcwButton(), Qt::LeftButton);
            };
            // Queued 2 ms ahead, just before the press. It fires from the event loop while the
            // press's take-effect handshake still waits, since the simulated commands finish only
            // after 5 ms.
            if (inHandshake)
                QTimer::singleShot(2, &dlg, release); // lands inside the press's handshake
            QTest::mousePress(dlg.CcwButton(), Qt::LeftButton);
            if (!inHandshake)
                release();
            const auto deadline = Clock::now() + std::chrono::seconds(20);
            for (;;) {
                // Events are processed before the lock is taken because the queued release locks
                // the same mutex when it fires.
                QCoreApplication::processEvents();
                std::lock_guard lock(bench.seen.mutex);
                // A run ends once the stop's handshake is done and the dialog is no longer busy,
                // so the next press starts idle. After 20 s it ends anyway, and its missing stages
                // add no sample.
                if ((bench.seen.stopDone && !dlg.Busy()) || Clock::now() > deadline)
                    break;
            }
            std::lock_guard lock(bench.seen.mutex);
            if (bench.seen.stopWritten)
                written.push_back(Ms(*bench.seen.stopWritten - bench.seen.release));
            if (bench.seen.stopDone)
                done.push_back(Ms(*bench.seen.stopDone - bench.seen.release));
        }
        const std::string when = std::string(label) + (inHandshake ? ", in handshake" : ", idle");
        Report((when + ": release -> 0 written").c_str(), written);
        Report((when + ": release -> stop's take-effect done").c_str(), done);
    }
}

void Inching(int runs, int takeEffectMs) {
    Bench bench(20);
    if (!bench.Connect(1, takeEffectMs)) {
        std::printf("inching: no simulated drive\n");
        return;
    }
    CJogPostionModDlg dlg;
    dlg.show();
    dlg.OnServoButton();
    std::vector<double> periods, afterRelease;
    for (int i = 0; i < runs; ++i) {
        {
            std::lock_guard lock(bench.seen.mutex);
            bench.seen.inches.clear();
        }
        // The button is held for 200 ms of processed events, then released. A further 100 ms
        // catches any inch command sent after the release.
        QTest::mousePress(static_cast<QWidget*>(dlg.Control(CJogPostionModDlg::IDC_CCW)), Qt::LeftButton);
        QTest::qWait(200);
        const auto release = Clock::now();
        QTest::mouseRelease(static_cast<QWidget*>(dlg.Control(CJogPostionModDlg::IDC_CCW)), Qt::LeftButton);
        QTest::qWait(100);
        std::lock_guard lock(bench.seen.mutex);
        const auto& t = bench.seen.inches;
        // Periods use only pairs whose later command came before the release.
        for (std::size_t k = 1; k < t.size(); ++k)
            if (t[k] <= release)
                periods.push_back(Ms(t[k] - t[k - 1]));
        // Latest inch command after the release, or 0 if none came.
        double last = 0;
        for (auto when : t)
            if (when > release)
                last = std::max(last, Ms(when - release));
        afterRelease.push_back(last);
    }
    Report("inching: period between commands", periods);
    Report("inching: release -> last command", afterRelease);
}
} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallQtPlatformServices();
    SetMessageBoxHandler([](const MessageBoxRequest& r) {
        std::fprintf(stderr, "box: %s\n", r.text.c_str());
        return static_cast<int>(IDOK);
    });
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    // A given wait is raised to at least 1 ms, so only leaving the argument out keeps the
    // program's own wait.
    const int takeEffectMs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 0;
    std::printf("jog stop: %d runs each, simulated drive on a pty (answers at once, command handshakes done "
                "after 5 ms)\n",
                runs);
    if (takeEffectMs > 0)
        std::printf("settings changed: [Timing] TakeEffectWaitMs=%d; all others the program's defaults\n",
                    takeEffectMs);
    else
        std::printf("settings: all the program's defaults (TakeEffectWaitMs 300)\n");
    JogStops("single-axis (family 20)", 20, 1, runs, takeEffectMs);
    JogStops("six-axis (family 144)", 144, 6, runs, takeEffectMs);
    // Runs a fifth as many inching runs, at least 5: 20 runs give 5 and 100 give 20.
    Inching(std::max(5, runs / 5), takeEffectMs);
    return 0;
}
