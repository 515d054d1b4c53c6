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

// About 15 s in the sanitizer build on two loaded cores; owed_writes_bench finds no violation in
// seeds 1 to 20 000 (docs/owed-writes.md names the two up to 50 000).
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
constexpr double TakeEffectAgainPerThousand[] = {35, 12, 14, 0};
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

// Sequences beyond the test's seeds that broke a rule once, each on its line, with what it found.
struct FoundWorld {
    std::uint64_t seed;
    std::size_t line;
    const char* found;
};

class OwedWritesFoundWorld : public ::testing::TestWithParam<FoundWorld> {};

TEST_P(OwedWritesFoundWorld, BreaksNoRule) {
    const FoundWorld& world = GetParam();
    const owedworld::Figures figures = owedworld::Play(world.seed, owedworld::SweepLines().at(world.line), Steps);
    EXPECT_EQ(figures.Violations(), 0) << world.found << "\n" << Failures(figures);
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, OwedWritesFoundWorld,
    ::testing::Values(
        FoundWorld{3876, 1,
                   "a jog shown with an owed write-back taken partway: its stop's check wants the trial's "
                   "torque limit, the drive holds its own, and it turns after every drive came back"},
        FoundWorld{4431, 0, "the same on the first line"},
        FoundWorld{5541, 1, "the same where the write-back was taken partway while the drive was identified before"},
        FoundWorld{10063, 1, "an override lost after such a showing forgets the drive's own value the drive may hold"},
        FoundWorld{3331, 2, "a leave whose answer was lost, sent again after a jog switched the servo on"},
        FoundWorld{11280, 2,
                   "an axis interrupted in inching mode twice, one leave ended by the mode entered again, "
                   "the other sent after the window's own"},
        FoundWorld{20059, 3,
                   "a stop another jog's fits as well, ended on the drive once its user said which values were "
                   "its own: the other drive turns with no stop owed"},
        FoundWorld{34333, 3, "the same"},
        FoundWorld{32278, 1,
                   "a jog shown on a drive whose own controller keeps the servo on, its jog speed 0 lost: the "
                   "servo off's take-effect turns the motor at the jog speed the drive stored, no stop owed"},
        FoundWorld{39089, 1, "the same"}),
    [](const ::testing::TestParamInfo<FoundWorld>& info) { return "seed" + std::to_string(info.param.seed); });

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
