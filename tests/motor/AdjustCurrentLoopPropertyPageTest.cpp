/*
 * Checks the current-loop gain page against a simulated drive and the sample motor database. Each
 * test builds the page on the shared database, drives it through its public calls, key presses or
 * window messages, and checks three things: the drive's registers, the database rows and the boxes
 * recorded by MessageBoxRecorder. Boxes must be announced with Expect before the call that shows
 * them and confirmed with VerifyAllShown afterwards. The KP gain is read back from register 0x5800
 * and KI from 0x5801. The fixture leaves both family globals and the drive link in a known state
 * for the next test.
 */
#include "motor/ui/AdjustCurrentLoopPropertyPage.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "core/DriveFamilies.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/WaitWindow.h"
#include "motor/CurrentLoop.h"
#include "motor/MotorModelDatabase.h"
#include "motor/ui/StepResponseChart.h"
#include "platform/qt/QtPlatform.h"
#include "tests/motor/MotorUiSupport.h"
#include "tests/motor/core/MotorTestDrive.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QtWait.h"

using namespace motortest;

namespace {

using Page = CAdjustCurrentLoopPropertyPage;

// Connects a simulated drive on a prepared folder and opens the folder's motor database before
// each test, then closes the link and resets the family globals afterwards so one test's family
// settings cannot leak into the next.
class CurrentLoopPage : public MotorFolderFixture {
protected:
    void SetUp() override {
        PrepareFolder(true);
        ASSERT_TRUE(sim.started);
        ASSERT_TRUE(sim.Connect(1));
        // Both family globals take the same value as the first argument the simulated drive was
        // built with; tests that need another family overwrite them after SetUp.
        DeviceFamily = 19;
        EncoderToolFamily = 19;
        ASSERT_EQ(OpenMotorDatabase(MotorDatabase, MotorDatabasePath()), 1);
    }
    // The link is closed before the family state is reset and before the base fixture removes the
    // folder.
    void TearDown() override {
        CloseDriveLink();
        ResetDriveFamilyState();
        MotorFolderFixture::TearDown();
    }
    MotorTestDrive sim{19, 46};
};

// The page reads the drive's gains when it is built, so the edits already hold the simulated
// values before it is shown.
TEST_F(CurrentLoopPage, ShowsTheDrivesGainsWithItsSpinRanges) {
    MessageBoxRecorder boxes;
    Page page(MotorDatabase);
    EXPECT_EQ(page.KpEdit().text(), "150");
    EXPECT_EQ(page.KiEdit().text(), "30");
    EXPECT_EQ(page.KpSpin().maximum(), 500);
    EXPECT_EQ(page.KiSpin().maximum(), 100);
    page.show();
    // Each spin box shows only its arrows; its own line edit stays hidden so that the gain is
    // typed into the separate edit.
    for (const QSpinBox* spin : {&page.KpSpin(), &page.KiSpin()})
        EXPECT_FALSE(spin->findChild<QLineEdit*>()->isVisible()) << "only the arrows beside the edit";
    EXPECT_TRUE(page.Button(Page::IDC_UPDATE)->isEnabled());
    // Sent synchronously to the page's handle, so the edit state can be checked right after each
    // message.
    SendMessageTo(page.Handle(), WM_CURRENT_LOOP_DISABLE);
    EXPECT_FALSE(page.KpEdit().isEnabled());
    SendMessageTo(page.Handle(), WM_CURRENT_LOOP_ENABLE);
    EXPECT_TRUE(page.Button(Page::IDC_READ_PARAMETER)->isEnabled());
    // With the tool family cleared, reading the gains still reports success, but Update is turned
    // off afterwards.
    EncoderToolFamily = 0;
    EXPECT_EQ(page.ReadCurrentLoopGains(), 1);
    EXPECT_FALSE(page.Button(Page::IDC_UPDATE)->isEnabled());
}

// With the drive offline, the page shows a zero gain instead of a read value and keeps the edit
// usable.
TEST_F(CurrentLoopPage, OfflineItShowsZeros) {
    DriveOnline = false;
    MessageBoxRecorder boxes;
    Page page(MotorDatabase);
    EXPECT_EQ(page.KpEdit().text(), "0");
    EXPECT_TRUE(page.KpEdit().isEnabled());
}

TEST_F(CurrentLoopPage, AGainThatDoesNotFitIsRefusedAndTheOthersReachDriveAndModel) {
    MessageBoxRecorder boxes;
    Page page(MotorDatabase);
    page.KpEdit().setText("70000");
    // The refusal box must appear before anything is written, so 0x5800 still holds the value read
    // at start.
    boxes.Expect("The value of Current Loop KP cannot be written.", IDOK, "Hint");
    page.WriteCurrentLoopGains();
    boxes.VerifyAllShown();
    EXPECT_EQ(sim.drive.Register(0x5800), 150);

    // The simulated drive holds the rated values of the sample's first model.
    SelectedMotorName = std::string("VMS040-0R1-30-17B");
    page.KpEdit().setText("321");
    page.KiEdit().setText("45");
    // The selected model matches the drive's rated values, so a successful write also reaches that
    // model's row in the database.
    boxes.Expect("Current Loop KP and Current Loop KI Updated Successfully!", IDOK, "Hint");
    page.WriteCurrentLoopGains();
    boxes.VerifyAllShown();
    EXPECT_EQ(sim.drive.Register(0x5800), 321);
    EXPECT_EQ(sim.drive.Register(0x5801), 45);
    int flag = 0;
    // The model's table flag selects its parameter rows; parameter 0 is checked as KP.
    ASSERT_EQ(LookupTableFlag(MotorDatabase, "VMS040-0R1-30-17B", flag), 1);
    float kp = 0;
    ASSERT_TRUE(QueryParameterValue(MotorDatabase, flag, 0, kp));
    EXPECT_FLOAT_EQ(kp, 321.0f);

    // A model the drive does not match: the drive is written, the database not.
    SelectedMotorName = std::string("VMS180-3R0-15-17B");
    int other = 0;
    ASSERT_EQ(LookupTableFlag(MotorDatabase, "VMS180-3R0-15-17B", other), 1);
    float before = 0;
    ASSERT_TRUE(QueryParameterValue(MotorDatabase, other, 0, before));
    page.KpEdit().setText("222");
    // This Expect passes no answer or title; only the text is checked here.
    boxes.Expect("Current Loop KP and Current Loop KI Updated Successfully!");
    page.WriteCurrentLoopGains();
    EXPECT_EQ(sim.drive.Register(0x5800), 222);
    ASSERT_TRUE(QueryParameterValue(MotorDatabase, other, 0, kp));
    EXPECT_FLOAT_EQ(kp, before);
}

// One parameter case: which gain edit receives the text, and the text itself.
struct GainText {
    bool kp; // else KI
    const char* text;
};

// Lets gtest name a failing case as, for example, KP "abc" instead of printing raw bytes.
void PrintTo(const GainText& c, std::ostream* os) {
    *os << (c.kp ? "KP" : "KI") << " \"" << c.text << '"';
}

// Runs each GainText case through a fresh page, with the same SetUp and TearDown as
// CurrentLoopPage.
class CurrentLoopGainTexts : public CurrentLoopPage, public ::testing::WithParamInterface<GainText> {};

// An emptied or foreign gain is refused with the window's text; neither gain reaches the drive.
TEST_P(CurrentLoopGainTexts, AreRefusedAndNothingIsWritten) {
    MessageBoxRecorder boxes;
    Page page(MotorDatabase);
    // The starting registers are asserted so that the checks at the end prove nothing was written,
    // rather than restating an unknown value.
    ASSERT_EQ(sim.drive.Register(0x5800), 150);
    ASSERT_EQ(sim.drive.Register(0x5801), 30);
    page.KpEdit().setText("321");
    page.KiEdit().setText("45");
    (GetParam().kp ? page.KpEdit() : page.KiEdit()).setText(QString::fromUtf8(GetParam().text));
    boxes.Expect(GetParam().kp ? "The value of Current Loop KP cannot be written."
                               : "The value of Current Loop KI cannot be written.",
                 IDOK, "Hint");
    page.WriteCurrentLoopGains();
    boxes.VerifyAllShown();
    // Exactly one box is shown: no success box follows the refusal.
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_EQ(sim.drive.Register(0x5800), 150);
    EXPECT_EQ(sim.drive.Register(0x5801), 30);
}

// Names the cases Case0 to Case5 by index, because the texts (such as "" and "-") would give
// invalid test names.
INSTANTIATE_TEST_SUITE_P(Table, CurrentLoopGainTexts,
                         ::testing::Values(GainText{true, ""}, GainText{true, "-"}, GainText{true, "abc"},
                                           GainText{false, ""}, GainText{false, "-"}, GainText{false, "abc"}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// The same cases as CurrentLoopGainTexts, but typed through the shown window, so the edit's own
// input handling is exercised as well.
class CurrentLoopGainTextsTyped : public CurrentLoopPage, public ::testing::WithParamInterface<GainText> {};

// Typed key by key into the shown page, as a user does: a separator or what is no gain stays in
// the field as typed (nothing dropped unseen), Update refuses it with the field's text, the field
// shows its gain again and nothing reaches the drive.
TEST_P(CurrentLoopGainTextsTyped, AreKeptAsTypedThenRefusedAndNothingIsWritten) {
    MessageBoxRecorder boxes;
    // Records every request sent to the simulated drive, so the test can show that a refused gain
    // sends none at all.
    WriteLog wire;
    wire.Attach(sim.drive);
    Page page(MotorDatabase);
    page.show();
    // Key events reach the edit only when its window is active and the edit has focus.
    QApplication::setActiveWindow(&page);
    QLineEdit& edit = GetParam().kp ? page.KpEdit() : page.KiEdit();
    const QString kept = edit.text();
    ASSERT_EQ(kept, GetParam().kp ? "150" : "30");
    edit.setFocus();
    // Ctrl+A then Backspace empties the field, so the typed text replaces the old gain instead of
    // being added to it.
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QTest::keyClicks(&edit, QString::fromUtf8(GetParam().text));
    EXPECT_EQ(edit.text(), QString::fromUtf8(GetParam().text)) << "a typed character was dropped";
    boxes.Expect(GetParam().kp ? "The value of Current Loop KP cannot be written."
                               : "The value of Current Loop KI cannot be written.",
                 IDOK, "Hint");
    QTest::mouseClick(page.Button(Page::IDC_UPDATE), Qt::LeftButton);
    boxes.VerifyAllShown();
    EXPECT_EQ(boxes.Count(), 1);
    // After the refusal the field shows the gain it held before typing, for example "150" for KP.
    EXPECT_EQ(edit.text(), kept);
    // Take returns the requests logged since Attach; an empty list means no request reached the
    // drive.
    EXPECT_TRUE(wire.Take().empty()) << "a request wrote the drive";
    EXPECT_EQ(sim.drive.Register(0x5800), 150);
    EXPECT_EQ(sim.drive.Register(0x5801), 30);

    // A gain typed into the same field is written as typed.
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&edit, "25");
    boxes.Expect("Current Loop KP and Current Loop KI Updated Successfully!", IDOK, "Hint");
    QTest::mouseClick(page.Button(Page::IDC_UPDATE), Qt::LeftButton);
    boxes.VerifyAllShown();
    // Only the field under test changes to 25; the other register keeps its start value, 150 for
    // KP or 30 for KI.
    EXPECT_EQ(sim.drive.Register(0x5800), GetParam().kp ? 25 : 150);
    EXPECT_EQ(sim.drive.Register(0x5801), GetParam().kp ? 30 : 25);
}

INSTANTIATE_TEST_SUITE_P(Table, CurrentLoopGainTextsTyped,
                         ::testing::Values(GainText{true, "2,5"}, GainText{true, "1.5"}, GainText{true, ""},
                                           GainText{true, "-"}, GainText{true, "12abc"}, GainText{false, "2,5"},
                                           GainText{false, "1.5"}, GainText{false, ""}, GainText{false, "-"},
                                           GainText{false, "12abc"}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// A captured step gives 100 chart points and one label; the page then saves a screenshot in the
// background.
TEST_F(CurrentLoopPage, TheStepResponseIsPlottedLabelledAndSaved) {
    MessageBoxRecorder boxes;
    Page page(MotorDatabase);
    boxes.Expect("Read operation done successfully!", IDOK, "Hint");
    page.CaptureStepResponse();
    boxes.VerifyAllShown();
    EXPECT_EQ(page.Chart().PointCount(), 100);
    // The label marks a point chosen by the page; the exact text, including its full-width comma,
    // is part of what is checked.
    EXPECT_EQ(page.Chart().LabelText(), QString("X:650.000，Y:86.667"));
    // The screenshot path is filled in only after events are processed, so the test pumps events
    // until it appears.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !page.LastScreenshot().empty(); }));
    EXPECT_TRUE(std::filesystem::exists(page.LastScreenshot()));
    // rfind with position 0 checks that the path starts with the folder's Photo directory.
    EXPECT_EQ(page.LastScreenshot().rfind(folder + "/Photo/", 0), 0u);
    // A saved bitmap file starts with the two bytes "BM".
    EXPECT_EQ(ReadFile(page.LastScreenshot()).substr(0, 2), "BM");
    // Clearing removes both the plotted points and the labels.
    page.OnClearChart();
    EXPECT_EQ(page.Chart().PointCount(), 0);
    EXPECT_EQ(page.Chart().LabelCount(), 0);
}

// The wait window of the step stands over the page's window, not in a corner of the screen.
TEST_F(CurrentLoopPage, TheStepsWaitWindowStandsOverThePagesWindow) {
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    QObject service;
    std::vector<WaitWindowRequest> shown;
    // Stands in for the wait-window thread and records each request with wParam 0, which carries
    // the position where the window is to be shown.
    const WindowHandle handle = RegisterMessageTarget(&service, [&](const WindowMessage& m) -> LRESULT {
        if (m.message == TM_WAIT_WINDOW && m.wParam == 0)
            shown.push_back(std::any_cast<WaitWindowRequest>(m.payload));
        return 0;
    });
    // Points the page's wait-window requests at the recorder; it is reset to NoWindow right after
    // the capture so later tests send nothing to it.
    WaitWindowThread = handle;
    Page page(MotorDatabase);
    page.show();
    page.move(120, 70);
    // Lets the move take effect before the frame is read, so the expected position follows the
    // moved window.
    ProcessPendingEvents();
    const QRect frame = page.window()->frameGeometry();
    page.CaptureStepResponse();
    WaitWindowThread = NoWindow;
    ASSERT_EQ(shown.size(), 1u);
    // The request is centred on the frame, shifted 50 left; for a frame at left 120 and width 400,
    // x is 120 + 200 − 50 = 270, and for top 70 and height 300, y is 70 + 150 = 220.
    EXPECT_EQ(shown[0].x, frame.left() + frame.width() / 2 - 50);
    EXPECT_EQ(shown[0].y, frame.top() + frame.height() / 2);
    // A request at (0, 0) would leave the placement to the screen, so it must not be sent.
    EXPECT_NE(shown[0].x == 0 && shown[0].y == 0, true) << "(0, 0) leaves it to the screen";
}

TEST_F(CurrentLoopPage, AWrongStepStatusGivesTheFailureWithoutALinkBox) {
    MessageBoxRecorder boxes;
    Page page(MotorDatabase);
    // A wrong step status shows only the read failure; the test checks that no second box (such as
    // a link box) appears and that nothing is plotted.
    sim.motor->SetStepMode(sim::MotorPersonality::StepMode::WrongStatus);
    boxes.Expect("Read operation failed!", IDOK, "Hint");
    page.CaptureStepResponse();
    boxes.VerifyAllShown();
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_EQ(page.Chart().PointCount(), 0);
}

TEST_F(CurrentLoopPage, ObsoleteFirmwareAsksForFn40AndPlotsWholePercentages) {
    // With these register and family values, the page asks the user to run Fn-40 at the drive
    // instead of commanding the step itself.
    sim.drive.SetRegister(3, 4213);
    EncoderToolFamily = 103;
    // The samples of a step the user started at the drive (Fn-40).
    for (int i = 0; i < 100; ++i) {
        // Fills the sample registers the page reads after the user answers YES, with the second
        // block all zero.
        sim.drive.SetRegister(0x1200 + i, static_cast<std::uint16_t>(
                                              sim::MotorPersonality::Sample(sim::MotorPersonality::Curve::Pairing, i)));
        sim.drive.SetRegister(0x1300 + i, 0);
    }
    MessageBoxRecorder boxes;
    Page page(MotorDatabase);
    // The expected text keeps its double space and trailing space, because the comparison is
    // exact.
    boxes.Expect("Current servo drive firmware version is obsolete,  please do Fn-40 operation then clicking \"YES\" ",
                 IDYES, "Hint");
    boxes.Expect("Read operation done successfully!");
    page.CaptureStepResponse();
    boxes.VerifyAllShown();
    EXPECT_EQ(sim.motor->StepCommands(), 0); // the user runs the step at the drive
    // This path gives a label with whole-number Y values and a different label format from the
    // normal capture.
    EXPECT_EQ(page.Chart().LabelText(), QString("X Value:650.000 ,Y Value:86.000"));
}

} // namespace
