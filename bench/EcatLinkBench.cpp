// Round trip of a 2-byte FPRD, the scan of 8 slaves, an expedited SDO read and a 1 MiB FoE write
// (mailboxes of 128 and 512 bytes; with 512 once more while the bus loses one answer in 50), on a
// veth pair made for the run with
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
#include "ethercat/EcCoe.h"
#include "ethercat/EcFoe.h"
#include "ethercat/EcMaster.h"
#include "ethercat/FoePassword.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

namespace {
using Clock = std::chrono::steady_clock;

// Forks and, in the child, runs the simulator on the given interface with the slave count and
// mailbox size, adding the loss option only when loseEvery is above 0; the parent gets the pid
// back at once, without waiting for the simulator to be ready, which is WaitForBus's job.
pid_t StartSim(const std::string& interfaceName, int slaves, int mailbox = 128, int loseEvery = 0) {
    std::string program = ProgramFolder() + "velmora-ecat-sim";
    // The child inherits stdio buffers, and freopen below flushes stdout before redirecting it, so
    // anything still buffered here would print a second time.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        std::string count = std::to_string(slaves);
        std::string size = std::to_string(mailbox);
        std::string lose = std::to_string(loseEvery);
        // The simulator's own output goes to /dev/null so it does not mix with the figures; exit
        // code 126 marks a failed redirect.
        if (!freopen("/dev/null", "w", stdout))
            _exit(126);
        if (loseEvery > 0)
            execl(program.c_str(), program.c_str(), "--interface", interfaceName.c_str(), "--slaves", count.c_str(),
                  "--mailbox", size.c_str(), "--lose-every", lose.c_str(), static_cast<char*>(nullptr));
        else
            execl(program.c_str(), program.c_str(), "--interface", interfaceName.c_str(), "--slaves", count.c_str(),
                  "--mailbox", size.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit leaves the parent's copied stdio state and exit
        // handlers alone.
        _exit(127);
    }
    return pid;
}

// waitpid blocks until the simulator has exited and reaps it, so the next StartSim begins on a
// free interface.
void StopSim(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Waits until the simulated bus answers a count.
bool WaitForBus(const std::string& interfaceName) {
    // Up to 200 tries 25 ms apart, so roughly 5 s plus the time each failed try spends; a
    // broadcast read with a working counter above 0 means at least one slave answered.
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

// Nearest rank without interpolation on a sorted copy, e.g. 10000 samples at p 0.99 gives index
// 9899; callers pass at least one value.
double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}
} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 10000;
    // The pid's last four digits keep concurrent runs apart, and the longest name, twelve
    // characters, fits the kernel's 15-character limit for interface names.
    std::string a = "vebench" + std::to_string(getpid() % 10000) + "a";
    std::string b = a.substr(0, a.size() - 1) + "b";
    // IPv6 is turned off on both ends so the kernel's own IPv6 packets stay off the simulated bus.
    if (std::system(("ip link add " + a + " type veth peer name " + b + " && ip link set " + a + " up && ip link set " +
                     b + " up && sysctl -q -w net.ipv6.conf." + a + ".disable_ipv6=1 net.ipv6.conf." + b +
                     ".disable_ipv6=1")
                        .c_str()) != 0) {
        std::fprintf(stderr, "ecat_link_bench: cannot make a veth pair (run as root)\n");
        return 1;
    }
    // With both waits at 0 the scan timing below leaves out the settling time, as its printout
    // says.
    UseSettingsText("[EtherCAT]\nScanSettleMs=0\nCloseWaitMs=0\n");
    int status = 0;

