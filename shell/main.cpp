#include <QApplication>
#include <QWidget>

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
    bool exitRequested = false;
    bool started = false;
    TerminationSignalWatcher signalWatcher([&](int) {
        // A signal during a start-up box ends the program once the start-up is through.
        exitRequested = true;
        if (started)
            CloseProgramAsExit();
        else if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    CVelmoraStandardEnApp app;
    if (!app.InitInstance())
        return app.RefusedStartExitCode();
    started = true;
    if (exitRequested)
        CloseProgramAsExit();
    qtApp.exec();
    return app.ExitInstance();
}
