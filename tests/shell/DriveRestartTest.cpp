#include "shell/DriveRestart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CommandTestDrive.h"
#include "MessageBoxRecorder.h"
#include "core/DriveLinkTiming.h"
#include "core/DriveRestartKeyword.h"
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
            if (!sim::CarriesRestartKeyword(request)) {
                SlowStatusRead(request);
                return;
            }
            std::lock_guard lock(mutex_);
            if (restartsBefore_.empty())
                firstAt_ = std::chrono::steady_clock::now();
            restartsBefore_.push_back(restart_->RestartsSeen());
            if (restartsBefore_.size() == 1 && dropFor_.count() > 0) {
                sim::Faults quiet = drive_.CurrentFaults();
                const sim::Faults before = quiet;
                quiet.silent = true;
                drive_.SetFaults(quiet);
                drive_.Schedule(dropFor_, [&drive = drive_, before] { drive.SetFaults(before); });
            }
        });
    }
    // The line carries nothing for this long after the first keyword frame (the frame itself
    // goes as the drive takes it).
    void DropLineAfterFirstKeyword(std::chrono::milliseconds drop) {
        std::lock_guard lock(mutex_);
        dropFor_ = drop;
    }
    // From the first keyword frame until a whole status read has come LateAnswerMs after it, the
    // drive answers status reads this long late (holding its thread, as a busy drive does).
    void AnswerStatusReadsLate(std::chrono::milliseconds late) {
        std::lock_guard lock(mutex_);
        statusLate_ = late;
    }
    ~KeywordWitness() { drive_.SetRequestObserver({}); }
    int Frames() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(restartsBefore_.size());
    }
    int FramesAfterARestart() const { return FramesAfter(0); }
    // Keyword frames that reached the drive after it had taken more than `restarts` keywords.
    int FramesAfter(int restarts) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(
            std::count_if(restartsBefore_.begin(), restartsBefore_.end(), [restarts](int n) { return n > restarts; }));
    }

private:
    void SlowStatusRead(const sim::Request& request) {
        std::chrono::milliseconds late{0};
        {
            std::lock_guard lock(mutex_);
            if (statusLate_.count() == 0 || restartsBefore_.empty() || request.function != 3 ||
                request.Word(1) != DriveRestartStatusRegister || lateReadsAfterWait_ >= LinkAttempts)
                return;
            if (std::chrono::steady_clock::now() >= firstAt_ + std::chrono::milliseconds(DefaultLateAnswerMs))
                ++lateReadsAfterWait_;
            late = statusLate_;
        }
        std::this_thread::sleep_for(late);
    }

    sim::SimDrive& drive_;
    std::shared_ptr<sim::DriveRestart> restart_;
    mutable std::mutex mutex_;
    std::vector<int> restartsBefore_;
    std::chrono::milliseconds dropFor_{0};
    std::chrono::milliseconds statusLate_{0};
    std::chrono::steady_clock::time_point firstAt_{};
    int lateReadsAfterWait_ = 0;
};

// How the drive takes the keyword and the line carries it.
struct RebootWorld {
    const char* name;
    int rebootMs = 0;      // 0: the simulated drive's own reboot time
    bool answers = true;   // the keyword taken is answered (else the drive reboots before its answer)
    int lost = 0;          // keyword frames lost on the line first
    int lateMs = 0;        // every answer comes this much late
    int answerMs = 0;      // the drive answers the keyword this long after it came, then reboots
    int rebootDelayMs = 0; // the drive reboots this long after taking the keyword, answering meanwhile
    int statusDelayMs = 0; // back, it answers this long before its status register reads 1
    int dropMs = 0;        // the line carries nothing for this long after the first keyword
};

void PrintTo(const RebootWorld& w, std::ostream* os) {
    *os << w.name;
}

class DriveRestartReboots : public DriveRestartFixture, public ::testing::WithParamInterface<RebootWorld> {};

// However soon the drive is back, and whether or not its answer to the keyword it took reaches
// the program, it restarts once: no keyword reaches it once it took one. A keyword lost on its way
// is written again. The poller waits meanwhile, and one box tells the result.
TEST_P(DriveRestartReboots, OnceWhileTheWaitWindowShowsAndThePollerWaits) {
    const RebootWorld& w = GetParam();
    CommandTestDrive link(20);
    ASSERT_TRUE(link.started);
    if (w.rebootMs > 0)
        link.restart->SetRebootTime(std::chrono::milliseconds(w.rebootMs));
    link.restart->TakeKeywordsUnanswered(!w.answers);
    link.restart->LoseKeywords(w.lost);
    link.restart->SetRebootDelay(std::chrono::milliseconds(w.rebootDelayMs));
    link.restart->SetStatusDelay(std::chrono::milliseconds(w.statusDelayMs));
    link.restart->AnswerKeywordsAfter(std::chrono::milliseconds(w.answerMs));
    ASSERT_TRUE(link.Connect(1));
    link.drive.SetFaults({.lateMilliseconds = w.lateMs});
    KeywordWitness keywords(link);
    keywords.DropLineAfterFirstKeyword(std::chrono::milliseconds(w.dropMs));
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
    EXPECT_EQ(keywords.Frames(), 1 + w.lost);
    EXPECT_EQ(keywords.FramesAfterARestart(), 0);
    EXPECT_FALSE(link.restart->Rebooting());
    EXPECT_TRUE(PortOpen.load());
    EXPECT_TRUE(DriveOnline.load());
    boxes.VerifyAllShown();
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Boxes().back().icon, MbIcon::Information);
}

