#include "tools/ui/JogDlg.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>

#include "LinkLostView.h"
#include "MessageBoxRecorder.h"
#include "core/Messages.h"
#include "tests/support/QtWait.h"
#include "tests/tools/core/TrialRunTestDrive.h"
#include "tools/JogParameters.h"

using namespace trialtest;

namespace {

// Refuses reads of one register with an exception code, so the link reports a failed read.
class RefusedRead : public sim::Behaviour {
public:
    explicit RefusedRead(std::uint16_t reg) : reg_(reg) {}
    std::optional<sim::Answer> Handle(sim::SimDrive&, const sim::Request& r) override {
        if (r.function == 3 && r.Word(1) == reg_)
            return sim::SimDrive::Exception(r, 2);
        return std::nullopt;
    }

private:
    std::uint16_t reg_;
};

class JogOnDrive : public ::testing::Test {
protected:
    // Shows the window (save, overrides, take-effect, forced-enable read) and switches the servo on.
    static void ShowWithServoOn(CJogDlg& dlg) {
        dlg.show();
        ASSERT_EQ(dlg.ServoButton()->text(), QStringLiteral("Servo ON"));
        dlg.OnServoButton();
        ASSERT_EQ(dlg.ServoButton()->text(), QStringLiteral("Servo OFF"));
        ASSERT_TRUE(dlg.CcwButton()->isEnabled());
    }
    static void SetSpeedText(CJogDlg& dlg, const QString& text) { dlg.SpeedEdit()->setText(text); }
};

TEST_F(JogOnDrive, ShowingSavesOverridesAndTakesEffect) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    t.drive.SetRegister(0x0129, 321);
    CJogDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Trial operation"));
    EXPECT_EQ(dlg.ServoButton()->text(), QStringLiteral("Servo On"));
    EXPECT_FALSE(dlg.CcwButton()->isEnabled());
    EXPECT_TRUE(t.TakeWrites().empty()) << "building the window writes nothing";
    dlg.show();
    EXPECT_EQ(dlg.Trial().Row(1)[trialrun::JogSpeed], 321);
    EXPECT_EQ(t.TakeWrites(),
              (std::vector<Write>{
                  {0x0004, 1}, {0x0019, 1}, {0x0045, 100}, {0x0061, 3}, {0x0129, 0}, {0x1100, 0xBB00}, {0x1101, 0}}));
    EXPECT_TRUE(dlg.m_overridesApplied);
    EXPECT_EQ(dlg.ServoButton()->text(), QStringLiteral("Servo ON")) << "forced enable 0 read";
    dlg.OnTimer();
    EXPECT_EQ(dlg.AxisLabel()->text(), QStringLiteral("The current selection is the 1 axis"));
}

// The simulated drive keeps a jog speed of 100 r/min, as a real one keeps the last it was given.
// Showing the window and switching the servo on each write 0 with a take-effect first, so the
// motor stands until a direction button is held.
TEST_F(JogOnDrive, ServoOnWritesJogSpeedZeroFirst) {
    struct Case {
        int family, axes, axis;
        std::uint16_t jog, command, forced;
    };
    for (const Case c : {Case{20, 1, 1, 0x0129, 0x1100, 0x0062}, Case{19, 1, 1, 0x0125, 0x1100, 0x0062},
                         Case{144, 2, 2, 0x288D, 0x2F6C, 0x2862}}) {
        SCOPED_TRACE(c.family);
        TrialRunTestDrive t(c.family);
        ASSERT_TRUE(t.Connect(c.axes, c.axis));
        ASSERT_EQ(t.drive.Register(c.jog), sim::StoredJogSpeed);
        CJogDlg dlg;
        dlg.show();
        EXPECT_EQ(t.drive.Register(c.jog), 0) << "showing writes the jog speed 0";
        ASSERT_EQ(dlg.ServoButton()->text(), QStringLiteral("Servo ON"));
        t.drive.SetRegister(c.jog, sim::StoredJogSpeed); // given again meanwhile, e.g. on the panel
        t.TakeWrites();
        dlg.OnServoButton();
        ASSERT_EQ(dlg.ServoButton()->text(), QStringLiteral("Servo OFF"));
        const auto writes = t.TakeWrites();
        ASSERT_GE(writes.size(), 3u);
        EXPECT_EQ(writes[0], (Write{c.jog, 0}));
        EXPECT_EQ(writes[1], (Write{c.command, 0xBB00}));
        const auto forced = std::find(writes.begin(), writes.end(), Write{c.forced, 1});
        EXPECT_NE(forced, writes.end());
        EXPECT_GT(forced - writes.begin(), 1) << "the servo comes after the speed took effect";
        EXPECT_EQ(t.trial->TurningSpeed(c.axis), 0) << "no button held: the motor stands";
        dlg.close();
    }
}

// Refuses writes to one register with an exception code (4: the link's write error).
class RefusedWrite : public sim::Behaviour {
public:
    explicit RefusedWrite(std::uint16_t reg, int code = 4) : reg_(reg), code_(code) {}
    std::optional<sim::Answer> Handle(sim::SimDrive&, const sim::Request& r) override {
        if ((r.function == 6 || r.function == 16) && r.Word(1) == reg_)
            return sim::SimDrive::Exception(r, static_cast<std::uint8_t>(code_));
        return std::nullopt;
    }

private:
    std::uint16_t reg_;
    int code_;
};

