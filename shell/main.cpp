#include <QApplication>

#include "platform/qt/QtPlatform.h"
#include "shell/App.h"
#include "shell/MainFrame.h"
#if __has_include("shell/MainFrameCommands.h")
#include "shell/MainFrameCommands.h"
#define VELMORA_HAS_FRAME_COMMANDS 1
#endif

int main(int argc, char** argv) {
    QApplication qtApp(argc, argv);
    InstallQtPlatformServices();
    CVelmoraStandardEnApp app;
    if (!app.InitInstance())
        return 0;
#ifdef VELMORA_HAS_FRAME_COMMANDS
    RegisterMainFrameCommands();
#endif
    qtApp.exec();
    return app.ExitInstance();
}