INSTANTIATE_TEST_SUITE_P(
    World, DriveRestartReboots,
    ::testing::Values(RebootWorld{.name = "Answered1000", .rebootMs = 1000}, RebootWorld{.name = "AnsweredOwn"},
                      RebootWorld{.name = "Answered3500", .rebootMs = 3500},
                      RebootWorld{.name = "Unanswered500", .rebootMs = 500, .answers = false},
                      RebootWorld{.name = "Unanswered1000", .rebootMs = 1000, .answers = false},
                      RebootWorld{.name = "Unanswered2000", .rebootMs = 2000, .answers = false},
                      RebootWorld{.name = "Unanswered3500", .rebootMs = 3500, .answers = false},
                      RebootWorld{.name = "LostOnce", .rebootMs = 500, .lost = 1},
                      RebootWorld{.name = "LostOnceUnanswered", .rebootMs = 500, .answers = false, .lost = 1},
                      // The keyword's echo comes after the program stopped waiting for it.
                      RebootWorld{.name = "Late70", .rebootMs = 500, .lateMs = 70},
                      RebootWorld{.name = "Late150", .rebootMs = 500, .lateMs = 150},
                      RebootWorld{.name = "AnsweredAfter150ThenRebooting", .rebootMs = 500, .answerMs = 150},
                      RebootWorld{.name = "LostOnceThenAnsweredAfter150", .rebootMs = 500, .lost = 1, .answerMs = 150},
                      // Answering for a while with status 0, after the keyword or after the reboot.
                      RebootWorld{.name = "AcknowledgedThenRebootingLater", .rebootMs = 500, .rebootDelayMs = 800},
                      RebootWorld{.name = "UnansweredBackBeforeItReportsIt",
                                  .rebootMs = 1000,
                                  .answers = false,
                                  .statusDelayMs = 1000},
                      // Lost while the line drops a moment: the silence is not the drive's restart.
                      RebootWorld{.name = "LostOnceInALineDrop", .rebootMs = 500, .lost = 1, .dropMs = 400}),
    [](const auto& info) { return std::string(info.param.name); });

struct KeywordFault {
    const char* name;
    int lost;    // keyword frames lost on the line (-1: all)
    int refused; // keyword frames the drive refuses (-1: all)
    bool restarted;
    int frames; // keyword frames that reached the drive
};

void PrintTo(const KeywordFault& c, std::ostream* os) {
    *os << c.name;
}

class DriveRestartKeywords : public DriveRestartFixture, public ::testing::WithParamInterface<KeywordFault> {};

// A keyword the drive did not take is written again, up to five refusals or as many sends as five
// writes of the link had: at once after a refusal, once the drive answers without having restarted
// after a lost one. The first it takes ends them.
// A drive that took none was never restarted, and the user is told so.
TEST_P(DriveRestartKeywords, AreWrittenAgainUntilOneIsTaken) {
    const KeywordFault& c = GetParam();
    CommandTestDrive link(20);
    ASSERT_TRUE(link.started);
    link.restart->SetRebootTime(std::chrono::milliseconds(1000)); // back soon: a later keyword would restart it again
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
    EXPECT_EQ(keywords.Frames(), c.frames);
    ASSERT_TRUE(ProcessEventsUntil([&] { return waitWindow.Window() == nullptr; }));
}

