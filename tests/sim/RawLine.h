#pragma once
// A bare master on the program's side of the simulated drive's line, independent of the
// program's frame layer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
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
    Bytes WriteKeyword(const char* letters) {
        Bytes f = {0, 16, Hi(DriveRestartKeywordRegister), Lo(DriveRestartKeywordRegister), 0, 5, 10};
        for (int i = 0; i < 5; ++i) {
            f.push_back(0);
            f.push_back(static_cast<std::uint8_t>(letters[i]));
        }
        return Ask(f);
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

} // namespace simtest
