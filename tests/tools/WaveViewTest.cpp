#include "tools/ui/WaveView.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "MessageBoxRecorder.h"
#include "QtWait.h"
#include "RecordedWaveAnswers.h"
#include "core/DriveFamilies.h"
#include "core/DriveLink.h"
#include "core/LinkLostPath.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/WavePollLog.h"
#include "core/WaveRing.h"
#include "platform/NumberFormat.h"
#include "platform/Settings.h"
#include "platform/qt/QtPlatform.h"
#include "sim/SimDrive.h"
#include "sim/StandardDrive.h"
#include "sim/WaveRecorder.h"
#include "tests/tools/core/ScopeTestRing.h"
#include "tests/tools/core/TempFolder.h"
#include "tools/ScopeDrive.h"
#include "tools/WaveFile.h"
#include "tools/ui/ChartCtrl.h"

namespace {
constexpr int ScopeComPort = 7;

// While it lives, threads this thread makes cannot take real-time priority (CAP_SYS_NICE out of
// its effective set; it stays permitted and comes back at the end).
class WithoutRealTime {
public:
    explicit WithoutRealTime(bool on) : on_(on) { on_ = on_ && Set(false); }
    ~WithoutRealTime() {
        if (on_)
            Set(true);
    }

private:
    static bool Set(bool effective) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) != 0)
            return false;
        auto& word = data[CAP_SYS_NICE / 32].effective;
        const unsigned bit = 1u << (CAP_SYS_NICE % 32);
        word = effective ? (word | bit) : (word & ~bit);
        return syscall(SYS_capset, &header, data) == 0;
    }
    bool on_;
};

struct Frame {
    std::uint8_t station;
    std::uint8_t function;
    std::uint16_t address;
    std::vector<std::uint16_t> words; // the words written (code 16), or the quantity read
};

class WaveViewTest : public ::testing::Test {
protected:
    TempFolder dir;
    MessageBoxRecorder boxes;
    std::unique_ptr<sim::SimDrive> drive;
    std::shared_ptr<sim::WaveRecorder> recorder;
    std::mutex framesMutex;
    std::vector<Frame> frames;
    QObject mainView;
    std::vector<std::pair<WPARAM, LPARAM>> connectionStates;
    std::unique_ptr<CWaveView> view;
    // A reply wait far above the answers' time, unless a test means late answers.
    int replyWaitMs = 200;
    bool programRealTime = true; // the recording poll's thread, where the system allows it

    void SetUp() override {
        ResetProgramState();
        ResetDriveFamilyState();
        ScopeSettings().SetDefaults(); // a window closed by an earlier test kept its choices there
        MainViewWindow = RegisterMessageTarget(&mainView, [this](const WindowMessage& m) -> LRESULT {
            if (m.message == WM_CONNECTION_STATE)
                connectionStates.emplace_back(m.wParam, m.lParam);
            return 0;
        });
    }
    void TearDown() override {
        view.reset();
        CloseDriveLink();
        if (drive)
            drive->Stop();
        ResetWaveRing();
        ResetProgramState();
        ResetDriveFamilyState();
        UseSettingsText("");
    }

    void Connect(int family, int axes, int p907 = -1) {
        drive = std::make_unique<sim::SimDrive>();
        drive->SetRealTimePriority(sim::DriveRealTimePriority); // a drive runs on its own clock
        sim::BuildStandardDrive(*drive, family);
        recorder = std::make_shared<sim::WaveRecorder>(family);
        drive->AddBehaviour(recorder);
        if (p907 >= 0)
            drive->SetRegister(sim::WaveP907Register, static_cast<std::uint16_t>(p907));
        drive->SetRequestObserver([this](const sim::Request& r) {
            Frame f{r.station, r.function, r.Word(1), {}};
            if (r.function == 16)
                for (std::size_t i = 0; i < r.Word(3); ++i)
                    f.words.push_back(r.Word(6 + 2 * i));
            else if (r.function == 3)
                f.words.push_back(r.Word(3));
            std::lock_guard lock(framesMutex);
            frames.push_back(f);
        });
        ASSERT_TRUE(drive->Start());
        // A reply wait far above the answers' time: a late answer's samples are lost for good, and
        // the recording tests count every sample.
        UseSettingsText("[Timing]\nReplyWaitMs=" + std::to_string(replyWaitMs) +
                        "\nScopeRestartMs=300\nScopeRestartWaitMs=3000\n[Ports]\nCOM" + std::to_string(ScopeComPort) +
                        "=" + drive->DevicePath() + "\n");
        ASSERT_EQ(OpenDriveLink(ScopeComPort), 1);
        PortOpen = true;
        DriveOnline = true;
        DeviceFamily = family;
        AxisCount = axes;
        LongFrameFamily = family >= 1 && family <= 6;
        BuildParameterSectionMap(family);
        const int row = FindDriveFamilyRow(static_cast<std::uint32_t>(family));
        FamilySectionCount = static_cast<int>(DriveFamilyTable[static_cast<std::size_t>(row)].sectionCount);
    }
    void Open() {
        view = std::make_unique<CWaveView>();
        view->show();
        ProcessPendingEvents();
    }
    template <typename T> T* Control(int id) { return view->findChild<T*>(QString::number(id)); }
    std::vector<Frame> Frames() {
        std::lock_guard lock(framesMutex);
        return frames;
    }
    void ClearFrames() {
        std::lock_guard lock(framesMutex);
        frames.clear();
    }
    std::vector<Frame> Writes() {
        std::vector<Frame> out;
        for (const Frame& f : Frames())
            if (f.function == 16)
                out.push_back(f);
        return out;
    }
    void SetEdit(int id, const QString& text) {
        auto* e = Control<QLineEdit>(id);
        e->setText(text);
        if (id == 1187)
            view->ValidateTime();
        else if (id == 1188)
            view->ValidatePeriod();
        else if (id == 1186)
            view->ValidateYRange();
    }
    // Preset "User defined" (every row, item index = row) and the four quantities.
    void Quantities(std::array<int, 4> rows) {
        view->ApplyPreset('D');
        for (int c = 0; c < 4; ++c)
            Control<QComboBox>(1059 + c)->setCurrentIndex(rows[static_cast<std::size_t>(c)]);
    }
    void Check(int id, bool on) {
        auto* b = Control<QCheckBox>(id);
        if (b->isChecked() != on)
            b->click();
    }
    bool RecordThroughHoldUps(int holdUps, int reads, std::shared_ptr<sim::Behaviour> busyDrive = nullptr,
                              int readMs = 150);
    void ExpectRealTimeDrive() {
        ASSERT_TRUE(drive->RealTime()) << "the simulated drive needs real-time priority (SCHED_FIFO) to record on "
                                          "its own clock beside a loaded machine: run the tests as root or with "
                                          "CAP_SYS_NICE";
    }
    // Of a capture of 2000 ms at 1 ms: every kept "Command Position" sample, 10 apart, at its time.
    void ExpectEveryPointAtItsTime() {
        std::lock_guard lock(view->Chart()->Lock());
        const auto& index = view->Chart()->Series(2)->Points();
        ASSERT_EQ(index.size(), 2000u);
        for (std::size_t k = 0; k < index.size(); ++k) {
            ASSERT_EQ(index[k].y - index[0].y, 10.0 * static_cast<double>(k)) << "point " << k;
            ASSERT_NEAR(index[k].x, static_cast<double>(k), 1e-6) << "point " << k;
        }
    }
    bool WaitIdle() {
        return ProcessEventsUntil([&] { return view->Chart()->RunState() == ChartIdle; });
    }
    // The plot thread adds points under the chart's lock.
    std::size_t ChannelPoints(int channel) {
        std::lock_guard lock(view->Chart()->Lock());
        return view->Chart()->Series(channel)->GetPointsCount();
    }
};

TEST_F(WaveViewTest, OpensWithItsControlsAndDefaults) {
    Connect(20, 1);
    Open();
    EXPECT_EQ(view->windowTitle(), "Oscilloscope");
    EXPECT_TRUE(ScopeOpened);
    EXPECT_EQ(Control<QComboBox>(1081)->count(), 1);
    EXPECT_EQ(Control<QComboBox>(1081)->itemText(0), "Axis A");
    EXPECT_FALSE(Control<QComboBox>(1081)->isEnabled());
    EXPECT_EQ(Control<QLineEdit>(1189)->text(), "0.1000");
    EXPECT_EQ(Control<QLineEdit>(1147)->text(), "-1");
    EXPECT_TRUE(Control<QCheckBox>(1158)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(1162)->isChecked());
    EXPECT_TRUE(Control<QPushButton>(1167)->isHidden());
    EXPECT_EQ(Control<QPushButton>(1167)->text(), "DI/DO");
    EXPECT_EQ(Control<QComboBox>(1060)->currentText(), "Actual Speed(r/min)"); // preset "All"
    EXPECT_EQ(view->StatusText(1), "Scope");
    EXPECT_EQ(view->WaveFileName(), "wave-01.txt");
    EXPECT_FALSE(Control<QPushButton>(1190)->isEnabled()); // only families 1 to 6
    view->close();
    EXPECT_FALSE(ScopeOpened); // cleared: the state displays resume
    view.reset();
    EXPECT_TRUE(std::filesystem::exists(dir.File("tools_tests.ini")));
}

TEST_F(WaveViewTest, SixAxisFamilyNumbersItsAxes) {
    Connect(144, 6);
    Open();
    ASSERT_EQ(Control<QComboBox>(1084)->count(), 6);
    EXPECT_EQ(Control<QComboBox>(1084)->itemText(5), "Axis 6");
    EXPECT_TRUE(Control<QComboBox>(1084)->isEnabled());
}

TEST_F(WaveViewTest, RecordsTheSineAndTheStepOnASingleAxisDrive) {
    Connect(20, 1);
    Open();
    Quantities({4, 3, 0, 22}); // Actual Speed, Command Speed, Command Position, Motor Current
    SetEdit(1188, "0.1");
    SetEdit(1187, "150");
    EXPECT_EQ(view->CaptureLength(), 1500);
    ClearFrames();
    view->RunCommand(CmdStart);
    EXPECT_EQ(view->Chart()->RunState(), ChartLive);
    ASSERT_TRUE(WaitIdle());
    ProcessPendingEvents();
    // Records and start word to 0x1100 at station 0, polls of 0x1300 at station 0, then the stop.
    std::vector<Frame> writes = Writes();
    ASSERT_GE(writes.size(), 6u);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(writes[static_cast<std::size_t>(c)].address, 0x1100);
        EXPECT_EQ(writes[static_cast<std::size_t>(c)].station, 0);
        EXPECT_EQ(writes[static_cast<std::size_t>(c)].words[0], 0x8801);
        EXPECT_EQ(writes[static_cast<std::size_t>(c)].words[1], c);
    }
    EXPECT_EQ(writes[0].words[2], 0); // Actual Speed, item 0
    EXPECT_EQ(writes[2].words[2], 3); // Command Position, item 3
    EXPECT_EQ(writes[2].words[3], 4); // 32-bit
    EXPECT_EQ(writes[4].words, (std::vector<std::uint16_t>{0x8803}));
    EXPECT_EQ(writes.back().words, (std::vector<std::uint16_t>{0x8805}));
    bool polled = false;
    for (const Frame& f : Frames())
        polled = polled || (f.function == 3 && f.address == 0x1300 && f.station == 0 && f.words[0] == 0x0FA0);
    EXPECT_TRUE(polled);

    CChartCtrl* chart = view->Chart();
    std::lock_guard lock(chart->Lock());
    const auto& speed = chart->Series(0)->Points();
    const auto& step = chart->Series(1)->Points();
    const auto& index = chart->Series(2)->Points();
    const auto& current = chart->Series(3)->Points();
    ASSERT_EQ(index.size(), 1500u);
    ASSERT_EQ(speed.size(), 1500u);
    for (std::size_t k = 0; k < index.size(); ++k) {
        const double i = index[k].y;
        if (k > 0) {
            ASSERT_EQ(i, index[k - 1].y + 1) << "sample lost at " << k;
        }
        const double t = i * 1e-4;
        EXPECT_EQ(speed[k].y, std::lround(1000 * std::sin(2 * M_PI * 50 * t)));
        EXPECT_EQ(step[k].y, t >= 0.1 - 1e-12 ? 500 : 0);
        EXPECT_DOUBLE_EQ(current[k].y, 150); // 1500 / 10
        EXPECT_DOUBLE_EQ(index[k].x, k * 0.1);
    }
    EXPECT_EQ(recorder->Stats().overflow, 0);
}

TEST_F(WaveViewTest, PauseThenResumeWritesOnlyTheStartWord) {
    Connect(20, 1);
    Open();
    view->RunCommand(CmdStart);
    ProcessEventsUntil([&] { return view->Chart()->Series(0)->GetPointsCount() > 0; });
    view->RunCommand(CmdPause);
    EXPECT_EQ(view->Chart()->RunState(), ChartPaused);
    EXPECT_EQ(WaveRecordState.load(), 0);
    EXPECT_EQ(view->ActiveToolCommand(), CmdPanH);
    ClearFrames();
    view->RunCommand(CmdStart);
    EXPECT_EQ(view->Chart()->RunState(), ChartLive);
    std::vector<Frame> writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].words, (std::vector<std::uint16_t>{0x8803}));
    EXPECT_GT(view->Chart()->Series(0)->GetPointsCount(), 0u); // the curves stay
    view->RunCommand(CmdStop);
    EXPECT_EQ(view->Chart()->RunState(), ChartIdle);
    EXPECT_EQ(recorder->Commands().back(), 0x8805);
}

// A drive that acts on every write at once and answers it only 150 or 70 ms later, at the default
// reply wait: the start and pause words act once each, counted at the drive.
TEST_F(WaveViewTest, StartAndPauseWordsAnsweredLateActOnce) {
    replyWaitMs = DefaultReplyWaitMs;
    Connect(20, 1);
    Open();
    for (int lateMs : {150, 70}) {
        SCOPED_TRACE("writes answered " + std::to_string(lateMs) + " ms late");
        sim::Faults late;
        late.lateWriteMilliseconds = lateMs;
        drive->SetFaults(late);
        const int starts = drive->CommandsExecuted(sim::WaveStartWord);
        const int pauses = drive->CommandsExecuted(sim::WaveHoldWord);
        view->RunCommand(CmdStart);
        ASSERT_EQ(view->Chart()->RunState(), ChartLive);
        view->RunCommand(CmdPause);
        ASSERT_EQ(view->Chart()->RunState(), ChartPaused);
        EXPECT_EQ(drive->CommandsExecuted(sim::WaveStartWord), starts + 1);
        EXPECT_EQ(drive->CommandsExecuted(sim::WaveHoldWord), pauses + 1);
        view->RunCommand(CmdStop);
        ASSERT_TRUE(WaitIdle());
    }
}

// The stop word too, answered 150, 70 or 40 ms late at the default reply wait: the drive's
// recording stops once, counted at the drive.
TEST_F(WaveViewTest, StopWordAnsweredLateActsOnce) {
    replyWaitMs = DefaultReplyWaitMs;
    Connect(20, 1);
    Open();
    for (int lateMs : {150, 70, 40}) {
        SCOPED_TRACE("the stop answered " + std::to_string(lateMs) + " ms late");
        drive->SetFaults({});
        view->RunCommand(CmdStart);
        ASSERT_EQ(view->Chart()->RunState(), ChartLive);
        sim::Faults late;
        late.lateWriteMilliseconds = lateMs;
        drive->SetFaults(late);
        const int stops = drive->CommandsExecuted(sim::WaveStopWord);
        view->RunCommand(CmdStop);
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(drive->CommandsExecuted(sim::WaveStopWord), stops + 1);
    }
}

