#pragma once
// One instance per desktop: an exclusive flock on a lock file named after the application in
// the user's own runtime folder. The lock is held while the object lives and released by the
// kernel when the process ends, however it ends, so a crashed instance never blocks the next
// start. The folder is $XDG_RUNTIME_DIR, else /run/user/<uid>, else /tmp/<name>-<uid> (made
// private to the user); never a folder shared by every user, where another user's lock would
// stop this one.
#include <string>

class SingleInstanceLock {
public:
    enum class Outcome { Acquired, HeldElsewhere, Failed };

    explicit SingleInstanceLock(const std::string& applicationName);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Acquired: this object holds the lock; HeldElsewhere: another instance holds it; Failed: the
    // lock file could not be made (ErrorText says why).
    Outcome Take();
    // True when this object holds the lock.
    bool Acquire() { return Take() == Outcome::Acquired; }
    bool Held() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    // Why the last Take failed, for the user.
    const std::string& ErrorText() const { return error_; }

private:
    std::string path_;
    std::string folderError_;
    std::string error_;
    int fd_ = -1;
};
