// The process-data cycle on a veth pair made for the run: the simulated drives are served in
// this process on the far end, brought to OP, and the cycle runs at its period. Figures: the
// timer's wake-up lateness and the intervals between LRW frames at the drives (p99, max), with
// and without SCHED_FIFO (as root it is granted; VELMORA_NO_FIFO=1 puts every thread back to
// SCHED_OTHER after the start),
// and the CPU time of an idle cycle in PRE-OP. Run as root:
//   bin/ecat_cycle_bench [seconds per run, default 60]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ethercat/CardControlKT.h"
#include "ethercat/EcCycle.h"
#include "ethercat/EcMaster.h"
#include "ethercat/EcParam.h"
#include "ethercat/EcWorkingCopies.h"
#include "platform/Settings.h"
#include "sim/EcatBus.h"
#include "sim/EcatRawPort.h"

namespace {
using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// Every thread of the process back to the normal scheduler (the run without SCHED_FIFO).
void DropRealTime() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        sched_param p{};
        sched_setscheduler(std::atoi(entry.path().filename().c_str()), SCHED_OTHER, &p);
    }
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

struct Peer {
    sim::EcatBus bus;
    std::unique_ptr<sim::EcatRawPort> port;
    std::atomic<bool> stop{false};
    std::atomic<bool> record{false};
    // Written by the peer thread only while recording, read after.
    std::vector<double> lrwTimes;
    std::thread thread;
};
} // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    std::string a = "vecyc" + std::to_string(getpid() % 10000) + "a";
    std::string b = a.substr(0, a.size() - 1) + "b";
    if (std::system(("ip link add " + a + " type veth peer name " + b + " && ip link set " + a + " up && ip link set " +
                     b + " up && sysctl -q -w net.ipv6.conf." + a + ".disable_ipv6=1 net.ipv6.conf." + b +
                     ".disable_ipv6=1")
                        .c_str()) != 0) {
        std::fprintf(stderr, "ecat_cycle_bench: cannot make a veth pair (run as root)\n");
        return 1;
    }
    UseSettingsText("[EtherCAT]\nScanSettleMs=0\nCloseWaitMs=0\n");
    Peer peer;
    peer.bus.AddSlave({.product = 2});
    peer.port = sim::EcatRawPort::Open(b);
    peer.lrwTimes.reserve(static_cast<std::size_t>(seconds) * 1200 + 1000);
    // In OP the cycle's LRW is the only traffic: each served batch is one frame's arrival.
    peer.thread = std::thread([&peer] {
        // The drives are hardware on a real bus: their stand-in must not wait behind the builds.
        if (!std::getenv("VELMORA_NO_FIFO")) {
            sched_param p{};
            p.sched_priority = 70;
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
        }
        while (!peer.stop) {
            int before = peer.bus.FramesSeen();
            peer.port->ServeOnce(peer.bus, 50);
            if (peer.record && peer.bus.FramesSeen() != before && peer.lrwTimes.size() < peer.lrwTimes.capacity())
                peer.lrwTimes.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now().time_since_epoch()).count());
        }
    });
    CardControlSettings settings;
    settings.adapterName = a;
    settings.maxSpeed = 20 * 131072.0;
    settings.maxAcceleration = 100 * 131072.0;
    std::string error;
    int status = 0;
    if (g_CardControl.Init(settings, error) != 0) {
        std::fprintf(stderr, "ecat_cycle_bench: Init: %s\n", error.c_str());
        status = 1;
    } else {
        double cpu0 = CpuSeconds();
        long c0 = ecmaster_cycle_count();
        std::this_thread::sleep_for(std::chrono::seconds(std::min(seconds, 10)));
        double cpu = CpuSeconds() - cpu0;
        long cycles = ecmaster_cycle_count() - c0;
        std::printf("idle cycle in PRE-OP: %ld cycles, CPU %.2f us per cycle (process, peer thread included)\n", cycles,
                    cycles ? cpu * 1e6 / static_cast<double>(cycles) : 0.0);
        g_CardControl.SetSlaveState(1, 4, error);
        g_CardControl.SetSlaveState(1, 8, error);
        ecmaster_check_state();
        std::printf("state code %d\n", ecmaster_state.load());
        for (int cycleUs : {8000, 1000}) {
            ecmaster_kill_timer();
            ecmaster_set_cycle_us(cycleUs);
            ecmaster_init();
            if (std::getenv("VELMORA_NO_FIFO"))
                DropRealTime();
            ecmaster_state = 80;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            peer.lrwTimes.clear();
            peer.record = true;
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            peer.record = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::vector<double> gaps;
            for (std::size_t i = 1; i < peer.lrwTimes.size(); ++i)
                gaps.push_back(std::fabs(peer.lrwTimes[i] - peer.lrwTimes[i - 1] - cycleUs));
            static int lateness[65536];
            int n = ecmaster_timer_lateness(lateness, 65536);
            std::vector<double> late(lateness + std::max(0, n - static_cast<int>(seconds * 1e6 / cycleUs)),
                                     lateness + n);
            std::printf("cycle %d us, %d s: wake-up lateness p50 %.0f us, p99 %.0f us, max %.0f us; LRW interval "
                        "off the period at the drives p99 %.0f us, max %.0f us (%zu frames)\n",
                        cycleUs, seconds, Percentile(late, 0.5), Percentile(late, 0.99),
                        late.empty() ? 0.0 : *std::max_element(late.begin(), late.end()), Percentile(gaps, 0.99),
                        gaps.empty() ? 0.0 : *std::max_element(gaps.begin(), gaps.end()), peer.lrwTimes.size());
        }
    }
    g_CardControl.UnInit();
    peer.stop = true;
    peer.thread.join();
    std::system(("ip link del " + a).c_str());
    return status;
}