TEST_F(WaveViewTest, StartRefusalsWriteNothing) {
    Connect(20, 1);
    Open();
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] {
             Quantities({4, 4, 0, 22});
         },
         "Channel selection is repeated!"},
        {[&] {
             Quantities({4, 3, 0, 22});
             Check(1162, true);
             Check(1159, false);
         },
         "执行Math计算的相关通道Chan-1 和Chan-2没有全部勾选。"},
        {[&] {
             Check(1162, false);
             Check(1159, true);
             Check(1133, true);
             Control<QRadioButton>(1151)->click();
             Check(1161, false);
         },
         "选择触发的条件通道和录波通道不一致"},
    };
    for (const auto& [arrange, message] : cases) {
        arrange();
        ClearFrames();
        boxes.Expect(message);
        view->RunCommand(CmdStart);
        EXPECT_EQ(view->Chart()->RunState(), ChartIdle) << message;
        EXPECT_TRUE(Writes().empty()) << message;
    }
    boxes.VerifyAllShown();
}

TEST_F(WaveViewTest, SameQuantityOnTwoAxesIsAccepted) {
    Connect(144, 6);
    Open();
    Quantities({4, 4, 0, 22});
    Control<QComboBox>(1082)->setCurrentIndex(1); // Axis 2
    ClearFrames();
    view->RunCommand(CmdStart);
    EXPECT_EQ(view->Chart()->RunState(), ChartLive);
    std::vector<Frame> writes = Writes();
    ASSERT_GE(writes.size(), 5u);
    EXPECT_EQ(writes[1].words[2], 0x2708 + 0x800);   // the register of axis 2
    EXPECT_NE(writes[0].address, writes[1].address); // each record to its own axis's block
    view->RunCommand(CmdStop);
}

// The drive refuses the start word with exception 4.
struct RefuseStart : sim::Behaviour {
    std::optional<sim::Answer> Handle(sim::SimDrive&, const sim::Request& r) override {
        if (r.function == 16 && r.Word(3) == 1 && r.Word(6) == 0x8803)
            return sim::SimDrive::Exception(r, 4);
        return std::nullopt;
    }
};

TEST_F(WaveViewTest, AFailedStartWordRollsTheRecordingBack) {
    Connect(20, 1);
    drive->AddBehaviour(std::make_shared<RefuseStart>());
    Open();
    boxes.Expect("写入异常");
    view->RunCommand(CmdStart);
    EXPECT_EQ(view->Chart()->RunState(), ChartIdle);
    EXPECT_EQ(WaveRecordState.load(), -1);
    EXPECT_FALSE(view->RecordTimerRunning());
    EXPECT_TRUE(view->State().PlotPaused);
    boxes.VerifyAllShown();
}

// The drive refuses the record of channel 2 with exception 4.
struct RefuseSecondRecord : sim::Behaviour {
    std::optional<sim::Answer> Handle(sim::SimDrive&, const sim::Request& r) override {
        if (r.function == 16 && r.Word(3) == 5 && r.Word(6) == 0x8801 && r.Word(8) == 1)
            return sim::SimDrive::Exception(r, 4);
        return std::nullopt;
    }
};

TEST_F(WaveViewTest, ARefusedStartLeavesTheSettingsAsWhenIdle) {
    Connect(20, 1);
    drive->AddBehaviour(std::make_shared<RefuseStart>());
    Open();
    auto settingsEnabled = [&] {
        for (int id = 1059; id <= 1062; ++id) // the quantities
            if (!Control<QComboBox>(id)->isEnabled())
                return false;
        for (int id = 1158; id <= 1162; ++id)
            if (!Control<QCheckBox>(id)->isEnabled())
                return false;
        return Control<QComboBox>(1053)->isEnabled() && Control<QRadioButton>(1184)->isEnabled() &&
               Control<QRadioButton>(1185)->isEnabled() && Control<QPushButton>(1164)->isEnabled() &&
               !Control<QLineEdit>(1187)->isReadOnly();
    };
    ASSERT_TRUE(settingsEnabled());

    // Channels 1 and 2 passed the check before channel 3 repeated channel 1.
    Quantities({4, 3, 4, 22});
    boxes.Expect("Channel selection is repeated!");
    view->RunCommand(CmdStart);
    EXPECT_EQ(view->Chart()->RunState(), ChartIdle);
    EXPECT_TRUE(settingsEnabled()) << "repeated channel";

    // Continuous: the drive refuses the start word.
    Quantities({4, 3, 0, 22});
    Control<QRadioButton>(1185)->click();
    boxes.Expect("写入异常");
    view->RunCommand(CmdStart);
    EXPECT_EQ(view->Chart()->RunState(), ChartIdle);
    EXPECT_FALSE(view->State().ContinuousArmed);
    EXPECT_TRUE(settingsEnabled()) << "start word refused";
    EXPECT_TRUE(view->CommandEnabled(CmdStart));
    EXPECT_FALSE(view->RestartTimerActive());

    // The drive refuses a channel record.
    drive->AddBehaviour(std::make_shared<RefuseSecondRecord>());
    Control<QRadioButton>(1184)->click();
    ClearFrames();
    boxes.Expect("写入异常");
    view->RunCommand(CmdStart);
    EXPECT_EQ(view->Chart()->RunState(), ChartIdle);
    EXPECT_TRUE(settingsEnabled()) << "channel record refused";
    EXPECT_EQ(Writes().size(), 2u) << "channel 1's record, then channel 2's refused";
    boxes.VerifyAllShown();
}

TEST_F(WaveViewTest, P907OutOfRangeGivesTheMessageAndTheDefault) {
    Connect(20, 1, 150);
    Open();
    EXPECT_EQ(Control<QLineEdit>(1189)->text(), "0.0300");
    boxes.Expect("Value of Parameter P907 (150)\nexceeds valid range.");
    view->RunCommand(CmdStart);
    EXPECT_EQ(Control<QLineEdit>(1189)->text(), "0.1000");
    EXPECT_EQ(view->RecordServoPeriod(), 1000);
    view->RunCommand(CmdStop);
    boxes.VerifyAllShown();
}

TEST_F(WaveViewTest, ASilentPollClosesTheLink) {
    Connect(20, 1);
    UseSettingsText("[Timing]\nReplyWaitMs=20\n[Ports]\nCOM7=" + drive->DevicePath() + "\n");
    Open();
    view->RunCommand(CmdStart);
    ProcessEventsUntil([&] { return recorder->PollsAnswered() > 0; });
    boxes.Expect("When recording, the driver has returned wrong data for 10 times in a row. If the communication is "
                 "abnormal, please reconnect the serial port before using this function.");
    sim::Faults silent;
    silent.silent = true;
    drive->SetFaults(silent);
    ASSERT_TRUE(ProcessEventsUntil([&] { return boxes.Count() > 0 && !connectionStates.empty(); }));
    EXPECT_FALSE(PortOpen);
    EXPECT_FALSE(DriveOnline);
    EXPECT_EQ(WaveRecordState.load(), -1);
    EXPECT_EQ(connectionStates[0], (std::pair<WPARAM, LPARAM>{0, 1}));
    EXPECT_FALSE(view->RecordTimerRunning());
    ProcessEventsUntil([&] { return !view->isVisible(); }); // the plot pass sees the link gone
    boxes.VerifyAllShown();
}

// A pulled adapter met by the oscilloscope's own request, idle or recording: the program's one
// lost-link path (the link closed, the view told) and the window's own text, never a write error.
struct UnplugCase {
    const char* name;
    bool recording; // unplugged while the poll runs, else before "Start"
};

void PrintTo(const UnplugCase& c, std::ostream* os) {
    *os << c.name;
}

class WaveViewUnplugged : public WaveViewTest, public ::testing::WithParamInterface<UnplugCase> {};

TEST_P(WaveViewUnplugged, TheLostLinkPathIsTakenWithTheWindowsText) {
    Connect(96, 1);
    Open();
    if (GetParam().recording) {
        view->RunCommand(CmdStart);
        ASSERT_TRUE(ProcessEventsUntil([&] { return recorder->PollsAnswered() > 0; }));
    }
    boxes.Expect(ScopeLinkLostText, IDOK, ApplicationTitle);
    drive->Unplug();
    if (!GetParam().recording)
        view->RunCommand(CmdStart);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !view->isVisible(); }, 20000)) << "the window stays open";
    ProcessEventsUntil([] { return false; }, 200);
    boxes.VerifyAllShown();
    EXPECT_EQ(boxes.Count(), 1) << "no write-error box beside the link text";
    EXPECT_FALSE(PortOpen);
    EXPECT_FALSE(DriveOnline);
    EXPECT_EQ(DriveLinkDevicePath(), "") << "the dead port stays open";
    ASSERT_FALSE(connectionStates.empty());
    EXPECT_EQ(connectionStates[0], (std::pair<WPARAM, LPARAM>{0, 1}));
    EXPECT_EQ(WaveRecordState.load(), -1);
}

INSTANTIATE_TEST_SUITE_P(Scope, WaveViewUnplugged,
                         ::testing::Values(UnplugCase{"StartAfterTheUnplug", false},
                                           UnplugCase{"UnpluggedWhileRecording", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaveViewTest, ALinkGoneUnderTheLiveChartIsPostedOnce) {
    Connect(20, 1);
    Open();
    view->RunCommand(CmdStart);
    ASSERT_TRUE(ProcessEventsUntil([&] { return view->Chart()->Series(0)->GetPointsCount() > 0; }));
    connectionStates.clear();
    PortOpen = false; // the plot pass's own check; the record timer goes on polling
    // Passes while the GUI thread has not run the close yet: the chart is still live in each.
    for (int pass = 0; pass < 5; ++pass)
        ASSERT_TRUE(view->Plotter().PlotPassEvent.WaitFor(std::chrono::seconds(30)));
    EXPECT_EQ(view->Chart()->RunState(), ChartLive);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !view->isVisible(); }));
    ProcessPendingEvents();
    EXPECT_EQ(connectionStates, (std::vector<std::pair<WPARAM, LPARAM>>{{0, 1}}));
}

TEST_F(WaveViewTest, ContinuousSamplingRepeatsUntilStop) {
    Connect(20, 1);
    Open();
    SetEdit(1188, "0.1");
    SetEdit(1187, "10");
    Control<QRadioButton>(1185)->click();
    view->RunCommand(CmdStart);
    auto starts = [&] {
        int n = 0;
        for (std::uint16_t c : recorder->Commands())
            n += c == 0x8803;
        return n;
    };
    ASSERT_TRUE(ProcessEventsUntil([&] { return starts() >= 3; }));
    EXPECT_FALSE(view->CommandEnabled(CmdLoad));
    view->RunCommand(CmdStop);
    EXPECT_FALSE(view->State().ContinuousArmed);
    const int after = starts();
    ProcessEventsUntil([] { return false; }, 800);
    EXPECT_EQ(starts(), after);
    EXPECT_EQ(view->Chart()->RunState(), ChartIdle);
}

TEST_F(WaveViewTest, TimeAndPeriodValidation) {
    Connect(20, 1);
    Open();
    const std::string ratio = "The ratio of the time used to the sampling period must be between 30 - 10000";
    SetEdit(1188, "5");
    boxes.Expect(ratio);
    SetEdit(1187, "100"); // N 20
    EXPECT_DOUBLE_EQ(view->SampStopTime(), 150);
    EXPECT_EQ(view->CaptureLength(), 30);
    boxes.Expect("Input data format or range is wrong!\nReenter?", IDNO);
    SetEdit(1188, "0.05"); // below the servo period 0.1 ms
    EXPECT_DOUBLE_EQ(view->SampCycle(), 5);
    EXPECT_EQ(Control<QLineEdit>(1188)->text(), "5.0000");
    boxes.VerifyAllShown();
}

TEST_F(WaveViewTest, PeriodTooLongForTheTimeIsShortened) {
    Connect(20, 1);
    Open();
    SetEdit(1188, "1");
    SetEdit(1187, "100");
    boxes.Expect("The ratio of the time used to the sampling period must be between 30 - 10000");
    SetEdit(1188, "5");
    EXPECT_DOUBLE_EQ(view->SampCycle(), 100.0 / 30);
    boxes.VerifyAllShown();
}

// A typed Y range is bounded as a wave file's values are (1e15): "1e300, 1e301" would be saved and
// show axis labels of hundreds of digits over no curve at every later opening.
TEST_F(WaveViewTest, YRangeValidation) {
    Connect(20, 1);
    Open();
    SetEdit(1186, "1, 1.001");
    double a, b;
    view->Chart()->LeftAxis()->GetMinMax(a, b);
    EXPECT_NEAR(b - a, 0.001, 1e-9);
    for (const char* refused :
         {"2, 2", "nan, 1", "0, inf", "-inf, 0", "1e309, 1e310", "1e300, 1e301", "-1.000001e15, 0", "0, 1.000001e15"}) {
        boxes.Expect("Input data foramt or range is wrong!\nReenter?", IDNO);
        SetEdit(1186, refused);
        EXPECT_EQ(Control<QLineEdit>(1186)->text(), "1.000, 1.001") << refused;
        view->Chart()->LeftAxis()->GetMinMax(a, b);
        EXPECT_DOUBLE_EQ(a, 1) << refused;
        boxes.VerifyAllShown();
    }
    SetEdit(1186, "-1e15, 1e15");
    view->Chart()->LeftAxis()->GetMinMax(a, b);
    EXPECT_EQ(a, -1e15);
    EXPECT_EQ(b, 1e15);
}

struct TypedRange {
    const char* text;
    bool taken;
    double min, max; // when taken
};

void PrintTo(const TypedRange& c, std::ostream* os) {
    *os << '"' << c.text << (c.taken ? "\" -> taken" : "\" -> refused");
}

class WaveViewTypedYRange : public WaveViewTest, public ::testing::WithParamInterface<TypedRange> {};

// A Y range typed key by key is its two numbers and nothing else: trailing text or a decimal
// comma gets the field's question, and neither the chart nor the settings file takes a range
// nobody typed; a good range is drawn and saved as typed.
TEST_P(WaveViewTypedYRange, RefusedWithItsQuestionOrTakenAsTyped) {
    const TypedRange& c = GetParam();
    Connect(20, 1);
    Open();
    view->activateWindow();
    QApplication::setActiveWindow(view.get());
    auto* edit = Control<QLineEdit>(1186);
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_TRUE(ProcessEventsUntil([&] { return edit->hasFocus(); }));
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (!c.taken)
        boxes.Expect("Input data foramt or range is wrong!\nReenter?", IDNO);
    QTest::keyClicks(edit, QString::fromUtf8(c.text));
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !edit->hasFocus(); }));
    boxes.VerifyAllShown();
    EXPECT_EQ(boxes.Count(), c.taken ? 0 : 1);
    const double min = c.taken ? c.min : -100, max = c.taken ? c.max : 100;
    double a = 0, b = 0;
    view->Chart()->LeftAxis()->GetMinMax(a, b);
    EXPECT_EQ(a, min);
    EXPECT_EQ(b, max);
    if (!c.taken) {
        EXPECT_EQ(edit->text(), "-100.000, 100.000") << "No shows the range in force";
    }
    view->close();
    view.reset();
    WaveViewSettings back;
    ASSERT_EQ(back.Load(), 0) << dir.Read(WaveSettingsFileName());
    EXPECT_EQ(back.YMin, min);
    EXPECT_EQ(back.YMax, max);
}