// A refused jog speed 0 keeps the servo off, whatever the refusal: a write error (133), or an
// answer the link cannot use (128), which never reached the drive.
TEST_F(JogOnDrive, AJogSpeedZeroThatCannotBeWrittenRefusesTheServo) {
    for (const int exceptionCode : {4, 1, 6}) {
        SCOPED_TRACE(exceptionCode);
        TrialRunTestDrive t(20);
        t.drive.AddBehaviour(std::make_shared<RefusedWrite>(0x0129, exceptionCode));
        ASSERT_TRUE(t.Connect(1));
        CJogDlg dlg;
        dlg.show();
        ASSERT_EQ(dlg.ServoButton()->text(), QStringLiteral("Servo ON"));
        t.TakeWrites();
        MessageBoxRecorder boxes;
        boxes.Expect("写入异常", IDOK, ApplicationTitle);
        dlg.OnServoButton();
        boxes.VerifyAllShown();
        EXPECT_TRUE(t.WritesTo(0x0062).empty()) << "the servo stays off";
        EXPECT_EQ(dlg.ServoButton()->text(), QStringLiteral("Servo ON"));
        EXPECT_FALSE(dlg.CcwButton()->isEnabled());
        EXPECT_EQ(t.drive.Register(0x0062), 0);
        EXPECT_EQ(t.trial->TurningSpeed(1), 0);
        dlg.hide();
    }
}

// The adapter pulled with the window open: "Servo ON" meets the vanished port, which takes the
// program's link-lost path with the window's text; the servo is never written, the port is
// closed, and the drive back on the line opens again.
TEST_F(JogOnDrive, ServoOnAfterAnUnplugTakesTheLinkLostPath) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    LinkLostView view;
    CJogDlg dlg;
    dlg.show();
    ASSERT_EQ(dlg.ServoButton()->text(), QStringLiteral("Servo ON"));
    t.TakeWrites();
    t.drive.Unplug();
    MessageBoxRecorder boxes;
    boxes.Expect("The drive was disconnected or disconnected.", IDOK, ApplicationTitle);
    dlg.OnServoButton();
    boxes.VerifyAllShown();
    EXPECT_TRUE(t.WritesTo(0x0062).empty());
    EXPECT_FALSE(PortOpen);
    EXPECT_FALSE(DriveOnline);
    EXPECT_EQ(DriveLinkDevicePath(), "");
    EXPECT_TRUE(ProcessEventsUntil([&] { return !dlg.isVisible() && view.HeardLinkLost(); }));
    EXPECT_EQ(t.trial->TurningSpeed(1), 0);

    TrialRunTestDrive back(20);
    ASSERT_TRUE(back.Connect(1)) << "the next open finds the port closed and opens it";
    std::uint16_t value = 1;
    EXPECT_EQ(ReadHoldingRegisters(0, 0x0062, 1, &value), LinkDone);
}

// A servo switched on before the window came, with the drive's stored jog speed: the axis change
// gives the new axis the overrides with jog speed 0, so it does not start turning.
TEST_F(JogOnDrive, AnAxisAlreadySwitchedOnStandsAfterTheAxisChange) {
    TrialRunTestDrive t(144);
    ASSERT_TRUE(t.Connect(6, 1));
    t.trial->ForceServoOn(t.drive, 2);
    ASSERT_EQ(t.drive.Register(0x288D), sim::StoredJogSpeed);
    CJogDlg dlg;
    dlg.show();
    ASSERT_EQ(t.trial->TurningSpeed(2), 0);
    const int takeEffects = t.trial->TakeEffects(2);
    CurrentAxis = 2;
    SendMessageTo(dlg.Handle(), WM_JOG_AXISCHANGED, 2);
    ProcessPendingEvents();
    EXPECT_GT(t.trial->TakeEffects(2), takeEffects) << "the overrides took effect";
    EXPECT_EQ(t.trial->TurningSpeed(2), 0) << "the motor stands";
    EXPECT_EQ(t.drive.Register(0x288D), 0);
    EXPECT_EQ(dlg.ServoButton()->text(), QStringLiteral("Servo OFF")) << "axis 2 is on";
    dlg.hide();
}

// A servo switched on before the window came, with the drive's stored jog speed, and the showing's
// jog speed 0 lost on the line: the overrides take no effect, so the motor does not start at the
// stored speed.
TEST_F(JogOnDrive, AShowingWhoseJogSpeedZeroIsLostTakesNoEffect) {
    TrialRunTestDrive t(20);
    auto lossy = std::make_shared<sim::LostWrites>(0x0129, 0);
    t.drive.AddBehaviour(lossy);
    ASSERT_TRUE(t.Connect(1));
    t.trial->ForceServoOn(t.drive, 1);
    ASSERT_EQ(t.drive.Register(0x0129), sim::StoredJogSpeed);
    lossy->Arm(true);
    CJogDlg dlg;
    dlg.show();
    ASSERT_GT(lossy->Lost(), 0);
    EXPECT_EQ(t.drive.Register(0x0004), 1) << "the overrides are written";
    EXPECT_EQ(t.trial->TurningSpeed(1), 0) << "but take no effect with the stored jog speed";
    lossy->Arm(false);
    dlg.hide();
}

