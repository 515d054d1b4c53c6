// What a lost link leaves owed, over more seeded sequences than the sweep test plays: each line of
// tests/support/OwedWritesWorld.h, its sequences counted by what went wrong (none should but the
// blind stops, which the rule writes, and the take-effects sent again that docs/owed-writes.md
// names) and what was left. Usage: owed_writes_bench [seeds] [steps] [first seed] [line]; with a
// line (0 to 3), every request of the first seed's sequence on that line is printed.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/support/OwedWritesWorld.h"

int main(int argc, char** argv) {
    const std::uint64_t seeds = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 3000;
    const int steps = argc > 2 ? std::atoi(argv[2]) : 40;
    const std::uint64_t first = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    if (argc > 4) {
        const owedworld::Figures figures = owedworld::Play(
            first, owedworld::SweepLines().at(std::strtoul(argv[4], nullptr, 10)), steps, nullptr, true);
        for (const std::string& failure : figures.failures)
            std::printf("%s\n", failure.substr(0, failure.find('\n')).c_str());
        return figures.Violations() == 0 ? 0 : 1;
    }
    std::printf("%-50s %9s %8s %7s %6s %6s %6s %6s %6s %5s %5s %5s %6s %6s %6s %7s %6s\n", "line", "requests",
                "owedTake", "foreign", "blind", "unowed", "turnEnd", "twice", "leave", "asked", "yes", "no", "toldNo",
                "offOn", "modeEnd", "owedEnd", "s");
    long violations = 0;
    for (const owedworld::Line& line : owedworld::SweepLines()) {
        const auto start = std::chrono::steady_clock::now();
        owedworld::Figures total;
        for (std::uint64_t seed = first; seed < first + seeds; ++seed)
            total.Add(owedworld::Play(seed, line, steps));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-50s %9ld %8ld %7ld %6ld %6ld %6ld %6ld %6ld %5ld %5ld %5ld %6ld %6ld %6ld %7ld %6.1f\n",
                    line.name, total.requests, total.ownedWritesTaken, total.foreignValues, total.blindStops,
                    total.turningUnowed, total.turningAtEnd, total.commandTwice, total.leaveWithoutMode,
                    total.questions, total.answeredYes, total.answeredNo, total.needlessStopsTold,
                    total.switchedOffAndOn, total.modeAtEnd, total.owedAtEnd, seconds);
        for (const std::string& failure : total.failures)
            std::printf("  %s\n", failure.c_str());
        violations += total.Violations();
    }
    std::printf("columns: foreign = a value neither the drive's own nor its own trial's; blind = a stop value to "
                "another drive after a failed check read (the rule); unowed = a motor turning, no window holding it "
                "and no stop owed; turnEnd = turning after every drive came back on a good line; twice = a "
                "take-effect from the owed writes with nothing to take effect; leave = a leave outside inching "
                "mode; asked, yes, no = the owed writes' questions and the user's answers; toldNo = boxes saying a "
                "stop after a failed read was not needed; offOn = drives switched off and on while unplugged; "
                "modeEnd = axes left in inching mode at the end; owedEnd = families with something still owed at "
                "the end (sequences)\n");
    return violations == 0 ? 0 : 1;
}