INSTANTIATE_TEST_SUITE_P(Table, WaveViewTypedYRange,
                         ::testing::Values(TypedRange{"-2,5, 3,5", false, 0, 0}, TypedRange{"-50, 60abc", false, 0, 0},
                                           TypedRange{"-5 0, 60", false, 0, 0}, TypedRange{"-50, 60, 70", false, 0, 0},
                                           TypedRange{"-2.5, 3.5", true, -2.5, 3.5},
                                           TypedRange{" -50 ,60 ", true, -50, 60}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// The Y_Range edit, narrower than a wide range's text, shows the text's start once it is not
// being typed in: the minus sign, not the end.
TEST_F(WaveViewTest, YRangeEditShowsTheStartOfItsText) {
    Connect(20, 1);
    Open();
    auto* edit = Control<QLineEdit>(1186);
    ASSERT_LT(edit->width(), edit->fontMetrics().horizontalAdvance("-123456789.000, 123456789.000"));
    view->activateWindow();
    QApplication::setActiveWindow(view.get());
    edit->setFocus();
    ASSERT_TRUE(ProcessEventsUntil([&] { return edit->hasFocus(); }));
    edit->setText("-123456789.000, 123456789.000"); // as typed: the caret at the end
    EXPECT_EQ(edit->cursorPosition(), edit->text().size());
    Control<QLineEdit>(1187)->setFocus();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !edit->hasFocus(); }));
    EXPECT_EQ(edit->cursorPosition(), 0);
    double a, b;
    view->Chart()->LeftAxis()->GetMinMax(a, b);
    EXPECT_EQ(a, -123456789.0);
    view->RunCommand(CmdStart); // the stop's fit writes the range back in
    view->RunCommand(CmdStop);
    ProcessPendingEvents();
    EXPECT_EQ(edit->cursorPosition(), 0) << edit->text().toStdString();
}

// The Y_Range edit shows where its text starts, as a user sees it: at the window's opening, after
// a typed range was refused and the range in force was put back, and after a wave file brought
// its own range, which it then holds (leaving the edit keeps it).
TEST_F(WaveViewTest, YRangeEditShowsTheRangeInForceFromItsStart) {
    Connect(20, 1);
    dir.Write(WaveSettingsFileName(), "[Wave]\nZoomRange = X(0, 250), Y(-123456789, 123456789)\n");
    Open();
    view->activateWindow();
    QApplication::setActiveWindow(view.get());
    auto* edit = Control<QLineEdit>(1186);
    auto shownFromItsStart = [&](const char* text, const char* when) {
        EXPECT_EQ(edit->text().toStdString(), text) << when;
        ASSERT_LT(edit->width(), edit->fontMetrics().horizontalAdvance(edit->text())) << when;
        edit->grab(); // painting places the text in the edit
        EXPECT_EQ(edit->cursorPosition(), 0) << when;
        EXPECT_LT(edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(),
                  edit->fontMetrics().horizontalAdvance("-1"))
            << when;
    };
    shownFromItsStart("-123456789.000, 123456789.000", "opened");

    auto typeAndLeave = [&](QLineEdit* field, const QString& text) {
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_TRUE(ProcessEventsUntil([&] { return field->hasFocus(); }));
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Tab);
        ASSERT_TRUE(ProcessEventsUntil([&] { return !field->hasFocus(); }));
    };
    boxes.Expect("Input data foramt or range is wrong!\nReenter?", IDNO);
    typeAndLeave(edit, "-7654321.5, -7654321.5");
    boxes.VerifyAllShown();
    shownFromItsStart("-123456789.000, 123456789.000", "refused");
    // A refused time puts every setting back into its edit, the Y range's unchanged text too.
    boxes.Expect("Input data format or range is wrong!\nReenter?", IDNO);
    typeAndLeave(Control<QLineEdit>(1187), "x");
    boxes.VerifyAllShown();
    shownFromItsStart("-123456789.000, 123456789.000", "a refused time");

    // A file of two points whose zoom record holds a range of its own.
    const std::string file = dir.File("range.txt");
    dir.Write("range.txt", "Version = v87\nSampPeriod = 1000\nSampMaxCount = 10000, 10000, 10000, 10000\n"
                           "SampPointNum = 2, 0, 0, 0\nSampChanSel = 0, 0, 0, 0\nsampWaveCheck = 1, 0, 0, 0\n"
                           "ZoomData = 0, 1,1, 0.0000,1.0000, -98765432.1250,87654321.5000\n\n[Data]\n"
                           "CHAN1 P0 X=0.000 Y=1.0000\nCHAN1 P10 X=1.000 Y=2.0000\n");
    view->SetFileNameProvider([&](bool, const QString&) { return QString::fromStdString(file); });
    ClearFrames();
    view->RunCommand(CmdLoad);
    ProcessPendingEvents();
    EXPECT_TRUE(Writes().empty()); // a file is no drive's business
    double a, b;
    view->Chart()->LeftAxis()->GetMinMax(a, b);
    EXPECT_EQ(a, -98765432.125);
    EXPECT_EQ(b, 87654321.5);
    shownFromItsStart("-98765432.125, 87654321.500", "loaded");
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_TRUE(ProcessEventsUntil([&] { return edit->hasFocus(); }));
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !edit->hasFocus(); }));
    view->Chart()->LeftAxis()->GetMinMax(a, b);
    EXPECT_EQ(a, -98765432.125) << "leaving the edit untouched keeps the file's range";
    EXPECT_EQ(b, 87654321.5);
    view->RunCommand(CmdErase); // the window's own range is now the file's
    view->Chart()->LeftAxis()->GetMinMax(a, b);
    EXPECT_EQ(a, -98765432.125);
    // A zoom record narrower than a typed range may be is drawn, but the window keeps its own: it
    // is saved with the settings and must read back.
    dir.Write("range.txt", "Version = v87\nSampPeriod = 1000\nSampMaxCount = 10000, 10000, 10000, 10000\n"
                           "SampPointNum = 1, 0, 0, 0\nSampChanSel = 0, 0, 0, 0\nsampWaveCheck = 1, 0, 0, 0\n"
                           "ZoomData = 0, 1,1, 0.0000,1.0000, 5.0000,5.0000\n\n[Data]\nCHAN1 P0 X=0.000 Y=5.0000\n");
    view->RunCommand(CmdLoad);
    ProcessPendingEvents();
    view->Chart()->LeftAxis()->GetMinMax(a, b);
    EXPECT_NEAR(a, 5, 1e-6);
    shownFromItsStart("-98765432.125, 87654321.500", "narrow zoom record");
    boxes.VerifyAllShown();
}

TEST_F(WaveViewTest, PresetsKeepRowsTheyShare) {
    Connect(20, 1);
    Open();
    view->ApplyPreset('S');
    EXPECT_EQ(Control<QComboBox>(1062)->currentText(), "Motor Current(A)");
    EXPECT_EQ(Control<QComboBox>(1059)->currentText(), "Command Speed(r/min)");
    view->ApplyPreset('A');
    EXPECT_EQ(Control<QComboBox>(1062)->currentText(), "Motor Current(A)");
    view->ApplyPreset('P');
    EXPECT_EQ(Control<QComboBox>(1059)->count(), 6); // the position rows
    view->ApplyPreset('D');
    EXPECT_EQ(Control<QComboBox>(1059)->count(), 33);
    EXPECT_EQ(ScopeSettings().SelectedCtrlMode, 'D');
}

TEST_F(WaveViewTest, InParameterIsBoundToTheFamilysSections) {
    Connect(20, 1);
    Open();
    Control<QLineEdit>(1298)->setText("1605");
    boxes.Expect("The parameter number is incorrect!");
    view->InParameter();
    Control<QLineEdit>(1298)->setText("003");
    Control<QLineEdit>(1299)->setText("77");
    view->InParameter();
    EXPECT_EQ(view->StatusText(CWaveView::MessagePane), "Recording parameters were successfully written!");
    EXPECT_EQ(view->StatusText(2), " ");
    DriveRegisterMap map{};
    ASSERT_TRUE(CurrentRegisterMap(map));
    EXPECT_EQ(drive->Register(static_cast<std::uint32_t>(map.sectionBase + 3)), 77);
    boxes.VerifyAllShown();
}

struct TypedValue {
    const char* text;
    bool written;
    std::uint16_t word; // the register's word when written
};

void PrintTo(const TypedValue& c, std::ostream* os) {
    *os << "\"" << c.text << "\" -> ";
    if (c.written)
        *os << "word " << c.word;
    else
        *os << "not written";
}

class WaveViewParameterValues : public WaveViewTest, public ::testing::WithParamInterface<TypedValue> {};

