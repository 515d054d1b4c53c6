#include "shell/DriveRestart.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "CommandTestDrive.h"
#include "MessageBoxRecorder.h"
#include "core/RefreshLogic.h"
#include "core/ui/WaitWindowService.h"
#include "shell/MainFrameCommands.h"

namespace {

class DriveRestartFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        SetTypedConfirmation([this](const std::string& prompt) {
            prompts.push_back(prompt);
            return typed;
        });
    }
    void TearDown() override {
        ProcessEventsUntil([] { return !RestartInProgress.load(); });
        JoinDriveRestartThread();
        SetTypedConfirmation({});
        SetRestartThreadLauncher({});
        ResetProgramState();
    }
    bool WaitForRestartEnd() {
        const bool ended = ProcessEventsUntil([] { return !RestartInProgress.load(); });
        JoinDriveRestartThread();
        return ended;
    }

    std::vector<std::string> prompts;
    std::string typed = "Y";
};

using DriveRestartThreads = DriveRestartFixture;
using DriveRestartCommand = DriveRestartFixture;

TEST_F(DriveRestartCommand, OnlyAnExactYRestartsTheDrive) {
    CommandTestDrive link(20);
    ASSERT_TRUE(link.started);
    ASSERT_TRUE(link.Connect(1));
    MessageBoxRecorder boxes;
    for (const char* answer : {"N", "", "YY", "YN"}) {
        typed = answer;
        OnDriveRestart();
        EXPECT_FALSE(RestartInProgress.load());
    }
    ASSERT_EQ(prompts.size(), 4u);
    EXPECT_EQ(prompts[0], RestartPromptNotEnabled);
    EXPECT_EQ(link.restart->RestartsSeen(), 0);
    EXPECT_EQ(boxes.Count(), 0);
}

struct PromptCase {
    int family;
    int axisCount;
    std::vector<int> enabledAxes;
    const char* prompt;
};

TEST_F(DriveRestartCommand, ThePromptSaysWhetherAnAxisIsEnabled) {
    const PromptCase cases[] = {
        {20, 1, {}, RestartPromptNotEnabled},         {20, 1, {1}, RestartPromptEnabled},
        {144, 6, {}, RestartPromptNotEnabled},        {144, 6, {3}, RestartPromptEnabledMultiAxis},
        {144, 6, {6}, RestartPromptEnabledMultiAxis},
    };
    typed = "N";
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.family * 10 + static_cast<int>(c.enabledAxes.size()));
        CommandTestDrive link(c.family);
        ASSERT_TRUE(link.started);
        ASSERT_TRUE(link.Connect(c.axisCount, 2));
        for (int axis : c.enabledAxes)
            sim::SetServoEnabled(link.drive, c.family, axis, true);
        prompts.clear();
        OnDriveRestart();
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0], c.prompt);
        CloseDriveLink();
    }
}

TEST_F(DriveRestartThreads, AnEnabledDriveRestartsAfterYAndNotAfterN) {
    CommandTestDrive link(20);
    ASSERT_TRUE(link.started);
    // Longer than the four keyword writes that follow the first one go unanswered (about 2.5 s
    // with these waits), as a real drive's reboot is; a drive back sooner takes the next keyword
    // as a second restart.
    link.restart->SetRebootTime(std::chrono::milliseconds(3500));
    ASSERT_TRUE(link.Connect(1));
    sim::SetServoEnabled(link.drive, 20, 1, true);
    MessageBoxRecorder boxes;
    typed = "N";
    OnDriveRestart();
    EXPECT_FALSE(RestartInProgress.load());
    EXPECT_EQ(link.restart->RestartsSeen(), 0);
    typed = "Y";
    boxes.Expect("Drive rebooted successfully", IDOK, "Hint");
    OnDriveRestart();
    ASSERT_TRUE(WaitForRestartEnd());
    EXPECT_EQ(link.restart->RestartsSeen(), 1);
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[1], RestartPromptEnabled);
    boxes.VerifyAllShown();
}

