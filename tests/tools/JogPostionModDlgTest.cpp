/*
 * Drives the position-mode trial-run dialog against a simulated drive and checks what reaches the
 * drive, what the user sees, and how the background worker behaves. Each test connects a
 * TrialRunTestDrive, may seed the parameter registers from 0x054A, builds a CJogPostionModDlg and
 * shows it. It then acts through the dialog's slots, real mouse and key events, or its held-button
 * and limit members. The drive's recorded writes and reads, the register contents, the message
 * boxes caught by MessageBoxRecorder and the controls' texts and enabled states are compared with
 * what each case expects. Program-wide values such as DriveOnline, CurrentAxis, DeviceFamily and
 * PositionModeAxis are changed by some tests, and the worker's progress is awaited through
 * ProcessEventsUntil on counters the dialog exposes.
 */
#include "tools/ui/JogPostionModDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "LinkLostView.h"
#include "MessageBoxRecorder.h"
#include "core/Messages.h"
#include "tests/support/QtWait.h"
#include "tests/tools/core/TrialRunTestDrive.h"
#include "tools/PositionTrialRun.h"
#include "tools/TrialRunRegisters.h"

using namespace trialtest;

namespace {

// Fixture shared by every test here; PositionModeAxis is cleared before and after each test, so an
// axis left in position mode by one test is not seen by the next.
class PositionTrialRunOnDrive : public ::testing::Test {
protected:
    void SetUp() override { PositionModeAxis = 0; }
    void TearDown() override { PositionModeAxis = 0; }

    // The cast is unchecked, so the id must name a line edit; Button below has the same rule for
    // push buttons.
    static QLineEdit* Edit(CJogPostionModDlg& dlg, int id) { return static_cast<QLineEdit*>(dlg.Control(id)); }
    static QPushButton* Button(CJogPostionModDlg& dlg, int id) { return static_cast<QPushButton*>(dlg.Control(id)); }
    // True only when every id listed in ServoControls has the wanted enabled state; the first
    // mismatch returns false.
    static bool NineEnabled(CJogPostionModDlg& dlg, bool enabled) {
        for (int id : CJogPostionModDlg::ServoControls)
            if (dlg.Control(id)->isEnabled() != enabled)
                return false;
        return true;
    }
    // Waits for a few more worker passes than now.
    static void WaitPasses(CJogPostionModDlg& dlg, int passes = 3) {
        // The target counts from the passes done so far, so earlier passes do not count: at 7
        // passes with the default 3, this waits for 10. A failing ASSERT here only returns from
        // the helper, not from the calling test.
        const int target = dlg.WorkerPasses() + passes;
        ASSERT_TRUE(ProcessEventsUntil([&] { return dlg.WorkerPasses() >= target; }));
    }
    // Checks the "Servo ON" label first, so calling this with the servo already on fails instead
    // of toggling position mode off.
    static void ServoOn(CJogPostionModDlg& dlg) {
        ASSERT_EQ(Button(dlg, CJogPostionModDlg::IDC_SERVO)->text(), QStringLiteral("Servo ON"));
        dlg.OnServoButton();
        ASSERT_EQ(Button(dlg, CJogPostionModDlg::IDC_SERVO)->text(), QStringLiteral("Servo OFF"));
        ASSERT_TRUE(dlg.m_positionModeActive);
    }
};

TEST_F(PositionTrialRunOnDrive, OpeningWritesNoParameterAndShowingZeroesTheLimits) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    // Six registers from 0x054A, in the order the edits below read them: speed 1500, acceleration
    // 200, deceleration 300, waiting time 0, run count 5, mode 1.
    t.drive.SetRegisters(0x054A, {1500, 200, 300, 0, 5, 1});
    CJogPostionModDlg dlg;
    // Before show the edits hold their defaults; the drive's values only arrive on showing.
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Trial run (position mode)"));
    EXPECT_EQ(Edit(dlg, CJogPostionModDlg::IDC_SPEED)->text(), QStringLiteral("1"));
    EXPECT_EQ(Edit(dlg, CJogPostionModDlg::IDC_WAIT_TIME)->text(), QStringLiteral("0"));
    // Set before show to prove that showing zeroes the limit edit and registers but leaves the
    // member alone.
    dlg.m_positiveLimit = 4000;
    dlg.show();
    // The only writes are zeros to the positive limit's two words (0x0546/0x0547) and the negative
    // limit's (0x0548/0x0549).
    EXPECT_EQ(t.TakeWrites(), (std::vector<Write>{{0x0546, 0}, {0x0547, 0}, {0x0548, 0}, {0x0549, 0}}))
        << "the edits filled from the drive write nothing";
    EXPECT_EQ(Edit(dlg, CJogPostionModDlg::IDC_SPEED)->text(), QStringLiteral("1500"));
    EXPECT_EQ(Edit(dlg, CJogPostionModDlg::IDC_ACCEL)->text(), QStringLiteral("200"));
    EXPECT_EQ(Edit(dlg, CJogPostionModDlg::IDC_DECEL)->text(), QStringLiteral("300"));
    EXPECT_EQ(Edit(dlg, CJogPostionModDlg::IDC_WAIT_TIME)->text(), QStringLiteral("0"));
    EXPECT_EQ(Edit(dlg, CJogPostionModDlg::IDC_RUN_COUNT)->text(), QStringLiteral("5"));
    EXPECT_EQ(static_cast<QComboBox*>(dlg.Control(CJogPostionModDlg::IDC_MODE))->currentIndex(), 1);
    EXPECT_EQ(Edit(dlg, CJogPostionModDlg::IDC_POSITIVE_LIMIT)->text(), QStringLiteral("0"));
    EXPECT_EQ(dlg.m_positiveLimit, 4000) << "the member keeps its value";
    EXPECT_TRUE(NineEnabled(dlg, false));
    EXPECT_EQ(Button(dlg, CJogPostionModDlg::IDC_RUN)->text(), QStringLiteral("Run"));
}

