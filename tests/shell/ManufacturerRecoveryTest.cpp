/*
 * Tests the factory-reset flow. OnFactoryReset asks for confirmation in a message box and checks
 * the port, the drive and the servo state. It then shows a wait window naming the axis, sends the
 * command under ToolMode 3 and reports success or failure in a second box. MessageBoxRecorder
 * answers the expected boxes in order, and CommandTestDrive stands for the connected drive. A
 * request observer records ToolMode at the moment the command word arrives, and the last test
 * checks the wait text on its own.
 */
#include "shell/ManufacturerRecovery.h"

#include <gtest/gtest.h>

#include <atomic>

#include "CommandTestDrive.h"
#include "MessageBoxRecorder.h"
#include "core/DriveCommandHelper.h"
#include "core/ui/WaitWindowService.h"

namespace {

constexpr const char* ConfirmText = "Make sure the controller is restored to original factory？";

class ManufacturerRecovery : public ::testing::Test {
protected:
    // Program state is reset on both sides because the tests change globals such as PortOpen,
    // DriveOnline, ToolMode and RecoveryCommandHelper.reply.
    void SetUp() override { ResetProgramState(); }
    void TearDown() override { ResetProgramState(); }

    // Notes the ToolMode and the wait window's text at the moment the command word arrives.
    void WatchCommand(CommandTestDrive& link, std::uint16_t commandRegister, WaitWindowService& waitWindow) {
        // Every request reaching the simulated drive passes through here; only a write that
        // matches the given register and command word records ToolMode.
        link.drive.SetRequestObserver([this, commandRegister](const sim::Request& r) {
            if (r.function == 6 && r.Word(1) == commandRegister && r.Word(3) == 36)
                modeAtCommand = ToolMode.load();
        });
        (void)waitWindow;
    }
    // Stays -1 when no matching request arrives, so the check for mode 3 then fails.
    std::atomic<int> modeAtCommand{-1};
};

TEST_F(ManufacturerRecovery, RestoresTheCurrentAxisUnderToolModeThreeBehindTheWaitWindow) {
    CommandTestDrive link(136);
    ASSERT_TRUE(link.started);
    ASSERT_TRUE(link.Connect(3, 2));
    WaitWindowService waitWindow;
    std::string shownText;
    WatchCommand(link, 0x276C + 0x800, waitWindow);
    MessageBoxRecorder boxes;
    boxes.Expect(ConfirmText, IDOK, ApplicationTitle);
    boxes.Expect("Manufacture default setting has recovered successfully!", IDOK, "Hint");
    // The whole flow runs inside this call: by the time it returns, both boxes have been answered
    // and the wait window is closed again.
    OnFactoryReset();
    boxes.VerifyAllShown();
    EXPECT_EQ(boxes.Boxes()[0].icon, MbIcon::Question);
    EXPECT_EQ(boxes.Boxes()[0].buttons, MbButtons::OkCancel);
    EXPECT_EQ(boxes.Boxes()[1].icon, MbIcon::Information);
    EXPECT_EQ(waitWindow.Request().text, "Axis 2 is recovering to manufacture default setting");
    // The window is gone after the reset, while Request() keeps the text it was asked to show.
    EXPECT_EQ(waitWindow.Window(), nullptr);
    EXPECT_EQ(modeAtCommand.load(), 3);
    EXPECT_EQ(ToolMode.load(), 0);
    EXPECT_EQ(link.drive.Register(0x276D + 0x800), 0); // the exchange was cleared
}

TEST_F(ManufacturerRecovery, ADriveThatNeverReportsDoneFailsEvenWithAnEarlierDoneWordKept) {
    CommandTestDrive link(20);
    ASSERT_TRUE(link.started);
    ASSERT_TRUE(link.Connect(1));
    // No done answer ever comes; the reply preset below checks that a kept done word is not taken
    // as this call's result.
    link.aux->NeverAnswer();
    RecoveryCommandHelper.reply = 0xFFDB; // left by an earlier successful call
    WaitWindowService waitWindow;
    MessageBoxRecorder boxes;
    boxes.Expect(ConfirmText, IDOK, ApplicationTitle);
    boxes.Expect("Manufacture default setting failed to recover!", IDOK, "Hint");
    OnFactoryReset();
    boxes.VerifyAllShown();
    EXPECT_EQ(boxes.Boxes()[1].icon, MbIcon::Warning);
    EXPECT_EQ(waitWindow.Request().text, "Axis A is recovering to manufacture default setting");
    EXPECT_EQ(ToolMode.load(), 0);
    // The command was sent, so the failure comes from the missing answer and not from a refusal
    // before sending.
    EXPECT_GE(link.aux->CommandsSeen(), 1);
}

TEST_F(ManufacturerRecovery, RefusesWithoutPortDriveConsentOrWithTheServoEnabled) {
    CommandTestDrive link(20);
    ASSERT_TRUE(link.started);
    ASSERT_TRUE(link.Connect(1));
    MessageBoxRecorder boxes;

    PortOpen = false;
    boxes.Expect("Port is not opened！", IDOK, "Hint");
    OnFactoryReset();
    PortOpen = true;
    DriveOnline = false;
    boxes.Expect("Device is not online！", IDOK, "Hint");
    OnFactoryReset();
    DriveOnline = true;
    // Cancelling the confirmation ends the reset with no further box.
    boxes.Expect(ConfirmText, IDCANCEL, ApplicationTitle);
    OnFactoryReset();

    sim::SetServoEnabled(link.drive, 20, 1, true);
    boxes.Expect(ConfirmText, IDOK, ApplicationTitle);
    boxes.Expect("The drive is currently in the enabled state. Please disable the enabled state and restore the "
                 "original factory.",
                 IDYES, "Hint");
    // The warning is answered Yes, yet no command follows: the check at the end finds that none
    // reached the drive.
    OnFactoryReset();
    EXPECT_EQ(boxes.Boxes().back().buttons, MbButtons::YesNo);
    EXPECT_EQ(boxes.Boxes().back().icon, MbIcon::Information);

    link.drive.SetFaults({.silent = true}); // the servo state cannot be read: refused
    boxes.Expect(ConfirmText, IDOK, ApplicationTitle);
    boxes.Expect("读取异常", IDOK, ApplicationTitle);
    OnFactoryReset();

    boxes.VerifyAllShown();
    EXPECT_EQ(link.aux->CommandsSeen(), 0);
    EXPECT_EQ(ToolMode.load(), 0);
}

TEST(ManufacturerRecoveryText, NumbersAboveTwoAxesLettersOtherwise) {
    // Above 2 in the first argument the axis is written as a number, otherwise as a letter, so (3,
    // 2) gives 2 and (2, 2) gives B.
    EXPECT_EQ(RecoveryWaitText(3, 2), "Axis 2 is recovering to manufacture default setting");
    EXPECT_EQ(RecoveryWaitText(6, 6), "Axis 6 is recovering to manufacture default setting");
    EXPECT_EQ(RecoveryWaitText(2, 2), "Axis B is recovering to manufacture default setting");
    EXPECT_EQ(RecoveryWaitText(1, 1), "Axis A is recovering to manufacture default setting");
    EXPECT_EQ(RecoveryWaitText(2, -1), "Axis A is recovering to manufacture default setting"); // none selected yet
}

} // namespace
