#include "shell/SingleInstance.h"

#include "TestEnvironment.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(SingleInstanceLock, OneHolderAtATimeAndFreedWithItsHolder) {
    auto first = std::make_unique<SingleInstanceLock>("VelmoraLockTest");
    ASSERT_TRUE(first->Acquire());
    EXPECT_EQ(first->Path(), std::string(std::getenv("XDG_RUNTIME_DIR")) + "/VelmoraLockTest.lock");

    SingleInstanceLock second("VelmoraLockTest");
    EXPECT_FALSE(second.Acquire());
    EXPECT_FALSE(second.Held());

    // Another process sees the lock as taken too.
    const char* path = first->Path().c_str();
    pid_t child = fork();
    if (child == 0) {
        // Only system calls between fork and _exit.
        int fd = open(path, O_RDWR);
        _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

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

} // namespace