TEST_F(PositionTrialRunOnDrive, ServoButtonEntersPositionModeAndInchingRepeatsWhileHeld) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    CJogPostionModDlg dlg;
    dlg.show();
    // Held with position mode inactive: nothing.
    dlg.m_ccwHeld = true;
    WaitPasses(dlg);
    dlg.m_ccwHeld = false;
    EXPECT_EQ(t.CountWrites(0x1100, 0xF104), 0);

    ServoOn(dlg);
    // Servo on sends exactly one command word, 0xF004, to 0x1100.
    EXPECT_EQ(t.WritesTo(0x1100), (std::vector<std::uint16_t>{0xF004}));
    EXPECT_TRUE(NineEnabled(dlg, true));
    EXPECT_EQ(PositionModeAxis.load(), 1);

    // A real press sets m_ccwHeld; the worker then sends the CCW inching word 0xF104 on each pass
    // while it stays set.
    QTest::mousePress(Button(dlg, CJogPostionModDlg::IDC_CCW), Qt::LeftButton);
    EXPECT_TRUE(dlg.m_ccwHeld);
    WaitPasses(dlg, 4);
    QTest::mouseRelease(Button(dlg, CJogPostionModDlg::IDC_CCW), Qt::LeftButton);
    EXPECT_FALSE(dlg.m_ccwHeld);
    WaitPasses(dlg, 1); // a word the worker sent just before the release may still be on its way
    // Counted after one extra pass so a word in flight at release is included, then checked
    // unchanged over three more passes.
    const int inches = t.CountWrites(0x1100, 0xF104);
    EXPECT_GE(inches, 3) << "one inching word each pass";
    WaitPasses(dlg);
    EXPECT_EQ(t.CountWrites(0x1100, 0xF104), inches) << "none after the release";
    // The position edit follows the simulated axis; CCW inching moved it above 0.
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return Edit(dlg, CJogPostionModDlg::IDC_POSITION)->text() == QString::number(t.trial->Position(1)); }));
    EXPECT_GT(t.trial->Position(1), 0);

    QTest::mousePress(Button(dlg, CJogPostionModDlg::IDC_CW), Qt::LeftButton);
    WaitPasses(dlg, 2);
    QTest::mouseRelease(Button(dlg, CJogPostionModDlg::IDC_CW), Qt::LeftButton);
    // CW inching uses its own word, 0xF204.
    EXPECT_GE(t.CountWrites(0x1100, 0xF204), 1);

    // A second press leaves position mode with 0xF304 and disables the servo controls again.
    dlg.OnServoButton();
    EXPECT_EQ(t.WritesTo(0x1100).back(), 0xF304);
    EXPECT_FALSE(dlg.m_positionModeActive);
    EXPECT_TRUE(NineEnabled(dlg, false));
}

TEST_F(PositionTrialRunOnDrive, HideFocusLossAxisChangeAndLinkLossEndInching) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    CJogPostionModDlg dlg;
    dlg.show();
    ServoOn(dlg);
    dlg.m_ccwHeld = true;
    // Hiding clears a held direction at once, with no events processed.
    dlg.hide();
    EXPECT_FALSE(dlg.m_ccwHeld);

    dlg.show();
    dlg.activateWindow();
    // The dialog is made active so that activating another window below is a real loss of focus.
    QApplication::setActiveWindow(&dlg);
    dlg.m_cwHeld = true;
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    // The focus loss arrives through events, so the flag is awaited rather than checked at once.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !dlg.m_cwHeld; }));

    dlg.m_ccwHeld = true;
    // An axis change clears the held direction directly.
    dlg.OnPosRunAxisChanged(1);
    EXPECT_FALSE(dlg.m_ccwHeld);

    dlg.m_cwHeld = true;
    DriveOnline = false;
    // Going offline is noticed by the worker, which drops the held direction.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !dlg.m_cwHeld; }));
    DriveOnline = true;
    // Once back online the worker runs again, but the cleared flag stays cleared.
    WaitPasses(dlg);
    EXPECT_FALSE(dlg.m_cwHeld) << "a held button must be pressed again";
}

