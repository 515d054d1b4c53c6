// One monitor refresh as the GUI thread runs it after the link poller's monitor block: the main
// view writes the 23 values of the selected axis into TB_SERVO_MONITOR and the monitor page
// reads them back into its list. Needs the sample databases beside it
// (scripts/make-databases.sh <bin folder>). Prints median and 95th percentile per axis.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/FirebirdDatabase.h"
#include "core/ProgramState.h"
#include "diagnostics/ui/PAGE01.h"
#include "platform/qt/QtPlatform.h"
#include "shell/VelmoraStandardEnView.h"

namespace {
constexpr int Rounds = 200;

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    InstallQtPlatformServices();
    SetMessageBoxHandler([](const MessageBoxRequest& box) {
        std::fprintf(stderr, "box: %s\n", box.text.c_str());
        return 1;
    });
    CVelmoraStandardEnView view;
    if (!ParameterDatabase.IsConnected()) {
        std::fprintf(stderr, "DB_PARAMETER.FDB not found beside the program: run scripts/make-databases.sh\n");
        return 1;
    }
    DeviceFamily = 144;
    AxisCount = 6;
    for (int axis : {1, 6}) {
        CurrentAxis = axis;
        g_nMonitorCategory = 0;
        view.MonitorPage().ReloadValueList();
        std::vector<double> ms;
        for (int round = 0; round < Rounds; ++round) {
            MonitorValues.Update([round](auto& values) {
                for (std::size_t i = 0; i < values.size(); ++i)
                    values[i] = static_cast<std::int32_t>(round * 7 + i);
            });
            const auto start = std::chrono::steady_clock::now();
            view.OnConnectionState(3, 0);
            const auto end = std::chrono::steady_clock::now();
            ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        std::printf("axis %d: %d refreshes, median %.2f ms, p95 %.2f ms, rows %d, last value %s\n", axis, Rounds,
                    Percentile(ms, 0.5), Percentile(ms, 0.95), view.MonitorPage().RowCount(),
                    view.MonitorPage().RowText(0, 1).toStdString().c_str());
    }
    ParameterDatabase.Disconnect();
    return 0;
}
