// The oscilloscope against the simulated drive on a pseudo-terminal at P907 500 (10 kHz, four
// channels): the longest single recording the defaults allow and a minute of continuous
// sampling. Reports lost samples (index gaps, ring drops, drive FIFO overflow) and misplaced
// points (time or value not the drive's at the sample, the capture's last slot included), the poll
// periods, ring and FIFO high-water marks, GUI timer lateness and CPU; then the time to load a
// 4 x 10000-point wave file. With --freeze-ms, a child process stops the whole program (drive
// included, as a machine that stalls) for that long every --freeze-every seconds (default 3), to
// overflow the drive's memory; the samples the program counted lost are reported beside the
// drive's own count, and the points' error in time.
// bin/scope_soak [--continuous-seconds N] [--show SECONDS] [--freeze-ms MS] [--freeze-every S]
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/DriveFamilies.h"
#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "core/WaveRing.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "platform/qt/QtPlatform.h"
#include "sim/SimDrive.h"
#include "sim/StandardDrive.h"
#include "sim/WaveRecorder.h"
#include "tools/ScopeDrive.h"
#include "tools/WaveFile.h"
#include "tools/ui/ChartCtrl.h"
#include "tools/ui/WaveView.h"

namespace {
using Clock = std::chrono::steady_clock;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Percentiles {
    double median, p95, p99, max;
};
Percentiles Of(std::vector<double> v) {
    if (v.empty())
        return {0, 0, 0, 0};
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))]; };
    return {at(0.5), at(0.95), at(0.99), v.back()};
}

struct Soak {
    sim::SimDrive drive;
    std::shared_ptr<sim::WaveRecorder> recorder = std::make_shared<sim::WaveRecorder>(20);
    std::mutex m;
    std::vector<Clock::time_point> polls;
    std::atomic<int> ringHigh{0};
    std::atomic<bool> sampling{true};
    std::thread ringWatch;