// "In parameter" writes one register: a value typed key by key that is no whole number ("1 5"
// included, not 15), or one the register cannot hold, is refused in the status pane and the
// drive's register keeps its word; any other is written exactly.
TEST_P(WaveViewParameterValues, RefusedOrWrittenExactly) {
    const TypedValue v = GetParam();
    Connect(3, 1); // a family that has "In parameter"
    Open();
    QApplication::setActiveWindow(view.get());
    DriveRegisterMap map{};
    ASSERT_TRUE(CurrentRegisterMap(map));
    const auto reg = static_cast<std::uint32_t>(map.sectionBase + 3);
    drive->SetRegister(reg, 12345);
    for (auto [id, text] : {std::pair{1298, "003"}, std::pair{1299, v.text}}) {
        auto* field = Control<QLineEdit>(id);
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QString::fromUtf8(text));
    }
    auto* button = Control<QPushButton>(1190);
    ASSERT_TRUE(button->isEnabled());
    ClearFrames();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(view->StatusText(CWaveView::MessagePane), v.written
                                                            ? "Recording parameters were successfully written!"
                                                            : "Failed to write parameters during wave recording!");
    EXPECT_EQ(drive->Register(reg), v.written ? v.word : 12345);
    if (!v.written) {
        EXPECT_TRUE(Frames().empty()) << "nothing went to the drive";
    }
    EXPECT_EQ(boxes.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WaveViewParameterValues,
    ::testing::Values(TypedValue{"-", false, 0}, TypedValue{"12abc", false, 0}, TypedValue{"abc", false, 0},
                      TypedValue{"", false, 0}, TypedValue{"nan", false, 0}, TypedValue{"inf", false, 0},
                      TypedValue{"1.5", false, 0}, TypedValue{"99999999999", false, 0},
                      TypedValue{"-2147483649", false, 0}, TypedValue{"-2147483648", false, 0},
                      TypedValue{"2147483647", false, 0}, TypedValue{"2147483648", false, 0},
                      TypedValue{"4294967295", false, 0}, TypedValue{"4294967296", false, 0},
                      TypedValue{"-32769", false, 0}, TypedValue{"65536", false, 0}, TypedValue{"-32768", true, 0x8000},
                      TypedValue{"65535", true, 0xFFFF}, TypedValue{"-1", true, 0xFFFF}, TypedValue{"0", true, 0},
                      TypedValue{"1 5", false, 0}, TypedValue{" 7 7 ", false, 0}, TypedValue{" 77 ", true, 77}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

struct KeptParameter {
    const char* number;
    const char* value;
    int keptNumber; // what the settings file holds after the window closed
    int keptValue;
};

void PrintTo(const KeptParameter& c, std::ostream* os) {
    *os << "P \"" << c.number << "\" value \"" << c.value << "\" -> " << c.keptNumber << ", " << c.keptValue;
}

class WaveViewKeptParameter : public WaveViewTest, public ::testing::WithParamInterface<KeptParameter> {};

// Closing the window keeps "In parameter"'s fields for the next opening only as "In parameter"
// takes them; anything else leaves what the file held, never a 0 nobody typed.
TEST_P(WaveViewKeptParameter, OnlyWhatInParameterWouldTake) {
    const KeptParameter& c = GetParam();
    Connect(20, 1);
    ScopeSettings().WaveParamNo = 12;
    ScopeSettings().WaveParamVal = 34;
    Open();
    EXPECT_EQ(Control<QLineEdit>(1298)->text(), "012");
    Control<QLineEdit>(1298)->setText(QString::fromUtf8(c.number));
    Control<QLineEdit>(1299)->setText(QString::fromUtf8(c.value));
    view->close();
    view.reset();
    WaveViewSettings back;
    ASSERT_EQ(back.Load(), 0) << dir.Read(WaveSettingsFileName());
    EXPECT_EQ(back.WaveParamNo, c.keptNumber);
    EXPECT_EQ(back.WaveParamVal, c.keptValue);
}

INSTANTIATE_TEST_SUITE_P(Table, WaveViewKeptParameter,
                         ::testing::Values(KeptParameter{"abc", "99999999999", 12, 34}, KeptParameter{"", "", 12, 34},
                                           KeptParameter{"-1", "-32769", 12, 34}, KeptParameter{"1.5", "1.5", 12, 34},
                                           KeptParameter{"+-3", "+-5", 12, 34},
                                           KeptParameter{"99999999999", "65536", 12, 34},
                                           KeptParameter{"305", "-5", 305, -5}, KeptParameter{" 0 0 7 ", "6 5", 12, 34},
                                           KeptParameter{" 007 ", "65535", 7, 65535}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

struct TypedSetting {
    int edit; // 1187 the time, 1188 the period
    const char* text;
    bool taken;
};

void PrintTo(const TypedSetting& c, std::ostream* os) {
    *os << "edit " << c.edit << " \"" << c.text << "\"" << (c.taken ? " -> taken" : " -> refused");
}

class WaveViewTypedSettings : public WaveViewTest, public ::testing::WithParamInterface<TypedSetting> {};

// A sampling time or period that is no whole, finite number, or lies past what the window
// records, gets the question and changes nothing; the ends that fit are taken as typed.
TEST_P(WaveViewTypedSettings, RefusedWithTheQuestionOrTakenAsTyped) {
    const TypedSetting c = GetParam();
    Connect(20, 1);
    Open();
    const double time = view->SampStopTime(), period = view->SampCycle();
    const int points = view->CaptureLength();
    if (!c.taken)
        boxes.Expect("Input data format or range is wrong!\nReenter?", IDNO);
    SetEdit(c.edit, c.text);
    boxes.VerifyAllShown();
    EXPECT_EQ(boxes.Count(), c.taken ? 0 : 1);
    if (c.taken) {
        EXPECT_DOUBLE_EQ(c.edit == 1187 ? view->SampStopTime() : view->SampCycle(), std::stod(c.text));
    } else {
        EXPECT_DOUBLE_EQ(view->SampStopTime(), time);
        EXPECT_DOUBLE_EQ(view->SampCycle(), period);
        EXPECT_EQ(view->CaptureLength(), points);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WaveViewTypedSettings,
                         ::testing::Values(TypedSetting{1187, "-", false}, TypedSetting{1187, "12abc", false},
                                           TypedSetting{1187, "nan", false}, TypedSetting{1187, "inf", false},
                                           TypedSetting{1187, "99999999999", false},
                                           TypedSetting{1187, "-2147483649", false},
                                           TypedSetting{1187, "2147483648", false},
                                           TypedSetting{1187, "4294967296", false}, TypedSetting{1187, "-1", false},
                                           TypedSetting{1187, "10000.0001", false}, TypedSetting{1187, "10000", true},
                                           TypedSetting{1187, "150", true}, TypedSetting{1188, "-", false},
                                           TypedSetting{1188, "12abc", false}, TypedSetting{1188, "nan", false},
                                           TypedSetting{1188, "inf", false}, TypedSetting{1188, "99999999999", false},
                                           TypedSetting{1188, "2147483648", false}, TypedSetting{1188, "-1", false},
                                           TypedSetting{1188, "0.0999", false}, TypedSetting{1188, "0.1", true},
                                           TypedSetting{1188, "33.3333", true}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// What the window saves reads back, whatever point cap the file gave: a time past what the file
// keeps is refused when typed, not saved to stop the next opening.
TEST_F(WaveViewTest, SavedSettingsReadBackWhateverThePointCap) {
    Connect(20, 1);
    for (const char* cap : {"30", "10000", "100000", "200000", "1000000", "5000000", "2147483647"}) {
        dir.Write(WaveSettingsFileName(),
                  std::string("[Wave]\nSampCycle = 20\nSampStopTime = 1000\nSampMaxCount = ") + cap + "\n");
        boxes.AnswerAllWith(IDNO);
        Open();
        SetEdit(1187, "200000");
        EXPECT_LE(view->SampStopTime(), 100000) << cap;
        view.reset();
        int shown = boxes.Count();
        WaveViewSettings back;
        EXPECT_EQ(back.Load(), 0) << cap << ": " << dir.Read(WaveSettingsFileName());
        EXPECT_EQ(boxes.Count(), shown) << cap;
        Open();
        SetEdit(1187, "100000");
        view.reset();
        shown = boxes.Count();
        EXPECT_EQ(back.Load(), 0) << cap << ": " << dir.Read(WaveSettingsFileName());
        EXPECT_EQ(boxes.Count(), shown) << cap;
        ScopeSettings().SetDefaults();
    }
}

struct CoverCase {
    const char* period;
    const char* time;
    double spacing; // the kept samples' spacing at a servo period of 0.1 ms
};
class WaveViewCoverage : public WaveViewTest, public ::testing::WithParamInterface<CoverCase> {};

// A period that is no whole number of servo periods is recorded at the shorter whole one: the
// capture still ends at the time asked, to one sample, not at the typed period's count.
TEST_P(WaveViewCoverage, TheCaptureCoversTheTimeAsked) {
    const CoverCase c = GetParam();
    Connect(20, 1);
    Open();
    SetEdit(1188, c.period);
    SetEdit(1187, c.time);
    ASSERT_DOUBLE_EQ(view->State().SampCycle, c.spacing);
    view->RunCommand(CmdStart);
    ASSERT_TRUE(WaitIdle());
    ProcessPendingEvents();
    std::lock_guard lock(view->Chart()->Lock());
    const auto& points = view->Chart()->Series(0)->Points();
    ASSERT_FALSE(points.empty());
    const double asked = std::stod(c.time);
    EXPECT_EQ(points.size(), static_cast<std::size_t>(std::lround(asked / c.spacing)));
    // The points span the time asked, short of it by less than one sample.
    const double covered = points.back().x + c.spacing;
    EXPECT_GT(covered, asked - c.spacing);
    EXPECT_LE(covered, asked + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Periods, WaveViewCoverage,
                         ::testing::Values(CoverCase{"0.25", "60", 0.2}, CoverCase{"0.35", "105", 0.3},
                                           CoverCase{"0.35", "1000", 0.3}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(WaveViewTest, ToolbarFollowsTheRecording) {
    Connect(20, 1);
    Open();
    EXPECT_TRUE(view->CommandEnabled(CmdStart));
    EXPECT_FALSE(view->CommandEnabled(CmdPause));
    EXPECT_FALSE(view->CommandEnabled(CmdStop));
    EXPECT_FALSE(view->CommandEnabled(CmdSave));
    EXPECT_FALSE(view->CommandEnabled(CmdSelect));
    EXPECT_FALSE(view->CommandEnabled(CmdZoom));
    view->RunCommand(CmdStart);
    EXPECT_FALSE(view->CommandEnabled(CmdStart));
    EXPECT_TRUE(view->CommandEnabled(CmdPause));
    EXPECT_TRUE(view->CommandEnabled(CmdStop));
    ProcessEventsUntil([&] { return view->Chart()->Series(0)->GetPointsCount() > 0; });
    view->RunCommand(CmdStop);
    EXPECT_TRUE(view->CommandEnabled(CmdSave));
    EXPECT_TRUE(view->CommandEnabled(CmdZoom));
    EXPECT_TRUE(view->CommandEnabled(CmdUndo)); // the fit of the stop saved a step
    Check(1157, true);
    EXPECT_FALSE(view->CommandEnabled(CmdZoom));
}

TEST_F(WaveViewTest, F3StartsAndEscIsSwallowed) {
    Connect(20, 1);
    Open();
    QKeyEvent f3(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &f3);
    EXPECT_EQ(view->Chart()->RunState(), ChartLive);
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &f5);
    EXPECT_EQ(view->Chart()->RunState(), ChartIdle);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &esc);
    EXPECT_TRUE(view->isVisible());
}

enum class ScopeState { Idle, SingleCapture, ContinuousBetween, ContinuousDuring };

struct KeyInState {
    const char* name;
    ScopeState state;
    Qt::Key key;
    std::vector<std::uint16_t> commands; // the command words the key writes
    int runAfter;                        // the chart's run state
    bool armedAfter;                     // the continuous cycle goes on
};

void PrintTo(const KeyInState& c, std::ostream* os) {
    *os << c.name;
}

class WaveViewFunctionKeys : public WaveViewTest, public ::testing::WithParamInterface<KeyInState> {};

// F3, F4 and F5 are "Start", "Pause" and "Stop" of the toolbar: in each state of the window a key
// writes what a click on its button would, and nothing while the button is disabled. A refused
// key leaves a continuous cycle running.
TEST_P(WaveViewFunctionKeys, WriteOnlyWhatTheirEnabledButtonWould) {
    const KeyInState& c = GetParam();
    const std::map<Qt::Key, int> buttons = {{Qt::Key_F3, CmdStart}, {Qt::Key_F4, CmdPause}, {Qt::Key_F5, CmdStop}};
    Connect(20, 1);
    Open();
    QApplication::setActiveWindow(view.get());
    const bool continuous = c.state == ScopeState::ContinuousBetween || c.state == ScopeState::ContinuousDuring;
    SetEdit(1188, "0.1");
    SetEdit(1187, c.state == ScopeState::ContinuousBetween ? "10" : "1000");
    if (continuous)
        Control<QRadioButton>(1185)->click();
    if (c.state != ScopeState::Idle) {
        view->RunCommand(CmdStart);
        ASSERT_TRUE(ProcessEventsUntil([&] {
            if (c.state == ScopeState::ContinuousBetween)
                return view->Chart()->RunState() == ChartIdle && view->RestartTimerActive();
            return view->Chart()->RunState() == ChartLive && view->Chart()->Series(0)->GetPointsCount() > 0;
        }));
    }
    ASSERT_EQ(view->State().ContinuousArmed.load(), continuous);
    const bool enabled = view->CommandEnabled(buttons.at(c.key));
    ASSERT_EQ(enabled, !c.commands.empty() || (c.state == ScopeState::ContinuousBetween && c.key == Qt::Key_F5))
        << "the button's state the table is about";
    const std::size_t before = recorder->Commands().size();
    ClearFrames();
    QTest::keyClick(view.get(), c.key);
    const std::vector<std::uint16_t> all = recorder->Commands();
    EXPECT_EQ(std::vector<std::uint16_t>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.commands);
    if (c.commands.empty()) {
        EXPECT_TRUE(Writes().empty()) << "a refused key wrote the drive";
    }
    EXPECT_EQ(view->Chart()->RunState(), c.runAfter);
    EXPECT_EQ(view->State().ContinuousArmed.load(), c.armedAfter);
    if (continuous) {
        // A cycle left running starts its next capture; a stopped one starts none.
        const std::size_t now = recorder->Commands().size();
        const auto started = [&] {
            const std::vector<std::uint16_t> later = recorder->Commands();
            return std::find(later.begin() + static_cast<std::ptrdiff_t>(now), later.end(), WaveStartCommand) !=
                   later.end();
        };
        if (c.armedAfter) {
            EXPECT_TRUE(ProcessEventsUntil(started, 10000)) << "the cycle stalled";
        } else {
            EXPECT_FALSE(ProcessEventsUntil(started, 3 * CWaveView::RestartIntervalMs()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WaveViewFunctionKeys,
    ::testing::Values(
        KeyInState{"IdleF3", ScopeState::Idle, Qt::Key_F3, {WaveStartCommand}, ChartLive, false},
        KeyInState{"IdleF4", ScopeState::Idle, Qt::Key_F4, {}, ChartIdle, false},
        KeyInState{"IdleF5", ScopeState::Idle, Qt::Key_F5, {}, ChartIdle, false},
        KeyInState{"SingleF3", ScopeState::SingleCapture, Qt::Key_F3, {}, ChartLive, false},
        KeyInState{"SingleF4", ScopeState::SingleCapture, Qt::Key_F4, {WavePauseCommand}, ChartPaused, false},
        KeyInState{"SingleF5", ScopeState::SingleCapture, Qt::Key_F5, {WaveStopCommand}, ChartIdle, false},
        KeyInState{"BetweenF3", ScopeState::ContinuousBetween, Qt::Key_F3, {}, ChartIdle, true},
        KeyInState{"BetweenF4", ScopeState::ContinuousBetween, Qt::Key_F4, {}, ChartIdle, true},
        KeyInState{"BetweenF5", ScopeState::ContinuousBetween, Qt::Key_F5, {}, ChartIdle, false},
        KeyInState{"DuringF3", ScopeState::ContinuousDuring, Qt::Key_F3, {}, ChartLive, true},
        KeyInState{"DuringF4", ScopeState::ContinuousDuring, Qt::Key_F4, {}, ChartLive, true},
        KeyInState{"DuringF5", ScopeState::ContinuousDuring, Qt::Key_F5, {WaveStopCommand}, ChartIdle, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Return, the keypad's Enter and Escape on every button, field, list and the chart start
// nothing: no request writes the drive ("In parameter" included) and the window stays.
TEST_F(WaveViewTest, ReturnEnterAndEscapeOnEveryControlWriteNothing) {
    Connect(20, 1);
    Open();
    QApplication::setActiveWindow(view.get());
    // "In parameter" as on the families that have it, with a value it would write.
    Control<QPushButton>(1190)->setEnabled(true);
    Control<QLineEdit>(1298)->setText("003");
    Control<QLineEdit>(1299)->setText("77");
    ClearFrames();
    int pressed = 0;
    auto press = [&](QWidget* target, const std::string& name) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            SCOPED_TRACE(name + " key " + std::to_string(key));
            target->setFocus();
            QTest::keyClick(target, key);
            ProcessPendingEvents();
            for (const Frame& f : Frames())
                EXPECT_TRUE(f.function != 6 && f.function != 16) << "the drive was written at " << f.address;
            ClearFrames();
            EXPECT_TRUE(view->isVisible());
            ++pressed;
        }
    };
    for (QWidget* w : view->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QComboBox*>(w) || w == view->Chart();
        if (control && w->isVisible() && w->isEnabled())
            press(w, w->metaObject()->className() + (" " + w->objectName().toStdString()));
    }
    press(view.get(), "window");
    EXPECT_GT(pressed, 3 * 40) << "every control met the keys";
    EXPECT_EQ(view->Chart()->RunState(), ChartIdle);
    EXPECT_EQ(boxes.Count(), 0);
}

// The link given up by another part of the program just as Start is pressed, its messages still
// on their way: the start's failed write adds no "写入异常"; the window's lost-link text is the
// one box, and the window goes.
TEST_F(WaveViewTest, AStartAtTheMomentOfALossShowsOnlyTheLinkText) {
    Connect(20, 1);
    Open();
    boxes.AnswerAllWith(IDOK);
    TakeLinkLostPath(NoWindow, {}); // as the poller does when it meets the vanished port
    QTest::keyClick(view.get(), Qt::Key_F3);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !view->isVisible(); }));
    ProcessEventsUntil([] { return false; }, 200); // a second box would come now
    std::vector<std::string> shown;
    for (const auto& box : boxes.Boxes())
        shown.push_back(box.text);
    EXPECT_EQ(shown, std::vector<std::string>{ScopeLinkLostText});
    EXPECT_EQ(view->Chart()->RunState(), ChartIdle);
}

struct StopValueText {
    const char* text;
    bool taken;
    double value; // when taken
};

void PrintTo(const StopValueText& c, std::ostream* os) {
    *os << '"' << c.text << (c.taken ? "\" -> taken" : "\" -> refused");
}

class WaveViewTypedStopValue : public WaveViewTest, public ::testing::WithParamInterface<StopValueText> {
protected:
    // Typed key by key into the field, which is then left with Tab, as a user does.
    void TypeStopValue(const char* text) {
        auto* edit = Control<QLineEdit>(1147);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, QString::fromUtf8(text));
        QTest::keyClick(edit, Qt::Key_Tab);
    }
};

// The stop condition's value is the field's whole text: one with anything after its number gets
// the window's question and the condition keeps the value taken before, whether the field is
// left or Start is pressed with it; a refused start writes nothing to the drive.
TEST_P(WaveViewTypedStopValue, RefusedWithTheQuestionAndTheValueKept) {
    const StopValueText& c = GetParam();
    constexpr const char* Question = "Input data format or range is wrong!\nReenter?";
    Connect(20, 1);
    Open();
    QApplication::setActiveWindow(view.get());
    Check(1133, true);
    auto* edit = Control<QLineEdit>(1147);
    TypeStopValue("1500");
    ASSERT_EQ(view->State().StopValue.load(), 1500.0);
    ASSERT_EQ(boxes.Count(), 0);
    ClearFrames();
    if (c.taken) {
        TypeStopValue(c.text);
        EXPECT_EQ(view->State().StopValue.load(), c.value);
        EXPECT_EQ(boxes.Count(), 0);
        return;
    }
    // A box on the desktop takes the focus while it asks: the field left that way asks nothing more.
    struct BoxTakesTheFocus {
        MessageBoxHandler recorder = SetMessageBoxHandler(nullptr);
        BoxTakesTheFocus() {
            SetMessageBoxHandler([this](const MessageBoxRequest& r) {
                if (QWidget* focus = QApplication::focusWidget())
                    focus->clearFocus();
                return recorder(r);
            });
        }
        ~BoxTakesTheFocus() { SetMessageBoxHandler(recorder); }
    } boxTakesTheFocus;
    boxes.Expect(Question, IDNO);
    TypeStopValue(c.text);
    boxes.VerifyAllShown();
    EXPECT_EQ(view->State().StopValue.load(), 1500.0);
    EXPECT_EQ(edit->text(), "1500") << "No shows the value kept";

    // Yes: back to the field, which still holds the text; Start (F3) with it asks again and
    // starts nothing.
    boxes.Expect(Question, IDYES);
    TypeStopValue(c.text);
    boxes.VerifyAllShown();
    EXPECT_EQ(edit->text(), QString::fromUtf8(c.text));
    EXPECT_EQ(view->State().StopValue.load(), 1500.0);
    boxes.Expect(Question, IDNO);
    QTest::keyClick(edit, Qt::Key_F3);
    boxes.VerifyAllShown();
    EXPECT_EQ(boxes.Count(), 3);
    EXPECT_EQ(view->Chart()->RunState(), ChartIdle);
    EXPECT_TRUE(Writes().empty()) << "a refused start wrote the drive";
    EXPECT_EQ(view->State().StopValue.load(), 1500.0);
    EXPECT_EQ(edit->text(), "1500");
}

INSTANTIATE_TEST_SUITE_P(Table, WaveViewTypedStopValue,
                         ::testing::Values(StopValueText{"1500,5", false, 0}, StopValueText{"2,5", false, 0},
                                           StopValueText{"12abc", false, 0}, StopValueText{"-", false, 0},
                                           StopValueText{"", false, 0}, StopValueText{"2 5", false, 0},
                                           StopValueText{"2.5", true, 2.5}, StopValueText{"-1", true, -1},
                                           StopValueText{" 25 ", true, 25}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(WaveViewTest, WaveFileSaveAndLoad) {
    Connect(20, 1);
    Open();
    SetEdit(1188, "0.1");
    SetEdit(1187, "20");
    view->RunCommand(CmdStart);
    ASSERT_TRUE(WaitIdle());
    ProcessPendingEvents();
    std::vector<ChartPoint> before;
    {
        std::lock_guard lock(view->Chart()->Lock());
        before.assign(view->Chart()->Series(1)->Points().begin(), view->Chart()->Series(1)->Points().end());
    }
    ASSERT_FALSE(before.empty());
    const QString path = QString::fromStdString(dir.File("w.txt"));
    view->SetFileNameProvider([&](bool, const QString&) { return path; });
    boxes.Expect(("Wavefile(" + path + ")Save\tSuccess!").toStdString());
    ASSERT_TRUE(view->SaveWaveFile());
    view->RunCommand(CmdErase);
    EXPECT_EQ(view->Chart()->Series(1)->GetPointsCount(), 0u);
    ASSERT_TRUE(view->LoadWaveFile());
    EXPECT_EQ(view->StatusText(CWaveView::MessagePane), "Wavefile(" + path + ")Read Success!");
    EXPECT_EQ(view->StatusText(2), " ");
    EXPECT_EQ(view->windowTitle(), path);
    EXPECT_EQ(view->ActiveToolCommand(), CmdZoom);
    std::lock_guard lock(view->Chart()->Lock());
    const auto& after = view->Chart()->Series(1)->Points();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_NEAR(after[i].x, before[i].x, 1e-9);
        EXPECT_NEAR(after[i].y, before[i].y, 1e-4);
    }
    boxes.VerifyAllShown();
}

// A saved capture that lost 556 ms of samples, loaded back: no line is drawn over the gap, in the
// chart's image every pixel between the points around it is the plot area's own; the points on
// either side are drawn. VELMORA_SHOT_DIR keeps a picture of the window.
TEST_F(WaveViewTest, ALoadedCaptureIsBrokenWhereItLostSamples) {
    Connect(20, 1);
    Open();
    // Chan-1 every 1 ms (P in 0.1 ms servo periods), rising to 500 at 100 ms, then nothing until
    // 656 ms, where it goes on from -500: a line joined across would cross the whole gap.
    std::string text = "Version = v87\nSampPeriod = 1000\nSampMaxCount = 10000, 10000, 10000, 10000\n"
                       "SampPointNum = 202, 0, 0, 0\nSampChanSel = 0, 0, 0, 0\nsampWaveCheck = 1, 0, 0, 0\n"
                       "ZoomData = 0, 1,1, 0.0000,760.0000, -600.0000,600.0000\n\n[Data]\n";
    for (int k = 0; k <= 100; ++k)
        text += CFormat("CHAN1 P%-10d X=%-10.3f Y=%-10.4f\n", 10 * k, 1.0 * k, 5.0 * k);
    for (int k = 0; k <= 100; ++k)
        text += CFormat("CHAN1 P%-10d X=%-10.3f Y=%-10.4f\n", 6560 + 10 * k, 656.0 + k, -500.0 + 5.0 * k);
    dir.Write("gap.txt", text);
    const QString path = QString::fromStdString(dir.File("gap.txt"));
    view->SetFileNameProvider([&](bool, const QString&) { return path; });
    ClearFrames();
    view->RunCommand(CmdLoad);
    ProcessPendingEvents();
    ASSERT_EQ(view->StatusText(CWaveView::MessagePane), "Wavefile(" + path + ")Read Success!");
    EXPECT_TRUE(Writes().empty());
    CChartCtrl* chart = view->Chart();
    {
        std::lock_guard lock(chart->Lock());
        ASSERT_EQ(chart->Series(0)->GetPointsCount(), 202u);
        EXPECT_EQ(std::vector<double>(chart->Series(0)->Breaks().begin(), chart->Series(0)->Breaks().end()),
                  std::vector<double>{656.0});
    }
    chart->Redraw();
    ProcessPendingEvents();
    const QByteArray shots = qgetenv("VELMORA_SHOT_DIR");
    if (!shots.isEmpty())
        view->grab().save(QString("%1/scope-loaded-gap.png").arg(shots));
    const QImage image = chart->OffscreenImage();
    const ChartRect plot = chart->PlotRect();
    ASSERT_GT(plot.Width(), 200);
    const QRgb fill = QColor(0, 64, 128).rgb();
    const QRgb curve = QColor(0, 255, 255).rgb();
    auto column = [&](double x) { return static_cast<int>(std::lround(chart->BottomAxis()->PixelOf(x))); };
    auto curvePixels = [&](int px) {
        int n = 0;
        for (int py = plot.top + 1; py < plot.bottom - 1; ++py)
            n += image.pixel(px, py) == curve;
        return n;
    };
    for (double x : {20.0, 80.0, 700.0, 740.0})
        EXPECT_GT(curvePixels(column(x)), 0) << "the curve at " << x << " ms";
    const int from = column(100) + 2, to = column(656) - 2;
    ASSERT_GT(to - from, 100);
    int drawn = 0;
    for (int px = from; px <= to; ++px)
        for (int py = plot.top + 1; py < plot.bottom - 1; ++py)
            drawn += image.pixel(px, py) != fill;
    EXPECT_EQ(drawn, 0) << "pixels drawn over the gap, columns " << from << " to " << to;
}

// What the gap read-out says of the capture's loss: the least and the most it may be, an exact
// count taken within WaveLossTolerance a gap.
struct SaidLoss {
    bool said = false;
    bool about = false;
    int gaps = 0;
    long long least = 0, most = 0;
};
SaidLoss ReadOut(const QString& text) {
    static const QRegularExpression count(
        "^(About |Up to )?(\\d+) samples lost (in (\\d+) gaps|before [0-9.]+ ms)( \\((\\d+) to (\\d+)\\))?");
    const QRegularExpressionMatch m = count.match(text);
    SaidLoss r;
    if (!m.hasMatch())
        return r;
    r.said = true;
    r.gaps = m.captured(4).isEmpty() ? 1 : m.captured(4).toInt();
    r.about = !m.captured(1).isEmpty();
    const long long n = m.captured(2).toLongLong();
    r.least = m.captured(1) == "Up to " ? 0 : m.captured(1) == "About " ? m.captured(6).toLongLong() : n;
    r.most = m.captured(1) == "About " ? m.captured(7).toLongLong() : n;
    const auto slack = static_cast<long long>(WaveLossTolerance) * r.gaps;
    r.least -= slack;
    r.most += slack;
    return r;
}

struct SavedPoint {
    int p;
    double x, y;
};

// The data lines of a saved wave file, by channel.
std::array<std::vector<SavedPoint>, 4> SavedPoints(const std::string& path) {
    std::array<std::vector<SavedPoint>, 4> points;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        int channel = 0;
        SavedPoint p{};
        if (std::sscanf(line.c_str(), "CHAN%d P%d X=%lf Y=%lf", &channel, &p.p, &p.x, &p.y) == 4 && channel >= 1 &&
            channel <= 4)
            points[static_cast<std::size_t>(channel - 1)].push_back(p);
    }
    return points;
}

struct PeriodCase {
    const char* period;
    const char* time; // 200 points at the kept samples' spacing
    int decimation;
};
class WaveViewPeriods : public WaveViewTest, public ::testing::WithParamInterface<PeriodCase> {};

// Every saved point of every channel, those of the capture's last slot included, holds the
// drive's values at the sample the index channel names, and stands at that sample's time: exactly,
// but for what the window said. 300 samples are made per poll and answered 293 at a time, so every
// answer comes full and a loaded computer may leave a count unsure of being none: the curves then
// break there ("Up to ...", the piece after dashed), and a poll held long enough lets the drive's
// memory overflow. The point after a break the points do not step over is written two periods
// after the one before, which loading takes as the break.
TEST_P(WaveViewPeriods, SavedPointsHoldTheDrivesValuesAtTheirTime) {
    const PeriodCase c = GetParam();
    Connect(20, 1);
    recorder->SetAnswerLimit(293); // slots of no whole number of kept points
    recorder->KeepLog(true);
    Open();
    Quantities({4, 3, 0, 22}); // Actual Speed, Command Speed, Command Position, Motor Current
    SetEdit(1188, c.period);
    SetEdit(1187, c.time);
    ASSERT_EQ(view->CaptureLength(), 200);
    EXPECT_EQ(view->State().WaveDecimation, c.decimation);
    view->RunCommand(CmdStart);
    ASSERT_TRUE(WaitIdle());
    ProcessPendingEvents();
    const QString said = view->StatusText(CWaveView::MessagePane);
    const SaidLoss told = ReadOut(said);
    std::vector<double> chartX, breaks;
    std::vector<bool> uncertain;
    {
        std::lock_guard lock(view->Chart()->Lock());
        const CChartSerie* index = view->Chart()->Series(2);
        for (const ChartPoint& p : index->Points()) {
            chartX.push_back(p.x);
            uncertain.push_back(index->InUncertainPiece(p.x));
        }
        breaks.assign(index->Breaks().begin(), index->Breaks().end());
        for (int ch = 0; ch < 4; ++ch) {
            const auto& b = view->Chart()->Series(ch)->Breaks();
            ASSERT_EQ(std::vector<double>(b.begin(), b.end()), breaks) << "curve " << ch + 1;
        }
    }
    const QString path = QString::fromStdString(dir.File("periods.txt"));
    view->SetFileNameProvider([&](bool, const QString&) { return path; });
    boxes.Expect(("Wavefile(" + path + ")Save\tSuccess!").toStdString());
    ASSERT_TRUE(view->SaveWaveFile());
    boxes.VerifyAllShown();
    const auto saved = SavedPoints(path.toStdString());
    for (const auto& channel : saved)
        ASSERT_EQ(channel.size(), 200u);
    ASSERT_EQ(chartX.size(), 200u);

    // The samples the drive's memory dropped, by its own record.
    std::vector<std::pair<long long, long long>> dropped; // first, one past the last
    for (const sim::WaveRecorderEvent& e : recorder->Log())
        if (e.kind == sim::WaveRecorderEvent::Overflowed && e.count > 0)
            dropped.emplace_back(e.firstIndex, e.firstIndex + e.count);
    auto droppedBetween = [&](long long from, long long to) { // samples dropped in (from, to)
        long long n = 0;
        for (const auto& [a, b] : dropped)
            n += std::max(0LL, std::min(b, to) - std::max(a, from + 1));
        return n;
    };
    const long long overflow = recorder->Stats().overflow;
    if (overflow > 0) {
        ASSERT_TRUE(told.said) << overflow << " samples lost, the window says " << said.toStdString();
        EXPECT_GE(overflow, told.least) << said.toStdString();
        EXPECT_LE(overflow, told.most) << said.toStdString();
    }

    const double sampleMs = 0.1;
    const double periodMs = c.decimation * sampleMs;
    const double mayBeOffMs = told.said ? static_cast<double>(told.most - told.least) * sampleMs : 0;
    const double first = saved[2][0].y;
    bool pastBreak = false;
    std::vector<double> fileBreaks;
    for (std::size_t k = 0; k < 200; ++k) {
        const std::string at = "point " + std::to_string(k) + ", " + said.toStdString();
        const double index = saved[2][k].y;
        for (std::size_t ch = 0; ch < 4; ++ch) {
            ASSERT_EQ(saved[ch][k].p, saved[2][k].p) << "channel " << ch + 1 << ", " << at;
            ASSERT_EQ(saved[ch][k].x, saved[2][k].x) << "channel " << ch + 1 << ", " << at;
        }
        // The values: the drive's at the sample the index names.
        const double t = index * 1e-4;
        ASSERT_EQ(saved[0][k].y, std::lround(1000 * std::sin(2 * M_PI * 50 * t))) << at;
        ASSERT_EQ(saved[1][k].y, t >= 0.1 - 1e-12 ? 500 : 0) << at;
        ASSERT_EQ(saved[3][k].y, 150) << at;
        // P: the point's time on the chart, in samples.
        ASSERT_EQ(saved[2][k].p, std::lround(chartX[k] / sampleMs)) << at;
        const bool broken = std::find(breaks.begin(), breaks.end(), chartX[k]) != breaks.end();
        if (k > 0) {
            const long long lost =
                droppedBetween(static_cast<long long>(saved[2][k - 1].y), static_cast<long long>(index));
            // Every decimation'th sample the drive sent is kept.
            if (lost == 0 && !broken) {
                ASSERT_EQ(index - saved[2][k - 1].y, c.decimation) << at;
            }
            // No curve joins across samples the drive dropped; it breaks only where it may have.
            if (lost > 0) {
                ASSERT_TRUE(broken) << lost << " samples dropped before " << at;
            }
            if (broken) {
                EXPECT_TRUE(lost > 0 || uncertain[k]) << "a break where nothing was lost, before " << at;
            }
            pastBreak = pastBreak || broken;
        }
        // Its time: that of its sample, as far as the window said it may be off.
        const double time = (index - first) * sampleMs;
        const double offMs = uncertain[k] ? static_cast<double>(told.most) * sampleMs : pastBreak ? mayBeOffMs : 0;
        ASSERT_NEAR(chartX[k], time, offMs + 1e-6) << at;
        // Written where it stands, or, the first after a break the points do not step over, two
        // periods after the point before.
        if (broken && k > 0 && chartX[k] - chartX[k - 1] <= 1.5 * periodMs) {
            ASSERT_NEAR(saved[2][k].x, saved[2][k - 1].x + 2 * periodMs, 1.5e-3) << "the break before " << at;
        } else {
            ASSERT_NEAR(saved[2][k].x, chartX[k], 1e-3) << at;
        }
        if (broken && k > 0)
            fileBreaks.push_back(saved[2][k].p * sampleMs); // loading places a point at its P
    }

    // Loaded back, every curve breaks where the window's did.
    ClearFrames();
    view->RunCommand(CmdLoad);
    ProcessPendingEvents();
    ASSERT_EQ(view->StatusText(CWaveView::MessagePane), "Wavefile(" + path + ")Read Success!");
    std::lock_guard lock(view->Chart()->Lock());
    for (int ch = 0; ch < 4; ++ch) {
        const auto& b = view->Chart()->Series(ch)->Breaks();
        const std::vector<double> loaded(b.begin(), b.end());
        ASSERT_EQ(loaded.size(), fileBreaks.size()) << "curve " << ch + 1 << ", " << said.toStdString();
        for (std::size_t i = 0; i < loaded.size(); ++i)
            EXPECT_NEAR(loaded[i], fileBreaks[i], 1e-6) << "curve " << ch + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Periods, WaveViewPeriods,
                         ::testing::Values(PeriodCase{"1", "200", 10}, PeriodCase{"5", "1000", 50},
                                           PeriodCase{"0.25", "40", 2}),
                         [](const auto& info) { return "Decimation" + std::to_string(info.param.decimation); });

// The slot a resume drops holds samples recorded before the pause: the points after it keep the
// time of their samples, in the decimation's step, instead of closing the gap.
TEST_F(WaveViewTest, ResumedPointsLieAtTheirSamplesTime) {
    Connect(20, 1);
    Open();
    Quantities({4, 3, 0, 22});
    SetEdit(1188, "0.5");
    SetEdit(1187, "2000"); // N 4000, longer than the test
    view->RunCommand(CmdStart);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ChannelPoints(2) > 100; }));
    view->RunCommand(CmdPause);
    ProcessPendingEvents();
    const std::size_t paused = ChannelPoints(2);
    view->RunCommand(CmdStart);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ChannelPoints(2) > paused + 100; }));
    view->RunCommand(CmdStop);
    std::lock_guard lock(view->Chart()->Lock());
    const auto& index = view->Chart()->Series(2)->Points();
    const auto& speed = view->Chart()->Series(0)->Points();
    ASSERT_EQ(speed.size(), index.size());
    for (std::size_t k = 0; k < index.size(); ++k) {
        const double samples = index[k].y - index[0].y;
        ASSERT_EQ(std::fmod(samples, 5), 0) << "point " << k;
        ASSERT_NEAR(index[k].x, samples * 0.1, 1e-6) << "point " << k;
        ASSERT_EQ(speed[k].y, std::lround(1000 * std::sin(2 * M_PI * 50 * index[k].y * 1e-4))) << "point " << k;
    }
}

// A register whose read holds the drive's thread, as a drive busy elsewhere does: the recording
// poll waits behind it while the drive goes on recording into its memory.
class SlowRegister : public sim::Behaviour {
public:
    static constexpr std::uint16_t Address = 0x7FF0;
    explicit SlowRegister(int ms = 150) : ms_(ms) {}
    std::optional<sim::Answer> Handle(sim::SimDrive&, const sim::Request& r) override {
        if (r.function != 3 || r.Word(1) != Address)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms_));
        return sim::Answer{{r.station, 3, 2, 0, 0}};
    }

private:
    int ms_;
};

// A capture of 2000 ms at 1 ms (20,000 samples, N 2000) of the four test quantities, during which
// another thread holds the link `holdUps` times, 300 ms apart, with `reads` reads each that the
// drive answers in `readMs` (a drive busy with `busyDrive` too, when given). True when the capture
// ended.
bool WaveViewTest::RecordThroughHoldUps(int holdUps, int reads, std::shared_ptr<sim::Behaviour> busyDrive, int readMs) {
    Connect(20, 1);
    ExpectRealTimeDrive();
    recorder->KeepLog(true);
    drive->AddBehaviour(std::make_shared<SlowRegister>(readMs));
    if (busyDrive)
        drive->AddBehaviour(busyDrive);
    Open();
    Quantities({4, 3, 0, 22});
    SetEdit(1188, "1");
    SetEdit(1187, "2000");
    {
        // The recording poll's thread without real-time priority, as the program runs for a user
        // (the drive keeps its own).
        WithoutRealTime user(!programRealTime);
        view->RunCommand(CmdStart);
    }
    EXPECT_EQ(view->RecordTimerRealTime(), programRealTime);
    std::thread busy([holdUps, reads] {
        std::uint16_t value = 0;
        for (int h = 0; h < holdUps; ++h) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (int r = 0; r < reads; ++r)
                ReadHoldingRegisters(0, SlowRegister::Address, 1, &value);
        }
    });
    const bool idle = WaitIdle();
    busy.join();
    return idle;
}

// Two hold-ups of about 300 ms each leave about 3000 samples apiece in the drive's memory of
// 4096: the poll asks again at once while the answers come full, so nothing overflows and every
// sample of the capture is plotted at its time.
TEST_F(WaveViewTest, AHeldUpPollCatchesUpBeforeTheDrivesMemoryOverflows) {
    ASSERT_TRUE(RecordThroughHoldUps(2, 2));
    const sim::WaveRecorderStats stats = recorder->Stats();
    EXPECT_GE(stats.fifoHighWater, 2000); // the hold-ups happened
    EXPECT_EQ(stats.overflow, 0);
    ExpectEveryPointAtItsTime();
}

// A hold-up of about 600 ms overflows the drive's memory of 4096 samples (410 ms at 10 kHz): the
// samples it dropped (some 2000) are counted from the answers' timing. No curve joins across the
// gap and the window says how many were lost. Where the computer's delays around the answers let
// the count be known to WaveLossTolerance samples, every point after the gap stands at its
// sample's time to within so many; where not, the read-out says "About", and the points stand
// where the count puts them (within 25 ms seen under a full test run's load, not 200 ms early).
TEST_F(WaveViewTest, SamplesTheDrivesMemoryDroppedKeepTheirPlaceOnTheTimeAxis) {
    StartWavePollLog(200000);
    const bool ended = RecordThroughHoldUps(1, 4);
    const auto placed = WavePollLogEntries();
    StartWavePollLog(0);
    ASSERT_TRUE(ended);
    ProcessPendingEvents();
    const sim::WaveRecorderStats stats = recorder->Stats();
    ASSERT_GT(stats.overflow, 0); // the hold-up outlasted the drive's memory
    const QString said = view->StatusText(CWaveView::MessagePane);
    const SaidLoss told = ReadOut(said);
    ASSERT_TRUE(told.said) << said.toStdString();
    std::lock_guard lock(view->Chart()->Lock());
    const auto& index = view->Chart()->Series(2)->Points();
    const auto& speed = view->Chart()->Series(0)->Points();
    ASSERT_EQ(index.size(), 2000u);
    ASSERT_EQ(speed.size(), index.size());
    // What the drive's memory dropped between the capture's first point and its last (it goes on
    // recording until told to stop), by its own record.
    long long dropped = 0;
    for (const sim::WaveRecorderEvent& e : recorder->Log())
        if (e.kind == sim::WaveRecorderEvent::Overflowed)
            dropped +=
                std::max(0LL, std::min<long long>(e.firstIndex + e.count, static_cast<long long>(index.back().y)) -
                                  std::max<long long>(e.firstIndex, static_cast<long long>(index[0].y)));
    ASSERT_GT(dropped, 0);
    EXPECT_GE(dropped, told.least) << said.toStdString();
    EXPECT_LE(dropped, told.most) << said.toStdString();
    // The hold-up's loss may fall in a few gaps (the drive's memory overflowed between several of
    // the answers that caught up), a marked one before it too. Outside the pieces marked as
    // standing only about where they belong, the points after it stand off by no more than the
    // count may be, as said, and those before it at their time.
    const CChartSerie* curve3 = view->Chart()->Series(2);
    const double mayBeOffMs = static_cast<double>(told.most - told.least) / 10 + WaveLossTolerance / 10;
    std::vector<double> gaps;
    for (std::size_t k = 0; k < index.size(); ++k) {
        const double samples = index[k].y - index[0].y;
        if (k > 0 && index[k].y - index[k - 1].y > 10)
            gaps.push_back(index[k].x);
        ASSERT_NEAR(index[k].x, samples / 10,
                    curve3->InUncertainPiece(index[k].x) ? static_cast<double>(told.most) / 10
                    : gaps.empty()                       ? 1e-6
                                                         : mayBeOffMs + 1e-6)
            << "point " << k << ", " << said.toStdString();
        ASSERT_EQ(speed[k].y, std::lround(1000 * std::sin(2 * M_PI * 50 * index[k].y * 1e-4))) << "point " << k;
    }
    ASSERT_FALSE(gaps.empty());
    // Every gap breaks every curve. A loaded computer may leave a count between answers that came
    // slowly unsure of being none: the curves break there too, and the answer is marked as
    // standing only about where it belongs ("Up to ..." lost), or, where it stands within the
    // tolerance whatever the count (checked above), the capture's count is said "About".
    const std::vector<double> breaks(curve3->Breaks().begin(), curve3->Breaks().end());
    for (double gap : gaps)
        EXPECT_NE(std::find(breaks.begin(), breaks.end(), gap), breaks.end()) << "joined across the gap at " << gap;
    for (double x : breaks)
        if (std::find(gaps.begin(), gaps.end(), x) == gaps.end()) {
            EXPECT_TRUE(curve3->InUncertainPiece(x) || told.about)
                << "a break where nothing was lost, at " << x << ", " << said.toStdString();
        }
    for (int c = 0; c < 4; ++c) {
        const auto& curve = view->Chart()->Series(c)->Breaks();
        EXPECT_EQ(std::vector<double>(curve.begin(), curve.end()), breaks) << "curve " << c + 1;
    }
    // The read-out names the gaps in all, and the largest where it is. A capture's first answer
    // is not drawn, nor is what may be missing before it counted: the curves and the time axis
    // begin with the next answer that brought samples. A loss the readings allow before that one
    // is a gap before the first point, where no curve can break.
    std::vector<WavePollEntry> taken;
    std::copy_if(placed.begin(), placed.end(), std::back_inserter(taken),
                 [](const WavePollEntry& e) { return e.kind == WavePollEntry::Placed; });
    const auto firstDrawn = std::find_if(taken.begin() + (taken.empty() ? 0 : 1), taken.end(),
                                         [](const WavePollEntry& e) { return e.samples > 0; });
    ASSERT_NE(firstDrawn, taken.end());
    // The first point is one of that answer's samples, by the drive's index.
    ASSERT_GE(index[0].y, firstDrawn->first[2]);
    ASSERT_LT(index[0].y, firstDrawn->first[2] + firstDrawn->samples);
    const int gapsBeforeFirst = static_cast<int>(std::count_if(
        taken.begin() + 1, firstDrawn + 1, [](const auto& e) { return (e.value & 4) != 0 || e.lost > 0; }));
    std::string placements; // the answers as placed: samples, count (least to most), flags, first index
    for (const WavePollEntry& e : taken)
        placements += " " + std::to_string(e.samples) + ":" + std::to_string(e.lost) + "(" + std::to_string(e.least) +
                      "-" + std::to_string(e.most) + ")f" + std::to_string(e.value) + "@" + std::to_string(e.first[2]);
    std::string drawn;
    for (double x : breaks)
        drawn += " " + std::to_string(x);
    EXPECT_EQ(told.gaps, static_cast<int>(breaks.size()) + gapsBeforeFirst)
        << said.toStdString() << "\nbreaks:" << drawn << "\nanswers:" << placements;
    EXPECT_TRUE(std::any_of(breaks.begin(), breaks.end(), [&](double x) {
        return said.contains(QString(" before %1 ms").arg(x, 0, 'f', 2));
    })) << said.toStdString();
}

// A drive busy for `holdMs` with a recording poll before it takes it, `firstMs` after the first
// poll and then every `everyMs`, going on recording meanwhile. With a reply wait shorter than the
// hold the poll is sent again and again, and once free the drive answers each send in turn,
// several full answers at once.
class BusyWavePoll : public sim::Behaviour {
public:
    BusyWavePoll(int holdMs, int firstMs, int everyMs) : holdMs_(holdMs), firstMs_(firstMs), everyMs_(everyMs) {}
    std::optional<sim::Answer> Handle(sim::SimDrive&, const sim::Request& r) override {
        if (r.function != 3 || r.Word(3) != 0x0FA0)
            return std::nullopt;
        const auto now = std::chrono::steady_clock::now();
        if (next_ == std::chrono::steady_clock::time_point{})
            next_ = now + std::chrono::milliseconds(firstMs_);
        if (now >= next_) {
            next_ = now + std::chrono::milliseconds(everyMs_);
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs_));
        }
        return std::nullopt; // the recorder answers
    }