TEST_F(PositionTrialRunOnDrive, NegativePositionAndLimits) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    // Position -1 is stored on axis 1, so the limit words below show its two's-complement form.
    t.trial->SetPosition(t.drive, 1, -1);
    CJogPostionModDlg dlg;
    dlg.show();
    // The position text is filled by the worker's reads, so it is awaited before the limit button
    // uses it.
    ASSERT_TRUE(ProcessEventsUntil([&] { return dlg.PositionText() == QStringLiteral("-1"); }));
    EXPECT_EQ(Edit(dlg, CJogPostionModDlg::IDC_POSITION)->text(), QStringLiteral("-1"));
    // Drains earlier writes so only the limit's own writes are compared.
    t.TakeWrites();
    dlg.OnSetPositiveLimit();
    // -1 as a 32-bit value is 0xFFFFFFFF, written as low word then high word: 0xFFFF, 0xFFFF.
    EXPECT_EQ(t.TakeWrites(), (std::vector<Write>{{0x0546, 0xFFFF}, {0x0547, 0xFFFF}}));
    EXPECT_EQ(dlg.m_positiveLimit, -1);
    EXPECT_EQ(Edit(dlg, CJogPostionModDlg::IDC_POSITIVE_LIMIT)->text(), QStringLiteral("-1"));

    t.trial->SetPosition(t.drive, 1, 70000);
    ASSERT_TRUE(ProcessEventsUntil([&] { return dlg.PositionText() == QStringLiteral("70000"); }));
    dlg.OnSetNegativeLimit();
    // 70000 is 0x11170: low word 70000 & 0xFFFF, high word 1.
    EXPECT_EQ(t.TakeWrites(), (std::vector<Write>{{0x0548, 70000 & 0xFFFF}, {0x0549, 1}}));
    EXPECT_EQ(dlg.m_negativeLimit, 70000);
}

TEST_F(PositionTrialRunOnDrive, UserEditsAreCheckedAndWritten) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    t.drive.SetRegisters(0x054A, {1500, 200, 200, 10, 1, 0});
    CJogPostionModDlg dlg;
    dlg.show();
    t.TakeWrites();
    {
        // The recorder lives in this block only; it expects the speed's range text, answers IDOK
        // and checks the caption.
        MessageBoxRecorder boxes;
        boxes.Expect("JOG速度范围为0-6000r/min", IDOK, ApplicationTitle);
        Edit(dlg, CJogPostionModDlg::IDC_SPEED)->setText("0");
        boxes.VerifyAllShown();
    }
    // A speed of 0 is out of range; the edit is reset to 100 and 100 is written once.
    EXPECT_EQ(Edit(dlg, CJogPostionModDlg::IDC_SPEED)->text(), QStringLiteral("100"));
    EXPECT_EQ(t.TakeWrites(), (std::vector<Write>{{0x054A, 100}})) << "100 written once";
    {
        MessageBoxRecorder boxes;
        boxes.Expect("Numbers out of range!", IDOK, "Error");
        Edit(dlg, CJogPostionModDlg::IDC_ACCEL)->setText("70000");
        boxes.VerifyAllShown();
    }
    // An acceleration of 70000 is refused with the general range text; the edit falls back to 1
    // and 1 is written.
    EXPECT_EQ(Edit(dlg, CJogPostionModDlg::IDC_ACCEL)->text(), QStringLiteral("1"));
    EXPECT_EQ(t.TakeWrites(), (std::vector<Write>{{0x054B, 1}}));
    Edit(dlg, CJogPostionModDlg::IDC_DECEL)->setText("250");
    Edit(dlg, CJogPostionModDlg::IDC_WAIT_TIME)->setText("12.9");
    Edit(dlg, CJogPostionModDlg::IDC_RUN_COUNT)->setText("3");
    static_cast<QComboBox*>(dlg.Control(CJogPostionModDlg::IDC_MODE))->setCurrentIndex(1);
    Edit(dlg, CJogPostionModDlg::IDC_SPEED)->setText("2500");
    // Writes follow the order of the changes; the waiting time "12.9" is written as 12, its
    // fraction dropped.
    EXPECT_EQ(t.TakeWrites(),
              (std::vector<Write>{{0x054C, 250}, {0x054D, 12}, {0x054E, 3}, {0x054F, 1}, {0x054A, 2500}}));
}

// Each parameter edit typed key by key: a text with anything after its number is refused at each
// key with the field's own text, nothing more is written, and the field's value (its member and
// the drive's register) stays the number typed before the refused key.
struct TypedField {
    // Used only to name and print the test cases.
    const char* name;
    int id;
    std::uint16_t reg;
    // The dialog member holding the field's value, compared with the number last written to the
    // register.
    float CJogPostionModDlg::*member;
    const char* text; // the field's own text for a bad value
    // Caption expected on the refusal box.
    const char* caption;
};

struct TypedText {
    const char* typed;
    std::vector<std::uint16_t> written; // the keys whose text was a number in the field's range
    // How many boxes the typing raises: one per key once the text stops being a plain number, e.g.
    // "12abc" writes 1 and 12, then "12a", "12ab" and "12abc" are each refused, giving 3.
    int refused;
};

// gtest prints parameters through these overloads in failure messages and listings.
void PrintTo(const TypedField& f, std::ostream* os) {
    *os << f.name;
}

void PrintTo(const TypedText& t, std::ostream* os) {
    *os << '"' << t.typed << '"';
}

// Keeps the fixture's reset of PositionModeAxis and adds the (field, text) pair as the parameter.
class PositionFieldTyped : public PositionTrialRunOnDrive,
                           public ::testing::WithParamInterface<std::tuple<TypedField, TypedText>> {};

