#include <gmock/gmock.h>

#include "MessageBoxRecorder.h"
#include "TestEnvironment.h"

int main(int argc, char** argv) {
    PrepareTestEnvironment();
    ::testing::InitGoogleMock(&argc, argv);
    InstallUnexpectedBoxGuard();
    return RUN_ALL_TESTS();
}
