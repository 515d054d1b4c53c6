// What a lost link leaves owed, over more seeded sequences than the sweep test plays: each line of
// tests/support/OwedWritesWorld.h, its sequences counted by what went wrong (none should but the
// blind stops, which the rule writes) and what was left. Usage: owed_writes_bench [seeds] [steps]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/support/OwedWritesWorld.h"

int main(int argc, char** argv) {
    const std::uint64_t seeds = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000;
    const int steps = argc > 2 ? std::atoi(argv[2]) : 40;
    std::printf("%llu seeds x %d steps a line\n", static_cast<unsigned long long>(seeds), steps);
    std::printf("%-50s %9s %10s %9s %7s %7s %7s %7s %7s %7s %7s %7s %8s\n", "line", "requests", "owed taken", "foreign",
                "blind", "unowed", "turnEnd", "twice", "leave", "modeEnd", "owedEnd", "s", "");
    long violations = 0;
    for (const owedworld::Line& line : owedworld::SweepLines()) {
        const auto start = std::chrono::steady_clock::now();
        owedworld::Figures total;
        for (std::uint64_t seed = 1; seed <= seeds; ++seed)
            total.Add(owedworld::World(seed, line).Play(steps));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-50s %9ld %10ld %9ld %7ld %7ld %7ld %7ld %7ld %7ld %7ld %7.1f\n", line.name, total.requests,
                    total.ownedWritesTaken, total.foreignValues, total.blindStops, total.turningUnowed,
                    total.turningAtEnd, total.commandTwice, total.leaveWithoutMode, total.servoOnAtEnd, total.owedAtEnd,
                    seconds);
        for (const std::string& failure : total.failures)
            std::printf("  %s\n", failure.c_str());
        violations += total.Violations();
    }
    std::printf("columns: foreign = a value neither the drive's own nor its own trial's; blind = a stop value to "
                "another drive after a failed check read (the rule); unowed = a motor turning, no window holding it "
                "and no stop owed; turnEnd = turning after every drive came back on a good line; twice = a "
                "take-effect from the owed writes with nothing to take effect; leave = a leave outside inching "
                "mode; modeEnd = axes left in inching mode at the end; owedEnd = families with something still "
                "owed at the end (sequences)\n");
    return violations == 0 ? 0 : 1;
}