TEST_P(PositionFieldTyped, IsRefusedAndKeepsItsValue) {
    const auto& [field, text] = GetParam();
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    t.drive.SetRegisters(0x054A, {1500, 200, 200, 10, 1, 0});
    CJogPostionModDlg dlg;
    dlg.show();
    ServoOn(dlg); // speed and times take keys only with the servo on
    // Drains the writes from showing and servo on, so only the typed keys' writes remain.
    t.TakeWrites();
    QLineEdit* edit = Edit(dlg, field.id);
    ASSERT_TRUE(edit->isEnabled());
    MessageBoxRecorder boxes;
    // One expected box per refused key, all with the same text and caption.
    for (int i = 0; i < text.refused; ++i)
        boxes.Expect(field.text, IDOK, field.caption);
    // Ctrl+A selects the whole text, so the typed keys replace the value instead of adding to it.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QString::fromLatin1(text.typed));
    boxes.VerifyAllShown();
    EXPECT_EQ(t.WritesTo(field.reg), text.written) << "nothing written once the text was refused";
    EXPECT_EQ(t.TakeWrites().size(), text.written.size()) << "nor anywhere else";
    // The register and member keep the last accepted number, e.g. 1500 for "1500,5".
    EXPECT_EQ(t.drive.Register(field.reg), text.written.back());
    EXPECT_EQ(dlg.*field.member, text.written.back()) << "the value kept";
    // The refused text stays in the edit as typed; only the value behind it is kept.
    EXPECT_EQ(edit->text(), QString::fromLatin1(text.typed));

    // The profile's reading of the fields reads them as their changes did.
    dlg.ControlsToMembers();
    // Re-reading all edits must not turn the refused text into a new value.
    EXPECT_EQ(dlg.*field.member, text.written.back());
}

// Five fields times three texts give fifteen cases.
INSTANTIATE_TEST_SUITE_P(
    Fields, PositionFieldTyped,
    ::testing::Combine(
        ::testing::Values(TypedField{"Speed", CJogPostionModDlg::IDC_SPEED, 0x054A, &CJogPostionModDlg::m_speed,
                                     "JOG速度范围为0-6000r/min", ApplicationTitle},
                          TypedField{"Acceleration", CJogPostionModDlg::IDC_ACCEL, 0x054B,
                                     &CJogPostionModDlg::m_accelTime, "Numbers out of range!", "Error"},
                          TypedField{"Deceleration", CJogPostionModDlg::IDC_DECEL, 0x054C,
                                     &CJogPostionModDlg::m_decelTime, "Numbers out of range!", "Error"},
                          TypedField{"WaitingTime", CJogPostionModDlg::IDC_WAIT_TIME, 0x054D,
                                     &CJogPostionModDlg::m_waitTime, "Numbers out of range!", "Error"},
                          TypedField{"RunNumber", CJogPostionModDlg::IDC_RUN_COUNT, 0x054E,
                                     &CJogPostionModDlg::m_runCount, "Please enter a number.", ApplicationTitle}),
        ::testing::Values(TypedText{"1500,5", {1, 15, 150, 1500}, 2}, TypedText{"2,5", {2}, 2},
                          TypedText{"12abc", {1, 12}, 3})),
    [](const auto& info) {
        // gtest case names may only hold letters, digits and underscores, so every other character
        // becomes '_': Speed with "1500,5" is named "Speed_1500_5". The cast keeps isalnum's
        // argument non-negative.
        std::string typed;
        for (const char* c = std::get<1>(info.param).typed; *c; ++c)
            typed += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return std::string(std::get<0>(info.param).name) + "_" + typed;
    });

// A number typed key by key into a field: each text that is a number in the field's range is
// written as typed; one out of range gets the field's range text, and after the box the field
// shows what the drive holds: the speed's 100 and the times' 1, written after the box, and the
// run number's last number written, as nothing is written for it ("65536" would have been 0).
// The member keeps the same, also for the profile's reading of the fields.
struct OutOfRangeTyped {
    const char* name;
    int id;
    std::uint16_t reg;
    float CJogPostionModDlg::*member;
    // Keys typed after Ctrl+A selects the old text.
    const char* typed;
    // Values sent to the field's register, in order, including any fallback written after a box.
    std::vector<std::uint16_t> written;
    std::vector<const char*> boxes; // in order
};

void PrintTo(const OutOfRangeTyped& t, std::ostream* os) {
    *os << t.name;
}

class PositionFieldOutOfRange : public PositionTrialRunOnDrive,
                                public ::testing::WithParamInterface<OutOfRangeTyped> {};

TEST_P(PositionFieldOutOfRange, ShowsWhatTheDriveHoldsAfterTheBox) {
    const OutOfRangeTyped& c = GetParam();
    // The seeded registers from 0x054A, indexed by register minus 0x054A to find what the drive
    // keeps when nothing is written.
    const std::vector<std::uint16_t> before = {1500, 200, 200, 10, 1, 0};
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    t.drive.SetRegisters(0x054A, before);
    CJogPostionModDlg dlg;
    dlg.show();
    ServoOn(dlg); // speed and times take keys only with the servo on
    t.TakeWrites();
    QLineEdit* edit = Edit(dlg, c.id);
    ASSERT_TRUE(edit->isEnabled());
    MessageBoxRecorder boxes;
    for (const char* box : c.boxes)
        boxes.Expect(box, IDOK, std::string(box) == "Numbers out of range!" ? "Error" : ApplicationTitle);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QString::fromLatin1(c.typed));
    boxes.VerifyAllShown();
    EXPECT_EQ(t.WritesTo(c.reg), c.written);
    EXPECT_EQ(t.TakeWrites().size(), c.written.size()) << "nor anywhere else";
    // With no writes the drive keeps its seed: "-1" for the run number leaves 0x054E at 1.
    const std::uint16_t held = c.written.empty() ? before[c.reg - 0x054A] : c.written.back();
    EXPECT_EQ(t.drive.Register(c.reg), held);
    // After a refusal the edit is rewritten with the drive's value, not left with the typed text.
    EXPECT_EQ(edit->text(), QString::number(t.drive.Register(c.reg))) << "the field shows what the drive holds";
    EXPECT_EQ(dlg.*c.member, held);
    dlg.ControlsToMembers();
    // Re-reading the edits gives the same held value.
    EXPECT_EQ(dlg.*c.member, held);
}

