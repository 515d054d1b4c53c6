/*
 * Tests the simulated drive's trial-run behaviour through register writes as a master would make
 * them. A Drive puts a register-access behaviour and a TrialRun on one SimDrive and applies the
 * family's servo state. Each test then writes control-mode, source, speed and command words and
 * reads back axis speed, position, status registers and the TrialRun's counters. A jog speed only
 * takes effect on the command word 0xBB00 written to the command register, so the setup words come
 * first and the command last.
 */
#include "sim/TrialRun.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "sim/RegisterAccess.h"
#include "sim/ServoState.h"
#include "tools/TrialRunRegisters.h"

namespace {

struct Drive {
    explicit Drive(int family) : family(family) {
        drive.AddBehaviour(std::make_shared<sim::RegisterAccess>());
        // Held as a shared pointer so the tests can read its speeds and counters while the drive
        // also holds it as a behaviour.
        trial = std::make_shared<sim::TrialRun>(family);
        drive.AddBehaviour(trial);
        sim::ApplyServoState(drive, family);
    }
    int family;
    sim::SimDrive drive;
    std::shared_ptr<sim::TrialRun> trial;
};

TEST(SimTrialRun, ForcedEnableSwitchesTheServoAndAJogSpeedTakesEffectWithTheCommand) {
    Drive d(20);
    d.drive.MasterWrite(0x0004, 1); // speed control
    d.drive.MasterWrite(0x0019, 1); // from the internal source
    d.drive.MasterWrite(0x0129, 250);
    d.drive.MasterWrite(0x1100, 0xBB00);
    EXPECT_EQ(d.trial->TurningSpeed(1), 0) << "servo off: the axis stands";
    // With servo off the take-effect word changed nothing; writing 1 here turns 0x101E from 8 to
    // 16, and writing 0 later turns it back to 8.
    d.drive.MasterWrite(0x0062, 1);
    EXPECT_EQ(d.drive.Register(0x101E), 16);
    EXPECT_EQ(d.trial->TurningSpeed(1), 0) << "not before the take-effect";
    d.drive.MasterWrite(0x1100, 0xBB00);
    EXPECT_EQ(d.trial->TurningSpeed(1), 250);
    // 65286 is the 16-bit word for -250 (65536 - 250), read back as a signed jog speed.
    d.drive.MasterWrite(0x0129, 65286);
    d.drive.MasterWrite(0x1100, 0xBB00);
    EXPECT_EQ(d.trial->TurningSpeed(1), -250);
    d.drive.MasterWrite(0x0062, 0);
    EXPECT_EQ(d.drive.Register(0x101E), 8);
    EXPECT_EQ(d.trial->TurningSpeed(1), 0) << "servo off stops the axis";
    // Three take-effect words were written, the first while servo was off; the servo-off stop adds
    // a speed change but no take-effect.
    EXPECT_EQ(d.trial->TakeEffects(1), 3);
    std::vector<int> speeds;
    for (const auto& change : d.trial->SpeedChanges())
        speeds.push_back(change.speed);
    EXPECT_EQ(speeds, (std::vector<int>{250, -250, 0})) << "every change recorded in order";
}

// Outside the jog's setup (another control mode or speed source) the stored jog speed moves
// nothing, servo on or not; the jog's setup taking effect turns the axis at it.
TEST(SimTrialRun, TheJogSpeedTurnsTheAxisOnlyInTheJogsSetup) {
    Drive d(20);
    d.drive.MasterWrite(0x0062, 1);
    d.drive.MasterWrite(0x0129, 300);
    // Each pair leaves the jog setup of control mode 1 with source 1; the last pair leaves the
    // source at 1, so setting the mode to 1 below completes the setup.
    for (const auto& [controlMode, source] : {std::pair{2, 0}, std::pair{1, 0}, std::pair{0, 1}}) {
        d.drive.MasterWrite(0x0004, static_cast<std::uint16_t>(controlMode));
        d.drive.MasterWrite(0x0019, static_cast<std::uint16_t>(source));
        d.drive.MasterWrite(0x1100, 0xBB00);
        EXPECT_EQ(d.trial->TurningSpeed(1), 0) << controlMode << " " << source;
    }
    d.drive.MasterWrite(0x0004, 1);
    d.drive.MasterWrite(0x1100, 0xBB00);
    EXPECT_EQ(d.trial->TurningSpeed(1), 300);
    d.drive.MasterWrite(0x0004, 2);
    d.drive.MasterWrite(0x1100, 0xBB00);
    EXPECT_EQ(d.trial->TurningSpeed(1), 0) << "the user's own control mode back: the axis stands";
    // Five take-effects but two changes, 300 and the return to 0: the take-effects that left the
    // axis at 0 record nothing.
    EXPECT_EQ(d.trial->SpeedChanges().size(), 2u);
}

TEST(SimTrialRun, MultiAxisDrivesUseTheAxisBlocks) {
    Drive d(144);
    // Reaches each register in the block of the given axis through trialrun::AxisRegister.
    const auto block = [](std::uint16_t base, int axis) { return trialrun::AxisRegister(base, axis); };
    d.drive.MasterWrite(block(0x2062, 3), 1);
    EXPECT_EQ(d.drive.Register(block(0x2726, 3)), 16);
    // Only axis 3's status follows its enable: the unshifted 0x2726 keeps 8.
    EXPECT_EQ(d.drive.Register(0x2726), 8);
    d.drive.MasterWrite(block(0x2004, 3), 1);
    d.drive.MasterWrite(block(0x2019, 3), 1);
    d.drive.MasterWrite(block(0x208D, 3), 100);
    d.drive.MasterWrite(block(0x276C, 3), 0xBB00);
    EXPECT_EQ(d.trial->TurningSpeed(3), 100);
    EXPECT_EQ(d.trial->TurningSpeed(1), 0);
    // 0xF004 enters position mode on axis 2 alone and 0xF304 leaves it, its status following with
    // 16 and 8.
    d.drive.MasterWrite(block(0x276C, 2), 0xF004);
    EXPECT_TRUE(d.trial->PositionModeActive(2));
    EXPECT_EQ(d.drive.Register(block(0x2726, 2)), 16);
    d.drive.MasterWrite(block(0x276C, 2), 0xF304);
    EXPECT_FALSE(d.trial->PositionModeActive(2));
    EXPECT_EQ(d.drive.Register(block(0x2726, 2)), 8);
}

TEST(SimTrialRun, InchingMovesOnlyInPositionModeAndRunsBetweenTheLimits) {
    Drive d(20);
    // Before 0xF004 puts the axis in position mode, an inching word leaves the position at 0.
    d.drive.MasterWrite(0x1100, 0xF104);
    EXPECT_EQ(d.trial->Position(1), 0);
    d.drive.MasterWrite(0x1100, 0xF004);
    EXPECT_EQ(d.drive.Register(0x101E), 16);
    d.drive.MasterWrite(0x1100, 0xF104);
    d.drive.MasterWrite(0x1100, 0xF104);
    d.drive.MasterWrite(0x1100, 0xF204);
    // Each inching step is 100: +100 +100 -100 gives 100, and two more -100 steps give -100.
    EXPECT_EQ(d.trial->Position(1), 100);
    d.drive.MasterWrite(0x1100, 0xF204);
    d.drive.MasterWrite(0x1100, 0xF204);
    EXPECT_EQ(d.trial->Position(1), -100);
    // The position is mirrored as a 32-bit value in two words, high first: -100 is 0xFFFF then
    // 0xFF9C.
    EXPECT_EQ(d.drive.Register(0x103C), 0xFFFF);
    EXPECT_EQ(d.drive.Register(0x103D), 0xFF9C);
    EXPECT_EQ(d.trial->InchCommands(1), 6);

    // A short run keeps the wait below brief; with 5000 in 0x0546 and 0 in 0x0547 the run ends at
    // position 5000.
    d.trial->SetRunDuration(std::chrono::milliseconds(20));
    d.drive.MasterWrite(0x0546, 5000);
    d.drive.MasterWrite(0x0547, 0);
    ASSERT_TRUE(d.drive.Start()); // runs the scheduled end of the run
    d.drive.MasterWrite(0x1100, 0xF404);
    EXPECT_EQ(d.drive.Register(0x103E), 1);
    // Polls up to 500 times at 5 ms, 2.5 s in all, for 0x103E to fall back to 0 when the run ends.
    for (int i = 0; i < 500 && d.drive.Register(0x103E) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(d.drive.Register(0x103E), 0);
    EXPECT_EQ(d.trial->Position(1), 5000);
    d.drive.Stop();
}

} // namespace
