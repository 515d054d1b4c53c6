// Console installer of the USB-serial adapter's two driver information files, taken from the
// current directory. Arguments are ignored.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "installer/ConsoleKey.h"
#include "installer/SetupApi.h"
#include "platform/Paths.h"

namespace {
// A script must be able to tell a failed installation from a good one.
constexpr int ExitInstallFailed = 1;

bool CopyInf(const std::string& path, const char* errorLabel) {
    bool copied = SetupCopyOEMInf(path, SPOST_PATH, SP_COPY_NEWER);
    int code = errno;
    if (code != 0)
        std::printf("Install %s Error Code is :%d\n", errorLabel, code);
    return copied;
}
} // namespace

int main() {
    std::fputs("Install Serial Driver ...\n", stdout);
    std::fputs("Please waite...\n", stdout);
    std::fflush(stdout);

    // Unreadable (the folder was removed): "." makes both copies fail as missing files.
    std::string folder = GetWorkingDirectory();
    bool busCopied = CopyInf(folder + "/ftdibus.inf", "FTDIBus");
    bool portCopied = CopyInf(folder + "/ftdiport.inf", "FTDIPort");
    bool installed = busCopied && portCopied;
    std::fputs(installed ? "Install Success!\n" : "Install Failed!\n", stdout);
    std::fflush(stdout);

    if (std::optional<int> key = ReadKeyNoEcho()) {
        std::printf("%d\n", *key);
        std::fflush(stdout);
    }
    return installed ? EXIT_SUCCESS : ExitInstallFailed;
}
