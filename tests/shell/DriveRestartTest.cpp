#include "shell/DriveRestart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "CommandTestDrive.h"
#include "MessageBoxRecorder.h"
#include "core/DriveLinkTiming.h"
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

// Keyword frames as they reach the drive, each with the restarts the drive had made before it:
// a keyword that arrives after a restart is one the drive may take for another.
class KeywordWitness {
public:
    explicit KeywordWitness(CommandTestDrive& link) : drive_(link.drive), restart_(link.restart) {
        drive_.SetRequestObserver([this](const sim::Request& request) {
            if (!sim::CarriesRestartKeyword(request))
                return;
            std::lock_guard lock(mutex_);
            restartsBefore_.push_back(restart_->RestartsSeen());
        });
    }
    ~KeywordWitness() { drive_.SetRequestObserver({}); }
    int Frames() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(restartsBefore_.size());
    }
    int FramesAfterARestart() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(
            std::count_if(restartsBefore_.begin(), restartsBefore_.end(), [](int n) { return n > 0; }));
    }

private:
    sim::SimDrive& drive_;
    std::shared_ptr<sim::DriveRestart> restart_;
    mutable std::mutex mutex_;
    std::vector<int> restartsBefore_;
};

class DriveRestartReboots : public DriveRestartFixture, public ::testing::WithParamInterface<int> {};

// However soon the drive is back (0: the simulated drive's own reboot time), it restarts once:
// no keyword follows the one it acknowledged. The poller waits meanwhile, and one box tells the
// result.
TEST_P(DriveRestartReboots, OnceWhileTheWaitWindowShowsAndThePollerWaits) {
    CommandTestDrive link(20);
    ASSERT_TRUE(link.started);
    if (GetParam() > 0)
        link.restart->SetRebootTime(std::chrono::milliseconds(GetParam()));
    ASSERT_TRUE(link.Connect(1));
    KeywordWitness keywords(link);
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
    EXPECT_EQ(keywords.Frames(), 1);
    EXPECT_EQ(keywords.FramesAfterARestart(), 0);
    EXPECT_FALSE(link.restart->Rebooting());
    EXPECT_TRUE(PortOpen.load());
    EXPECT_TRUE(DriveOnline.load());
    boxes.VerifyAllShown();
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Boxes().back().icon, MbIcon::Information);
}

INSTANTIATE_TEST_SUITE_P(RebootMs, DriveRestartReboots, ::testing::Values(1000, 0, 3500),
                         [](const auto& info) { return info.param ? std::to_string(info.param) : std::string("Own"); });

struct KeywordFault {
    const char* name;
    int lost;    // keyword frames lost on the line (-1: all)
    int refused; // keyword frames the drive refuses (-1: all)
    bool restarted;
    int frames; // keyword frames that reached the drive; 0: not counted
};

void PrintTo(const KeywordFault& c, std::ostream* os) {
    *os << c.name;
}

class DriveRestartKeywords : public DriveRestartFixture, public ::testing::WithParamInterface<KeywordFault> {};

// A keyword the drive did not acknowledge is written again, up to five writes; the first it takes
// ends them. A drive that took none was never restarted, and the user is told so.
TEST_P(DriveRestartKeywords, AreWrittenAgainUntilOneIsTaken) {
    const KeywordFault& c = GetParam();
    CommandTestDrive link(20);
    ASSERT_TRUE(link.started);
    link.restart->SetRebootTime(std::chrono::milliseconds(1000)); // back before five writes could end
    link.restart->LoseKeywords(c.lost);
    link.restart->RefuseKeywords(c.refused);
    // A drive that restarted is waited for as usual; one that did not, only briefly.
    ASSERT_TRUE(link.Connect(1, 1, c.restarted ? "" : "RestartTimeoutMs=1000\n"));
    KeywordWitness keywords(link);
    WaitWindowService waitWindow;
    MessageBoxRecorder boxes;
    if (c.restarted)
        boxes.Expect("Drive rebooted successfully", IDOK, "Hint");
    else
        boxes.Expect("Drive reboot failed", IDOK, "Hint");
    OnDriveRestart();
    ASSERT_TRUE(WaitForRestartEnd());
    boxes.VerifyAllShown();
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_EQ(link.restart->RestartsSeen(), c.restarted ? 1 : 0);
    EXPECT_EQ(keywords.FramesAfterARestart(), 0);
    if (c.frames > 0) {
        EXPECT_EQ(keywords.Frames(), c.frames);
    } else {
        EXPECT_GT(keywords.Frames(), LinkAttempts) << "the first write was sent again";
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return waitWindow.Window() == nullptr; }));
}

// The link sends one write up to LinkAttempts times: losing that many frames loses the first
// write whole, whatever the link's waits between them. A refusal is an answer: one frame a write.
INSTANTIATE_TEST_SUITE_P(Table, DriveRestartKeywords,
                         ::testing::Values(KeywordFault{"FirstWriteLost", LinkAttempts, 0, true, LinkAttempts + 1},
                                           KeywordFault{"AllLost", -1, 0, false, 0},
                                           KeywordFault{"FirstRefused", 0, 1, true, 2},
                                           KeywordFault{"AllRefused", 0, -1, false, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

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
