/*
 * Tests SingleInstanceLock, which takes an exclusive lock file named after its given name in the
 * folder from XDG_RUNTIME_DIR. The lock holds against a second object and against another process,
 * and is freed when its holder is destroyed. Take reports Failed, with the lock path in ErrorText,
 * when the folder cannot hold the lock. Without XDG_RUNTIME_DIR the lock goes to /run/user/<uid>
 * or to a private folder in /tmp, and a /tmp folder open to everyone is refused. RuntimeDirectory
 * restores the variable after the tests that change it.
 */
#include "shell/SingleInstance.h"

#include "TestEnvironment.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(SingleInstanceLock, OneHolderAtATimeAndFreedWithItsHolder) {
    auto first = std::make_unique<SingleInstanceLock>("VelmoraLockTest");
    ASSERT_TRUE(first->Acquire());
    EXPECT_EQ(first->Path(), std::string(std::getenv("XDG_RUNTIME_DIR")) + "/VelmoraLockTest.lock");

    SingleInstanceLock second("VelmoraLockTest");
    // A second object in the same process is refused too, so the lock is not shared between
    // holders within one process.
    EXPECT_FALSE(second.Acquire());
    EXPECT_FALSE(second.Held());

    // Another process sees the lock as taken too.
    const char* path = first->Path().c_str();
    pid_t child = fork();
    if (child == 0) {
        // Only system calls between fork and _exit.
        int fd = open(path, O_RDWR);
        // Exit code 1 means the child took the lock; 0 means opening or locking failed.
        _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Destroying the holder frees the lock for the waiting object.
    first.reset();
    EXPECT_TRUE(second.Acquire());
}

TEST(SingleInstanceLock, TheFolderComesFromTheRuntimeDirectory) {
    std::string folder = MakeTempFolder("runtime");
    std::string saved = std::getenv("XDG_RUNTIME_DIR");
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    SingleInstanceLock lock("VelmoraStudio");
    EXPECT_TRUE(lock.Acquire());
    EXPECT_EQ(lock.Path(), folder + "/VelmoraStudio.lock");
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

// Restores XDG_RUNTIME_DIR at the end of a test.
class RuntimeDirectory {
public:
    // An unset variable leaves saved_ empty, and the destructor then unsets it again.
    RuntimeDirectory() {
        if (const char* v = std::getenv("XDG_RUNTIME_DIR"))
            saved_ = v;
    }
    ~RuntimeDirectory() {
        if (saved_.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    }

private:
    std::string saved_;
};

TEST(SingleInstanceLock, AFolderThatCannotHoldTheLockIsItsOwnFailureNotARunningInstance) {
    RuntimeDirectory restore;
    const std::string folder = MakeTempFolder("runtime");
    // A missing folder, and a "folder" that is a file (the test runs as root, which a folder's
    // missing write permission would not stop).
    for (const std::string& dir : {folder + "/missing", folder + "/file"}) {
        SCOPED_TRACE(dir);
        // Creates an empty file so the path exists but is not a folder.
        if (dir.ends_with("file"))
            close(open(dir.c_str(), O_CREAT | O_WRONLY, 0600));
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        SingleInstanceLock lock("VelmoraStudio");
        EXPECT_EQ(lock.Take(), SingleInstanceLock::Outcome::Failed);
        EXPECT_FALSE(lock.Held());
        // The error text names the full lock path.
        EXPECT_NE(lock.ErrorText().find(dir + "/VelmoraStudio.lock"), std::string::npos) << lock.ErrorText();
    }
}

TEST(SingleInstanceLock, WithoutARuntimeDirectoryTheLockStaysWithTheUser) {
    RuntimeDirectory restore;
    unsetenv("XDG_RUNTIME_DIR");
    const std::string name = "VelmoraLockTest" + std::to_string(getpid());
    SingleInstanceLock lock(name);
    ASSERT_EQ(lock.Take(), SingleInstanceLock::Outcome::Acquired) << lock.ErrorText();
    const std::string uid = std::to_string(getuid());
    const std::string path = lock.Path();
    EXPECT_TRUE(path == "/run/user/" + uid + "/" + name + ".lock" ||
                path == "/tmp/" + name + "-" + uid + "/" + name + ".lock")
        << path;
    struct stat folder {};
    // The folder holding the lock must belong to the user and grant no group or other permission
    // bits.
    ASSERT_EQ(stat(path.substr(0, path.rfind('/')).c_str(), &folder), 0);
    EXPECT_EQ(folder.st_uid, getuid());
    EXPECT_EQ(folder.st_mode & 0077, 0u) << "a folder other users can reach";
    unlink(path.c_str());
    // The /tmp folder is removed as well; /run/user/<uid> is left in place.
    if (path.starts_with("/tmp/"))
        rmdir(path.substr(0, path.rfind('/')).c_str());
}

TEST(SingleInstanceLock, AForeignFolderInTmpIsNotTaken) {
    RuntimeDirectory restore;
    unsetenv("XDG_RUNTIME_DIR");
    const std::string name = "VelmoraForeign" + std::to_string(getpid());
    const std::string uid = std::to_string(getuid());
    // When /run/user/<uid> exists the lock goes there and never reaches /tmp, so this case cannot
    // be set up.
    if (access(("/run/user/" + uid).c_str(), F_OK) == 0)
        GTEST_SKIP() << "/run/user/" << uid << " is used first here";
    const std::string planted = "/tmp/" + name + "-" + uid;
    ASSERT_EQ(mkdir(planted.c_str(), 0777), 0);
    // mkdir's mode is cut by the umask, so chmod makes sure the folder is open to everyone.
    chmod(planted.c_str(), 0777); // as another user would leave it: open to everyone
    SingleInstanceLock lock(name);
    // Take fails and names the planted folder instead of using it.
    EXPECT_EQ(lock.Take(), SingleInstanceLock::Outcome::Failed);
    EXPECT_NE(lock.ErrorText().find(planted), std::string::npos) << lock.ErrorText();
    rmdir(planted.c_str());
}

} // namespace
