#include <gmock/gmock.h>

#include <cstdio>

#include "CommaLocale.h"
#include "MessageBoxRecorder.h"
#include "TestEnvironment.h"

int main(int argc, char** argv) {
    PrepareTestEnvironment();
    // Under the comma locale the Qt-free code meets the locale as a library may have set it.
    if (const std::string wrong = TakeTestLocale(); !wrong.empty()) {
        std::fprintf(stderr, "%s\n", wrong.c_str());
        return 1;
    }
    ::testing::InitGoogleMock(&argc, argv);
    InstallUnexpectedBoxGuard();
    return RUN_ALL_TESTS();
}