// A servo on before the window came, the showing's jog speed 0 lost on the line, then a click on
// "Servo OFF": its take-effect applies the jog speed the drive stores too, and a servo the drive's
// own controller keeps on would turn at it. The click writes jog speed 0 first, the drive sees
// forced enable 0 and the take-effect, and the motor never turns.
struct ServoOffAfterALostZero {
    const char* servo;
    bool byController;
    std::uint16_t servoStateAfter;
};

class JogServoOffAfterALostZero : public JogOnDrive, public ::testing::WithParamInterface<ServoOffAfterALostZero> {};

TEST_P(JogServoOffAfterALostZero, NeverTurnsTheMotor) {
    const ServoOffAfterALostZero& c = GetParam();
    TrialRunTestDrive t(20);
    auto lossy = std::make_shared<sim::LostWrites>(0x0129, 0);
    t.drive.AddBehaviour(lossy);
    ASSERT_TRUE(t.Connect(1));
    t.trial->ForceServoOn(t.drive, 1);
    if (c.byController)
        t.trial->EnableByController(t.drive, 1);
    ASSERT_EQ(t.drive.Register(0x0129), sim::StoredJogSpeed);
    lossy->Arm(true);
    CJogDlg dlg;
    dlg.show();
    lossy->Arm(false);
    ASSERT_GT(lossy->Lost(), 0);
    ASSERT_EQ(t.drive.Register(0x0129), sim::StoredJogSpeed) << "the showing's 0 never reached the drive";
    ASSERT_EQ(t.drive.Register(0x0004), 1) << "the jog's speed control from the internal source";
    ASSERT_EQ(dlg.ServoButton()->text(), QStringLiteral("Servo OFF"));
    t.TakeWrites();
    QTest::mouseClick(dlg.ServoButton(), Qt::LeftButton);
    EXPECT_EQ(t.TakeWrites(), (std::vector<Write>{{0x0129, 0}, {0x0062, 0}, {0x1100, 0xBB00}, {0x1101, 0}}));
    EXPECT_EQ(t.trial->TakeEffects(1), 1);
    for (const sim::TrialRun::SpeedChange& change : t.trial->SpeedChanges())
        EXPECT_EQ(change.speed, 0) << "axis " << change.axis << " turned";
    EXPECT_EQ(t.trial->TurningSpeed(1), 0);
    EXPECT_EQ(t.drive.Register(0x0062), 0) << "forced enable 0";
    EXPECT_EQ(t.drive.Register(trialrun::ServoStateRegister), c.servoStateAfter);
    EXPECT_EQ(dlg.ServoButton()->text(), QStringLiteral("Servo ON"));
    EXPECT_FALSE(dlg.CcwButton()->isEnabled());
    dlg.hide();
}

INSTANTIATE_TEST_SUITE_P(Servos, JogServoOffAfterALostZero,
                         ::testing::Values(ServoOffAfterALostZero{"forced", false, trialrun::ServoReadyState},
                                           // Its controller keeps it on: the servo state stays 16.
                                           ServoOffAfterALostZero{"byItsController", true, trialrun::ServoOnState}),
                         [](const ::testing::TestParamInfo<ServoOffAfterALostZero>& info) {
                             return std::string(info.param.servo);
                         });

// A lossy line while the window is shown: the cells whose reads failed were never the drive's,
// so the close does not write the start row's forced enable 1 and jog speed 100.
TEST_F(JogOnDrive, CellsNotReadAtTheShowingAreNotRestoredFromTheStartRow) {
    struct Case {
        const char* lost;
        std::vector<std::uint16_t> registers;
    };
    for (const Case& c : {Case{"forced enable and jog speed", {0x0062, 0x0129}}, Case{"forced enable", {0x0062}}}) {
        SCOPED_TRACE(c.lost);
        TrialRunTestDrive t(20);
        auto lossy = std::make_shared<sim::LostReadAnswers>(c.registers);
        t.drive.AddBehaviour(lossy);
        ASSERT_TRUE(t.Connect(1));
        t.drive.SetRegister(0x0004, 2);
        CJogDlg dlg;
        dlg.show();
        ASSERT_EQ(t.drive.Register(0x0004), 1) << "the trial's control mode";
        lossy->Arm(false);
        ASSERT_GT(lossy->Lost(), 0);
        t.TakeWrites();
        dlg.close();
        EXPECT_EQ(t.CountWrites(0x0062, 1), 0);
        EXPECT_EQ(t.drive.Register(0x0062), 0) << "the servo stays off";
        EXPECT_EQ(t.trial->TurningSpeed(1), 0) << "the motor stands";
        EXPECT_EQ(t.drive.Register(0x0004), 2) << "a cell that was read is restored";
    }
}