TEST_F(DriveRestartCommand, AFailingServoStateReadRefusesBeforeTheConfirmation) {
    CommandTestDrive link(144);
    ASSERT_TRUE(link.started);
    ASSERT_TRUE(link.Connect(6));
    link.drive.SetFaults({.silent = true});
    MessageBoxRecorder boxes;
    boxes.Expect("读取异常", IDOK, ApplicationTitle);
    OnDriveRestart();
    EXPECT_TRUE(prompts.empty());
    EXPECT_FALSE(RestartInProgress.load());
    boxes.VerifyAllShown();
}

TEST_F(DriveRestartCommand, AWorkerThatCannotStartDoesNotBlockLaterRestarts) {
    CommandTestDrive link(20);
    ASSERT_TRUE(link.started);
    ASSERT_TRUE(link.Connect(1));
    SetRestartThreadLauncher([](std::function<void()>) { return false; });
    MessageBoxRecorder boxes;
    boxes.Expect("Drive reboot failed", IDOK, "Hint");
    OnDriveRestart();
    EXPECT_FALSE(RestartInProgress.load());
    typed = "N";
    OnDriveRestart(); // asked again: the flag did not stay set
    EXPECT_EQ(prompts.size(), 2u);
    boxes.VerifyAllShown();
}

TEST_F(DriveRestartThreads, TheDriveRebootsWhileTheWaitWindowShowsAndThePollerWaits) {
    CommandTestDrive link(20);
    ASSERT_TRUE(link.started);
    // The drive stays silent for many poll intervals: long enough for the poller to have
    // declared the link lost, were it polling.
    link.restart->SetRebootTime(std::chrono::milliseconds(3500));
    ASSERT_TRUE(link.Connect(1));
    WaitWindowService waitWindow;
    LinkPoller.Start();
    MessageBoxRecorder boxes;
    boxes.Expect("Drive rebooted successfully", IDOK, "Hint");

    OnDriveRestart();
    EXPECT_TRUE(RestartInProgress.load());
    OnDriveRestart(); // a second restart while the first runs does nothing
    EXPECT_EQ(prompts.size(), 1u);
    ASSERT_TRUE(ProcessEventsUntil([&] { return waitWindow.Window() != nullptr; }));
    EXPECT_EQ(waitWindow.Request().text, "The drive is restarting");
    ASSERT_TRUE(WaitForRestartEnd());
    ASSERT_TRUE(ProcessEventsUntil([&] { return waitWindow.Window() == nullptr; }));
    LinkPoller.Stop();

    EXPECT_EQ(link.restart->RestartsSeen(), 1);
    EXPECT_FALSE(link.restart->Rebooting());
    EXPECT_TRUE(PortOpen.load());
    EXPECT_TRUE(DriveOnline.load());
    boxes.VerifyAllShown();
    EXPECT_EQ(boxes.Boxes().back().icon, MbIcon::Information);
}

TEST_F(DriveRestartThreads, ADriveThatNeverComesBackFailsTheReboot) {
    CommandTestDrive link(144);
    ASSERT_TRUE(link.started);
    link.restart->NeverComeBack();
    ASSERT_TRUE(link.Connect(6, 1, "RestartTimeoutMs=600\n"));
    WaitWindowService waitWindow;
    MessageBoxRecorder boxes;
    boxes.Expect("Drive reboot failed", IDOK, "Hint");
    OnDriveRestart();
    ASSERT_TRUE(WaitForRestartEnd());
    EXPECT_EQ(link.restart->RestartsSeen(), 1);
    EXPECT_TRUE(link.restart->Rebooting());
    EXPECT_EQ(boxes.Boxes().back().icon, MbIcon::Warning);
    ASSERT_TRUE(ProcessEventsUntil([&] { return waitWindow.Window() == nullptr; }));
    boxes.VerifyAllShown();
}

} // namespace
