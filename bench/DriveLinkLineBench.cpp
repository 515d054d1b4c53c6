// The drive link's engine over scripted lines (see tests/support/ScriptedLink.h), counted over
// more seeds than the tests run: block writes to the same registers on doubling lines, reads on
// lines whose answers come again after the listen, one-register reads beside a drive that answers
// one request in 50 long after the wait for owed answers while the computer hands some answers
// over late, writes made during a recording, and the sweep over seeded worlds
// (tests/support/LinkSweep.h). The clock is the line's own, so the figures are the same on any
// machine; the milliseconds are the line's.
// Run: build/bin/drive_link_line_bench [--sweep-seeds N] [--sweep-first S] [--sweep-only] (seeds 1 to 5000
// by default; --sweep-only plays the sweep alone). It exits with 1 when the sweep broke a rule or a
// named count went over its bound for that many seeds.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/LinkSweep.h"
#include "tests/support/ScriptedLink.h"

namespace {
using namespace scripted;

double MsPer(Clock::duration took, int n) {
    return std::chrono::duration<double, std::milli>(took).count() / n;
}

std::string Copies(const std::vector<int>& copiesMs) {
    std::string s;
    for (std::size_t i = 0; i < copiesMs.size(); ++i)
        s += (i ? " and " : "") + std::to_string(copiesMs[i]);
    return s + " ms";
}

void BlockWrites() {
    std::printf("Block writes to the same two registers, 5 seeds x 1000, one request in 25 lost, drive answering "
                "after 1 ms:\n");
    for (bool fixed : {false, true}) {
        const BlockWriteLine lines[] = {{fixed, 1, {3, 8}, 25, 100, 0},
                                        {fixed, 1, {3, 8}, 25, 100, 50},
                                        {fixed, 1, {35}, 25, 0, 0},
                                        {fixed, 1, {35}, 25, 100, 50},
                                        {fixed, 1, {3, 8}, 25, 100, 0, 0, true},
                                        {fixed, 1, {3, 8}, 25, 0, 0, 50},
                                        {fixed, 1, {3, 8}, 25, 0, 0, 0, false, 50},
                                        {fixed, 1, {8}, 25, 0, 0, 0, false, 0, 1}};
        for (const BlockWriteLine& line : lines) {
            const BlockWriteCounts all = RunBlockWritesOverSeeds(line, 5, 1000);
            std::printf(
                "  %s, copies %s later%s%s%s%s%s%s: %d failed, %d applied twice, %d reported done that the "
                "drive did not get (%d of them first sends that reached it), %d first sends lost; %.1f ms a "
                "write\n",
                fixed ? "fixed wait" : "early", Copies(line.copiesMs).c_str(),
                line.copiedInTen < 10 ? " (1 answer in 10)" : "", line.lossAtRandom ? ", requests lost at random" : "",
                line.lateAfter25 ? ", 1 echo in 10 after 25 ms" : "", line.lateAfter45 ? ", 5 % after 45 ms" : "",
                line.lateAfter70 ? ", 5 % after 70 ms" : "", line.lateAfter90 ? ", 5 % after 90 ms" : "", all.failed,
                all.appliedTwice, all.falseDone, all.falseNotLost, all.firstSendsLost, MsPer(all.took, all.writes));
        }
    }
}

void LateCopies() {
    std::printf("Reads of two registers, 3 seeds x 3000, 5 %% of answers 45 ms late:\n");
    std::vector<ReadLine> lines;
    for (int turnaround : {3, 8, 10}) {
        lines.push_back({turnaround, {3, 32}, 25});
        // Copies 3 and 32 ms in turn, one answer in seven after 9 ms, a block write every 10 reads.
        lines.push_back({turnaround, {3, 32}, 25, true, true, 10});
    }
    for (int copy : {40, 45})
        for (int turnaround : {3, 8, 10})
            lines.push_back({turnaround, {copy}, 0});
    for (int turnaround : {1, 3})
        lines.push_back({turnaround, {8}, 25, false, false, 0, 1}); // copies of 1 answer in 10
    for (const ReadLine& line : lines) {
        const ReadCounts all = RunReadsOverSeeds(line, 3, 3000);
        std::printf(
            "  turnaround %d ms, copies %s later%s%s%s%s%s: %d failed, %d wrong after a sign (%d with an "
            "equal frame on the line before the request), %d wrong before any sign, %d while copies were watched "
            "for; %.1f ms a read\n",
            line.turnaroundMs, Copies(line.copiesMs).c_str(), line.copiesInTurn ? " in turn" : "",
            line.copiedInTen < 10 ? " (1 answer in 10)" : "", line.oneInSevenAfter9 ? ", 1 answer in 7 after 9 ms" : "",
            line.writesEvery ? ", a block write every 10 reads" : "", line.loseEvery ? ", one request in 25 lost" : "",
            all.failed, all.wrongAfterSign, all.wrongHeardBefore, all.wrongBeforeSign, all.wrongWatched,
            MsPer(all.took, all.reads));
    }
}

// One-register reads, the drive answering after 4 ms and every 50th answer 700 ms late (past the
// 500 ms the next request waits for it); the computer hands `lateShare` percent of the answers
// over up to 10 ms late.
void AnswersGivenUpOn() {
    std::printf("One-register reads, 5 seeds x 1000, drive answering after 4 ms, every 50th answer 700 ms late:\n");
    for (int lateShare : {0, 30}) {
        int wrong = 0;
        int failed = 0;
        int reads = 0;
        Clock::duration took{};
        for (unsigned seed = 1; seed <= 5; ++seed) {
            ScriptedLink b;
            std::mt19937 rng(seed);
            b.drive.reply = [&rng, lateShare](int n) {
                const bool handedLate = std::uniform_int_distribution<int>(0, 99)(rng) < lateShare;
                const int lateUs = std::uniform_int_distribution<int>(0, 10000)(rng);
                return After(n % 50 == 0 ? Ms(700) : Us(4000 + (handedLate ? lateUs : 0)));
            };
            const Clock::time_point start = b.line.Now();
            for (int i = 0; i < 1000; ++i) {
                const auto address = static_cast<std::uint16_t>(0x1000 + i);
                const ScriptedLink::ReadResult r = b.Read(address, 1);
                ++reads;
                failed += r.result != LinkDone;
                wrong += r.Wrong(address);
            }
            took += b.line.Now() - start;
        }
        std::printf("  %d %% of answers handed over up to 10 ms late: %d of %d reads wrong, %d failed; %.1f ms a "
                    "read\n",
                    lateShare, wrong, reads, failed, MsPer(took, reads));
    }
}
// Writes made during a recording of a long-frame family, polls 30 ms apart, each answered 2 ms
// after its send unless said otherwise; how each ends and how often the drive applied it.
struct RecordingOutcome {
    int writes = 0;
    int accepted = 0;
    int unsettled = 0;
    int appliedOnce = 0;
    int appliedTwice = 0;
    int notApplied = 0;
    int acceptedNotApplied = 0;

