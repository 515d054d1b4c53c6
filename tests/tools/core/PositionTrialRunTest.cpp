#include "tools/PositionTrialRun.h"

#include <gtest/gtest.h>

#include <string>

#include "TrialRunTestDrive.h"
#include "tools/TrialRunRegisters.h"

namespace {
using trialtest::TrialRunTestDrive;

struct LateCase {
    int family;
    int axes;
    int lateMs;
};

void PrintTo(const LateCase& c, std::ostream* os) {
    *os << "family " << c.family << ", writes answered " << c.lateMs << " ms late";
}

class PositionCommandsAnsweredLate : public ::testing::TestWithParam<LateCase> {};

// A drive that acts on every write at once and answers it only 150 or 70 ms later: entering
// position inching mode, each inching step and leaving act once, counted at the drive, and the
// axis stands 100 pulses on for the one step.
TEST_P(PositionCommandsAnsweredLate, EachActsOnce) {
    const LateCase& c = GetParam();
    TrialRunTestDrive t(c.family);
    ASSERT_TRUE(t.Connect(c.axes));
    sim::Faults late;
    late.lateWriteMilliseconds = c.lateMs;
    t.drive.SetFaults(late);
    bool written = false;
    for (std::uint16_t word : {trialrun::EnterPositionMode, trialrun::InchCcw, trialrun::LeavePositionMode}) {
        EXPECT_EQ(WritePositionCommand(c.family, 1, word, written), LinkDone);
        EXPECT_TRUE(written);
        EXPECT_EQ(t.drive.CommandsExecuted(word), 1) << std::hex << word;
    }
    EXPECT_EQ(t.trial->InchCommands(1), 1);
    EXPECT_EQ(t.trial->Position(1), trialrun::InchPulses);
}

INSTANTIATE_TEST_SUITE_P(Late, PositionCommandsAnsweredLate,
                         ::testing::Values(LateCase{20, 1, 150}, LateCase{20, 1, 70}, LateCase{144, 6, 150}),
                         [](const auto& info) {
                             return "family" + std::to_string(info.param.family) + "_" +
                                    std::to_string(info.param.lateMs) + "ms";
                         });
} // namespace
