/*
 * Checks the inertia-presumption tool against a simulated drive. Layout lookups map a family and
 * axis to its registers. Each run writes laps and rigidity, then polls the status word until it
 * reads done, failed or the time limit passes, and then clears that word. Hooks record prompts and
 * progress in file-level globals that the fixture resets, and an added behaviour makes reads of
 * one register fail.
 */
#include "tools/InertiaPresumption.h"

#include <gtest/gtest.h>

#include "sim/ServoState.h"
#include "tests/tools/core/ToolTestDrive.h"

using namespace tooltest;

namespace {
// Answers reads of one register with exception code 2 (a failed read), all else as usual.
class FailingRead : public sim::Behaviour {
public:
    explicit FailingRead(std::uint16_t reg) : reg_(reg) {}
    std::optional<sim::Answer> Handle(sim::SimDrive&, const sim::Request& request) override {
        // Matches only a read (function 3) of exactly one word at reg_; a PDU of at least 5 bytes
        // holds the function, address and count, so both words are present.
        if (request.function == 3 && request.PduLength() >= 5 && request.Word(1) == reg_ && request.Word(3) == 1)
            return sim::SimDrive::Exception(request, 2);
        return std::nullopt;
    }

private:
    std::uint16_t reg_;
};

// These are shared by every hook and by the tests: prompts collects each confirmation text, and
// answer is what every confirm returns.
std::vector<std::string> prompts;
std::string answer;

InertiaRunHooks Hooks(std::vector<int>* progress = nullptr) {
    InertiaRunHooks hooks;
    hooks.confirm = [](const std::string& prompt) {
        prompts.push_back(prompt);
        return answer;
    };
    // The pointer is captured by value, and a null pointer drops the steps, so tests that ignore
    // progress pass nothing.
    hooks.progress = [progress](int p) {
        if (progress)
            progress->push_back(p);
    };
    return hooks;
}
} // namespace

TEST(InertiaLayouts, ByFamilyAndAxis) {
    // Family 20 uses one register block: axis 3 still gets the base registers, with no 2048 step.
    auto single = InertiaLayoutFor(20, 3);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->laps, 0x0244);
    EXPECT_EQ(single->rigidity, 0x0245);
    EXPECT_EQ(single->command, 0x1100);
    EXPECT_EQ(single->status, 0x1101);
    EXPECT_EQ(single->inertia, 0x0011);
    EXPECT_EQ(single->servo, 0x101E);
    auto one = InertiaLayoutFor(1, 2);
    ASSERT_TRUE(one);
    // Family 1 does use axis blocks: axis 2 adds 4096 (2 × 2048) to each register.
    EXPECT_EQ(one->command, 4096 + 0x1FFE);
    EXPECT_EQ(one->status, 4096 + 0x1FFF);
    EXPECT_EQ(one->inertia, 4096 + 0x1811);
    auto multi = InertiaLayoutFor(144, 2);
    ASSERT_TRUE(multi);
    EXPECT_EQ(multi->laps, 4096 + 0x1A44);
    EXPECT_EQ(multi->rigidity, 4096 + 0x1A45);
    EXPECT_EQ(multi->command, 4096 + 0x1F6C);
    EXPECT_EQ(multi->status, 4096 + 0x1F6D);
    EXPECT_EQ(multi->servo, 4096 + 0x1F26);
    EXPECT_FALSE(InertiaLayoutFor(19, 1));
    EXPECT_TRUE(InertiaLayoutFor(2194, 1));
}

TEST(InertiaLayouts, ServoCheckAndTimerLamp) {
    EXPECT_TRUE(InertiaServoCheckApplies(103, 1));
    EXPECT_TRUE(InertiaServoCheckApplies(1, 1));
    EXPECT_FALSE(InertiaServoCheckApplies(1, 2));
    EXPECT_FALSE(InertiaServoCheckApplies(144, 1));
    EXPECT_TRUE(InertiaServoCheckApplies(144, 6));
    // The lamp register and axis text read the globals DeviceFamily, AxisCount and CurrentAxis, so
    // the test sets them directly.
    DeviceFamily = 144;
    AxisCount = 6;
    CurrentAxis = 3;
    EXPECT_EQ(TimerLampRegister(), 3 * 2048 + 0x1F26);
    EXPECT_EQ(TimerAxisText(), "The current selection is the 3 axis");
    DeviceFamily = 1;
    AxisCount = 1;
    EXPECT_EQ(TimerLampRegister(), 3 * 2048 + 0x1F26);
    DeviceFamily = 20;
    EXPECT_EQ(TimerLampRegister(), 0x101E);
    EXPECT_EQ(TimerAxisText(), "The current selection is Axis A");
    DeviceFamily = 103;
    EXPECT_FALSE(TimerLampRegister());
    EXPECT_EQ(TimerAxisText(), "");
    // EXPECT failures do not end the test early, so the globals are reset here even when a check
    // above fails.
    ResetProgramState();
}

TEST(InertiaLayouts, ValueText) {
    // The value is in tenths: 35 shows as 3.5, and 65535, the largest 16-bit word, shows as
    // 6553.5.
    EXPECT_EQ(InertiaText(35), "3.5");
    EXPECT_EQ(InertiaText(0), "0.0");
    EXPECT_EQ(InertiaText(65535), "6553.5");
}

class InertiaOnDrive : public ::testing::Test {
protected:
    void SetUp() override {
        // The drive member is built before SetUp runs, so SetUp only checks that it started and
        // that it connects.
        ASSERT_TRUE(drive.started);
        ASSERT_TRUE(drive.Connect());
        prompts.clear();
        answer.clear();
    }
    ToolTestDrive drive{20};
};

