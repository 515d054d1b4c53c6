// The whole program connected to a drive for a long session: the main view's monitor pages are
// polled and, with --scope, the oscilloscope samples continuously. Prints the resident set size
// and the heap in use at the start and then every interval, so that growth shows as a rate.
// Run it where the program runs (sample databases beside it), the drive mapped by VELMORA_PORTS:
//   bin/session_soak [--minutes N] [--every SECONDS] [--port COM] [--scope]
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <string>

#include "ResidentKb.h"
#include "core/ProgramObjects.h"
#include "core/ProgramState.h"
#include "ethercat/CardControlKT.h"
#include "ethercat/EcParam.h"
#include "platform/MessageBox.h"
#include "platform/qt/QtPlatform.h"
#include "shell/App.h"
#include "shell/CommandIds.h"
#include "shell/ConOnline.h"
#include "shell/ConnectDevice.h"
#include "shell/MainFrame.h"
#include "shell/TerminationSignals.h"
#include "tools/ui/ChartCtrl.h"
#include "tools/ui/WaveView.h"

namespace {
// The stages the driver timer walks through in order: the scope stages are entered only with
// --scope, and Done leaves the timer idle until the program closes.
enum class Step { Connect, Connecting, OpenScope, Scope, Running, Done };
} // namespace

int main(int argc, char** argv) {
    int minutes = 60;
    int every = 60;
    int port = 3;
    bool scope = false;
    // Each value option needs a following argument or it is skipped. atoi turns text that is not a
    // number into 0, so "--minutes x" makes the run end on its first Running tick. Unknown
    // arguments are ignored.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--scope") == 0)
            scope = true;
        else if (i + 1 < argc && std::strcmp(argv[i], "--minutes") == 0)
            minutes = std::atoi(argv[++i]);
        else if (i + 1 < argc && std::strcmp(argv[i], "--every") == 0)
            every = std::atoi(argv[++i]);
        else if (i + 1 < argc && std::strcmp(argv[i], "--port") == 0)
            port = std::atoi(argv[++i]);
    }
    QApplication qtApp(argc, argv);
    InstallQtPlatformServices();
    SetEtherCatSettingsLoader([](const std::string& path) { ecparam_load(path.c_str()); });
    AddStopHook(StopStep::CloseLink, CardControlExitTeardown);
    // Every message box is printed to stderr and answered with OK at once, so no box waits for a
    // user during the soak.
    SetMessageBoxHandler([](const MessageBoxRequest& r) {
        std::fprintf(stderr, "box: %s\n", r.text.c_str());
        return static_cast<int>(IDOK);
    });
    CVelmoraStandardEnApp app;
    if (!app.InitInstance())
        return app.RefusedStartExitCode();
    CMainFrame* frame = app.MainFrame();

    Step step = Step::Connect;
    CWaveView* scopeView = nullptr;
    int captures = 0;
    int lastRunState = ChartIdle;
    bool offlineTold = false;
    QElapsedTimer clock;
    long startKb = 0;
    std::size_t startHeap = 0;
    // The first report, made while the elapsed minute is still zero, records the baseline. Later
    // lines print the difference from it: RSS going from 50000 to 50400 kB shows as (+400).
    auto report = [&] {
        const struct mallinfo2 heap = mallinfo2();
        const double min = clock.isValid() ? clock.elapsed() / 60000.0 : 0;
        const long kb = ResidentKb();
        if (min == 0) {
            startKb = kb;
            startHeap = heap.uordblks;
        }
        std::printf("%7.2f min  RSS %8ld kB (%+7ld)  heap in use %9zu B (%+9lld)  captures %d\n", min, kb, kb - startKb,
                    heap.uordblks, static_cast<long long>(heap.uordblks) - static_cast<long long>(startHeap), captures);
        std::fflush(stdout);
    };
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, report);

    // Modal windows run their own loops; this timer keeps stepping inside them.
    QTimer driver;
    // Commands are posted with a zero-delay single shot so that RunCommand, which may open a modal
    // window with its own loop, does not run inside this slot. The step is advanced before
    // posting, so the next tick does not post the command again.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        switch (step) {
        case Step::Connect:
            step = Step::Connecting;
            QTimer::singleShot(0, frame, [frame] { frame->RunCommand(ID_CONNECT_DEVICE); });
            break;
        case Step::Connecting:
            if (auto* dialog = qobject_cast<ConnectDevice*>(modal)) {
                if (!PortOpen) {
                    ConOnline& online = dialog->OnlinePage();
                    online.ScanPorts();
                    // The port is matched by its exact listed text; port 3 is looked up as "\tCOM3
                    // ". A port missing from the list ends the program with exit code 2.
                    const int index = online.PortCombo()->findText(QString::asprintf("\tCOM%d ", port));
                    if (index < 0) {
                        std::fprintf(stderr, "COM%d is not listed\n", port);
                        std::exit(2);
                    }
                    online.PortCombo()->setCurrentIndex(index);
                    // Once the port is open, later ticks wait for the drive to come online and
                    // then accept the dialog. Connecting moves on only after no modal window
                    // remains.
                    online.OnOpenClosePort();
                } else if (DriveOnline) {
                    dialog->accept();
                }
            } else if (!modal && PortOpen && DriveOnline) {
                step = scope ? Step::OpenScope : Step::Running;
            }
            break;
        case Step::OpenScope:
            step = Step::Scope;
            QTimer::singleShot(0, frame, [frame] { frame->RunCommand(ID_OSCILLOSCOPE); });
            break;
        case Step::Scope:
            // The scope window is recognised as the active modal widget. Until it appears, this
            // stage does nothing on each tick.
            if ((scopeView = qobject_cast<CWaveView*>(modal))) {
                scopeView->findChild<QRadioButton*>("1185")->click();
                scopeView->RunCommand(CmdStart);
                step = Step::Running;
            }
            break;
        case Step::Running:
            // The clock starts on the first Running tick, so connecting is not counted in the
            // elapsed time. The sampler starts then as well: --every 30 gives a 30000 ms interval.
            if (!clock.isValid()) {
                clock.start();
                report();
                sampler.start(every * 1000);
            }
            if (scopeView) {
                const int state = scopeView->Chart()->RunState();
                // A capture is counted on each change into ChartLive, as seen by the 200 ms polls.
                if (state == ChartLive && lastRunState != ChartLive)
                    ++captures;
                lastRunState = state;
            }
            // Setting offlineTold inside the condition makes the offline message print only once
            // per run.
            if ((!PortOpen || !DriveOnline) && !offlineTold && (offlineTold = true))
                std::fprintf(stderr, "the drive went offline at %.1f min\n", clock.elapsed() / 60000.0);
            // The limit is computed in 64 bits; 60 minutes is 3600000 ms. A final report is
            // printed, the scope is stopped and closed, and the program is closed 500 ms later.
            if (clock.elapsed() >= minutes * 60000LL) {
                report();
                step = Step::Done;
                sampler.stop();
                if (scopeView) {
                    scopeView->RunCommand(CmdStop);
                    scopeView->close();
                }
                QTimer::singleShot(500, [] { CloseProgramAsExit(); });
            }
            break;
        case Step::Done:
            break;
        }
    });
    driver.start(200);
    qtApp.exec();
    // After the event loop ends, ExitInstance's result becomes the process exit code.
    return app.ExitInstance();
}