    Soak() {
        sim::BuildStandardDrive(drive, 20);
        drive.AddBehaviour(recorder);
        drive.SetRequestObserver([this](const sim::Request& r) {
            if (r.function == 3 && r.Word(3) == 0x0FA0) {
                std::lock_guard lock(m);
                polls.push_back(Clock::now());
            }
        });
        ringWatch = std::thread([this] {
            while (sampling) {
                ringHigh = std::max(ringHigh.load(), WaveRingCount());
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    }
    ~Soak() {
        sampling = false;
        ringWatch.join();
    }
};

// Lost and misplaced samples of a capture, every point counted, the last slot's included: gaps
// in the kept "Command Position" points (each step must be the decimation), and points of any
// channel whose time or value is not the drive's at the sample that index names.
struct Misses {
    long long lost = 0;
    long long misplaced = 0;
    long long offByMoreThan1Ms = 0;
    double worstMs = 0;
    long long counted = 0; // lost samples the program counted into the time axis
};
Misses CountMisses(CWaveView& view, int decimation) {
    std::lock_guard lock(view.Chart()->Lock());
    const auto& index = view.Chart()->Series(2)->Points();
    Misses m;
    m.counted = WaveSamplesLost();
    if (index.empty())
        return m;
    for (std::size_t i = 1; i < index.size(); ++i) {
        const double step = index[i].y - index[i - 1].y;
        if (step != decimation)
            m.lost += static_cast<long long>(std::max(0.0, step / decimation - 1));
    }
    const double servoMs = 2.0 * ScopeP907 / 10000.0;
    for (int c = 0; c < 4; ++c) {
        const auto& points = view.Chart()->Series(c)->Points();
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (i >= index.size()) {
                ++m.misplaced;
                continue;
            }
            const double sample = index[i].y;
            const double t = sample * servoMs / 1000;
            double expected = 0;
            switch (c) {
            case 0:
                expected = static_cast<double>(std::lround(1000 * std::sin(2 * M_PI * 50 * t)));
                break;
            case 1:
                expected = t >= 0.1 - 1e-12 ? 500 : 0;
                break;
            case 2:
                expected = sample;
                break;
            default:
                expected = 150;
            }
            const double off = std::fabs(points[i].x - (sample - index[0].y) * servoMs);
            const bool timeRight = off < 1e-6;
            if (!timeRight || points[i].y != expected)
                ++m.misplaced;
            m.offByMoreThan1Ms += off > 1.0 || points[i].y != expected;
            m.worstMs = std::max(m.worstMs, off);
        }
        if (points.size() < index.size())
            m.misplaced += static_cast<long long>(index.size() - points.size());
    }
    return m;
}

void Report(const char* title, Soak& soak, std::vector<double>& late, double wall, double cpu, const Misses& misses,
            long long overflowBefore) {
    std::vector<double> periods;
    {
        std::lock_guard lock(soak.m);
        for (std::size_t i = 1; i < soak.polls.size(); ++i)
            periods.push_back(std::chrono::duration<double, std::milli>(soak.polls[i] - soak.polls[i - 1]).count());
        soak.polls.clear();
    }
    const sim::WaveRecorderStats s = soak.recorder->Stats();
    const Percentiles p = Of(periods), l = Of(late);
    double mean = 0;
    for (double d : periods)
        mean += d;
    mean = periods.empty() ? 0 : mean / periods.size();
    std::printf("%s\n", title);
    std::printf("  samples made %lld, sent %lld; lost: index gaps %lld, drive FIFO overflow %lld, counted by the "
                "program %lld; misplaced points %lld (by more than 1 ms %lld, worst %.2f ms)\n",
                s.produced, s.sent, misses.lost, s.overflow - overflowBefore, misses.counted, misses.misplaced,
                misses.offByMoreThan1Ms, misses.worstMs);
    std::printf("  polls %zu; period mean %.2f ms, median %.2f, p95 %.2f, p99 %.2f, max %.2f ms; %.0f samples a poll\n",
                periods.size() + 1, mean, p.median, p.p95, p.p99, p.max,
                periods.empty() ? 0.0 : static_cast<double>(s.sent) / (periods.size() + 1));
    std::printf("  high water: ring %d slots (of 2000), drive FIFO %d samples (of %d)\n", soak.ringHigh.load(),
                s.fifoHighWater, sim::WaveFifoSamples);
    std::printf("  10 ms GUI probe late: median %.1f, p95 %.1f, max %.1f ms; CPU %.1f s in %.1f s wall (%.0f %%)\n",
                l.median, l.p95, l.max, cpu, wall, 100 * cpu / wall);
}
} // namespace

int main(int argc, char** argv) {
    int continuousSeconds = 60;
    int showSeconds = 0;
    int freezeMs = 0;
    int freezeEvery = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--freeze-ms") == 0)
            freezeMs = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--freeze-every") == 0)
            freezeEvery = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--continuous-seconds") == 0)
            continuousSeconds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--show") == 0)
            showSeconds = std::atoi(argv[i + 1]);
    }
    if (!showSeconds)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallQtPlatformServices();
    SetMessageBoxHandler([](const MessageBoxRequest& r) {
        std::fprintf(stderr, "box: %s\n", r.text.c_str());
        return static_cast<int>(IDOK);
    });
    const auto folder = std::filesystem::temp_directory_path() / ("scope-soak-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);

    Soak soak;
    if (!soak.drive.Start())
        return 1;
    UseSettingsText("[Ports]\nCOM7=" + soak.drive.DevicePath() + "\n");
    if (OpenDriveLink(7) != 1)
        return 1;
    PortOpen = true;
    DriveOnline = true;
    DeviceFamily = 20;
    AxisCount = 1;
    BuildParameterSectionMap(20);
    FamilySectionCount = 10;

    CWaveView view;
    view.show();
    app.processEvents();
    view.ApplyPreset('D');
    const int rows[4] = {4, 3, 0, 22};
    for (int c = 0; c < 4; ++c)
        view.findChild<QComboBox*>(QString::number(1059 + c))->setCurrentIndex(rows[c]);
    view.findChild<QLineEdit*>("1188")->setText("1");
    view.ValidatePeriod();
    view.findChild<QLineEdit*>("1187")->setText("10000");
    view.ValidateTime();

    std::vector<double> late;
    QElapsedTimer clock;
    clock.start();
    qint64 expected = 10;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        late.push_back(static_cast<double>(std::max<qint64>(0, clock.elapsed() - expected)));
        expected = clock.elapsed() + 10;
    });
    probe.start(10);

    if (showSeconds) {
        // A short capture that shows the sine, the step and the stop's fit.
        view.findChild<QLineEdit*>("1188")->setText("0.2");
        view.ValidatePeriod();
        view.findChild<QLineEdit*>("1187")->setText("300");
        view.ValidateTime();
        view.RunCommand(CmdStart);
        QTimer::singleShot(showSeconds * 1000, &app, &QApplication::quit);
        app.exec();
        view.RunCommand(CmdStop);
        return 0;
    }

    pid_t freezer = -1;
    if (freezeMs > 0) {
        const pid_t self = getpid();
        freezer = fork();
        if (freezer == 0) {
            for (;;) {
                sleep(static_cast<unsigned>(freezeEvery));
                if (kill(self, SIGSTOP) != 0)
                    _exit(0);
                usleep(static_cast<useconds_t>(freezeMs) * 1000);
                kill(self, SIGCONT);
            }
        }
    }

    // The longest single recording: 10000 ms at 1 ms, N 10000, 100,000 samples a channel.
    double cpu0 = CpuSeconds();
    auto t0 = Clock::now();
    view.RunCommand(CmdStart);
    while (view.Chart()->RunState() != ChartIdle)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    app.processEvents();
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    Report("single recording, 10000 ms at period 1 ms (N 10000, 100,000 samples a channel):", soak, late, wall,
           CpuSeconds() - cpu0, CountMisses(view, view.State().WaveDecimation), 0);
    const long long overflowAfterSingle = soak.recorder->Stats().overflow;
    std::printf("  points on curve 3: %zu\n", view.Chart()->Series(2)->GetPointsCount());

    // Continuous sampling.
    late.clear();
    soak.ringHigh = 0;
    view.findChild<QRadioButton*>("1185")->click();
    view.findChild<QLineEdit*>("1187")->setText("2000");
    view.ValidateTime();
    Misses misses;
    cpu0 = CpuSeconds();
    t0 = Clock::now();
    view.RunCommand(CmdStart);
    int lastState = ChartLive;
    while (Clock::now() - t0 < std::chrono::seconds(continuousSeconds)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const int state = view.Chart()->RunState();
        if (state == ChartIdle && lastState == ChartLive) {
            const Misses capture = CountMisses(view, view.State().WaveDecimation);
            misses.lost += capture.lost;
            misses.misplaced += capture.misplaced;
            misses.offByMoreThan1Ms += capture.offByMoreThan1Ms;
            misses.worstMs = std::max(misses.worstMs, capture.worstMs);
            misses.counted += capture.counted;
        }
        lastState = state;
    }
    view.RunCommand(CmdStop);
    if (lastState != ChartIdle) {
        const Misses capture = CountMisses(view, view.State().WaveDecimation);
        misses.lost += capture.lost;
        misses.misplaced += capture.misplaced;
        misses.offByMoreThan1Ms += capture.offByMoreThan1Ms;
        misses.worstMs = std::max(misses.worstMs, capture.worstMs);
        misses.counted += capture.counted;
    }
    wall = std::chrono::duration<double>(Clock::now() - t0).count();
    int captures = 0;
    for (std::uint16_t c : soak.recorder->Commands())
        captures += c == 0x8803;
    char title[128];
    std::snprintf(title, sizeof title,
                  "continuous sampling for %d s (captures of 2000 ms, %d started):", continuousSeconds, captures - 1);
    Report(title, soak, late, wall, CpuSeconds() - cpu0, misses, overflowAfterSingle);
    probe.stop();
    if (freezer > 0) {
        kill(freezer, SIGKILL);
        waitpid(freezer, nullptr, 0);
        kill(getpid(), SIGCONT);
    }

    // Loading a 4 x 10000-point wave file.
    WaveFileData d;
    d.sampPeriod = 1000;
    d.waveCheck = {1, 1, 1, 1};
    d.chanSel = {0, 1, 2, 3};
    d.zoom.xValid = d.zoom.yValid = 1;
    d.zoom.xMax = 1000;
    d.zoom.yMin = -1000;
    d.zoom.yMax = 1000;
    for (std::size_t c = 0; c < 4; ++c)
        for (int i = 0; i < 10000; ++i)
            d.curves[c].push_back({i * 0.1, 1000 * std::sin(i / 100.0 + static_cast<double>(c))});
    const std::string path = (folder / "soak.txt").string();
    WriteWaveFile(path, d);
    view.SetFileNameProvider([&](bool, const QString&) { return QString::fromStdString(path); });
    std::vector<double> loads;
    for (int run = 0; run < 6; ++run) {
        auto l0 = Clock::now();
        view.LoadWaveFile();
        app.processEvents();
        if (run > 0)
            loads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - l0).count());
    }
    const Percentiles lp = Of(loads);
    std::printf("loading a 4 x 10000-point wave file: median %.1f ms, max %.1f ms (5 runs)\n", lp.median, lp.max);
    view.close();
    CloseDriveLink();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    return 0;
}
