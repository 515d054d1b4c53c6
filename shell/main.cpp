#include <QApplication>
#include <QTimer>

#include "core/ProgramObjects.h"
#include "ethercat/CardControlKT.h"
#include "ethercat/EcParam.h"
#include "platform/qt/QtPlatform.h"
#include "shell/App.h"
#include "shell/TerminationSignals.h"

int main(int argc, char** argv) {
    // Before any thread, the database engine's included: the signals are the program's.
    BlockTerminationSignals();
    QApplication qtApp(argc, argv);
    InstallQtPlatformServices();
    // The EtherCAT master's table takes "ecmaster.ini" at start; a faulty file leaves defaults.
    SetEtherCatSettingsLoader([](const std::string& path) { ecparam_load(path.c_str()); });
    // The facade lives as long as the program; its cycle and homing threads are joined at exit.
    AddStopHook(StopStep::CloseLink, CardControlExitTeardown);
    CVelmoraStandardEnApp app;
    bool exitRequested = false;
    bool started = false;
    TerminationSignalWatcher signalWatcher([&](int) {
        exitRequested = true;
        if (started)
            CloseProgramAsExit();
        else
            app.RequestStop(); // no start-up box waits any more
    });
    if (!app.InitInstance())
        return app.RefusedStartExitCode(); // another instance runs: 0; no lock could be had: 1
    started = true;
    // From inside the loop: a last window closed before it runs would not end it.
    if (exitRequested)
        QTimer::singleShot(0, [] { CloseProgramAsExit(); });
    qtApp.exec();
    return app.ExitInstance();
}
