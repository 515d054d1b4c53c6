#pragma once
// A pseudo-terminal pair for the port and frame tests: the far end is a raw descriptor the test
// writes and reads, the near end is the device path the port opens.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class PtyPair {
public:
    PtyPair() {
        far_ = posix_openpt(O_RDWR | O_NOCTTY);
        char name[128] = {};
        if (far_ < 0 || grantpt(far_) != 0 || unlockpt(far_) != 0 || ptsname_r(far_, name, sizeof name) != 0)
            return;
        path_ = name;
        termios t{};
        tcgetattr(far_, &t);
        cfmakeraw(&t);
        tcsetattr(far_, TCSANOW, &t);
    }
    ~PtyPair() { CloseFar(); }
    const std::string& Path() const { return path_; }
    int Far() const { return far_; }
    void CloseFar() {
        if (far_ >= 0)
            close(far_);
        far_ = -1;
    }
    bool Send(const std::vector<std::uint8_t>& bytes) {
        return write(far_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // Everything that arrives within the window.
    std::vector<std::uint8_t> Receive(int ms) {
        std::vector<std::uint8_t> out;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{far_, POLLIN, 0};
            if (poll(&p, 1, 2) > 0 && (p.revents & POLLIN)) {
                std::uint8_t buf[4096];
                ssize_t n = read(far_, buf, sizeof buf);
                if (n > 0)
                    out.insert(out.end(), buf, buf + n);
            }
        }
        return out;
    }

private:
    int far_ = -1;
    std::string path_;
};
