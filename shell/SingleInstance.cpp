#include "shell/SingleInstance.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
std::string RuntimeFolder() {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir)
        return dir;
    return "/tmp";
}
} // namespace

SingleInstanceLock::SingleInstanceLock(const std::string& applicationName)
    : path_(RuntimeFolder() + "/" + applicationName + ".lock") {}

SingleInstanceLock::~SingleInstanceLock() {
    if (fd_ >= 0)
        close(fd_); // the lock goes with the descriptor; the file stays for the next start
}

bool SingleInstanceLock::Acquire() {
    if (fd_ >= 0)
        return true;
    int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}
