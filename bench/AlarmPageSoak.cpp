// The main view with its alarm page in front while an alarm comes and goes: the alarm word of
// axis 1 flips between 0 and 13 every 2.5 s, the poller's alarm message arrives every 800 ms and
// the page is painted. Prints the resident set size every interval, so that growth shows as a
// rate. Needs the sample databases beside it (scripts/make-databases.sh <bin folder>):
//   bin/alarm_page_soak [--minutes N] [--every SECONDS] [--flip MS]
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "ResidentKb.h"
#include "core/FirebirdDatabase.h"
#include "core/ProgramState.h"
#include "diagnostics/ui/PAGE02.h"
#include "platform/qt/QtPlatform.h"
#include "shell/VelmoraStandardEnView.h"

int main(int argc, char** argv) {
    int minutes = 12;
    int every = 60;
    int flipMs = 2500;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--minutes") == 0)
            minutes = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--every") == 0)
            every = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--flip") == 0)
            flipMs = std::atoi(argv[++i]);
    }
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
    view.resize(1024, 600);
    view.show();
    PortOpen = true;
    DriveOnline = true;
    CurrentAxis = 1;
    view.OnAlarmRefresh(1); // the alarm tab in front

    QElapsedTimer clock;
    clock.start();
    const long startKb = ResidentKb();
    long minuteKb = -1;
    int builds = 0;
    auto report = [&] {
        const double min = clock.elapsed() / 60000.0;
        const long kb = ResidentKb();
        if (minuteKb < 0 && min >= 1.0)
            minuteKb = kb;
        std::printf("%6.2f min  RSS %8ld kB (%+6ld from start, %+6ld after the first minute)  tree builds %d\n", min,
                    kb, kb - startKb, minuteKb < 0 ? 0 : kb - minuteKb, builds);
        std::fflush(stdout);
    };
    QTimer flip;
    QObject::connect(&flip, &QTimer::timeout, [&] {
        const bool on = (AxisAlarmWords[1] & 0xFF) == 0;
        AxisAlarmWords[1] = on ? 13 : 0;
        if (on)
            ++builds;
    });
    flip.start(flipMs);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        view.OnAlarmRefresh(0); // as the poller asks while the tab is in front
        view.repaint();
        view.AlarmPage().AlarmTree()->viewport()->repaint();
    });
    poll.start(800);
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, report);
    sampler.start(every * 1000);
    QTimer::singleShot(minutes * 60000, [&] {
        report();
        app.quit();
    });
    report();
    app.exec();
    PortOpen = false;
    DriveOnline = false;
    return 0;
}
