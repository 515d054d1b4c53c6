// The drive link's engine over scripted lines (see tests/support/ScriptedLink.h), counted over
// more seeds than the tests run: block writes to the same registers on doubling lines, reads on
// lines whose answers come again after the listen, and one-register reads beside a drive that
// answers one request in 50 long after the wait for owed answers while the computer hands some
// answers over late. The clock is the line's own, so the figures are the same on any machine; the
// milliseconds are the line's.
// Run: build/bin/drive_link_line_bench
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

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
        const BlockWriteLine lines[] = {
            {fixed, 1, {3, 8}, 25, 100, 0}, {fixed, 1, {3, 8}, 25, 100, 50},         {fixed, 1, {35}, 25, 0, 0},
            {fixed, 1, {35}, 25, 100, 50},  {fixed, 1, {3, 8}, 25, 100, 0, 0, true}, {fixed, 1, {3, 8}, 25, 0, 0, 50}};
        for (const BlockWriteLine& line : lines) {
            const BlockWriteCounts all = RunBlockWritesOverSeeds(line, 5, 1000);
            std::printf("  %s, copies %s later%s%s%s%s: %d failed, %d applied twice, %d reported done that the "
                        "drive did not get (%d of them first sends that reached it), %d first sends lost; %.1f ms a "
                        "write\n",
                        fixed ? "fixed wait" : "early", Copies(line.copiesMs).c_str(),
                        line.lossAtRandom ? ", requests lost at random" : "",
                        line.lateAfter25 ? ", 1 echo in 10 after 25 ms" : "",
                        line.lateAfter45 ? ", 5 % after 45 ms" : "", line.lateAfter70 ? ", 5 % after 70 ms" : "",
                        all.failed, all.appliedTwice, all.falseDone, all.falseNotLost, all.firstSendsLost,
                        MsPer(all.took, all.writes));
        }
    }
}

void LateCopies() {
    std::printf("Reads of two registers, 3 seeds x 3000, 5 %% of answers 45 ms late:\n");
    const ReadLine lines[] = {{3, {3, 32}, 25}, {8, {3, 32}, 25}, {10, {3, 32}, 25}, {3, {40}, 0}, {8, {40}, 0},
                              {10, {40}, 0},    {3, {45}, 0},     {8, {45}, 0},      {10, {45}, 0}};
    for (const ReadLine& line : lines) {
        const ReadCounts all = RunReadsOverSeeds(line, 3, 3000);
        std::printf("  turnaround %d ms, copies %s later%s: %d failed, %d wrong after a sign (%d with an equal frame "
                    "on the line before the request), %d wrong before any sign; %.1f ms a read\n",
                    line.turnaroundMs, Copies(line.copiesMs).c_str(), line.loseEvery ? ", one request in 25 lost" : "",
                    all.failed, all.wrongAfterSign, all.wrongHeardBefore, all.wrongBeforeSign,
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
} // namespace

int main() {
    BlockWrites();
    LateCopies();
    AnswersGivenUpOn();
    return 0;
}
