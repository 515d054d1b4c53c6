#include <QApplication>

#include "platform/qt/QtPlatform.h"
#include "shell/App.h"

int main(int argc, char** argv) {
    QApplication qtApp(argc, argv);
    InstallQtPlatformServices();
    CVelmoraStandardEnApp app;
    if (!app.InitInstance())
        return 0;
    qtApp.exec();
    return app.ExitInstance();
}
