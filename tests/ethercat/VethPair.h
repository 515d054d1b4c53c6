#pragma once
// A veth pair made for one test and removed after it, and the child processes (the simulated
// slaves, tshark) that work on it. Needs CAP_NET_ADMIN; Made() says whether the pair exists.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

class VethPair {
public:
    explicit VethPair(const std::string& tag) {
        std::string base = "ve" + tag + std::to_string(getpid() % 100000);
        a_ = base + "a";
        b_ = base + "b";
        Run("ip link del " + a_ + " >/dev/null 2>&1");
        made_ = Run("ip link add " + a_ + " type veth peer name " + b_ + " >/dev/null 2>&1") == 0;
        if (!made_)
            return;
        // No IPv6 chatter on the link.
        Run("sysctl -q -w net.ipv6.conf." + a_ + ".disable_ipv6=1 net.ipv6.conf." + b_ +
            ".disable_ipv6=1 >/dev/null 2>&1");
        made_ = Run("ip link set " + a_ + " up && ip link set " + b_ + " up") == 0;
    }
    ~VethPair() {
        if (made_)
            Run("ip link del " + a_ + " >/dev/null 2>&1");
    }
    bool Made() const { return made_; }
    const std::string& A() const { return a_; }
    const std::string& B() const { return b_; }

private:
    static int Run(const std::string& command) { return std::system(command.c_str()); }
    std::string a_, b_;
    bool made_ = false;
};

inline std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A program started with its output in two files; stopped with SIGTERM when it goes.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::string& out, const std::string& err)
        : out_(out), err_(err) {
        pid_ = fork();
        if (pid_ == 0) {
            if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr))
                _exit(126);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~ChildProcess() { Stop(); }
    // Waits until one of the output files holds the text.
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (ReadFileText(out_).find(text) != std::string::npos ||
                ReadFileText(err_).find(text) != std::string::npos)
                return true;
            if (Exited())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool Exited() {
        if (pid_ <= 0)
            return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        return false;
    }
    void Stop(int signal = SIGTERM) {
        if (pid_ <= 0)
            return;
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string out_, err_;
};