TEST_F(JogOnDrive, DirectionPressesWriteTheSpeedAndReleaseWritesZero) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    CJogDlg dlg;
    ShowWithServoOn(dlg);
    EXPECT_EQ(t.trial->TurningSpeed(1), 0);
    SetSpeedText(dlg, "250");
    t.TakeWrites();

    QTest::mousePress(dlg.CcwButton(), Qt::LeftButton);
    EXPECT_EQ(t.TakeWrites(), (std::vector<Write>{{0x0129, 250}, {0x1100, 0xBB00}, {0x1101, 0}}));
    EXPECT_EQ(t.trial->TurningSpeed(1), 250) << "a held CCW turns the axis";
    EXPECT_TRUE(dlg.JogHeld());
    QTest::mouseRelease(dlg.CcwButton(), Qt::LeftButton);
    EXPECT_EQ(t.TakeWrites(), (std::vector<Write>{{0x0129, 0}, {0x1100, 0xBB00}, {0x1101, 0}}));
    EXPECT_EQ(t.trial->TurningSpeed(1), 0) << "the release stops it";

    QTest::mousePress(dlg.CwButton(), Qt::LeftButton);
    EXPECT_EQ(t.WritesTo(0x0129), (std::vector<std::uint16_t>{65286}));
    EXPECT_EQ(t.trial->TurningSpeed(1), -250);
    QTest::mouseRelease(dlg.CwButton(), Qt::LeftButton);
    EXPECT_EQ(t.WritesTo(0x0129), (std::vector<std::uint16_t>{65286, 0}));
    EXPECT_EQ(t.trial->TurningSpeed(1), 0);
}

// The speed edit typed key by key: a text with anything after its number is refused at each key
// with the field's text, the speed keeps the number typed before it, and a press reads the edit
// as the change did: it refuses the text and turns nothing.
struct TypedSpeed {
    const char* typed;
    int kept;    // the jog speed after the last key
    int refused; // keys whose text was refused
};

void PrintTo(const TypedSpeed& c, std::ostream* os) {
    *os << '"' << c.typed << '"';
}

class JogSpeedTyped : public JogOnDrive, public ::testing::WithParamInterface<TypedSpeed> {};

TEST_P(JogSpeedTyped, IsRefusedKeptAndTurnsNothing) {
    const TypedSpeed& c = GetParam();
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    CJogDlg dlg;
    ShowWithServoOn(dlg);
    t.TakeWrites();
    MessageBoxRecorder boxes;
    for (int i = 0; i < c.refused; ++i)
        boxes.Expect("Please enter an integer.", IDOK, ApplicationTitle);
    QTest::keyClick(dlg.SpeedEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(dlg.SpeedEdit(), QString::fromLatin1(c.typed));
    boxes.VerifyAllShown();
    EXPECT_EQ(dlg.SpeedEdit()->text(), QString::fromLatin1(c.typed));
    EXPECT_EQ(dlg.m_jogSpeed, c.kept) << "the number typed before the refused key";
    EXPECT_TRUE(t.TakeWrites().empty()) << "typing writes nothing";

    boxes.Expect("Please enter an integer.", IDOK, ApplicationTitle);
    QTest::mousePress(dlg.CcwButton(), Qt::LeftButton);
    QTest::mouseRelease(dlg.CcwButton(), Qt::LeftButton);
    boxes.VerifyAllShown();
    EXPECT_TRUE(t.TakeWrites().empty()) << "a refused text turns nothing";
    EXPECT_EQ(t.drive.Register(0x0129), 0);
    EXPECT_EQ(t.trial->TurningSpeed(1), 0);
    EXPECT_FALSE(dlg.JogHeld());
}

INSTANTIATE_TEST_SUITE_P(Texts, JogSpeedTyped,
                         ::testing::Values(TypedSpeed{"1500,5", 1500, 2}, TypedSpeed{"2,5", 2, 2},
                                           TypedSpeed{"12abc", 12, 3}, TypedSpeed{"250.", 250, 1},
                                           TypedSpeed{"-", 100, 1}));

TEST_F(JogOnDrive, SpeedTextEmptyOrOutOfRange) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    CJogDlg dlg;
    ShowWithServoOn(dlg);
    t.TakeWrites();
    {
        MessageBoxRecorder boxes;
        SetSpeedText(dlg, ""); // being typed: no word yet
        boxes.Expect("Please enter an integer.", IDOK, ApplicationTitle);
        dlg.PressDirection(false);
        dlg.ReleaseDirection();
        boxes.VerifyAllShown();
    }
    EXPECT_TRUE(t.WritesTo(0x0129).empty()) << "an empty edit turns nothing";

    // Texts that are no integer: the press refuses them as the edit did.
    for (const char* text : {"99999999999", "9000abc", "-5x"}) {
        MessageBoxRecorder boxes;
        boxes.Expect("Please enter an integer.", IDOK, ApplicationTitle);
        SetSpeedText(dlg, text);
        boxes.Expect("Please enter an integer.", IDOK, ApplicationTitle);
        t.TakeWrites();
        dlg.PressDirection(false);
        dlg.ReleaseDirection();
        boxes.VerifyAllShown();
        EXPECT_TRUE(t.WritesTo(0x0129).empty()) << text;
        EXPECT_EQ(t.trial->TurningSpeed(1), 0) << text;
        EXPECT_FALSE(dlg.JogHeld());
    }

    MessageBoxRecorder boxes;
    boxes.Expect("The JOG speed range is 0-7500r/min", IDOK, ApplicationTitle);
    SetSpeedText(dlg, "8000");
    boxes.VerifyAllShown();
    EXPECT_EQ(dlg.SpeedEdit()->text(), QStringLiteral("100"));
    EXPECT_EQ(dlg.m_jogSpeed, 100);
}

