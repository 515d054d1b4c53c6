// What a lost link leaves owed, over many seeded sequences of unplugs, drives coming back (the
// same, another of the family, another family, one switched off and on meanwhile, one whose own
// controller keeps its servo on), lost requests and answers taken or not, and the user's answers:
// the invariants of tests/support/OwedWritesWorld.h after every step, through the trial windows'
// own code. owed_writes_bench plays more.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "tests/support/OwedWritesWorld.h"

namespace {

// About 15 s in the sanitizer build on two loaded cores; owed_writes_bench found no violation in
// seeds 1 to 50 000.
constexpr std::uint64_t Seeds = 2000;
constexpr int Steps = 40;

std::string Failures(const owedworld::Figures& figures) {
    std::string text;
    for (const std::string& failure : figures.failures)
        text += failure + "\n";
    return text;
}

// Per 1000 sequences, as docs/owed-writes.md states them for each line of SweepLines(): the
// take-effects sent again with nothing to take effect, the stop values written to another drive
// after a failed check read, and the axes left in inching mode at the end.
constexpr double TakeEffectAgainPerThousand[] = {35, 12, 13, 0};
constexpr double BlindStopsPerThousand[] = {110, 115, 25, 0};
constexpr double ModeAtEndPerThousand[] = {250, 150, 420, 70};

TEST(OwedWritesSweep, EachDriveGetsOnlyItsOwnAndEveryMotorTheProgramCanStopStops) {
    const std::vector<owedworld::Line> lines = owedworld::SweepLines();
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const owedworld::Line& line = lines[l];
        SCOPED_TRACE(line.name);
        owedworld::Figures total;
        for (std::uint64_t seed = 1; seed <= Seeds; ++seed)
            total.Add(owedworld::Play(seed, line, Steps));
        EXPECT_EQ(total.foreignValues, 0) << Failures(total);
        EXPECT_EQ(total.turningUnowed, 0) << Failures(total);
        EXPECT_EQ(total.turningAtEnd, 0) << Failures(total);
        EXPECT_EQ(total.leaveWithoutMode, 0) << Failures(total);
        EXPECT_LE(total.commandTwice, std::ceil(TakeEffectAgainPerThousand[l] * Seeds / 1000));
        EXPECT_LE(total.blindStops, std::ceil(BlindStopsPerThousand[l] * Seeds / 1000));
        EXPECT_LE(total.needlessStopsTold, total.blindStops);
        EXPECT_LE(total.modeAtEnd, std::ceil(ModeAtEndPerThousand[l] * Seeds / 1000));
        // The sequences reach what they are about: owed writes taken by drives that came back,
        // questions answered both ways, drives switched off and on while away.
        EXPECT_GT(total.ownedWritesTaken, 1000);
        EXPECT_GT(total.answeredYes, 100);
        EXPECT_GT(total.answeredNo, 100);
        EXPECT_GT(total.switchedOffAndOn, 100);
        RecordProperty(std::string("take-effects again, ") + line.name, std::to_string(total.commandTwice));
        RecordProperty(std::string("inching mode left at the end, ") + line.name, std::to_string(total.modeAtEnd));
        RecordProperty(std::string("stops after a failed read, ") + line.name, std::to_string(total.blindStops));
    }
}

// The same seed plays the same sequence.
TEST(OwedWritesSweep, ASeedPlaysTheSameSequence) {
    const owedworld::Line line = owedworld::SweepLines().at(1);
    std::string first, second;
    const owedworld::Figures a = owedworld::Play(7, line, Steps, &first), b = owedworld::Play(7, line, Steps, &second);
    EXPECT_EQ(first, second);
    EXPECT_EQ(a.requests, b.requests);
    EXPECT_FALSE(first.empty());
}

} // namespace