private:
    int holdMs_, firstMs_, everyMs_;
    std::chrono::steady_clock::time_point next_{}; // the drive's thread's
};

// Starved captures as soak runs recorded them (a process at real-time priority holding the program's
// cores 1 to 3 s at a time; the whole program stopped now and then), plotted by the
// window's plot pass at 10 kHz, saved and loaded back: the loaded curves break where the window's
// broke (where nothing was counted too: "up to" a hold-up's worth, the time stepping one period there)
// and nowhere else, and every point stands where the window had it: after a counted loss at its time.
TEST_F(WaveViewTest, AStarvedCaptureSavedAndLoadedBackBreaksWhereTheWindowBroke) {
    Open();
    for (int c = 0; c < 2; ++c)
        if (!Control<QCheckBox>(1158 + c)->isChecked())
            QTest::mouseClick(Control<QCheckBox>(1158 + c), Qt::LeftButton);
    int stepsOfAPeriod = 0; // breaks where the time steps one period: the file must step there itself
    const struct {
        const char* what;
        const RecordedCapture& capture;
    } runs[] = {{"held in bursts", HeldInBurstsCapture},
                {"held in bursts again", HeldInBurstsAgainCapture},
                {"a small overflow among hold-ups", SmallOverflowAmongHoldUpsCapture}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        const RecordedCapture* capture = &run.capture;
        view->Erase();
        ScopeRecordingState& state = view->State();
        state.ChannelChecked[0] = state.ChannelChecked[1] = true;
        state.ChanDataSel[0] = state.ChanDataSel[1] = 4; // "Actual Speed(r/min)": plotted as it comes
        state.WaveDecimation = 1;
        state.SampCycle = 0.1;
        state.CaptureLength = 0; // the whole capture
        state.DiscardFirstSlot = true;
        for (auto& index : state.PointIndex)
            index = 0;
        for (auto& counter : state.ChannelSampleCounters)
            counter = 0;
        for (int c = 0; c < 2; ++c)
            view->Chart()->Series(c)->SetMaxPoints(100000);
        view->Chart()->SetRunState(ChartLive);
        PortOpen = true;
        DriveOnline = true;
        ResetWaveRing();
        const auto origin = std::chrono::steady_clock::now();
        const auto start = origin + std::chrono::seconds(5);
        StartWaveSampleClock(1e-4, true, {}, origin);
        auto at = [&](double ms) { return start + std::chrono::microseconds(std::llround(ms * 1000)); };
        WaveDriveCommanded(true, at(capture->startWordMs), at(capture->startEchoMs));
        for (std::size_t k = 0; k < capture->count; ++k) {
            const RecordedWaveAnswer& a = capture->answers[k];
            std::vector<ScopeSample> samples;
            for (int i = 0; i < a.samples; ++i)
                samples.push_back({static_cast<std::int32_t>(a.first + i), 7, 0, 0});
            const WaveAnswerTiming timing{at(a.sentMs), at(a.firstByteMs)};
            PushWaveSlot(samples, &timing);
            view->Plotter().PlotWaveFrames();
        }
        StartWaveSampleClock(1e-4, false, {}, at(capture->answers[capture->count - 1].firstByteMs + 1));
        while (WaveRingCount() > 0 && view->Chart()->RunState() == ChartLive)
            view->Plotter().PlotWaveFrames();
        ASSERT_EQ(WaveRingCount(), 0);
        view->Chart()->SetRunState(ChartIdle);
        std::deque<ChartPoint> live;
        std::deque<double> breaks;
        std::vector<bool> marked;
        {
            std::lock_guard lock(view->Chart()->Lock());
            const CChartSerie& index = *view->Chart()->Series(0);
            live = index.Points();
            breaks = index.Breaks();
            for (const ChartPoint& p : live)
                marked.push_back(index.InUncertainPiece(p.x));
        }
        ASSERT_GT(live.size(), 10000u);
        ASSERT_FALSE(breaks.empty());
        for (double x : breaks) {
            const std::size_t i = static_cast<std::size_t>(
                std::lower_bound(live.begin(), live.end(), x, [](const ChartPoint& p, double v) { return p.x < v; }) -
                live.begin());
            stepsOfAPeriod += i > 0 && live[i].x - live[i - 1].x < 0.15;
        }
        const QString path = QString::fromStdString(dir.File("starved.txt"));
        view->SetFileNameProvider([&](bool, const QString&) { return path; });
        boxes.Expect("Wavefile(" + path.toStdString() + ")Save\tSuccess!");
        ASSERT_TRUE(view->SaveWaveFile());
        boxes.VerifyAllShown();
        ASSERT_TRUE(view->LoadWaveFile());
        std::lock_guard lock(view->Chart()->Lock());
        for (int c = 0; c < 2; ++c) {
            const CChartSerie& curve = *view->Chart()->Series(c);
            EXPECT_EQ(curve.Breaks(), breaks) << "curve " << c + 1;
            ASSERT_EQ(curve.GetPointsCount(), live.size()) << "curve " << c + 1;
        }
        const auto& loaded = view->Chart()->Series(0)->Points();
        for (std::size_t i = 0; i < live.size(); ++i) {
            ASSERT_NEAR(loaded[i].x, live[i].x, 1e-6) << "sample " << live[i].y;
            ASSERT_EQ(loaded[i].y, live[i].y);
            if (!marked[i]) {
                ASSERT_NEAR(loaded[i].x, (loaded[i].y - loaded[0].y) * 0.1, 1.0) << "sample " << live[i].y;
            }
        }
    }
    EXPECT_GT(stepsOfAPeriod, 0);
    ResetWaveRing();
}

