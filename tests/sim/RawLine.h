#pragma once
// A bare master on the program's side of the simulated drive's line, independent of the
// program's frame layer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/DriveRestartKeyword.h"
#include "sim/SimCheck.h"

namespace simtest {
using Bytes = std::vector<std::uint8_t>;

class RawLine {
public:
    explicit RawLine(const std::string& path) {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        tcsetattr(fd_, TCSANOW, &t);
    }
    ~RawLine() {
        if (fd_ >= 0)
            close(fd_);
    }
    // Sends a frame and collects what arrives within the window (empty: no answer).
    Bytes Ask(Bytes frame, int ms = 150) {
        std::uint16_t c = sim::Crc16(frame.data(), frame.size());
        frame.push_back(c & 0xFF);
        frame.push_back(c >> 8);
        EXPECT_EQ(write(fd_, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
        Bytes out;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 5) > 0) {
                std::uint8_t buf[256];
                ssize_t n = read(fd_, buf, sizeof buf);
                if (n > 0)
                    out.insert(out.end(), buf, buf + n);
            }
        }
        return out;
    }
    Bytes Read(std::uint16_t reg) { return Ask({0, 3, Hi(reg), Lo(reg), 0, 1}); }
    Bytes WriteOne(std::uint16_t reg, std::uint16_t value) {
        return Ask({0, 6, Hi(reg), Lo(reg), Hi(value), Lo(value)});
    }
    Bytes WriteKeyword(const char* letters) { return Ask(KeywordFrame(letters)); }
    static Bytes KeywordFrame(const char* letters) {
        Bytes f = {0, 16, Hi(DriveRestartKeywordRegister), Lo(DriveRestartKeywordRegister), 0, 5, 10};
        for (int i = 0; i < 5; ++i) {
            f.push_back(0);
            f.push_back(static_cast<std::uint8_t>(letters[i]));
        }
        return f;
    }
    static std::uint8_t Hi(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
    static std::uint8_t Lo(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

private:
    int fd_ = -1;
};

// The bound only keeps a broken build from hanging; a loaded machine may need many seconds.
inline bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 24000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
}

// velmora-drive-sim run with a command line, stopped at the end.
class SimProgram {
public:
    explicit SimProgram(const std::vector<std::string>& args) {
        const std::string program = std::string(VELMORA_BINARY_DIR) + "/bin/velmora-drive-sim";
        if (access(program.c_str(), X_OK) != 0) {
            said_ = "no " + program + ": build velmora-drive-sim first";
            return;
        }
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return;
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        child_ = fork();
        if (child_ == 0) {
            dup2(pipeFds[1], STDOUT_FILENO);
            close(pipeFds[0]);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(pipeFds[1]);
        out_ = fdopen(pipeFds[0], "r");
        char first[256] = {};
        if (out_ && std::fgets(first, sizeof first, out_) != nullptr)
            said_ = first;
    }
    ~SimProgram() {
        if (child_ > 0) {
            kill(child_, SIGTERM);
            waitpid(child_, nullptr, 0);
        }
        if (out_)
            std::fclose(out_);
    }
    // Its first line of output: "PTY <device path>" once it answers.
    const std::string& Said() const { return said_; }
    // The pseudo-terminal it answers on, or "" when it did not start.
    std::string DevicePath() const {
        if (said_.rfind("PTY ", 0) != 0)
            return {};
        return said_.substr(4, said_.find_last_not_of("\r\n") - 3);
    }
    // Waits for the program to end by itself (a refused command line); its exit code.
    int ExitCode() {
        int status = 0;
        if (child_ <= 0 || waitpid(child_, &status, 0) != child_)
            return -1;
        child_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t child_ = -1;
    std::FILE* out_ = nullptr;
    std::string said_;
};

} // namespace simtest