// Short names for the box texts and ids that the table repeats.
constexpr const char* RangeText = "Numbers out of range!";
constexpr const char* SpeedText = "JOG速度范围为0-6000r/min";
constexpr int RunNumber = CJogPostionModDlg::IDC_RUN_COUNT;
constexpr int WaitTime = CJogPostionModDlg::IDC_WAIT_TIME;

INSTANTIATE_TEST_SUITE_P(
    Table, PositionFieldOutOfRange,
    ::testing::Values(
        OutOfRangeTyped{"RunNumber65536",
                        RunNumber,
                        0x054E,
                        &CJogPostionModDlg::m_runCount,
                        "65536",
                        {6, 65, 655, 6553},
                        {RangeText}},
        OutOfRangeTyped{"RunNumber70000",
                        RunNumber,
                        0x054E,
                        &CJogPostionModDlg::m_runCount,
                        "70000",
                        {7, 70, 700, 7000},
                        {RangeText}},
        OutOfRangeTyped{"RunNumberMinus1",
                        RunNumber,
                        0x054E,
                        &CJogPostionModDlg::m_runCount,
                        "-1",
                        {},
                        {"Please enter a number.", RangeText}},
        OutOfRangeTyped{"RunNumber9999999",
                        RunNumber,
                        0x054E,
                        &CJogPostionModDlg::m_runCount,
                        "9999999",
                        {9, 99, 999, 9999},
                        {RangeText, RangeText, RangeText}},
        OutOfRangeTyped{"RunNumber65535",
                        RunNumber,
                        0x054E,
                        &CJogPostionModDlg::m_runCount,
                        "65535",
                        {6, 65, 655, 6553, 65535},
                        {}},
        OutOfRangeTyped{"RunNumber0", RunNumber, 0x054E, &CJogPostionModDlg::m_runCount, "0", {0}, {}},
        OutOfRangeTyped{"Speed7000",
                        CJogPostionModDlg::IDC_SPEED,
                        0x054A,
                        &CJogPostionModDlg::m_speed,
                        "7000",
                        {7, 70, 700, 100},
                        {SpeedText}},
        OutOfRangeTyped{
            "Speed0", CJogPostionModDlg::IDC_SPEED, 0x054A, &CJogPostionModDlg::m_speed, "0", {100}, {SpeedText}},
        OutOfRangeTyped{"Acceleration70000",
                        CJogPostionModDlg::IDC_ACCEL,
                        0x054B,
                        &CJogPostionModDlg::m_accelTime,
                        "70000",
                        {7, 70, 700, 7000, 1},
                        {RangeText}},
        OutOfRangeTyped{"Deceleration70000",
                        CJogPostionModDlg::IDC_DECEL,
                        0x054C,
                        &CJogPostionModDlg::m_decelTime,
                        "70000",
                        {7, 70, 700, 7000, 1},
                        {RangeText}},
        OutOfRangeTyped{"WaitingTime70000",
                        WaitTime,
                        0x054D,
                        &CJogPostionModDlg::m_waitTime,
                        "70000",
                        {7, 70, 700, 7000, 1},
                        {RangeText}},
        OutOfRangeTyped{"WaitingTime0", WaitTime, 0x054D, &CJogPostionModDlg::m_waitTime, "0", {1}, {RangeText}}),
    [](const auto& info) { return std::string(info.param.name); });

// A run number the drive refused is not what it holds: a range text after it shows the number
// the drive took before.
TEST_F(PositionTrialRunOnDrive, RunNumberRefusedByTheDriveIsNotShownAfterARangeText) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    t.drive.SetRegisters(0x054A, {1500, 200, 200, 10, 1, 0});
    CJogPostionModDlg dlg;
    dlg.show();
    t.TakeWrites();
    QLineEdit* edit = Edit(dlg, CJogPostionModDlg::IDC_RUN_COUNT);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, "655");
    MessageBoxRecorder boxes;
    boxes.Expect("写入异常", IDOK, ApplicationTitle);
    // The fault makes the drive refuse the write of 6553 with exception code 4, raising the
    // write-failure box; the drive still holds 655.
    t.drive.SetFaults({.exceptionCode = 4});
    QTest::keyClicks(edit, "3");
    t.drive.SetFaults({});
    boxes.Expect("Numbers out of range!", IDOK, "Error");
    // "65536" is then out of range; the edit shows 655, what the drive holds, not the refused
    // 6553.
    QTest::keyClicks(edit, "6");
    boxes.VerifyAllShown();
    // The write list holds the attempted 6553 even though the register kept 655.
    EXPECT_EQ(t.WritesTo(0x054E), (std::vector<std::uint16_t>{6, 65, 655, 6553}));
    EXPECT_EQ(t.drive.Register(0x054E), 655);
    EXPECT_EQ(edit->text(), QStringLiteral("655"));
    EXPECT_EQ(dlg.m_runCount, 655);
}