// A click's "Samp Value" is the curve's value there, between its two points where the line joins
// them; in a gap, where samples may be missing, it is the nearer point's value: none is made up.
TEST_F(WaveViewTest, TheSampleValueIsNotMadeUpInAGap) {
    Open();
    CChartSerie* curve = view->Chart()->Series(0);
    {
        std::lock_guard lock(view->Chart()->Lock());
        curve->SetVisible(true);
        curve->AddPoint(0, 0);
        curve->AddPoint(1, 10);
        curve->BreakLine();
        curve->AddPoint(5, 50);
        curve->AddPoint(6, 60);
    }
    ChartRangeRecord r;
    r.xValid = r.yValid = 1;
    r.xMax = 8;
    r.yMin = -10;
    r.yMax = 100;
    view->Chart()->SetBaseRanges(r);
    view->Chart()->Redraw();
    ProcessPendingEvents();
    for (const double x : {0.5, 1.5, 2.9, 3.1, 4.5, 5.5}) {
        const int px = static_cast<int>(std::lround(view->Chart()->BottomAxis()->PixelOf(x)));
        const int py = static_cast<int>(std::lround(view->Chart()->LeftAxis()->PixelOf(20)));
        const double at = view->Chart()->BottomAxis()->ValueAt(px);
        QTest::mouseClick(view->Chart(), Qt::LeftButton, Qt::NoModifier, QPoint(px, py));
        ProcessPendingEvents();
        // In the gap the nearer point's value, else the line's between the two.
        const double expected = at > 1 && at < 5 ? (at - 1 <= 5 - at ? 10 : 50) : 10 * at;
        EXPECT_EQ(Control<QLabel>(1176)->text().toStdString(), CFormat("%.3f", expected)) << "at " << at;
    }
}

