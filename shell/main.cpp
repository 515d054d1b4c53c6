#include <QApplication>

#include "core/ProgramObjects.h"
#include "ethercat/CardControlKT.h"
#include "ethercat/EcParam.h"
#include "platform/qt/QtPlatform.h"
#include "shell/App.h"

int main(int argc, char** argv) {
    QApplication qtApp(argc, argv);
    InstallQtPlatformServices();
    // The EtherCAT master's table takes "ecmaster.ini" at start; a faulty file leaves defaults.
    SetEtherCatSettingsLoader([](const std::string& path) { ecparam_load(path.c_str()); });
    // The facade lives as long as the program; its cycle and homing threads are joined at exit.
    AddStopHook(StopStep::CloseLink, CardControlExitTeardown);
    CVelmoraStandardEnApp app;
    if (!app.InitInstance())
        return 0;
    qtApp.exec();
    return app.ExitInstance();
}