    void Add(std::optional<LinkResult> result, int applied) {
        ++writes;
        accepted += result == LinkIdle;
        unsettled += result != LinkIdle;
        appliedOnce += applied == 1;
        appliedTwice += applied > 1;
        notApplied += applied == 0;
        acceptedNotApplied += result == LinkIdle && applied == 0;
    }
    void Print(const std::string& what) const {
        std::printf("  %s: %d of %d accepted (%d of them never applied), %d unsettled; applied once %d, twice %d, "
                    "never %d\n",
                    what.c_str(), accepted, writes, acceptedNotApplied, unsettled, appliedOnce, appliedTwice,
                    notApplied);
    }
};

// Writes queued one after another on a recording whose drive `drive` installs.
void QueueWrites(ScriptedLink& b, int writes, RecordingOutcome& o) {
    for (int w = 0; w < writes; ++w) {
        const auto value = static_cast<std::uint16_t>(0x100 + w);
        b.engine.QueueWrite(0x2650, value);
        const std::optional<LinkResult> result = b.PollUntilSettled();
        b.PollFor(Ms(750));
        o.Add(result, b.drive.Applied(0x2650, value));
    }
}

void RecordingWrites() {
    std::printf("Writes during a recording, polls 30 ms apart:\n");
    for (int lateMs : {40, 45, 60, 100, 200}) {
        RecordingOutcome o;
        const CarriedWriteOutcome w = WriteAfterALatePoll(lateMs);
        o.Add(w.result, w.applied);
        o.Print("the poll before answered " + std::to_string(lateMs) + " ms late, the carrying request lost");
    }
    for (int holdMs : {31, 32, 40, 60, 100, 250})
        for (bool lost : {true, false})
            for (WriteKind kind : {WriteKind::Value, WriteKind::Command, WriteKind::Once}) {
                const HeldRecordingCounts c = RunHeldRecording(holdMs, kind, lost, 20);
                std::printf("  every answer held %d ms, %s, %s: %d of %d accepted (%d of them never applied), %d "
                            "unsettled; applied once %d, twice %d\n",
                            holdMs,
                            kind == WriteKind::Value     ? "values"
                            : kind == WriteKind::Command ? "commands"
                                                         : "writes sent once",
                            lost ? "the first carrying request lost" : "nothing lost", c.accepted, c.writes,
                            c.acceptedNotApplied, c.unsettled, c.appliedOnce, c.appliedTwice);
            }
    for (int loseEvery : {25, 10}) {
        RecordingOutcome o;
        for (unsigned seed = 1; seed <= 5; ++seed) {
            ScriptedLink b;
            InOrderDrive drive;
            std::mt19937 rng(seed);
            drive.lost = [&rng, loseEvery](int, const Bytes&) {
                return std::uniform_int_distribution<int>(0, loseEvery - 1)(rng) == 0;
            };
            drive.Install(b);
            QueueWrites(b, 200, o);
        }
        o.Print("1 request in " + std::to_string(loseEvery) + " lost at random, 5 seeds x 200");
    }
}

// False when a named count is over its bound for this many seeds (SweepBound) or a rule was broken.
bool PlaySweep(unsigned first, unsigned seeds) {
    std::printf("The sweep, seeds %u to %u, 300 requests each (tests/support/LinkSweep.h):\n", first,
                first + seeds - 1);
    SweepCounts all;
    std::vector<double> sum(std::size(ExcusedCounts)), squares(std::size(ExcusedCounts));
    for (unsigned seed = first; seed < first + seeds; ++seed) {
        const SweepCounts one = RunSweep(seed, 300);
        for (std::size_t k = 0; k < std::size(ExcusedCounts); ++k) {
            const double n = one.*ExcusedCounts[k].count;
            sum[k] += n;
            squares[k] += n * n;
        }
        all += one;
    }
    std::printf("  %d requests; reads: %d of %d wrong (%d before a sign, %d on a frame not heard lately, %d after a "
                "quiet line, %d more after a quiet line sooner than the drive answers)\n",
                all.requests, all.readsWrong, all.reads, all.wrongBeforeSign, all.wrongNotHeard, all.wrongAfterQuiet,
                all.wrongEarlyAfterQuiet);
    std::printf("  plain writes: %d, %d block writes done that the drive did not get (%d before a sign, %d on a copy "
                "after the listen), %d value writes applied twice after a send the drive got met silence, %d "
                "commands acted again after their answer was lost or later than LateAnswerMs (of %d commands and "
                "writes sent once)\n",
                all.writes, all.doneBeforeSign + all.doneOnLateCopy, all.doneBeforeSign, all.doneOnLateCopy,
                all.valuesTwice, all.commandsAgain, all.commands);
    std::printf("  writes during recordings: %d, %d accepted, %d unsettled (131; %d of them applied), %d value "
                "writes applied twice\n",
                all.carried, all.carriedAccepted, all.carriedUnsettled, all.unsettledApplied, all.carriedTwice);
    std::printf("  a seed's count, mean and standard deviation (the rates docs/drive-link.md states), and the "
                "count's bound over these seeds:\n");
    bool held = all.violations.empty();
    for (std::size_t k = 0; k < std::size(ExcusedCounts); ++k) {
        const double mean = sum[k] / seeds;
        const double sd = std::sqrt(std::max(0.0, squares[k] / seeds - mean * mean));
        const double bound = SweepBound(ExcusedCounts[k], seeds);
        std::printf("    %s: %.0f, %.6f, %.6f (stated %.6f, %.6f), at most %.1f%s\n", ExcusedCounts[k].name, sum[k],
                    mean, sd, ExcusedCounts[k].mean, ExcusedCounts[k].sd, bound,
                    sum[k] > bound ? ": OVER ITS BOUND" : "");
        held = held && sum[k] <= bound;
    }
    std::printf("  violations: %zu\n", all.violations.size());
    for (const std::string& v : all.violations)
        std::printf("    %s\n", v.c_str());
    return held;
}
} // namespace

int main(int argc, char** argv) {
    unsigned seeds = 5000;
    unsigned first = 1;
    bool sweepOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sweep-only") == 0)
            sweepOnly = true;
        if (i + 1 < argc && std::strcmp(argv[i], "--sweep-seeds") == 0)
            seeds = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        if (i + 1 < argc && std::strcmp(argv[i], "--sweep-first") == 0)
            first = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    }
    if (!sweepOnly) {
        BlockWrites();
        LateCopies();
        AnswersGivenUpOn();
        RecordingWrites();
    }
    return PlaySweep(first, seeds) ? 0 : 1;
}