// A key typed in front of the number: the text is refused, and the profile's reading of the
// fields keeps the value too, not the 0 a leading-number reading would give.
TEST_F(PositionTrialRunOnDrive, AKeyBeforeTheNumberIsRefusedEverywhere) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    // Here the waiting time is seeded with 1500 and the run count with 10.
    t.drive.SetRegisters(0x054A, {1500, 200, 200, 1500, 10, 0});
    CJogPostionModDlg dlg;
    dlg.show();
    ASSERT_EQ(dlg.m_waitTime, 1500);
    t.TakeWrites();
    QLineEdit* edit = Edit(dlg, CJogPostionModDlg::IDC_WAIT_TIME);
    MessageBoxRecorder boxes;
    boxes.Expect("Numbers out of range!", IDOK, "Error");
    // Home puts the cursor before the number, so "x" makes the text "x1500".
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClicks(edit, "x");
    boxes.VerifyAllShown();
    EXPECT_EQ(edit->text(), QStringLiteral("x1500"));
    EXPECT_TRUE(t.TakeWrites().empty());
    dlg.ControlsToMembers();
    EXPECT_EQ(dlg.m_waitTime, 1500);
    EXPECT_EQ(t.drive.Register(0x054D), 1500);
}

TEST_F(PositionTrialRunOnDrive, RunWithEqualLimitsAndItsEnd) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    // Each run takes 150 ms on the simulated drive, so the run timer ends soon.
    t.trial->SetRunDuration(std::chrono::milliseconds(150));
    CJogPostionModDlg dlg;
    dlg.show();
    t.TakeWrites();
    // The limits are equal after showing, both zeroed.
    dlg.OnRun();
    // Starting a run sends the single run word 0xF404 to 0x1100.
    EXPECT_EQ(t.TakeWrites(), (std::vector<Write>{{0x1100, 0xF404}}));
    EXPECT_EQ(Button(dlg, CJogPostionModDlg::IDC_RUN)->text(), QStringLiteral("Running"));
    auto* bar = static_cast<QSlider*>(dlg.Control(CJogPostionModDlg::IDC_PROGRESS));
    // With equal limits the progress bar spans 0 to 0 with no ticks.
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_EQ(bar->tickInterval(), 0);
    EXPECT_TRUE(dlg.RunTimerActive());
    // The run timer stops when the run ends, which resets the button text and m_runStatus.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !dlg.RunTimerActive(); }));
    EXPECT_EQ(Button(dlg, CJogPostionModDlg::IDC_RUN)->text(), QStringLiteral("Run"));
    EXPECT_EQ(dlg.m_runStatus.load(), 0);

    dlg.m_positiveLimit = 100000;
    dlg.m_negativeLimit = -20000;
    dlg.OnRun();
    // The bar spans positive minus negative limit: 100000 - (-20000) = 120000.
    EXPECT_EQ(bar->maximum(), 120000);
    EXPECT_EQ(bar->tickInterval(), 240);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !dlg.RunTimerActive(); }));
}

// A drive that acts on the run word at once and answers it 150 or 70 ms later runs once.
TEST_F(PositionTrialRunOnDrive, TheRunWordAnsweredLateActsOnce) {
    for (const int lateMs : {150, 70}) {
        // Labels any failure with the delay in use.
        SCOPED_TRACE(std::to_string(lateMs) + " ms late");
        TrialRunTestDrive t(20);
        ASSERT_TRUE(t.Connect(1));
        t.trial->SetRunDuration(std::chrono::milliseconds(150));
        CJogPostionModDlg dlg;
        dlg.show();
        sim::Faults late;
        late.lateWriteMilliseconds = lateMs;
        t.drive.SetFaults(late);
        dlg.OnRun();
        // The drive counts StartRun once at once and still once after the run ends, so the late
        // answer causes no second start.
        EXPECT_EQ(t.drive.CommandsExecuted(trialrun::StartRun), 1);
        ASSERT_TRUE(ProcessEventsUntil([&] { return !dlg.RunTimerActive(); }));
        EXPECT_EQ(t.drive.CommandsExecuted(trialrun::StartRun), 1);
    }
}

// With the servo off "Run" is disabled and must look it: its text takes the disabled colour,
// not the black of an enabled button.
TEST_F(PositionTrialRunOnDrive, ADisabledRunLooksDisabled) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    CJogPostionModDlg dlg;
    dlg.show();
    QPushButton* run = Button(dlg, CJogPostionModDlg::IDC_RUN);
    ASSERT_FALSE(run->isEnabled());
    // Counts pixels of the rendered widget whose gray level is under 16, i.e. near black.
    auto blackPixels = [](QWidget* w) {
        const QImage image = w->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 16)
                    ++n;
        return n;
    };
    EXPECT_EQ(blackPixels(run), 0) << "the disabled text is drawn black";
    run->setEnabled(true);
    EXPECT_GT(blackPixels(run), 0) << "enabled, the text is black";
    // Saves a screenshot of the dialog with Run disabled only when this environment variable names
    // a directory.
    if (const char* dir = std::getenv("VELMORA_SCREENSHOT_DIR")) {
        run->setEnabled(false);
        dlg.grab().save(QString::fromUtf8(dir) + "/position-trial-run-servo-off.png");
    }
}

TEST_F(PositionTrialRunOnDrive, ServoStateOtherThanSixteenKeepsTheControlsDisabled) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    CJogPostionModDlg dlg;
    dlg.show();
    ServoOn(dlg);
    // 15 in 0x101E is a servo state other than 16; after refreshing, the servo controls must be
    // disabled and the button must offer "Servo ON" again.
    t.drive.SetRegister(0x101E, 15);
    dlg.RefreshServoState();
    EXPECT_TRUE(NineEnabled(dlg, false));
    EXPECT_EQ(Button(dlg, CJogPostionModDlg::IDC_SERVO)->text(), QStringLiteral("Servo ON"));
}