TEST_F(JogOnDrive, FailedForcedEnableReadLeavesTheResourceTextAndAClickSwitchesOff) {
    TrialRunTestDrive t(20);
    t.drive.AddBehaviour(std::make_shared<RefusedRead>(0x0062));
    ASSERT_TRUE(t.Connect(1));
    CJogDlg dlg;
    dlg.show();
    EXPECT_EQ(dlg.ServoButton()->text(), QStringLiteral("Servo On"));
    t.TakeWrites();
    dlg.ServoButton()->click();
    EXPECT_EQ(t.TakeWrites(), (std::vector<Write>{{0x0062, 0}, {0x1100, 0xBB00}, {0x1101, 0}}));
    EXPECT_EQ(dlg.ServoButton()->text(), QStringLiteral("Servo ON"));
    EXPECT_FALSE(dlg.CcwButton()->isEnabled());
}

// A failed forced-enable read leaves the servo state unknown: "Servo On" (a click switches off)
// and no direction, not what an earlier showing or axis had, until a read succeeds.
TEST_F(JogOnDrive, AFailedServoReadShowsTheUnknownStateUntilAReadSucceeds) {
    TrialRunTestDrive t(144);
    auto lost = std::make_shared<sim::LostReadAnswers>(std::vector<std::uint16_t>{0x2062, 0x2862});
    lost->Arm(false);
    t.drive.AddBehaviour(lost);
    ASSERT_TRUE(t.Connect(6, 1));
    CJogDlg dlg;
    ShowWithServoOn(dlg);
    dlg.hide();
    lost->Arm(true);
    dlg.show();
    EXPECT_EQ(dlg.ServoButton()->text(), QStringLiteral("Servo On")) << "the earlier showing's state";
    EXPECT_FALSE(dlg.CcwButton()->isEnabled());
    EXPECT_FALSE(dlg.CwButton()->isEnabled());
    dlg.hide();
    lost->Arm(false);
    dlg.show();
    EXPECT_EQ(dlg.ServoButton()->text(), QStringLiteral("Servo OFF")) << "a read brings the state back";
    ASSERT_TRUE(dlg.CcwButton()->isEnabled());

    lost->Arm(true);
    CurrentAxis = 2;
    dlg.OnJogAxisChanged(2);
    EXPECT_EQ(dlg.ServoButton()->text(), QStringLiteral("Servo On")) << "axis 1's state on axis 2";
    EXPECT_FALSE(dlg.CcwButton()->isEnabled());
    EXPECT_FALSE(dlg.CwButton()->isEnabled());
}

TEST_F(JogOnDrive, TwoAxisCloseRestoresEachAxisWithItsOwnHandshake) {
    TrialRunTestDrive t(128);
    ASSERT_TRUE(t.Connect(2, 1));
    for (int axis = 1; axis <= 2; ++axis)
        for (int p = 0; p < trialrun::JogParameterCount; ++p)
            t.drive.SetRegister(trialrun::JogRegister(128, axis, static_cast<trialrun::JogParameter>(p)),
                                static_cast<std::uint16_t>(axis * 10 + p));
    CJogDlg dlg;
    dlg.show();
    int jogReads = 0;
    for (auto r : t.TakeReads())
        for (int axis = 1; axis <= 2; ++axis)
            for (int p = 0; p < trialrun::JogParameterCount; ++p)
                jogReads += r == trialrun::JogRegister(128, axis, static_cast<trialrun::JogParameter>(p));
    EXPECT_GE(jogReads, 12);
    t.TakeWrites();
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(t.TakeWrites(), (std::vector<Write>{{0x2004, 10},
                                                  {0x2019, 11},
                                                  {0x2045, 12},
                                                  {0x208D, 13},
                                                  {0x2061, 14},
                                                  {0x2062, 15},
                                                  {0x276C, 0xBB00},
                                                  {0x276D, 0},
                                                  {0x2804, 20},
                                                  {0x2819, 21},
                                                  {0x2845, 22},
                                                  {0x288D, 23},
                                                  {0x2861, 24},
                                                  {0x2862, 25},
                                                  {0x2F6C, 0xBB00},
                                                  {0x2F6D, 0}}))
        << "axis 1's overridden values were saved before they were overridden";
}

TEST_F(JogOnDrive, MissingDoneWordFailsSilently) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    CJogDlg dlg; // hidden: nothing else talks to the drive
    t.aux->NeverAnswer();
    EXPECT_FALSE(dlg.CommitParameters()); // the unexpected-box guard fails the test on any message
    EXPECT_EQ(t.TakeWrites(), (std::vector<Write>{{0x1100, 0xBB00}}));
}

TEST_F(JogOnDrive, ReleaseDuringAMultiAxisHandshakeStopsAtOnce) {
    TrialRunTestDrive t(144);
    ASSERT_TRUE(t.Connect(6, 1));
    CJogDlg dlg;
    ShowWithServoOn(dlg);
    SetSpeedText(dlg, "300");
    t.aux->AnswerAfter(std::chrono::milliseconds(300));
    t.TakeWrites();
    // The release arrives while the press's handshake waits for the drive.
    QTimer::singleShot(40, &dlg, [&] { QTest::mouseRelease(dlg.CcwButton(), Qt::LeftButton); });
    QTest::mousePress(dlg.CcwButton(), Qt::LeftButton);
    const auto writes = t.TakeWrites();
    ASSERT_GE(writes.size(), 4u);
    EXPECT_EQ(writes[0], (Write{0x208D, 300}));
    EXPECT_EQ(writes[1], (Write{0x276C, 0xBB00}));
    EXPECT_EQ(writes[2], (Write{0x208D, 0})) << "the stop is written before the running handshake ends";
    EXPECT_EQ(writes[3], (Write{0x276D, 0}));
    EXPECT_EQ(std::vector<Write>(writes.begin() + 4, writes.end()), (std::vector<Write>{{0x276C, 0xBB00}, {0x276D, 0}}))
        << "then the stop's own handshake";
    EXPECT_FALSE(dlg.JogHeld());
    EXPECT_EQ(t.trial->TurningSpeed(1), 0);
    EXPECT_FALSE(dlg.CcwButton()->isDown()) << "a quick click leaves the button drawn pressed";
}