TEST_F(InertiaOnDrive, DoneAtTheThirdPollBringsTheValueAndClearsTheStatus) {
    // The simulated command reports done at the third poll, with an inertia of 35.
    drive.inertia->EndWith(sim::InertiaCommand::Result::Done, 3, 35);
    std::vector<int> progress;
    const InertiaRunResult result = RunInertiaPresumption(0, 0, Hooks(&progress));
    EXPECT_EQ(result.outcome, InertiaOutcome::Successful);
    EXPECT_EQ(result.inertia, 35);
    EXPECT_EQ(drive.drive.Register(0x1101), 0);
    // Laps and rigidity are passed as zero-based choices: index 0 writes 1 to each register.
    EXPECT_EQ(drive.drive.Register(0x0244), 1);
    EXPECT_EQ(drive.drive.Register(0x0245), 1);
    EXPECT_EQ(progress.back(), 10);
    // The drive counts the reads it answered: one the link asked again (an answer quicker than
    // this drive was seen to answer on a loaded machine) brings the done word a poll sooner.
    EXPECT_TRUE(progress == std::vector<int>({1, 2, 3, 10}) || progress == std::vector<int>({1, 2, 10}))
        << progress.size() << " steps";
    EXPECT_TRUE(prompts.empty()); // the servo was not enabled
}

TEST_F(InertiaOnDrive, FailedWordIsAFailure) {
    drive.inertia->EndWith(sim::InertiaCommand::Result::Failed, 2);
    EXPECT_EQ(RunInertiaPresumption(0, 0, Hooks()).outcome, InertiaOutcome::Failure);
    EXPECT_EQ(drive.drive.Register(0x1101), 0);
}

TEST_F(InertiaOnDrive, NoWordTimesOutAfterTheLimit) {
    SetSettingInt("Timing", "InertiaLimitMs", 100);
    drive.inertia->EndWith(sim::InertiaCommand::Result::Never);
    EXPECT_EQ(RunInertiaPresumption(0, 0, Hooks()).outcome, InertiaOutcome::TimedOut);
    EXPECT_EQ(drive.drive.Register(0x1101), 0);
}

TEST_F(InertiaOnDrive, EnabledServoAsksAndOnlyYGoesOn) {
    sim::SetServoEnabled(drive.drive, 20, 1, true);
    // Only the exact answer Y goes ahead: N, an empty answer and YY each decline without starting
    // a run or writing laps.
    for (const char* typed : {"N", "", "YY"}) {
        answer = typed;
        EXPECT_EQ(RunInertiaPresumption(0, 0, Hooks()).outcome, InertiaOutcome::Declined) << typed;
    }
    EXPECT_EQ(drive.inertia->RunsSeen(), 0);
    EXPECT_EQ(drive.drive.Register(0x0244), 0);
    ASSERT_EQ(prompts.size(), 3u);
    EXPECT_EQ(prompts[0], InertiaConfirmPrompt);
    EXPECT_EQ(prompts[0].substr(0, 8), "    The ");
    answer = "Y";
    EXPECT_EQ(RunInertiaPresumption(0, 0, Hooks()).outcome, InertiaOutcome::Successful);
    EXPECT_EQ(drive.inertia->RunsSeen(), 1);
}

TEST_F(InertiaOnDrive, FailedServoReadRefusesTheRun) {
    // Reads of 0x101E, the servo register in family 20's layout, now answer with an exception.
    drive.drive.AddBehaviour(std::make_shared<FailingRead>(0x101E));
    const InertiaRunResult result = RunInertiaPresumption(0, 0, Hooks());
    EXPECT_EQ(result.outcome, InertiaOutcome::ServoUnread);
    EXPECT_EQ(result.servoError, "读取异常");
    EXPECT_EQ(drive.inertia->RunsSeen(), 0);
    EXPECT_EQ(drive.drive.Register(0x0244), 0);
    EXPECT_TRUE(prompts.empty());
}

TEST_F(InertiaOnDrive, TenLapsAndHighRigidityWriteTenAndThree) {
    EXPECT_EQ(RunInertiaPresumption(9, 2, Hooks()).outcome, InertiaOutcome::Successful);
    EXPECT_EQ(drive.drive.Register(0x0244), 10);
    EXPECT_EQ(drive.drive.Register(0x0245), 3);
}

TEST_F(InertiaOnDrive, OfflineSendsNothing) {
    // With the drive marked offline, the run returns before sending anything, so the request count
    // stays the same.
    DriveOnline = false;
    const int before = drive.drive.RequestCount();
    EXPECT_EQ(RunInertiaPresumption(0, 0, Hooks()).outcome, InertiaOutcome::Offline);
    EXPECT_EQ(drive.drive.RequestCount(), before);
}

TEST(InertiaOnMultiAxisDrive, UsesTheSelectedAxisBlock) {
    ToolTestDrive drive(144);
    ASSERT_TRUE(drive.Connect(6, 2));
    prompts.clear();
    sim::SetServoEnabled(drive.drive, 144, 2, true);
    answer = "Y";
    // Indices 4 and 1 write laps 5 and rigidity 2 into axis 2's block, at an offset of 4096.
    const InertiaRunResult result = RunInertiaPresumption(4, 1, Hooks());
    EXPECT_EQ(result.outcome, InertiaOutcome::Successful);
    EXPECT_EQ(prompts.size(), 1u); // axis 2's servo state was read
    EXPECT_EQ(drive.inertia->LastCommandRegister(), 4096 + 0x1F6C);
    EXPECT_EQ(drive.drive.Register(4096 + 0x1A44), 5);
    EXPECT_EQ(drive.drive.Register(4096 + 0x1A45), 2);
    EXPECT_EQ(drive.drive.Register(4096 + 0x1F6D), 0);
    EXPECT_EQ(result.inertia, 35);
}
