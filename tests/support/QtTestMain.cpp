#include <QApplication>
#include <gmock/gmock.h>

#include "MessageBoxRecorder.h"
#include "TestEnvironment.h"
#include "platform/qt/QtPlatform.h"

int main(int argc, char** argv) {
    PrepareTestEnvironment();
    QApplication app(argc, argv);
    InstallQtPlatformServices();
    ::testing::InitGoogleMock(&argc, argv);
    // Installed after the Qt services: no test ever shows a real modal box.
    InstallUnexpectedBoxGuard();
    return RUN_ALL_TESTS();
}
