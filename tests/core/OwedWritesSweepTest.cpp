// What a lost link leaves owed, over many seeded sequences of unplugs, drives coming back (the
// same, another of the family, another family), lost requests and answers taken or not: the
// invariants of tests/support/OwedWritesWorld.h after every step. owed_writes_bench plays more.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/OwedWritesWorld.h"

namespace {

constexpr std::uint64_t Seeds = 150;
constexpr int Steps = 40;

std::string Failures(const owedworld::Figures& figures) {
    std::string text;
    for (const std::string& failure : figures.failures)
        text += failure + "\n";
    return text;
}

TEST(OwedWritesSweep, EachDriveGetsOnlyItsOwnAndEveryMotorTheProgramCanStopStops) {
    for (const owedworld::Line& line : owedworld::SweepLines()) {
        SCOPED_TRACE(line.name);
        owedworld::Figures total;
        for (std::uint64_t seed = 1; seed <= Seeds; ++seed)
            total.Add(owedworld::World(seed, line).Play(Steps));
        EXPECT_EQ(total.foreignValues, 0) << Failures(total);
        EXPECT_EQ(total.turningUnowed, 0) << Failures(total);
        EXPECT_EQ(total.turningAtEnd, 0) << Failures(total);
        // The sequences reach what they are about: owed writes taken by drives that came back.
        EXPECT_GT(total.ownedWritesTaken, 1000);
        // A command sent again where no read can tell whether it was taken, and a leave to another
        // drive left as the trial's: named with their figures in docs/owed-writes.md.
        RecordProperty(std::string("commands again, ") + line.name, std::to_string(total.commandTwice));
        RecordProperty(std::string("leaves elsewhere, ") + line.name, std::to_string(total.leaveWithoutMode));
    }
}

// The same seed plays the same sequence.
TEST(OwedWritesSweep, ASeedPlaysTheSameSequence) {
    const owedworld::Line line = owedworld::SweepLines().at(1);
    owedworld::World first(7, line), second(7, line);
    const owedworld::Figures a = first.Play(Steps), b = second.Play(Steps);
    EXPECT_EQ(first.Trace(), second.Trace());
    EXPECT_EQ(a.requests, b.requests);
    EXPECT_FALSE(first.Trace().empty());
}

} // namespace