// The link sends each keyword once: losing as many frames as the link once sent for one write
// still restarts the drive. A refusal is an answer: it counts as a whole write.
INSTANTIATE_TEST_SUITE_P(Table, DriveRestartKeywords,
                         ::testing::Values(KeywordFault{"FirstWriteLost", LinkAttempts, 0, true, LinkAttempts + 1},
                                           KeywordFault{"AllLost", -1, 0, false, 5 * LinkAttempts},
                                           KeywordFault{"FirstRefused", 0, 1, true, 2},
                                           KeywordFault{"AllRefused", 0, -1, false, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// A restart after an earlier one: the drive's status still reads 1 from it until the drive takes
// another keyword.
struct AgainWorld {
    const char* name;
    bool restarted = true; // the drive takes a keyword (else the user is told the reboot failed)
    int frames = 1;        // keyword frames that reach the drive
    int lost = 0;          // keyword frames lost on the line first (-1: all)
    int refused = 0;       // keyword frames the drive refuses first (-1: all)
    bool answers = true;   // the keyword taken is answered (else its answer never comes)
    int lateMs = 0;        // every answer comes this much late
    int answerMs = 0;      // the drive answers the keyword this long after it came, then reboots
    int rebootDelayMs = 0; // the drive reboots this long after taking the keyword, answering meanwhile
    int rebootMs = 1000;   // and is silent for this long
    int dropMs = 0;        // the line carries nothing for this long after the first keyword
    int statusLateMs = 0;  // status reads answered this late from the first keyword until one read after its wait
    // Limits the docs name, where only the rules are judged (never told done without a restart):
    // a status read unanswered after a lost keyword keeps it from going again (a drive answering
    // late can leave one so), and the user is told the reboot failed;
    bool mayFail = false;
    // a drive back too soon to be seen silent gets the keyword once more.
    bool twiceAtMost = false;
};

void PrintTo(const AgainWorld& w, std::ostream* os) {
    *os << w.name;
}

class DriveRestartAgain : public DriveRestartFixture, public ::testing::WithParamInterface<AgainWorld> {};

// The second restart since the program started says "Drive rebooted successfully" only when the
// drive restarted again, and then once: a keyword lost or refused leaves the status at 1 from
// the first, and a drive that took a keyword whose answer was lost goes on answering for a while.
TEST_P(DriveRestartAgain, IsReportedDoneOnlyWhenTheDriveRestartedAgain) {
    const AgainWorld& w = GetParam();
    CommandTestDrive link(20);
    ASSERT_TRUE(link.started);
    link.restart->SetRebootTime(std::chrono::milliseconds(500));
    ASSERT_TRUE(link.Connect(1, 1, "RestartTimeoutMs=8000\n"));
    WaitWindowService waitWindow;
    LinkPoller.Start();
    {
        MessageBoxRecorder boxes;
        boxes.Expect("Drive rebooted successfully", IDOK, "Hint");
        OnDriveRestart();
        ASSERT_TRUE(WaitForRestartEnd());
        boxes.VerifyAllShown();
    }
    ASSERT_EQ(link.restart->RestartsSeen(), 1);
    ASSERT_EQ(link.drive.Register(DriveRestartStatusRegister), 1);
    // The user asks again once the program reads the drive again.
    ASSERT_TRUE(ProcessEventsUntil([] {
        std::uint16_t status = 0;
        return ReadHoldingRegisters(0, DriveRestartStatusRegister, 1, &status) == LinkDone && status == 1;
    }));

    // A drive that restarts is waited for as usual; one that does not, only briefly.
    UseSettingsText(CommandTimings(w.restarted ? "RestartTimeoutMs=8000\n" : "RestartTimeoutMs=1000\n") +
                    "[Ports]\nCOM" + std::to_string(CommandTestPort) + "=" + link.drive.DevicePath() + "\n");
    link.restart->LoseKeywords(w.lost);
    link.restart->RefuseKeywords(w.refused);
    link.restart->TakeKeywordsUnanswered(!w.answers);
    link.restart->AnswerKeywordsAfter(std::chrono::milliseconds(w.answerMs));
    link.restart->SetRebootDelay(std::chrono::milliseconds(w.rebootDelayMs));
    link.restart->SetRebootTime(std::chrono::milliseconds(w.rebootMs));
    link.drive.SetFaults({.lateMilliseconds = w.lateMs});
    KeywordWitness keywords(link);
    keywords.DropLineAfterFirstKeyword(std::chrono::milliseconds(w.dropMs));
    keywords.AnswerStatusReadsLate(std::chrono::milliseconds(w.statusLateMs));
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    OnDriveRestart();
    ASSERT_TRUE(WaitForRestartEnd());
    ASSERT_TRUE(ProcessEventsUntil([&] { return waitWindow.Window() == nullptr; }));
    LinkPoller.Stop();

    // Told done only when the drive restarted again.
    ASSERT_EQ(boxes.Count(), 1);
    const bool told = boxes.Boxes().back().text == "Drive rebooted successfully";
    EXPECT_TRUE(told || boxes.Boxes().back().text == "Drive reboot failed") << boxes.Boxes().back().text;
    const int restarts = link.restart->RestartsSeen() - 1;
    if (told) {
        EXPECT_GE(restarts, 1) << "told done without a restart";
    }
    EXPECT_LE(restarts, w.twiceAtMost ? 2 : 1);
    EXPECT_EQ(keywords.FramesAfter(w.twiceAtMost ? 2 : 1), 0);
    if (!w.twiceAtMost) {
        EXPECT_EQ(restarts, told ? 1 : 0);
        if (told == w.restarted) {
            EXPECT_EQ(keywords.Frames(), w.frames);
        } else {
            EXPECT_TRUE(w.restarted && w.mayFail) << (told ? "told done" : "told failed");
        }
    }
    EXPECT_FALSE(link.restart->Rebooting());
    EXPECT_TRUE(DriveOnline.load());
}

INSTANTIATE_TEST_SUITE_P(
    World, DriveRestartAgain,
    ::testing::Values(AgainWorld{.name = "Answered"}, AgainWorld{.name = "LostOnce", .frames = 2, .lost = 1},
                      AgainWorld{.name = "LostTwice", .restarted = false, .frames = 2, .lost = 2},
                      AgainWorld{.name = "AllRefused", .restarted = false, .frames = 5, .refused = -1},
                      AgainWorld{
                          .name = "LostThenAllRefused", .restarted = false, .frames = 6, .lost = 1, .refused = -1},
                      AgainWorld{.name = "Unanswered", .answers = false},
                      AgainWorld{.name = "AnswerLostRebootAfter200", .answers = false, .rebootDelayMs = 200},
                      AgainWorld{.name = "AnswerLostRebootAfter1000", .answers = false, .rebootDelayMs = 1000},
                      AgainWorld{.name = "AnswerLostRebootAfter3000", .answers = false, .rebootDelayMs = 3000},
                      AgainWorld{.name = "Late70", .lateMs = 70}, AgainWorld{.name = "Late150", .lateMs = 150},
                      AgainWorld{.name = "AnsweredAfter400", .answerMs = 400},
                      AgainWorld{.name = "Late150RebootAfter300", .lateMs = 150, .rebootDelayMs = 300},
                      AgainWorld{.name = "LostOnceLate70", .frames = 2, .lost = 1, .lateMs = 70, .mayFail = true},
                      AgainWorld{.name = "LostOnceLate150", .frames = 2, .lost = 1, .lateMs = 150, .mayFail = true},
                      AgainWorld{.name = "LostOnceAnsweredAfter400", .frames = 2, .lost = 1, .answerMs = 400},
                      AgainWorld{.name = "LostOnceInALineDrop400", .frames = 2, .lost = 1, .dropMs = 400},
                      // Each status read's answers come just after the reply wait until one read
                      // has been sent after the keyword's late-answer wait: it looks silent.
                      AgainWorld{.name = "LostOnceStatusJustLate",
                                 .frames = 2,
                                 .lost = 1,
                                 .statusLateMs = 40,
                                 .mayFail = true},
                      AgainWorld{.name = "UnansweredBack500", .answers = false, .rebootMs = 500, .twiceAtMost = true},
                      AgainWorld{.name = "Late150Back500", .lateMs = 150, .rebootMs = 500, .twiceAtMost = true}),
    [](const auto& info) { return std::string(info.param.name); });

// On the first restart the status reads 0 before the keyword: a drive that took a keyword whose
// answer was lost and answers 0 until it reboots cannot be told from one the keyword never
// reached, and gets it again once its late answer can no longer come (docs/limits.md).
TEST_F(DriveRestartThreads, AFirstRestartWhoseAnswerIsLostRestartsAtMostTwice) {
    for (int rebootDelayMs : {200, 1000}) {
        SCOPED_TRACE(rebootDelayMs);
        CommandTestDrive link(20);
        ASSERT_TRUE(link.started);
        link.restart->SetRebootTime(std::chrono::milliseconds(500));
        link.restart->TakeKeywordsUnanswered(true);
        link.restart->SetRebootDelay(std::chrono::milliseconds(rebootDelayMs));
        ASSERT_TRUE(link.Connect(1, 1, "RestartTimeoutMs=8000\n"));
        KeywordWitness keywords(link);
        WaitWindowService waitWindow;
        MessageBoxRecorder boxes;
        boxes.Expect("Drive rebooted successfully", IDOK, "Hint");
        OnDriveRestart();
        ASSERT_TRUE(WaitForRestartEnd());
        boxes.VerifyAllShown();
        EXPECT_EQ(boxes.Count(), 1);
        EXPECT_EQ(link.restart->RestartsSeen(), rebootDelayMs < 500 ? 1 : 2);
        EXPECT_EQ(keywords.Frames(), link.restart->RestartsSeen());
        ASSERT_TRUE(ProcessEventsUntil([&] { return !link.restart->Rebooting() && link.restart->Reboots() > 0; }));
        ASSERT_TRUE(ProcessEventsUntil([&] { return waitWindow.Window() == nullptr; }));
    }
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
