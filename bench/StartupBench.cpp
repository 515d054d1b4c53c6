// From the start of the process to the main window's first paint, as the user waits for it:
// the program's own start-up (Qt, the application object's steps, the frame, the main view,
// which opens the parameter database) against the sample databases beside the benchmark.
// Ten fresh processes; the median of each figure, and where the time goes: the embedded
// engine's start, the database open alone, and the frame's build with its first paint.
// Run: build/bin/startup_bench   (after scripts/make-databases.sh build/bin)
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/FirebirdDatabase.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/qt/QtPlatform.h"
#include "shell/App.h"
#include "shell/MainFrame.h"

namespace {
using Clock = std::chrono::steady_clock;
const Clock::time_point processStart = Clock::now(); // as early as static initialisation runs

double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

class FirstPaint : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// One start in this process; prints "name value" lines.
int RunOnce(int argc, char** argv, bool parts) {
    QApplication qtApp(argc, argv);
    InstallQtPlatformServices();
    SetMessageBoxHandler([](const MessageBoxRequest& r) {
        std::fprintf(stderr, "box: %s\n", r.text.c_str());
        return static_cast<int>(IDOK);
    });
    const double qtMs = MsSince(processStart);
    if (parts) {
        // The engine starts with the first attachment of the process; the second open is the
        // database open alone.
        auto t = Clock::now();
        ParameterDatabase.SetDatabasePath("DB_PARAMETER.FDB");
        if (!ParameterDatabase.Connect())
            return 1;
        const double first = MsSince(t);
        ParameterDatabase.Disconnect();
        t = Clock::now();
        if (!ParameterDatabase.Connect())
            return 1;
        const double second = MsSince(t);
        std::printf("engine_start_ms %.2f\ndatabase_open_ms %.2f\n", first - second, second);
    }
    auto t = Clock::now();
    CVelmoraStandardEnApp app;
    if (!app.InitInstance())
        return 1;
    FirstPaint paint;
    app.MainFrame()->installEventFilter(&paint);
    while (!paint.painted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double frameMs = MsSince(t);
    const double totalMs = MsSince(processStart);
    if (parts)
        std::printf("frame_build_and_paint_ms %.2f\n", frameMs);
    else
        std::printf("qt_ready_ms %.2f\nstatic_init_to_first_paint_ms %.2f\nfirst_paint_at_ns %lld\n", qtMs, totalMs,
                    static_cast<long long>(Clock::now().time_since_epoch().count()));
    app.MainFrame()->close();
    app.ExitInstance();
    return 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// Runs this program `runs` times with `mode` and collects each printed figure.
std::map<std::string, std::vector<double>> Collect(const std::string& self, const std::string& mode, int runs) {
    std::map<std::string, std::vector<double>> figures;
    for (int i = 0; i < runs; ++i) {
        std::string command = "exec '" + self + "' " + mode;
        // The process's whole start, loading of its libraries included, counts from here (a
        // shell's start, about a millisecond, comes with it).
        const auto launched = Clock::now();
        FILE* out = popen(command.c_str(), "r");
        if (!out)
            continue;
        char name[64];
        double value = 0;
        while (std::fscanf(out, "%63s %lf", name, &value) == 2) {
            if (std::string(name) == "first_paint_at_ns") {
                const double since = (value - static_cast<double>(launched.time_since_epoch().count())) / 1e6;
                figures["launch_to_first_paint_ms"].push_back(since);
            } else {
                figures[name].push_back(value);
            }
        }
        pclose(out);
    }
    return figures;
}
} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::string(argv[1]) == "--once" || std::string(argv[1]) == "--parts"))
        return RunOnce(argc, argv, std::string(argv[1]) == "--parts");

    // A private settings folder, runtime folder and adapter tree (a kernel with the FTDI
    // driver and no adapter: no latency box), so no user state and no box are involved.
    char tmpl[] = "/tmp/velmora-startup-XXXXXX";
    const std::string work = mkdtemp(tmpl) ? tmpl : "/tmp";
    std::filesystem::create_directories(work + "/config");
    std::filesystem::create_directories(work + "/runtime");
    std::filesystem::permissions(work + "/runtime", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(work + "/sys/bus/usb-serial/drivers/ftdi_sio");
    std::ofstream(work + "/config/VelmoraStudio.ini") << "[Paths]\nSysfsRoot=" << work << "/sys\n";
    setenv("VELMORA_CONFIG_DIR", (work + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (work + "/runtime").c_str(), 1);
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!std::filesystem::exists(ProgramFolder() + "DB_PARAMETER.FDB")) {
        std::fprintf(stderr, "DB_PARAMETER.FDB is not beside the benchmark: run scripts/make-databases.sh\n");
        return 1;
    }
    const std::string self = ProgramFolder() + "startup_bench";
    constexpr int Runs = 10;
    auto whole = Collect(self, "--once", Runs);
    auto parts = Collect(self, "--parts", Runs);
    std::printf("platform: %s; %d fresh processes each, medians\n",
                std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "display", Runs);
    for (auto* set : {&whole, &parts})
        for (auto& [name, values] : *set)
            std::printf("%-28s %8.1f ms  (min %.1f, max %.1f, n %zu)\n", name.c_str(), Median(values),
                        *std::min_element(values.begin(), values.end()),
                        *std::max_element(values.begin(), values.end()), values.size());
    std::filesystem::remove_all(work);
    return whole.empty() ? 1 : 0;
}
