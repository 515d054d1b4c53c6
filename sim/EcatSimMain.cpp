// velmora-ecat-sim: simulated EtherCAT slaves on a network interface (one end of a veth pair).
// Prints "READY" once it answers, and keeps answering until SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "EcatBus.h"
#include "EcatRawPort.h"

namespace {
// Set from the signal handler and polled between ServeOnce calls; each call waits at most 100 ms,
// so a stop is noticed within about that time.
volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) {
    stopRequested = 1;
}

void Usage() {
    std::fprintf(stderr, "usage: velmora-ecat-sim --interface NAME [--slaves N] [--axes A] [--mailbox BYTES]\n"
                         "                        [--refuse-state S] [--state-delay MS]\n"
                         "                        [--lose-every N | --late-every N]\n"
                         "  --interface NAME   answer EtherCAT frames on this interface\n"
                         "  --slaves N         number of slaves on the bus (default 1)\n"
                         "  --axes A           axes of each drive, its EEPROM product code (default 1)\n"
                         "  --mailbox BYTES    mailbox size, 128 or 512 (default 128)\n"
                         "  --refuse-state S   every slave refuses requests of AL state S\n"
                         "  --state-delay MS   state changes take MS milliseconds\n"
                         "  --lose-every N     every N-th answer is lost after the slaves acted on its frame\n"
                         "  --late-every N     every N-th answer comes only after the next frame's\n");
}

// Accepts only a whole decimal number in [min, max]: empty text, trailing characters such as "12x"
// or out-of-range values fail, and out is then left unchanged.
bool ParseNumber(const char* text, long min, long max, long& out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < min || v > max)
        return false;
    out = v;
    return true;
}
} // namespace

int main(int argc, char** argv) {
    std::string interfaceName;
    long slaves = 1, axes = 1, mailbox = 128, refuse = 0, delay = 0, loseEvery = 0, lateEvery = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // ok says whether a value follows; an option given last without its value, or an unknown
        // option, falls to the else and prints the usage.
        bool ok = i + 1 < argc;
        if (ok && a == "--interface")
            interfaceName = argv[++i];
        else if (ok && a == "--slaves")
            ok = ParseNumber(argv[++i], 1, 300, slaves);
        else if (ok && a == "--axes")
            ok = ParseNumber(argv[++i], 1, DriveMaxAxes, axes);
        else if (ok && a == "--mailbox")
            ok = ParseNumber(argv[++i], 64, 1024, mailbox);
        else if (ok && a == "--refuse-state")
            ok = ParseNumber(argv[++i], 1, 8, refuse);
        else if (ok && a == "--state-delay")
            ok = ParseNumber(argv[++i], 0, 60000, delay);
        else if (ok && a == "--lose-every")
            ok = ParseNumber(argv[++i], 1, 1000000, loseEvery);
        else if (ok && a == "--late-every")
            ok = ParseNumber(argv[++i], 1, 1000000, lateEvery);
        else
            ok = false;
        // Any bad option or value ends the program with exit code 2 before the bus is built.
        if (!ok) {
            Usage();
            return 2;
        }
    }
    if (interfaceName.empty()) {
        Usage();
        return 2;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);

    sim::EcatBus bus;
    // When both are given, late-every wins and lose-every is ignored; the second argument tells
    // the bus which fault the period is for.
    if (loseEvery || lateEvery)
        bus.SetAnswerFaults(static_cast<int>(lateEvery ? lateEvery : loseEvery), lateEvery != 0);
    for (long n = 0; n < slaves; ++n) {
        sim::EcatSlaveConfig config;
        // The axes count goes into the product code, which the slave also uses as its number of
        // axes.
        config.product = static_cast<std::uint32_t>(axes);
        config.mailboxSize = static_cast<std::uint16_t>(mailbox);
        // The boot mailbox gets the same size as the normal one.
        config.bootMailboxSize = static_cast<std::uint16_t>(mailbox);
        sim::EcatSlave& slave = bus.AddSlave(config);
        // The sample catalogue's chips, alternating, so a firmware download finds its builds.
        static const std::uint16_t chips[2][5] = {{0x0056, 0x0019, 0x5A31, 0x4331, 0x0096},
                                                  {0x0034, 0x0037, 0x4B52, 0x5733, 0x0021}};
        // The two chip rows alternate by slave number: even slaves get the first row, odd slaves
        // the second, each word stored little-endian in objects 0x5F04 to 0x5F08, subindex 0.
        for (int k = 0; k < 5; ++k) {
            const std::uint16_t w = chips[n % 2][k];
            slave.Coe().Set(static_cast<std::uint16_t>(0x5F04 + k), 0,
                            {static_cast<std::uint8_t>(w & 0xFF), static_cast<std::uint8_t>(w >> 8)});
        }
        if (refuse)
            slave.RefuseState(static_cast<int>(refuse));
        if (delay)
            slave.SetStateDelay(std::chrono::milliseconds(delay));
    }
    // The port is opened only after every slave is configured, so the first frame already finds
    // the whole bus.
    auto port = sim::EcatRawPort::Open(interfaceName);
    if (!port) {
        std::fprintf(stderr, "velmora-ecat-sim: cannot open %s: %s\n", interfaceName.c_str(), std::strerror(errno));
        return 1;
    }
    // READY is flushed at once because stdout may be a fully buffered pipe, and a process waiting
    // for this line would otherwise never see it.
    std::printf("READY\n");
    std::fflush(stdout);
    // Runs until a signal sets stopRequested; a socket failure ends the program with exit code 1.
    while (!stopRequested)
        if (!port->ServeOnce(bus, 100)) {
            std::fprintf(stderr, "velmora-ecat-sim: %s\n", std::strerror(errno));
            return 1;
        }
    return 0;
}
