// The program under the offscreen platform, as a child process: a termination signal ends it
// as closing its main window does.
#include "shell/TerminationSignals.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool HasOpen(pid_t pid, const std::string& fileName) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(folder.c_str());
    if (!d)
        return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        char target[512] = {};
        ssize_t n = readlink((folder + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target).ends_with("/" + fileName))
            found = true;
    }
    closedir(d);
    return found;
}

// True when the process' main thread blocks SIGTERM.
bool BlocksTermination(pid_t pid) {
    std::istringstream status(ReadAll("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigBlk:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

class ProgramChild : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = std::string(VELMORA_BINARY_DIR) + "/bin/VelmoraStandardEn";
        if (!fs::exists(program_) || !fs::exists(std::string(VELMORA_BINARY_DIR) + "/bin/DB_PARAMETER.FDB"))
            FAIL() << "needs the program and its sample databases (scripts/make-databases.sh bin)";
        const std::string root = MakeTempFolder("signal");
        config_ = root + "/config";
        runtime_ = root + "/runtime";
        fs::create_directories(config_);
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
        // A copy of the parameter database of its own: the embedded engine opens a file for one
        // process at a time, and other tests may hold the one beside the program.
        programDir_ = root + "/program";
        fs::create_directories(programDir_);
        fs::copy_file(std::string(VELMORA_BINARY_DIR) + "/bin/DB_PARAMETER.FDB", programDir_ + "/DB_PARAMETER.FDB");
        // A kernel with the FTDI driver and no adapter: no latency box at start.
        const std::string sysfs = root + "/sys";
        fs::create_directories(sysfs + "/bus/usb-serial/drivers/ftdi_sio");
        std::ofstream(config_ + "/VelmoraStudio.ini") << "[Paths]\nSysfsRoot=" << sysfs << "\n";
        // A layout left by an earlier run; the exit must erase it.
        workspace_ = config_ + "/BCGP AppWizard-Generated Applications/VelmoraStudio.ini";
        fs::create_directories(fs::path(workspace_).parent_path());
        std::ofstream(workspace_) << "[Settings]\nStale=1\n";
        stderr_ = root + "/stderr.txt";
    }

    pid_t Start() {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            if (!v.starts_with("VELMORA_CONFIG_DIR=") && !v.starts_with("XDG_RUNTIME_DIR=") &&
                !v.starts_with("QT_QPA_PLATFORM=") && !v.starts_with("VELMORA_PROGRAM_DIR="))
                env.push_back(v);
        }
        env.push_back("VELMORA_CONFIG_DIR=" + config_);
        env.push_back("XDG_RUNTIME_DIR=" + runtime_);
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("VELMORA_PROGRAM_DIR=" + programDir_);
        std::vector<char*> envp;
        for (auto& v : env)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, stderr_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char* argv[] = {program_.data(), nullptr};
        pid_t pid = -1;
        int rc = posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    }

    // Waits for the child's end; -1 when it did not end in time (it is then killed).
    int WaitForExit(pid_t pid, std::chrono::seconds limit, int& status) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid)
                return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }

    std::string program_, programDir_, config_, runtime_, workspace_, stderr_;
};

class ProgramUnderSignal : public ProgramChild, public ::testing::WithParamInterface<int> {};

