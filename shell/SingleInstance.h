#pragma once
// One instance per desktop: an exclusive flock on a lock file named after the application in
// $XDG_RUNTIME_DIR (or /tmp). The lock is held while the object lives and released by the kernel
// when the process ends, however it ends, so a crashed instance never blocks the next start.
#include <string>

class SingleInstanceLock {
public:
    explicit SingleInstanceLock(const std::string& applicationName);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when this object holds the lock; false when another instance holds it (or the lock file
    // cannot be made, which is treated the same way as the named mutex's "already exists").
    bool Acquire();
    bool Held() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};