TEST_F(PositionTrialRunOnDrive, SixAxisAxisChangeLeavesPositionModeOnTheOldAxis) {
    TrialRunTestDrive t(144);
    // Connects a six-axis drive on axis 1; position mode is then entered on axis 1.
    ASSERT_TRUE(t.Connect(6, 1));
    CJogPostionModDlg dlg;
    dlg.show();
    ServoOn(dlg);
    EXPECT_TRUE(t.trial->PositionModeActive(1));
    t.TakeWrites();
    // The new axis is set in CurrentAxis and then announced by the message, as the program does.
    CurrentAxis = 2;
    SendMessageTo(dlg.Handle(), WM_POSRUN_AXISCHANGED, 2);
    // The exit word 0xF304 goes to 0x276C, and the old axis leaves position mode.
    EXPECT_EQ(t.TakeWrites(), (std::vector<Write>{{0x276C, 0xF304}}));
    EXPECT_FALSE(t.trial->PositionModeActive(1));
    EXPECT_EQ(PositionModeAxis.load(), 2);
    EXPECT_FALSE(dlg.m_positionModeActive);
}

TEST_F(PositionTrialRunOnDrive, CloseAsksAndNoKeepsTheWindow) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    t.drive.SetRegisters(0x054A, {1500, 200, 200, 10, 1, 0});
    CJogPostionModDlg dlg;
    dlg.show();
    ServoOn(dlg);
    // Different limits let the curve be built, so curveReady can be seen cleared on closing.
    dlg.m_positiveLimit = 10000;
    dlg.OnFormationCurve();
    ASSERT_TRUE(dlg.m_profile.curveReady);
    t.TakeWrites();
    const std::string question = "Please confirm whether the current axis has exited the position inching mode "
                                 "(click the enable button to make the servo OFF will associate the exit position "
                                 "inching mode).";
    {
        MessageBoxRecorder boxes;
        // Answering No keeps the window open and sends nothing.
        boxes.Expect(question, IDNO, "Hint");
        dlg.close();
        boxes.VerifyAllShown();
        // The question is a Yes/No box with the information icon.
        EXPECT_EQ(boxes.Boxes().front().buttons, MbButtons::YesNo);
        EXPECT_EQ(boxes.Boxes().front().icon, MbIcon::Information);
    }
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(t.TakeWrites().empty());
    MessageBoxRecorder boxes;
    boxes.Expect(question, IDYES, "Hint");
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
    // Answering Yes hides the window, sends the exit word 0xF304 and drops the drawn curve.
    EXPECT_EQ(t.TakeWrites(), (std::vector<Write>{{0x1100, 0xF304}}));
    EXPECT_FALSE(dlg.m_profile.curveReady);
}

// The read count once a read still under way when the worker was told to wait has ended: stable
// for longer than a read with all its repeats takes.
int SettledReads(const CJogPostionModDlg& dlg) {
    int reads = dlg.PositionReads();
    // Samples every 400 ms, for at most 50 rounds (20 s), and returns once two samples in a row
    // match.
    for (int round = 0; round < 50; ++round) {
        QTest::qWait(400);
        const int now = dlg.PositionReads();
        if (now == reads)
            break;
        reads = now;
    }
    return reads;
}

TEST_F(PositionTrialRunOnDrive, HiddenWindowReadsNothingAndTheWorkerResumesAfterReconnect) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    {
        CJogPostionModDlg dlg;
        // A dialog never shown reads nothing, even after 150 ms.
        QTest::qWait(150);
        EXPECT_EQ(dlg.PositionReads(), 0);
        EXPECT_TRUE(t.TakeReads().empty()) << "a hidden window leaves the link alone";
        dlg.show();
        ASSERT_TRUE(ProcessEventsUntil([&] { return dlg.PositionReads() > 0; }));
        dlg.hide();
        // After hiding, a read already under way may still finish, so the count is taken once
        // settled.
        const int reads = SettledReads(dlg);
        t.TakeReads();
        QTest::qWait(150);
        EXPECT_EQ(dlg.PositionReads(), reads);
        EXPECT_TRUE(t.TakeReads().empty());

        dlg.show();
        DriveOnline = false;
        // Offline, the worker stops reading but stays alive; back online, reads resume.
        const int offlineReads = SettledReads(dlg);
        QTest::qWait(150);
        EXPECT_EQ(dlg.PositionReads(), offlineReads) << "offline, the worker waits";
        DriveOnline = true;
        ASSERT_TRUE(ProcessEventsUntil([&] { return dlg.PositionReads() > offlineReads; }));
        EXPECT_FALSE(dlg.WorkerEnded());
    } // the worker is joined with the window
}

