// The inertia run against the simulated drive with the program's own waits (1000 ms polls,
// 10000 ms limit; the drive never answers, so the run lasts its whole 10 s): the lateness of a
// 10 ms GUI probe timer, the cadence of the dialog's 200 ms lamp timer and the poll cycle length.
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "platform/qt/QtPlatform.h"
#include "sim/AuxiliaryCommands.h"
#include "sim/DriveProfile.h"
#include "sim/InertiaCommand.h"
#include "sim/RegisterAccess.h"
#include "sim/ServoState.h"
#include "sim/SimDrive.h"
#include "tools/ui/InertiaSetDlg.h"

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes the samples by value and sorts its copy. The median is element n/2 and p95 is element
// n*95/100, so 20 samples give elements 10 and 19.
void Report(const char* what, std::vector<double> v) {
    if (v.empty()) {
        std::printf("%-30s no samples\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("%-30s n %4zu  median %7.2f ms  p95 %7.2f ms  max %7.2f ms\n", what, v.size(), v[v.size() / 2],
                v[v.size() * 95 / 100], v.back());
}

// n timestamps give n-1 intervals. None or one timestamp gives an empty list, which Report prints
// as no samples.
std::vector<double> Gaps(const std::vector<Clock::time_point>& times) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < times.size(); ++i)
        gaps.push_back(Ms(times[i] - times[i - 1]));
    return gaps;
}
} // namespace

int main(int argc, char** argv) {
    // With no display, the offscreen platform lets the dialog be created and shown; a platform
    // already chosen in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallQtPlatformServices();
    SetMessageBoxHandler([](const MessageBoxRequest&) { return IDOK; });

    sim::SimDrive drive;
    drive.AddBehaviour(std::make_shared<sim::RegisterAccess>());
    drive.AddBehaviour(std::make_shared<sim::AuxiliaryCommands>());
    auto inertia = std::make_shared<sim::InertiaCommand>();
    inertia->EndWith(sim::InertiaCommand::Result::Never);
    drive.AddBehaviour(inertia);
    sim::ApplyFamily(drive, 20);
    sim::ApplyServoState(drive, 20);
    std::mutex mutex;
    std::vector<Clock::time_point> polls;
    // Counts each function-3 request of at least 5 PDU bytes whose Word(1) is 0x1101 as one status
    // poll. The mutex guards polls between the observer and the report at the end.
    drive.SetRequestObserver([&](const sim::Request& r) {
        if (r.function == 3 && r.PduLength() >= 5 && r.Word(1) == 0x1101) {
            std::lock_guard lock(mutex);
            polls.push_back(Clock::now());
        }
    });
    if (!drive.Start())
        return 1;
    UseSettingsText("[Ports]\nCOM13=" + drive.DevicePath() + "\n");
    if (OpenDriveLink(13) != 1)
        return 1;
    PortOpen = true;
    DriveOnline = true;
    DeviceFamily = 20;
    AxisCount = 1;
    CurrentAxis = 1;
    InertiaStandalone = true;

    CInertiaSetDlg dialog;
    dialog.show();
    std::vector<Clock::time_point> lampTicks;
    // Every QTimer child the dialog has at this point feeds one list of ticks, so the cadence
    // figure mixes their firings if there is more than one.
    for (QTimer* t : dialog.findChildren<QTimer*>())
        QObject::connect(t, &QTimer::timeout, [&] { lampTicks.push_back(Clock::now()); });
    std::vector<double> lateness;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    // Each firing's lateness is measured against 10 ms after the previous firing rather than a
    // fixed grid, so one late tick does not make later ones count as late. Early firings count as
    // 0.
    auto due = Clock::now() + std::chrono::milliseconds(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        lateness.push_back(std::max(0.0, Ms(now - due)));
        due = now + std::chrono::milliseconds(10);
    });
    probe.start(10);
    const auto start = Clock::now();
    // Blocks until the run ends. The probe and lamp timers fire only while Qt processes events
    // inside this call, so their samples show how responsive the GUI stays during the run.
    dialog.RunInertiaPresumption();
    const double runMs = Ms(Clock::now() - start);
    probe.stop();

    std::printf("run lasted %.0f ms, status \"%s\"\n", runMs, dialog.StatusText().toUtf8().constData());
    Report("10 ms probe lateness", lateness);
    Report("lamp timer (200 ms) cadence", Gaps(lampTicks));
    {
        std::lock_guard lock(mutex);
        // Gaps between polls are taken under the mutex that the observer also locks.
        Report("status poll cycle", Gaps(polls));
    }
    CloseDriveLink();
    drive.Stop();
    return 0;
}