// The gap read-out: an exact count as it is; one that may be off, "About" with what it may be; one
// that may be nothing at all, "Up to" the most. After the first gap, the capture's total and its
// largest gap, said shared where its count may have gone missing at other gaps; pieces drawn dashed
// are said to be so.
TEST_F(WaveViewTest, TheGapReadOutSaysWhatTheCountMayBe) {
    Open();
    struct Case {
        SamplesLostReadout r;
        const char* said;
    } cases[] = {
        {{.lost = 2944,
          .least = 2944,
          .most = 2944,
          .atMs = 366,
          .total = 2944,
          .totalLeast = 2944,
          .totalMost = 2944,
          .gaps = 1},
         "2944 samples lost before 366.00 ms"},
        {{.lost = 1602,
          .least = 0,
          .most = 3210,
          .about = true,
          .atMs = 1028,
          .total = 1602,
          .totalMost = 3210,
          .gaps = 1,
          .totalAbout = true,
          .uncertainPieces = 1},
         "About 1602 samples lost before 1028.00 ms (0 to 3210); the dashed piece stands only about at its time"},
        {{.lost = 1603,
          .least = 0,
          .most = 3210,
          .about = true,
          .atMs = 1031,
          .total = 3205,
          .totalLeast = 3200,
          .totalMost = 3210,
          .gaps = 2,
          .totalAbout = true,
          .uncertainPieces = 1},
         "About 3205 samples lost in 2 gaps (3200 to 3210), the largest about 1603 before 1031.00 ms (0 to 3210); the "
         "dashed piece stands only about at its time"},
        {{.lost = 0,
          .least = 0,
          .most = 14204,
          .about = true,
          .atMs = 7000,
          .totalMost = 15000,
          .gaps = 3,
          .totalAbout = true,
          .uncertainPieces = 3},
         "Up to 15000 samples lost in 3 gaps, the largest up to 14204 before 7000.00 ms; the dashed pieces stand only "
         "about at their time"},
        {{.lost = 4000,
          .least = 4000,
          .most = 4000,
          .atMs = 90,
          .total = 9235,
          .totalLeast = 9235,
          .totalMost = 9235,
          .gaps = 3},
         "9235 samples lost in 3 gaps, the largest 4000 before 90.00 ms"},
        // The count at the largest gap may have gone missing at the gaps before it: said so.
        {{.lost = 21151,
          .least = 0,
          .most = 24878,
          .about = true,
          .shared = true,
          .atMs = 3000,
          .total = 24878,
          .totalLeast = 21151,
          .totalMost = 24878,
          .gaps = 5,
          .totalAbout = true,
          .uncertainPieces = 4},
         "About 24878 samples lost in 5 gaps (21151 to 24878), the largest about 21151 before 3000.00 ms (0 to 24878), "
         "its count shared with other gaps; the dashed pieces stand only about at their time"},
        {{.uncertainPieces = 1}, "The dashed piece stands only about at its time"},
    };
    for (const Case& c : cases) {
        view->ShowSamplesLost(c.r);
        ProcessPendingEvents();
        EXPECT_EQ(view->StatusText(CWaveView::MessagePane).toStdString(), c.said);
    }
}

// A drive that, once armed, holds the next recording poll for `holdMs` before it takes it, going on
// recording meanwhile.
class HoldNextWavePoll : public sim::Behaviour {
public:
    explicit HoldNextWavePoll(int holdMs) : holdMs_(holdMs) {}
    void Arm() { armed_ = true; }
    std::optional<sim::Answer> Handle(sim::SimDrive&, const sim::Request& r) override {
        if (r.function == 3 && r.Word(3) == 0x0FA0 && armed_.exchange(false))
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs_));
        return std::nullopt; // the recorder answers
    }

private:
    int holdMs_;
    std::atomic<bool> armed_{false};
};

// A resume that a stall of 700 ms follows at once: the drive's memory overflows before any answer
// after the resume empties it. The drive's time stood still from the pause word to the resume
// word, so the loss is counted from their timing: every gap breaks the curves, the read-out holds
// what was lost, and every point outside a piece drawn as standing only about where it belongs
// stands within 1 ms of its time.
TEST_F(WaveViewTest, AResumeInsideAStallCountsWhatTheDriveLost) {
    Connect(20, 1);
    ExpectRealTimeDrive();
    auto hold = std::make_shared<HoldNextWavePoll>(700);
    drive->AddBehaviour(hold);
    Open();
    Quantities({4, 3, 0, 22});
    SetEdit(1188, "1");
    SetEdit(1187, "1000"); // N 1000
    view->RunCommand(CmdStart);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ChannelPoints(2) > 100; }));
    view->RunCommand(CmdPause);
    ProcessPendingEvents();
    // The slot a resume drops (at most 310 samples) keeps its place, joined.
    const std::size_t resumedAt = ChannelPoints(2);
    hold->Arm();
    view->RunCommand(CmdStart);
    ASSERT_TRUE(WaitIdle());
    ProcessPendingEvents();
    ASSERT_GT(recorder->Stats().overflow, 2000); // the stall outlasted the drive's memory
    const QString said = view->StatusText(CWaveView::MessagePane);
    const SaidLoss told = ReadOut(said);
    ASSERT_TRUE(told.said) << said.toStdString();
    std::lock_guard lock(view->Chart()->Lock());
    const CChartSerie* curve = view->Chart()->Series(2);
    const auto& index = curve->Points();
    for (std::size_t k = 0; k < index.size(); ++k) {
        const double gap = k > 0 ? index[k].y - index[k - 1].y - 10 : 0;
        if (gap > (k == resumedAt ? 310 : 0)) {
            ASSERT_TRUE(std::binary_search(curve->Breaks().begin(), curve->Breaks().end(), index[k].x))
                << gap << " samples joined across at point " << k;
        }
        if (!curve->InUncertainPiece(index[k].x)) {
            ASSERT_NEAR(index[k].x, (index[k].y - index[0].y) / 10, 1.0) << "point " << k << ", " << said.toStdString();
        }
    }
    const long long overflow = recorder->Stats().overflow;
    EXPECT_GE(overflow, told.least) << said.toStdString();
    EXPECT_LE(overflow, told.most) << said.toStdString();
}

// A computer that stalls while a recording poll is on its way: the request reaches the drive 700 ms
// after it was sent (the drive's thread held before it takes it, as if the request's bytes had
// been held; the drive goes on recording meanwhile), and its memory of 4096 samples overflows
// before the answer is put together. The program cannot tell that from an answer held on its way
// back: that answer's points stand between two breaks, said to stand only about where they belong,
// and the read-out says "About". No point stands on the wrong side of a break; every other point
// stands within WaveLossTolerance samples of its time.
TEST_F(WaveViewTest, ARequestHeldOnItsWayPutsNoPointOnTheWrongSideOfAGap) {
    replyWaitMs = 1000; // one send waits for the held answer
    Connect(20, 1);
    ExpectRealTimeDrive();
    drive->AddBehaviour(std::make_shared<BusyWavePoll>(700, 700, 1000000));
    Open();
    Quantities({4, 3, 0, 22});
    SetEdit(1188, "1");
    SetEdit(1187, "2000");
    view->RunCommand(CmdStart);
    ASSERT_TRUE(WaitIdle());
    ProcessPendingEvents();
    ASSERT_GT(recorder->Stats().overflow, 0); // the hold-up outlasted the drive's memory
    const QString said = view->StatusText(CWaveView::MessagePane);
    EXPECT_TRUE(said.contains(QRegularExpression(
        "^About \\d+ samples lost in \\d+ gaps \\(\\d+ to \\d+\\), the largest about \\d+ before [0-9.]+ ms \\(\\d+ to "
        "\\d+\\)(, its count shared with other gaps)?; the dashed pieces? stands? only about at (its|their) time$")))
        << said.toStdString();
    const SaidLoss told = ReadOut(said);
    EXPECT_GE(recorder->Stats().overflow, told.least) << said.toStdString();
    EXPECT_LE(recorder->Stats().overflow, told.most) << said.toStdString();
    std::lock_guard lock(view->Chart()->Lock());
    const auto& index = view->Chart()->Series(2)->Points();
    const auto& breaks = view->Chart()->Series(2)->Breaks();
    const auto& uncertain = view->Chart()->Series(2)->UncertainPieces();
    ASSERT_EQ(index.size(), 2000u);
    ASSERT_FALSE(uncertain.empty());
    auto isBreak = [&](double x) { return std::find(breaks.begin(), breaks.end(), x) != breaks.end(); };
    int inside = 0;
    for (std::size_t k = 0; k < index.size(); ++k) {
        const double samples = index[k].y - index[0].y;
        if (k > 0 && index[k].y - index[k - 1].y - 10 >= 4) {
            ASSERT_TRUE(isBreak(index[k].x))
                << "point " << k << " joined across " << index[k].y - index[k - 1].y - 10 << " samples lost";
        }
        // Outside such a piece within 1 ms: the count's own uncertainty (the read-out's range) is
        // the computer's delays around the answers, 10 samples or so under a loaded test run.
        if (view->Chart()->Series(2)->InUncertainPiece(index[k].x)) {
            ++inside;
            ASSERT_NEAR(index[k].x, samples / 10, static_cast<double>(WaveSamplesLost()) / 10) << "point " << k;
        } else {
            ASSERT_NEAR(index[k].x, samples / 10, 1.0) << "point " << k;
        }
    }
    EXPECT_GT(index.back().y - index.front().y - 10.0 * static_cast<double>(index.size() - 1), 3000); // lost
    EXPECT_GE(inside, 31); // the held answer's, and those placed with it where the count is not known well
    for (int c = 0; c < 4; ++c) {
        const auto& curve = view->Chart()->Series(c)->Breaks();
        EXPECT_EQ(std::vector<double>(curve.begin(), curve.end()), std::vector<double>(breaks.begin(), breaks.end()))
            << "curve " << c + 1;
    }
}

struct LateAnswerCase {
    const char* what;
    int replyWaitMs;
    int busyMs; // the drive busy with a poll this long (0: never) ...
    int busyFirstMs, busyEveryMs;
    int reads;         // the link held twice by this many reads ...
    int readMs;        // ... each answered in this long
    bool realTimePoll; // the recording poll's thread at real-time priority
    bool everySample;  // nothing can be lost: the drive's memory never fills
};
class WaveViewLateAnswers : public WaveViewTest, public ::testing::WithParamInterface<LateAnswerCase> {};

std::string LateAnswerCaseName(std::size_t index) {
    static const char* const names[] = {"PiledUpBehindABusyDrive", "PiledUpBehindABusyDriveWithoutRealTime",
                                        "OfAnotherRead", "OneSlowAnswerHoldsNoLaterPoll"};
    return names[index];
}

// Hold-ups of the recording poll by another thread's reads while late answers interleave with the
// polls: each stored answer is paired with the send it answers, so the sample clock bounds its
// moment from the right send; no recording stops.
// - With the reply wait at 30 ms, a drive busy with a poll for 200 ms piles up its answers to the
//   poll's sends and answers them at once: each keeps its samples, every point stands at its time.
//   A poll thread without real-time priority (a user's) reads them when it gets the processor,
//   several at once: they are kept and paired all the same (samples may be lost to the load).
// - A read the drive answers in 150 ms is sent again and again, and its late answers meet the
//   recording polls after the link has stopped waiting for them: no poll takes one for its own.
// - One recording answer 100 ms late, within a reply wait of 200 ms, holds no later poll that long:
//   the drive's memory, filled meanwhile, is emptied at once.
TEST_P(WaveViewLateAnswers, EachAnswerIsPairedWithItsSend) {
    const LateAnswerCase c = GetParam();
    replyWaitMs = c.replyWaitMs;
    programRealTime = c.realTimePoll;
    StartWavePollLog(200000);
    const bool ended = RecordThroughHoldUps(
        c.reads > 0 ? 2 : 0, c.reads,
        c.busyMs > 0 ? std::make_shared<BusyWavePoll>(c.busyMs, c.busyFirstMs, c.busyEveryMs) : nullptr, c.readMs);
    const auto entries = WavePollLogEntries();
    StartWavePollLog(0);
    ASSERT_TRUE(ended);
    const auto made = recorder->Log();
    // The k-th poll the drive answered is the k-th sent: a pty loses no request.
    std::vector<WavePollEntry::Clock::time_point> sends;
    int mostOwed = 0;
    for (const auto& e : entries)
        if (e.kind == WavePollEntry::Sent) {
            sends.push_back(e.sentAt);
            mostOwed = std::max(mostOwed, e.owedSends);
        }
    if (c.busyMs > 5 * c.replyWaitMs) {
        EXPECT_GE(mostOwed, 5); // more answers than the link reads at once before it judges them
    }
    int checked = 0;
    for (const auto& e : entries) {
        if (e.kind != WavePollEntry::Stored || e.samples <= 0)
            continue;
        long long poll = 0;
        auto answer = made.begin();
        for (; answer != made.end(); ++answer) {
            if (answer->kind != sim::WaveRecorderEvent::Answered)
                continue;
            if (answer->count > 0 && answer->firstIndex == e.first[2])
                break;
            ++poll;
        }
        ASSERT_NE(answer, made.end()) << "an answer the drive never sent, from sample " << e.first[2];
        const auto paired = std::find(sends.begin(), sends.end(), e.sentAt);
        ASSERT_NE(paired, sends.end());
        ASSERT_EQ(paired - sends.begin(), poll) << "the answer from sample " << e.first[2];
        ++checked;
    }
    EXPECT_GT(checked, 60);
    // And every answer the drive sent reached the ring: none thrown away with another's bytes.
    for (const auto& m : made) {
        if (m.kind != sim::WaveRecorderEvent::Answered || m.count == 0)
            continue;
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                                [&](const WavePollEntry& e) {
                                    return e.kind == WavePollEntry::Stored && e.samples > 0 &&
                                           e.first[2] == m.firstIndex;
                                }))
            << "the answer from sample " << m.firstIndex << " was not kept";
    }
    if (!c.everySample)
        return;
    EXPECT_EQ(recorder->Stats().overflow, 0);
    EXPECT_EQ(WaveSamplesLost(), 0);
    ExpectEveryPointAtItsTime();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaveViewLateAnswers,
    ::testing::Values(LateAnswerCase{"a busy drive's piled-up answers", 30, 200, 1100, 700, 4, 5, true, true},
                      LateAnswerCase{"the same, the poll's thread as a user's", 30, 200, 1100, 700, 4, 5, false, false},
                      LateAnswerCase{"another read's late answers", 30, 0, 0, 0, 1, 150, true, false},
                      LateAnswerCase{"one slow recording answer", 200, 100, 500, 100000, 0, 0, true, true}),
    [](const auto& info) { return LateAnswerCaseName(info.index); });