TEST_P(ProgramUnderSignal, EndsAsExitDoesWithCodeZeroAndAnErasedLayout) {
    const int signalNumber = GetParam();
    pid_t pid = Start();
    ASSERT_GT(pid, 0);
    // Up and running: the main view has opened the parameter database.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool up = false;
    while (!up && std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            FAIL() << "the program ended by itself: " << ReadAll(stderr_);
        up = HasOpen(pid, "DB_PARAMETER.FDB");
        if (!up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(up) << ReadAll(stderr_);

    ASSERT_EQ(kill(pid, signalNumber), 0);
    int status = 0;
    ASSERT_EQ(WaitForExit(pid, std::chrono::seconds(60), status), 0) << "still running after the signal";
    const std::string errors = ReadAll(stderr_);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                   << errors;
    EXPECT_EQ(WEXITSTATUS(status), 0) << errors;
    // The engine did not shut its connections down under the program's feet: no error boxes.
    EXPECT_EQ(errors.find("shutdown"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Error"), std::string::npos) << errors;
    // The workspace section was erased by the exit processing.
    const std::string workspace = ReadAll(workspace_);
    EXPECT_EQ(workspace.find("Stale"), std::string::npos) << workspace;
    // The lock went with the process: a new instance could start.
    int fd = open((runtime_ + "/VelmoraStudio.lock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
}

using ProgramStart = ProgramChild;

TEST_F(ProgramStart, WithoutItsLockFileItEndsWithANonZeroCode) {
    // The lock file cannot be opened through a link.
    fs::create_symlink(runtime_ + "/elsewhere", runtime_ + "/VelmoraStudio.lock");
    pid_t pid = Start();
    ASSERT_GT(pid, 0);
    // The refusal's box waits for an answer; a termination signal closes it. Signals go only
    // once main has blocked them, before that they would kill the process.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < until) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) {
            if (BlocksTermination(pid))
                kill(pid, SIGTERM);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "still running: " << ReadAll(stderr_);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_NE(WEXITSTATUS(status), 0) << ReadAll(stderr_);
}

// True when the process' main thread sleeps in poll: with the lock taken and the start-up not
// ended, only a box's own event loop waits there.
bool MainThreadWaitsInPoll(pid_t pid) {
    return ReadAll("/proc/" + std::to_string(pid) + "/wchan").find("poll") != std::string::npos;
}

// A start-up box stands when the signal comes: the latency warning of a kernel without the FTDI
// driver, before the main frame, or "Connection to database failed" of the first pane, once the
// frame exists. The signal closes the box standing; after the latency warning the database's
// box still comes, and must not wait for an answer nobody will give.
enum class StartupBox { Latency, Database };

struct StartupCase {
    StartupBox box;
    int signalNumber;
};

void PrintTo(const StartupCase& c, std::ostream* os) {
    *os << (c.box == StartupBox::Latency ? "latency box" : "database box") << ", SIG" << sigabbrev_np(c.signalNumber);
}

class StartupUnderSignal : public ProgramChild, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(StartupUnderSignal, EndsWithCodeZero) {
    const auto [box, signalNumber] = GetParam();
    const std::string root = fs::path(config_).parent_path();
    if (box == StartupBox::Latency) {
        // No driver anywhere: neither under the sysfs root nor in the kernel's module lists.
        fs::create_directories(root + "/bare-sys");
        fs::create_directories(root + "/bare-modules");
        std::ofstream(config_ + "/VelmoraStudio.ini")
            << "[Paths]\nSysfsRoot=" << root << "/bare-sys\nKernelModules=" << root << "/bare-modules\n";
    }
    fs::remove(programDir_ + "/DB_PARAMETER.FDB");
    pid_t pid = Start();
    ASSERT_GT(pid, 0);
    // The lock is the first step of the start-up; then the main thread only waits in poll once
    // a box stands. Several looks in a row, so a passing wait of some step is not taken for one.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int waitingLooks = 0;
    while (waitingLooks < 5 && std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            FAIL() << "the program ended by itself: " << ReadAll(stderr_);
        const bool waits = HasOpen(pid, "VelmoraStudio.lock") && MainThreadWaitsInPoll(pid);
        waitingLooks = waits ? waitingLooks + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    ASSERT_EQ(waitingLooks, 5) << "no box came: " << ReadAll(stderr_);
    // Signals are read once main has blocked them; the lock comes after that.
    ASSERT_TRUE(BlocksTermination(pid));
    ASSERT_EQ(kill(pid, signalNumber), 0);
    int status = 0;
    ASSERT_EQ(WaitForExit(pid, std::chrono::seconds(60), status), 0) << "a start-up box still waits";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadAll(stderr_);
    int fd = open((runtime_ + "/VelmoraStudio.lock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
}

// Every signal's way is the same one (ProgramUnderSignal runs all three): one per box here.
INSTANTIATE_TEST_SUITE_P(Boxes, StartupUnderSignal,
                         ::testing::Values(StartupCase{StartupBox::Latency, SIGINT},
                                           StartupCase{StartupBox::Database, SIGTERM}),
                         [](const auto& info) {
                             return std::string(info.param.box == StartupBox::Latency ? "Latency" : "Database") +
                                    sigabbrev_np(info.param.signalNumber);
                         });

INSTANTIATE_TEST_SUITE_P(Signals, ProgramUnderSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

} // namespace