    pid_t sim = StartSim(b, 1);
    if (!WaitForBus(a)) {
        std::fprintf(stderr, "ecat_link_bench: the simulated bus does not answer\n");
        status = 1;
    } else {
        // The scan gives the slave its configured address 0x1001, which the FPRD loop then reads.
        ec_config_init(0);
        std::vector<double> us;
        us.reserve(static_cast<std::size_t>(rounds));
        int lost = 0;
        std::uint8_t word[2];
        for (int i = 0; i < rounds; ++i) {
            auto t0 = Clock::now();
            // Only a working counter of exactly 1 counts as answered; a lost round still adds its
            // time, up to the 30000 us wait, to the samples.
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
    // After an earlier failure the simulator is still started here, only so the StopSim below has
    // a child to stop.
    if (status == 0 && WaitForBus(a)) {
        std::vector<double> ms;
        for (int i = 0; i < 20; ++i) {
            auto t0 = Clock::now();
            // Each of the 20 runs scans again, and any count other than 8 ends the runs and fails
            // the bench.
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

    // Mailbox services: expedited SDO round trip, then a 1 MiB file by FoE in BOOT.
    for (int mailbox : {128, 512}) {
        sim = StartSim(b, 1, mailbox);
        char message[128] = "";
        // Short-circuit order: once status is set, neither WaitForBus nor the boot runs and the
        // message stays empty.
        if (status != 0 || !WaitForBus(a) || ecmaster_boot(a.c_str(), message, sizeof message) != 0) {
            std::fprintf(stderr, "ecat_link_bench: no boot: %s\n", message);
            status = 1;
        } else {
            // The slave goes through INIT to PRE-OP before the SDO reads; a failed read sets
            // status but its round is still timed.
            ecmaster_set_state(1, EC_STATE_INIT, message, sizeof message);
            ecmaster_set_state(1, EC_STATE_PRE_OP, message, sizeof message);
            std::vector<double> us;
            for (int i = 0; i < 2000; ++i) {
                std::uint8_t id[2];
                int size = 2;
                auto t0 = Clock::now();
                if (ec_SDOread(1, 0x2003, 0, false, &size, id, 700000) <= 0)
                    status = 1;
                us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
            std::printf("SDO read of 2 bytes, mailbox %d, 2000 rounds: p50 %.1f us, p99 %.1f us, max %.1f us\n",
                        mailbox, Percentile(us, 0.5), Percentile(us, 0.99), *std::max_element(us.begin(), us.end()));
            // The second boot call's result is not checked; the FoE write's own result decides
            // success.
            ecmaster_boot(a.c_str(), message, sizeof message);
            std::vector<std::uint8_t> file(1 << 20);
            for (std::size_t i = 0; i < file.size(); ++i)
                file[i] = static_cast<std::uint8_t>(i * 31);
            auto t0 = Clock::now();
            int result = ec_FOEwrite(1, FoeFileName, FoePassword, static_cast<int>(file.size()), file.data(), 700000);
            double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            std::printf("FoE write of 1 MiB, mailbox %d: %s, %.2f s, %.0f KiB/s\n", mailbox,
                        result > 0 ? "done" : "FAILED", seconds, 1024.0 / seconds);
            if (result <= 0)
                status = 1;
        }
        // Closed on both paths, so the next mailbox size starts from a closed master.
        ecmaster_close(message, sizeof message);
        StopSim(sim);
    }
    // The same file while every 50th answer is lost: each loss costs a third of the frame wait.
    sim = StartSim(b, 1, 512, 50);
    if (status == 0 && WaitForBus(a)) {
        char message[128] = "";
        if (ecmaster_boot(a.c_str(), message, sizeof message) != 0) {
            std::fprintf(stderr, "ecat_link_bench: no boot on the lossy bus: %s\n", message);
            status = 1;
        } else {
            std::vector<std::uint8_t> file(1 << 20);
            for (std::size_t i = 0; i < file.size(); ++i)
                file[i] = static_cast<std::uint8_t>(i * 31);
            auto t0 = Clock::now();
            int result = ec_FOEwrite(1, FoeFileName, FoePassword, static_cast<int>(file.size()), file.data(), 700000);
            double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            std::printf("FoE write of 1 MiB, mailbox 512, one answer in 50 lost: %s, %.2f s, %.0f KiB/s\n",
                        result > 0 ? "done" : "FAILED", seconds, 1024.0 / seconds);
            if (result <= 0)
                status = 1;
        }
        ecmaster_close(message, sizeof message);
    }
    StopSim(sim);
    // Deleting one end of a veth pair also removes its peer.
    std::system(("ip link del " + a).c_str());
    return status;
}
