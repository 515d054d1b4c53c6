#include <QApplication>

#include "MainFrame.h"
#include "platform/qt/QtPlatform.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InstallQtPlatformServices();
    CMainFrame frame;
    frame.show();
    return app.exec();
}