TEST_F(JogOnDrive, FocusLossHideAndCloseEndAHeldJog) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    CJogDlg dlg;
    ShowWithServoOn(dlg);
    SetSpeedText(dlg, "200");
    dlg.activateWindow();
    QApplication::setActiveWindow(&dlg);
    t.TakeWrites(); // the zero speeds of the showing and the switch-on

    QTest::mousePress(dlg.CcwButton(), Qt::LeftButton);
    ASSERT_EQ(t.trial->TurningSpeed(1), 200);
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !dlg.JogHeld(); }));
    EXPECT_EQ(t.WritesTo(0x0129).back(), 0);
    EXPECT_EQ(t.trial->TurningSpeed(1), 0);
    QTest::mouseRelease(dlg.CcwButton(), Qt::LeftButton); // the late release writes nothing more
    EXPECT_EQ(t.CountWrites(0x0129, 0), 1);

    t.TakeWrites();
    dlg.PressDirection(true);
    ASSERT_EQ(t.trial->TurningSpeed(1), -200);
    dlg.hide();
    EXPECT_EQ(t.WritesTo(0x0129), (std::vector<std::uint16_t>{65336, 0}));
    EXPECT_EQ(t.trial->TurningSpeed(1), 0);

    dlg.show(); // the servo is still on
    ASSERT_TRUE(dlg.CcwButton()->isEnabled());
    t.TakeWrites();
    dlg.PressDirection(false);
    ASSERT_EQ(t.trial->TurningSpeed(1), 200);
    dlg.close();
    const auto writes = t.TakeWrites();
    ASSERT_GE(writes.size(), 5u);
    EXPECT_EQ(writes[3], (Write{0x0129, 0})) << "the stop comes before the restore";
    EXPECT_EQ(writes[4], (Write{0x1100, 0xBB00}));
    EXPECT_EQ(t.trial->TurningSpeed(1), 0);
}

// A stop the silent drive could not take stays owed (in the core, beyond this window); the next
// press while the drive answers again writes it before its own speed.
TEST_F(JogOnDrive, LinkLossWhileHeldOwesTheStopAndThePressWritesItFirst) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    CJogDlg dlg;
    ShowWithServoOn(dlg);
    SetSpeedText(dlg, "150");
    dlg.PressDirection(false);
    ASSERT_EQ(t.trial->TurningSpeed(1), 150);
    t.drive.SetFaults(sim::Faults{.silent = true});
    DriveOnline = false; // as the link poller reports the loss
    ASSERT_TRUE(ProcessEventsUntil([&] { return !dlg.JogHeld(); }));
    EXPECT_TRUE(IsOwed(OwedKind::JogSpeedZero, 1));
    EXPECT_EQ(t.trial->TurningSpeed(1), 150);
    t.drive.SetFaults(sim::Faults{});
    DriveOnline = true;
    t.TakeWrites();
    dlg.PressDirection(true);
    const auto writes = t.TakeWrites();
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(writes[0], (Write{0x0129, 0})) << "the owed stop goes first";
    EXPECT_EQ(writes[1], (Write{0x1100, 0xBB00}));
    EXPECT_FALSE(IsOwed(OwedKind::JogSpeedZero, 1));
    EXPECT_EQ(t.trial->TurningSpeed(1), -150);
    dlg.ReleaseDirection();
    EXPECT_EQ(t.trial->TurningSpeed(1), 0);
}

TEST_F(JogOnDrive, APressWhoseCommitFailsWritesZeroAgain) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    CJogDlg dlg;
    ShowWithServoOn(dlg);
    SetSpeedText(dlg, "90");
    t.aux->NeverAnswer();
    t.TakeWrites();
    dlg.PressDirection(false);
    EXPECT_FALSE(dlg.JogHeld());
    EXPECT_EQ(t.WritesTo(0x0129), (std::vector<std::uint16_t>{90, 0}));
    EXPECT_EQ(t.drive.Register(0x0129), 0);
}

TEST_F(JogOnDrive, AxisChangeWhileHiddenWritesNothing) {
    TrialRunTestDrive t(144);
    ASSERT_TRUE(t.Connect(6, 1));
    CJogDlg dlg;
    CurrentAxis = 2;
    SendMessageTo(dlg.Handle(), WM_JOG_AXISCHANGED, 2);
    ProcessPendingEvents();
    EXPECT_TRUE(t.TakeWrites().empty());
    EXPECT_TRUE(t.TakeReads().empty());
}

