#include <QApplication>
#include <QLocale>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gmock/gmock.h>

#include "CommaLocale.h"
#include "MessageBoxRecorder.h"
#include "TestEnvironment.h"
#include "platform/qt/QtPlatform.h"

int main(int argc, char** argv) {
    PrepareTestEnvironment();
    if (const std::string wrong = TakeTestLocale(); !wrong.empty()) {
        std::fprintf(stderr, "%s\n", wrong.c_str());
        return 1;
    }
    QApplication app(argc, argv);
    // The program's own start: the windows meet the locale as a user's desktop gives it.
    InstallQtPlatformServices();
    if (std::getenv("VELMORA_TEST_LOCALE") &&
        (QLocale().decimalPoint() != QStringLiteral(",") || std::strcmp(std::localeconv()->decimal_point, ".") != 0)) {
        std::fprintf(stderr, "the comma-locale run does not show the desktop's comma to Qt, or the start left the "
                             "C library's numbers with it\n");
        return 1;
    }
    ::testing::InitGoogleMock(&argc, argv);
    // Installed after the Qt services: no test ever shows a real modal box.
    InstallUnexpectedBoxGuard();
    return RUN_ALL_TESTS();
}