// The worker ends when the link drops between its online check and an inching write; showing
// or activating the window again starts a new one, which inches and reads the position again.
TEST_F(PositionTrialRunOnDrive, WorkerEndedByALossUnderInchingStartsAgainWhenShown) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    // The link drops while CCW's inching word is on its way: CW's check then finds it gone.
    std::atomic<bool> dropped{false};
    // Arms a one-time drop: the first function-6 request carrying 0xF104 to 0x1100 takes the drive
    // offline; exchange makes it fire once until dropped is reset.
    t.drive.SetRequestObserver([&dropped](const sim::Request& r) {
        if (r.function == 6 && r.Word(1) == 0x1100 && r.Word(3) == 0xF104 && !dropped.exchange(true))
            DriveOnline = false;
    });
    CJogPostionModDlg dlg;
    dlg.show();
    ServoOn(dlg);
    // Holding both directions lets CCW's word trip the drop so that CW's check finds the link gone
    // and the worker ends with one connection box.
    auto endWorker = [&] {
        MessageBoxRecorder boxes;
        boxes.Expect("The drive is not connected or the communication is broken.", IDOK, ApplicationTitle);
        dropped = false;
        dlg.m_cwHeld = true;
        dlg.m_ccwHeld = true;
        ASSERT_TRUE(ProcessEventsUntil([&] { return dlg.WorkerEnded() && boxes.Count() == 1; }));
        boxes.VerifyAllShown();
        dlg.m_ccwHeld = false;
        dlg.m_cwHeld = false;
        DriveOnline = true;
    };
    // A working worker reads again and CCW inching moves the simulated position up.
    auto worksAgain = [&] {
        const int reads = dlg.PositionReads();
        ASSERT_TRUE(ProcessEventsUntil([&] { return dlg.PositionReads() > reads; }));
        EXPECT_FALSE(dlg.WorkerEnded());
        const int position = t.trial->Position(1);
        dlg.m_ccwHeld = true;
        ASSERT_TRUE(ProcessEventsUntil([&] { return t.trial->Position(1) > position; }));
        dlg.m_ccwHeld = false;
    };

    endWorker();
    const int reads = dlg.PositionReads();
    // The predicate never holds, so this only runs events for the given span to show no worker
    // reads in the meantime.
    ProcessEventsUntil([] { return false; }, 150);
    EXPECT_EQ(dlg.PositionReads(), reads) << "no worker reads";
    // Hiding and showing again starts a fresh worker.
    dlg.hide();
    dlg.show();
    worksAgain();

    // Still shown: the window's next activation (the menu command, or the message box going)
    // starts it.
    endWorker();
    // Activating another window and then the dialog again starts a fresh worker without hiding it.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    dlg.activateWindow();
    QApplication::setActiveWindow(&dlg);
    worksAgain();
} // one worker at a time, joined with the window

// The adapter pulled while the window is shown: its worker meets the vanished port first and
// takes the program's link-lost path with the window's text; the window goes, the port with it.
TEST_F(PositionTrialRunOnDrive, AnUnplugMetByTheWorkerTakesTheLinkLostPath) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    LinkLostView view;
    CJogPostionModDlg dlg;
    dlg.show();
    WaitPasses(dlg);
    MessageBoxRecorder boxes;
    boxes.Expect("The drive is not connected or the communication is broken.", IDOK, ApplicationTitle);
    // Pulling the adapter is met by the worker, which shows the connection box and closes the
    // dialog.
    t.drive.Unplug();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !dlg.isVisible(); }));
    boxes.VerifyAllShown();
    EXPECT_TRUE(dlg.WorkerEnded());
    // The link-lost path closes the port, marks the drive offline, clears the device path and
    // tells the view.
    EXPECT_FALSE(PortOpen);
    EXPECT_FALSE(DriveOnline);
    EXPECT_EQ(DriveLinkDevicePath(), "");
    EXPECT_TRUE(ProcessEventsUntil([&] { return view.HeardLinkLost(); }));
    // Puts MainViewWindow back to NoWindow before the view leaves scope.
    MainViewWindow = NoWindow;
}

TEST_F(PositionTrialRunOnDrive, FormationCurveDrawsTheProfileOrRefuses) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    // Speed 3000, acceleration 200, deceleration 200, waiting time 0.
    t.drive.SetRegisters(0x054A, {3000, 200, 200, 0});
    CJogPostionModDlg dlg;
    dlg.show();
    // Before any curve the drawing's shape is 'X'.
    EXPECT_EQ(dlg.CurrentDrawing().shape, 'X');
    {
        MessageBoxRecorder boxes;
        boxes.Expect("Invalid set value, cannot generate curve!", IDOK, ApplicationTitle);
        dlg.OnFormationCurve(); // equal limits
        boxes.VerifyAllShown();
    }
    dlg.m_positiveLimit = 200000;
    // The button's click goes to the same handler; with different limits the profile is drawn as
    // shape 'A' with its speed and time labels.
    Button(dlg, CJogPostionModDlg::IDC_FORMATION_CURVE)->click();
    const ProfileDrawing drawing = dlg.CurrentDrawing();
    EXPECT_EQ(drawing.shape, 'A');
    EXPECT_NE(drawing.FindText("3000 Speed[r/min]"), nullptr);
    EXPECT_NE(drawing.FindText("0.600 Time[s]"), nullptr);
    // Painting the drawn profile must not fail.
    dlg.repaint();
}

TEST_F(PositionTrialRunOnDrive, OtherFamiliesServoButtonWritesNothing) {
    TrialRunTestDrive t(20);
    ASSERT_TRUE(t.Connect(1));
    CJogPostionModDlg dlg;
    dlg.show();
    t.TakeWrites();
    // With this family the servo button sends nothing and its label stays "Servo ON".
    DeviceFamily = 2; // a later connection to a family without position mode
    dlg.OnServoButton();
    EXPECT_TRUE(t.TakeWrites().empty());
    EXPECT_EQ(Button(dlg, CJogPostionModDlg::IDC_SERVO)->text(), QStringLiteral("Servo ON"));
    DeviceFamily = 81; // servo button acts, but position mode has no register here
    dlg.OnServoButton();
    EXPECT_TRUE(t.TakeWrites().empty());
}

} // namespace