TEST_F(JogOnDrive, AxisChangeWhileHeldStopsTheOldAxisFirst) {
    TrialRunTestDrive t(144);
    ASSERT_TRUE(t.Connect(6, 1));
    CJogDlg dlg;
    ShowWithServoOn(dlg);
    SetSpeedText(dlg, "120");
    dlg.PressDirection(false);
    ASSERT_EQ(t.trial->TurningSpeed(1), 120);
    t.TakeWrites();
    CurrentAxis = 2;
    dlg.OnJogAxisChanged(2);
    const auto writes = t.TakeWrites();
    ASSERT_GE(writes.size(), 7u);
    EXPECT_EQ(std::vector<Write>(writes.begin(), writes.begin() + 7),
              (std::vector<Write>{
                  {0x208D, 0}, {0x276C, 0xBB00}, {0x276D, 0}, {0x2804, 1}, {0x2819, 1}, {0x2845, 100}, {0x2861, 3}}));
    EXPECT_EQ(t.trial->TurningSpeed(1), 0);
    EXPECT_FALSE(dlg.CcwButton()->isEnabled()) << "axis 2's servo is off";
}

TEST_F(JogOnDrive, OfflineShowingTouchesNothing) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    DriveOnline = false;
    CJogDlg dlg;
    MessageBoxRecorder boxes;
    boxes.Expect("The drive was disconnected or disconnected.", IDOK, ApplicationTitle);
    dlg.show();
    boxes.VerifyAllShown();
    dlg.close();
    EXPECT_TRUE(t.TakeWrites().empty());
    EXPECT_TRUE(t.TakeReads().empty());
}

// The user's own trial parameters of a single-axis drive, none of them a trial value, servo off.
constexpr std::uint16_t UserRow[trialrun::JogParameterCount] = {2, 0, 250, 300, 0, 0};

// Pulls the adapter and, once its node is gone (no write of the click reaches the drive), clicks
// the servo button: the lost link's box, the window goes and its write-back is owed.
void ClickAfterUnplug(TrialRunTestDrive& t, CJogDlg& dlg) {
    const std::string line = t.drive.DevicePath();
    t.drive.Unplug();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !std::filesystem::exists(line); }));
    {
        MessageBoxRecorder boxes;
        boxes.Expect("The drive was disconnected or disconnected.", IDOK, ApplicationTitle);
        dlg.OnServoButton();
        boxes.VerifyAllShown();
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return !dlg.isVisible(); }));
    EXPECT_TRUE(IsOwed(OwedKind::JogWriteBack, 20, 1));
}

void SetUserRow(TrialRunTestDrive& t) {
    for (int p = 0; p < trialrun::JogParameterCount; ++p)
        t.drive.SetRegister(trialrun::JogRegistersSingleAxis[p], UserRow[p]);
}

bool DriveHoldsUserRow(TrialRunTestDrive& t) {
    for (int p = 0; p < trialrun::JogParameterCount; ++p)
        if (t.drive.Register(trialrun::JogRegistersSingleAxis[p]) != UserRow[p])
            return false;
    return t.drive.Register(trialrun::ServoStateRegister) == trialrun::ServoReadyState;
}

// A servo that was on before the window came (forced enable 1), switched off in it: the close puts
// back the rest and leaves the servo off.
TEST_F(JogOnDrive, AServoSwitchedOffInTheWindowStaysOffAtTheClose) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    t.trial->ForceServoOn(t.drive, 1);
    CJogDlg dlg;
    dlg.show();
    ASSERT_EQ(dlg.ServoButton()->text(), QStringLiteral("Servo OFF"));
    dlg.OnServoButton();
    ASSERT_EQ(dlg.ServoButton()->text(), QStringLiteral("Servo ON"));
    t.TakeWrites();
    dlg.close();
    EXPECT_EQ(t.WritesTo(0x0062), (std::vector<std::uint16_t>{0})) << "the close does not switch it on";
    EXPECT_EQ(t.drive.Register(trialrun::ServoStateRegister), trialrun::ServoReadyState);
}

// The window went through the lost link; the drive back, its write-back is not taken (a line that
// loses it) when the window is shown again: the showing takes the owed values for the drive's own,
// not the trial's values the drive still holds, and its close puts them back.
TEST_F(JogOnDrive, AShowingWhileAWriteBackIsOwedKeepsTheOwedValuesAsTheDrivesOwn) {
    TrialRunTestDrive t(20);
    auto lossy = std::make_shared<sim::LostWrites>(0x0062, 0);
    t.drive.AddBehaviour(lossy);
    ASSERT_TRUE(t.Connect(1));
    SetUserRow(t);
    LinkLostView view;
    CJogDlg dlg;
    ShowWithServoOn(dlg);
    ASSERT_NO_FATAL_FAILURE(ClickAfterUnplug(t, dlg));

    ASSERT_TRUE(t.drive.Replug());
    ASSERT_TRUE(t.Reopen());
    lossy->Arm(true);
    t.TakeReads();
    dlg.show();
    EXPECT_GT(lossy->Lost(), 0) << "the write-back met the lossy line";
    EXPECT_FALSE(IsOwed(OwedKind::JogWriteBack, 20, 1)) << "the window owes it now";
    for (std::uint16_t reg : t.TakeReads())
        EXPECT_TRUE(reg == 0x0062 || reg == 0x1101) << "read as the drive's own: 0x" << std::hex << reg;
    EXPECT_EQ(dlg.Trial().Row(1), (JogSavedRow{2, 0, 250, 300, 0, 0}));

    lossy->Arm(false);
    dlg.OnServoButton(); // the servo the trial left on
    ASSERT_EQ(dlg.ServoButton()->text(), QStringLiteral("Servo ON"));
    dlg.close();
    EXPECT_TRUE(DriveHoldsUserRow(t));
    EXPECT_FALSE(AnythingOwed(20));
}

