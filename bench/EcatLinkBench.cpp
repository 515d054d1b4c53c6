// Round trip of a 2-byte FPRD and the scan of 8 slaves, on a veth pair made for the run with
// velmora-ecat-sim on its far end. Needs CAP_NET_ADMIN and CAP_NET_RAW (run as root).
//   bin/ecat_link_bench [rounds]
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ethercat/EcBase.h"
#include "ethercat/EcMaster.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

namespace {
using Clock = std::chrono::steady_clock;

pid_t StartSim(const std::string& interfaceName, int slaves) {
    std::string program = ProgramFolder() + "velmora-ecat-sim";
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        std::string count = std::to_string(slaves);
        if (!freopen("/dev/null", "w", stdout))
            _exit(126);
        execl(program.c_str(), program.c_str(), "--interface", interfaceName.c_str(), "--slaves", count.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void StopSim(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Waits until the simulated bus answers a count.
bool WaitForBus(const std::string& interfaceName) {
    for (int i = 0; i < 200; ++i) {
        if (ec_init(interfaceName.c_str()) > 0) {
            std::uint8_t w[2];
            if (ec_BRD(0, 0, 2, w, 20000) > 0)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}
} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 10000;
    std::string a = "vebench" + std::to_string(getpid() % 10000) + "a";
    std::string b = a.substr(0, a.size() - 1) + "b";
    if (std::system(("ip link add " + a + " type veth peer name " + b + " && ip link set " + a + " up && ip link set " +
                     b + " up && sysctl -q -w net.ipv6.conf." + a + ".disable_ipv6=1 net.ipv6.conf." + b +
                     ".disable_ipv6=1")
                        .c_str()) != 0) {
        std::fprintf(stderr, "ecat_link_bench: cannot make a veth pair (run as root)\n");
        return 1;
    }
    UseSettingsText("[EtherCAT]\nScanSettleMs=0\n");
    int status = 0;

    pid_t sim = StartSim(b, 1);
    if (!WaitForBus(a)) {
        std::fprintf(stderr, "ecat_link_bench: the simulated bus does not answer\n");
        status = 1;
    } else {
        ec_config_init(0);
        std::vector<double> us;
        us.reserve(static_cast<std::size_t>(rounds));
        int lost = 0;
        std::uint8_t word[2];
        for (int i = 0; i < rounds; ++i) {
            auto t0 = Clock::now();
            if (ec_FPRD(0x1001, 0x0130, 2, word, 30000) != 1)
                ++lost;
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        std::printf("FPRD 2 bytes, %d rounds: p50 %.1f us, p99 %.1f us, max %.1f us, lost %d\n", rounds,
                    Percentile(us, 0.5), Percentile(us, 0.99), *std::max_element(us.begin(), us.end()), lost);
    }
    ec_close();
    StopSim(sim);

    sim = StartSim(b, 8);
    if (status == 0 && WaitForBus(a)) {
        std::vector<double> ms;
        for (int i = 0; i < 20; ++i) {
            auto t0 = Clock::now();
            int found = ec_config_init(0);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            if (found != 8) {
                std::fprintf(stderr, "ecat_link_bench: scan found %d slaves\n", found);
                status = 1;
                break;
            }
        }
        std::printf("scan of 8 slaves (without the 2 s settling), 20 runs: p50 %.1f ms, max %.1f ms\n",
                    Percentile(ms, 0.5), *std::max_element(ms.begin(), ms.end()));
    }
    ec_close();
    StopSim(sim);
    std::system(("ip link del " + a).c_str());
    return status;
}
