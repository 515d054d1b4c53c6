/*
 * Finds a private per-user folder for the lock file and takes an exclusive, non-blocking flock on
 * a file in it. The constructor only works out the path and keeps any folder error in
 * folderError_, so that error reaches the caller on the first Take. Take then opens the file and
 * tries the lock. A held lock lives in fd_ until the destructor closes it, and Take on an object
 * that already holds the lock returns Acquired at once.
 */
#include "shell/SingleInstance.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// True only for an existing directory owned by the calling user; a failed stat counts as not
// owned.
bool OwnedFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// The user's runtime folder, or an empty string with `error` set.
std::string RuntimeFolder(const std::string& applicationName, std::string& error) {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir)
        return dir;
    const std::string uid = std::to_string(::getuid());
    if (std::string run = "/run/user/" + uid; OwnedFolder(run))
        return run;
    // A folder of the user's own below /tmp; one made by someone else is not taken.
    const std::string own = "/tmp/" + applicationName + "-" + uid;
    // EEXIST is let through so a folder made by an earlier run is used again; the lstat below
    // decides whether it may be.
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        error = own + ": " + std::strerror(errno);
        return {};
    }
    struct stat st {};
    // lstat rather than stat, so a symbolic link at this name is refused instead of followed; any
    // group or other permission bit also refuses the folder.
    if (::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0) {
        error = own + ": not a private folder of this user";
        return {};
    }
    return own;
}
} // namespace

SingleInstanceLock::SingleInstanceLock(const std::string& applicationName) {
    const std::string folder = RuntimeFolder(applicationName, folderError_);
    if (!folder.empty())
        path_ = folder + "/" + applicationName + ".lock";
}

SingleInstanceLock::~SingleInstanceLock() {
    if (fd_ >= 0)
        close(fd_); // the lock goes with the descriptor; the file stays for the next start
}

SingleInstanceLock::Outcome SingleInstanceLock::Take() {
    if (fd_ >= 0)
        return Outcome::Acquired;
    error_.clear();
    if (path_.empty()) {
        error_ = folderError_;
        return Outcome::Failed;
    }
    // O_NOFOLLOW refuses a symbolic link at the lock path; O_CLOEXEC keeps the descriptor, and so
    // the lock, out of child programs.
    int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = path_ + ": " + std::strerror(errno);
        return Outcome::Failed;
    }
    int rc;
    // A signal that interrupts flock only causes a retry; LOCK_NB makes a lock held elsewhere fail
    // at once with EWOULDBLOCK instead of waiting.
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // errno is saved before close, which may overwrite it.
        const int e = errno;
        close(fd);
        if (e == EWOULDBLOCK)
            return Outcome::HeldElsewhere;
        error_ = path_ + ": " + std::strerror(e);
        return Outcome::Failed;
    }
    fd_ = fd;
    return Outcome::Acquired;
}