// A close whose write-back the drive does not take leaves the rest owed; the next write of what is
// owed puts it back.
TEST_F(JogOnDrive, ACloseWhoseWriteBackIsNotTakenOwesTheRest) {
    TrialRunTestDrive t(20);
    auto lossy = std::make_shared<sim::LostWrites>(0x0045, 250);
    t.drive.AddBehaviour(lossy);
    ASSERT_TRUE(t.Connect(1));
    SetUserRow(t);
    CJogDlg dlg;
    ShowWithServoOn(dlg);
    lossy->Arm(true);
    {
        MessageBoxRecorder boxes;
        boxes.Expect("Under trial operation, the test run torque limit recovery failed.", IDOK, "Hint");
        dlg.close();
        boxes.VerifyAllShown();
    }
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(DriveHoldsUserRow(t));
    EXPECT_TRUE(IsOwed(OwedKind::JogWriteBack, 20, 1));
    lossy->Arm(false);
    EXPECT_TRUE(WriteOwed(20));
    EXPECT_TRUE(DriveHoldsUserRow(t));
}

// Shown while offline, the drive found afterwards: the switch-on sets the trial's overrides, so a
// lost link owes the drive what the close would write back.
TEST_F(JogOnDrive, OverridesSetAfterAnOfflineShowingAreOwedToo) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    DriveOnline = false;
    LinkLostView view;
    CJogDlg dlg;
    {
        MessageBoxRecorder boxes;
        boxes.Expect("The drive was disconnected or disconnected.", IDOK, ApplicationTitle);
        dlg.show();
        boxes.VerifyAllShown();
    }
    DriveOnline = true;
    dlg.OnServoButton(); // "Servo On": the switch-off path
    dlg.OnServoButton(); // the overrides, then the servo on
    ASSERT_EQ(dlg.ServoButton()->text(), QStringLiteral("Servo OFF"));
    EXPECT_EQ(t.drive.Register(0x0004), 1);
    ASSERT_NO_FATAL_FAILURE(ClickAfterUnplug(t, dlg));
}

// Pulls the adapter when the program writes to one register: that write never reaches the drive.
class UnplugOnWrite : public sim::Behaviour {
public:
    explicit UnplugOnWrite(std::uint16_t reg) : reg_(reg) {}
    void Arm() { armed_ = true; }
    std::optional<sim::Answer> Handle(sim::SimDrive& drive, const sim::Request& r) override {
        if (!armed_ || r.function != 6 || r.Word(1) != reg_)
            return std::nullopt;
        armed_ = false;
        drive.Unplug();
        return sim::Answer{{}, sim::Check::Crc, true};
    }

private:
    std::uint16_t reg_;
    std::atomic<bool> armed_{false};
};

// The adapter pulled while a close writes the second axis back (the trial changed both): the
// first axis has its own settings; only what the drive did not get is owed.
TEST_F(JogOnDrive, AnUnplugUnderTheClosesWriteBackOwesTheAxesNotWritten) {
    TrialRunTestDrive t(128);
    const std::uint16_t axisTwoControlMode = trialrun::JogRegister(128, 2, trialrun::ControlMode);
    auto unplug = std::make_shared<UnplugOnWrite>(axisTwoControlMode);
    t.drive.AddBehaviour(unplug);
    ASSERT_TRUE(t.Connect(2, 1));
    LinkLostView view;
    CJogDlg dlg;
    dlg.show();
    CurrentAxis = 2;
    SendMessageTo(dlg.Handle(), WM_JOG_AXISCHANGED, 2);
    ProcessPendingEvents();
    ASSERT_EQ(t.drive.Register(axisTwoControlMode), 1) << "the trial's control mode on axis 2";
    unplug->Arm();
    MessageBoxRecorder boxes;
    boxes.Expect("The drive was disconnected or disconnected.", IDOK, ApplicationTitle);
    dlg.close();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !dlg.isVisible() && view.HeardLinkLost(); }));
    boxes.VerifyAllShown();
    EXPECT_FALSE(IsOwed(OwedKind::JogWriteBack, 128, 1)) << "the drive took it";
    const std::optional<OwedWrite> owed = TakeOwed(OwedKind::JogWriteBack, 128, 2);
    ASSERT_TRUE(owed.has_value());
    ASSERT_FALSE(owed->writes.empty());
    EXPECT_EQ(owed->writes.front().first, axisTwoControlMode);
    EXPECT_EQ(owed->axisCount, 2);
}

// Closed while the drive counts as offline (the poller met two failures, no lost link yet): the
// close can write nothing, so the drive is owed it all, and gets it when it answers again.
TEST_F(JogOnDrive, ACloseWhileOfflineOwesTheWriteBack) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    SetUserRow(t);
    CJogDlg dlg;
    ShowWithServoOn(dlg);
    DriveOnline = false;
    t.TakeWrites();
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(t.TakeWrites().empty());
    EXPECT_TRUE(IsOwed(OwedKind::JogWriteBack, 20, 1));
    DriveOnline = true;
    EXPECT_TRUE(WriteOwed(20));
    EXPECT_TRUE(DriveHoldsUserRow(t));
}

} // namespace