// A computer that stalls delivers nothing from the line for a while and then everything at once.
// Here the drive's thread is held 600 ms with a recording poll: the poll's sends meanwhile wait in
// the line, and then all of them are answered in one lump. The recording goes on, and the samples
// the drive's memory lost meanwhile are counted. A drive that then falls silent for good still
// ends it with its text, RecordingSilenceMs after the poll that met the silence began, having been
// sent that one poll's sends and nothing more.
TEST_F(WaveViewTest, AStalledLineEndsNoRecordingButASilentDriveDoes) {
    replyWaitMs = DefaultReplyWaitMs; // the eight sends of a poll take less than the stall
    Connect(20, 1);
    ExpectRealTimeDrive();
    drive->AddBehaviour(std::make_shared<BusyWavePoll>(600, 500, 1000000));
    Open();
    Quantities({4, 3, 0, 22});
    SetEdit(1188, "1");
    SetEdit(1187, "10000");
    view->RunCommand(CmdStart);
    ASSERT_TRUE(ProcessEventsUntil([&] { return WaveSamplesLost() > 0 || boxes.Count() > 0; }));
    ASSERT_EQ(boxes.Count(), 0) << "the stall ended the recording";
    const int afterLump = recorder->PollsAnswered();
    ASSERT_TRUE(ProcessEventsUntil([&] { return recorder->PollsAnswered() > afterLump + 20 || boxes.Count() > 0; }));
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_EQ(WaveRecordState.load(), 1);
    EXPECT_TRUE(PortOpen);
    EXPECT_TRUE(connectionStates.empty());
    const sim::WaveRecorderStats stats = recorder->Stats();
    ASSERT_GT(stats.overflow, 0); // the stall outlasted the drive's memory
    ProcessPendingEvents();
    const QString said = view->StatusText(CWaveView::MessagePane);
    const SaidLoss told = ReadOut(said);
    ASSERT_TRUE(told.said) << said.toStdString();
    EXPECT_GE(stats.overflow, told.least) << said.toStdString();
    EXPECT_LE(stats.overflow, told.most) << said.toStdString();

    boxes.Expect("When recording, the driver has returned wrong data for 10 times in a row. If the communication is "
                 "abnormal, please reconnect the serial port before using this function.");
    sim::Faults silent;
    silent.silent = true;
    ClearFrames();
    const auto silentFrom = std::chrono::steady_clock::now();
    drive->SetFaults(silent);
    ASSERT_TRUE(ProcessEventsUntil([&] { return boxes.Count() > 0 && !connectionStates.empty(); }));
    const auto ended = std::chrono::steady_clock::now() - silentFrom;
    EXPECT_FALSE(PortOpen);
    EXPECT_EQ(WaveRecordState.load(), -1);
    int polls = 0;
    for (const Frame& f : Frames())
        polls += f.function == 3;
    std::printf("[ stall    ] %lld samples counted lost, %lld dropped by the drive; ended %lld ms after the drive "
                "fell silent\n",
                WaveSamplesLost(), stats.overflow,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(ended).count()));
    EXPECT_EQ(polls, LinkAttempts);
    // The poll that met the silence began within one poll period of it.
    EXPECT_GE(ended, std::chrono::milliseconds(DefaultRecordingSilenceMs - 2 * DefaultReplyWaitMs));
    EXPECT_LE(ended, std::chrono::milliseconds(DefaultRecordingSilenceMs + 1500));
    boxes.VerifyAllShown();
}

// The cursor read-out is longer than the narrow panes: it goes to the wide last one.
TEST_F(WaveViewTest, CursorReadoutGoesToTheWidePane) {
    Connect(20, 1);
    Open();
    SetEdit(1188, "0.1");
    SetEdit(1187, "20");
    view->RunCommand(CmdStart);
    ASSERT_TRUE(WaitIdle());
    // The plot thread ends the capture, the window's part of the stop follows on its own thread: only
    // then are the settings editable and the vernier offered again.
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return !Control<QLineEdit>(1187)->isReadOnly() && Control<QCheckBox>(1157)->isEnabled(); }));
    ProcessPendingEvents();
    Check(1157, true);
    ASSERT_TRUE(Control<QCheckBox>(1157)->isChecked());
    const int width = view->width();
    CChartCtrl* chart = view->Chart();
    const ChartRect plot = chart->PlotRect();
    const QPointF inside((plot.left + plot.right) / 2.0, (plot.top + plot.bottom) / 2.0);
    chart->lastPointerX = static_cast<int>(inside.x()); // the read-out takes the chart's last pointer
    chart->lastPointerY = static_cast<int>(inside.y());
    QMouseEvent move(QEvent::MouseMove, inside, chart->mapToGlobal(inside), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(chart, &move);
    EXPECT_TRUE(view->StatusText(CWaveView::MessagePane).startsWith("The cursor coordinates(Chan-1："))
        << view->StatusText(CWaveView::MessagePane).toStdString();
    EXPECT_EQ(view->StatusText(2), " ");
    // Whole: wrapped within the pane's room, the window no wider than before.
    ProcessPendingEvents();
    EXPECT_EQ(view->width(), width);
    for (QLabel* pane : view->StatusBar()->findChildren<QLabel*>())
        if (pane->text().startsWith("The cursor")) {
            EXPECT_LE(pane->heightForWidth(pane->width()), pane->height());
        }
}

// What is no wave file (a directory, a FIFO without a writer, a 1 GB file, sparse; an empty file
// or one cut after its header, which would pass for a success that unchecks every channel), and
// a file with a line no recording writes (one line of 255 MB, a data line of 10 MB, numbers past
// any recording) is refused with its text, and the window stays as it was.
TEST_F(WaveViewTest, WhatIsNoWaveFileIsRefusedAndTheWindowStaysAsItWas) {
    Connect(20, 1);
    Open();
    SetEdit(1188, "0.1");
    SetEdit(1187, "20");
    view->RunCommand(CmdStart);
    ASSERT_TRUE(WaitIdle());
    ProcessPendingEvents();
    const std::size_t points = view->Chart()->Series(0)->GetPointsCount();
    ASSERT_GT(points, 0u);
    const QString pane = view->StatusText(CWaveView::MessagePane);
    const QString title = view->windowTitle();
    auto channels = [&] {
        QStringList state;
        for (int c = 0; c < 4; ++c)
            state << (Control<QCheckBox>(1158 + c)->isChecked() ? "on" : "off")
                  << Control<QComboBox>(1059 + c)->currentText();
        return state;
    };
    const QStringList before = channels();
    const std::string fifo = dir.File("fifo.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir.File("huge.txt");
    dir.Write("huge.txt", "[Header]\n");
    ASSERT_EQ(::truncate(huge.c_str(), 1LL << 30), 0);
    dir.Write("empty.txt", "");
    dir.Write("blank.txt", "\n \n");
    const std::string saved = dir.File("saved.txt");
    view->SetFileNameProvider([&](bool, const QString&) { return QString::fromStdString(saved); });
    boxes.Expect("Wavefile(" + saved + ")Save\tSuccess!");
    ASSERT_TRUE(view->SaveWaveFile());
    boxes.VerifyAllShown();
    std::ifstream whole(saved);
    std::string header, line;
    for (int i = 0; i < 3 && std::getline(whole, line); ++i)
        header += line + "\n";
    dir.Write("head-3.txt", header);
    const std::string oneLine = dir.File("one-line.txt");
    dir.Write("one-line.txt", "V");
    ASSERT_EQ(::truncate(oneLine.c_str(), 255000000LL), 0);
    const std::string data = "Version = v87\nSampPeriod = 1000\n[Data]\n";
    dir.Write("ten-mb.txt", data + "CHAN1 P0 X=0 Y=" + std::string(10u << 20, '7') + "\n");
    dir.Write("p.txt", data + "CHAN1 P99999999999 X=0 Y=1\n");
    dir.Write("y.txt", data + "CHAN1 P0 X=0 Y=1e300\n");
    dir.Write("x.txt", data + "CHAN1 P0 X=1e308 Y=1\n");
    const std::pair<std::string, std::string> files[] = {
        {dir.File(""), "Cannot open wavefile!"},
        {fifo, "Cannot open wavefile!"},
        {huge, "Cannot open wavefile!"},
        {dir.File("empty.txt"), "Cannot open wavefile!"},
        {dir.File("blank.txt"), "Cannot open wavefile!"},
        {dir.File("head-3.txt"), "Cannot open wavefile!"},
        {oneLine, "Text number wrong data format! (Line No=1)"},
        {dir.File("ten-mb.txt"), "Wavefile data is wrong! (Line No=4)"},
        {dir.File("p.txt"), "Wavefile data is wrong! (Line No=4)"},
        {dir.File("y.txt"), "Wavefile data is wrong! (Line No=4)"},
        {dir.File("x.txt"), "Wavefile data is wrong! (Line No=4)"}};
    const QString savedTitle = view->windowTitle();
    const QString savedName = view->WaveFileName();
    for (const auto& [file, text] : files) {
        const QString path = QString::fromStdString(file);
        view->SetFileNameProvider([&](bool, const QString&) { return path; });
        boxes.Expect(text);
        EXPECT_FALSE(view->LoadWaveFile()) << file;
        boxes.VerifyAllShown();
        EXPECT_EQ(view->Chart()->Series(0)->GetPointsCount(), points) << file;
        EXPECT_EQ(channels(), before) << file;
        EXPECT_EQ(view->StatusText(CWaveView::MessagePane), pane) << file;
        EXPECT_EQ(view->windowTitle(), savedTitle) << file;
        EXPECT_EQ(view->WaveFileName(), savedName) << file;
    }
}

// A large wave file (four curves of the longest lines a recording writes, at a quarter of the
// largest point cap to keep the suite quick; the largest loads the same way) is read off the GUI
// thread: the window keeps handling its events meanwhile and takes no command, and the file loads.
TEST_F(WaveViewTest, ALargeWaveFileLoadsWithTheWindowAnswering) {
    Connect(20, 1);
    Open();
    constexpr int Points = WaveFileMaxPoints / 4;
    WaveFileData d;
    d.sampPeriod = 1000;
    for (std::size_t c = 0; c < 4; ++c) {
        d.maxCount[c] = WaveFileMaxPoints;
        d.waveCheck[c] = 1;
        d.chanSel[c] = static_cast<int>(c);
        d.curves[c].reserve(Points);
        for (int k = 0; k < Points; ++k)
            d.curves[c].push_back({k * 0.1, -2147483648.0 * 10000 + k});
    }
    d.zoom.xValid = d.zoom.yValid = 1;
    d.zoom.xMax = 100000;
    d.zoom.yMin = -1;
    d.zoom.yMax = 1;
    const std::string file = dir.File("large.txt");
    ASSERT_TRUE(WriteWaveFile(file, d));
    d = {};
    ASSERT_LE(std::filesystem::file_size(file), WaveFileMaxBytes);
    const QString path = QString::fromStdString(file);
    view->SetFileNameProvider([&](bool, const QString&) { return path; });
    int seenLoading = 0;
    QTimer::singleShot(0, view.get(), [&] {
        seenLoading = view->LoadingWaveFile() ? 1 : -1;
        view->RunCommand(CmdStart); // refused while the file is read
    });
    ClearFrames();
    ASSERT_TRUE(view->LoadWaveFile());
    EXPECT_EQ(seenLoading, 1) << "events were handled during the load";
    EXPECT_TRUE(Writes().empty()) << "nothing started meanwhile";
    EXPECT_TRUE(view->isEnabled());
    EXPECT_EQ(view->StatusText(CWaveView::MessagePane), "Wavefile(" + path + ")Read Success!");
    std::lock_guard lock(view->Chart()->Lock());
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(view->Chart()->Series(c)->GetPointsCount(), static_cast<std::size_t>(Points)) << c;
}

QRect RectIn(const QWidget* w, const QWidget* window) {
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

// At 1024 x 600 and 1280 x 800 every row of controls
// stands apart from the chart, the read-outs show whole where the controls scroll, and a status
// text of three lines takes no room from the rows above it. VELMORA_SHOT_DIR keeps a picture.
TEST_F(WaveViewTest, FitsSmallScreensWithNothingOverlapping) {
    Connect(20, 1);
    Open();
    const QSize avail = view->screen()->availableGeometry().size();
    SetEdit(1188, "0.1");
    SetEdit(1187, "20");
    view->RunCommand(CmdStart);
    ASSERT_TRUE(WaitIdle());
    ProcessPendingEvents();
    // The message pane, whatever the capture said in it (a loaded computer may have it say a loss).
    QLabel* pane = nullptr;
    for (QLabel* label : view->StatusBar()->findChildren<QLabel*>())
        if (label->wordWrap() && label->text() == view->StatusText(CWaveView::MessagePane))
            pane = label;
    ASSERT_NE(pane, nullptr);
    auto* controls = view->findChild<QScrollArea*>("Controls");
    ASSERT_NE(controls, nullptr);
    const QByteArray shots = qgetenv("VELMORA_SHOT_DIR");
    if (!shots.isEmpty())
        view->grab().save(QString("%1/scope-opened-on-%2x%3.png").arg(shots).arg(avail.width()).arg(avail.height()));
    for (const QSize screen : {QSize(1024, 600), QSize(1280, 800)}) {
        EXPECT_LE(view->minimumSizeHint().width(), screen.width());
        EXPECT_LE(view->minimumSizeHint().height(), screen.height());
        view->resize(screen);
        pane->setText(QString::fromUtf8("The cursor coordinates(Chan-1：  X=12345.67ms, Y=-2147483648.000),(Chan-2： "
                                        "X=12345.67ms, Y=-2147483648.000),(Chan-3： X=12345.67ms, Y=-2147483648.000),"
                                        "(Chan-4： X=12345.67ms, Y=-2147483648.000) and more to fill a third line of "
                                        "the pane on the smaller screen"));
        for (int id = 1176; id <= 1183; ++id)
            Control<QLabel>(id)->setText("-2147483648.0000");
        ProcessPendingEvents();
        EXPECT_EQ(view->size(), screen);
        const QRect chart = RectIn(view->Chart(), view.get());
        const QRect below = RectIn(controls, view.get());
        const QRect status = RectIn(view->StatusBar(), view.get());
        EXPECT_GE(chart.height(), view->Chart()->minimumHeight());
        EXPECT_FALSE(chart.intersects(below)) << screen.width();
        EXPECT_FALSE(below.intersects(status)) << screen.width();
        EXPECT_LE(status.bottom(), view->height());
        for (int id = 1158; id <= 1162; ++id)
            EXPECT_FALSE(chart.intersects(RectIn(Control<QCheckBox>(id), view.get()))) << id;
        const QRect viewport = RectIn(controls->viewport(), view.get());
        for (int id = 1176; id <= 1183; ++id) {
            QLabel* readout = Control<QLabel>(id);
            const QRect r = RectIn(readout, view.get());
            EXPECT_TRUE(viewport.contains(r)) << id << " at " << screen.width();
            EXPECT_GE(readout->width(), readout->sizeHint().width()) << id;
        }
        EXPECT_LE(pane->heightForWidth(pane->width()), pane->height()) << screen.width();
        if (!shots.isEmpty())
            view->grab().save(QString("%1/scope-%2x%3.png").arg(shots).arg(screen.width()).arg(screen.height()));
    }
}

TEST_F(WaveViewTest, ZoomChangeScalesTheStoppedCurve) {
    Connect(20, 1);
    Open();
    SetEdit(1188, "0.1");
    SetEdit(1187, "5");
    view->RunCommand(CmdStart);
    ASSERT_TRUE(WaitIdle());
    ProcessPendingEvents();
    auto lastY = [&] {
        std::lock_guard lock(view->Chart()->Lock());
        const auto& points = view->Chart()->Series(3)->Points();
        return points.empty() ? std::nan("") : points.back().y;
    };
    const double first = lastY();
    ASSERT_FALSE(std::isnan(first));
    auto* zoom = Control<QComboBox>(1056);
    zoom->setCurrentIndex(5); // "10"
    emit zoom->activated(5);
    EXPECT_DOUBLE_EQ(lastY(), first * 10);
}
} // namespace
