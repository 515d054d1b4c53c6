// The motor page's drive buttons inside the tool window, against the simulated drive.
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "core/DriveFamilies.h"
#include "core/Messages.h"
#include "core/ui/ControlIds.h"
#include "core/ui/ThinDlg.h"
#include "motor/MotorCommands.h"
#include "motor/MotorModelDatabase.h"
#include "motor/ui/AdjustCurrentLoopPropertyPage.h"
#include "motor/ui/MotorEncoderOperatePropertyPage.h"
#include "motor/ui/TessalineGridCtrl.h"
#include "motor/ui/TessalineStandardDlg.h"
#include "tests/motor/MotorUiSupport.h"
#include "tests/motor/core/MotorTestDrive.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QtWait.h"

using namespace motortest;

namespace {

using Page = CMotorEncoderOperatePropertyPage;

// Same setup as the current-loop fixture, but only DeviceFamily is set, so each test chooses
// EncoderToolFamily itself where it matters.
class MotorDriveOperations : public MotorFolderFixture {
protected:
    void SetUp() override {
        PrepareFolder(true);
        ASSERT_TRUE(sim.started);
        ASSERT_TRUE(sim.Connect(1));
        DeviceFamily = 19;
    }
    void TearDown() override {
        CloseDriveLink();
        ResetDriveFamilyState();
        MotorFolderFixture::TearDown();
    }
    MotorTestDrive sim{19, 46};
};

// The drive operations run inside the full tool window, so the motor page is taken from the dialog
// rather than built alone.
TEST_F(MotorDriveOperations, WriteSendsTheModelAndReportsThroughTheToolWindow) {
    MessageBoxRecorder boxes;
    TessalineStandardDlg dlg;
    Page& page = dlg.MotorPage();
    page.ModelList().setCurrentRow(3); // VMS080-0R7-30-23B
    boxes.Expect("Encode write operation done successfully!", IDOK, "Hint");
    page.Button(Page::IDC_WRITE)->click();
    // Right after the click, Write is already enabled again and the link watch is on, while the
    // result box arrives only once events are processed.
    EXPECT_TRUE(page.Button(Page::IDC_WRITE)->isEnabled());
    EXPECT_TRUE(LinkWatchEnabled.load());
    ASSERT_TRUE(ProcessEventsUntil([&] { return boxes.Count() >= 1; }));
    boxes.VerifyAllShown();
    EXPECT_EQ(sim.drive.Register(0x5804), 44); // rated current 4.4 A
    EXPECT_EQ(sim.drive.Register(0x5806), 3000);
}

TEST_F(MotorDriveOperations, WriteWithoutAStoreForTheFamilyShowsTheFailure) {
    MessageBoxRecorder boxes;
    TessalineStandardDlg dlg;
    // Family 88 has no encoder store, so Write reports the failure.
    EncoderToolFamily = 88;
    boxes.Expect("Failed to write encoder!", IDOK, "Hint");
    dlg.MotorPage().OnWrite();
    ASSERT_TRUE(ProcessEventsUntil([&] { return boxes.Count() >= 1; }));
    boxes.VerifyAllShown();
}

TEST_F(MotorDriveOperations, ARowWithoutAValueWritesNothing) {
    MessageBoxRecorder boxes;
    TessalineStandardDlg dlg;
    Page& page = dlg.MotorPage();
    int flag = 0;
    ASSERT_EQ(LookupTableFlag(MotorDatabase, CurrentMotorName.Get(), flag), 1);
    // Deletes row 5 of the current model, so that row has no value to write.
    ASSERT_TRUE(MotorDatabase.Execute("DELETE FROM TB_MOTOR_PARAMETER WHERE TABLE_FLAG = ? AND SEQUENCE_NUMBER = 5",
                                      {static_cast<long long>(flag)}));
    const int before = sim.drive.RequestCount();
    boxes.Expect("The value of row 5 cannot be written.", IDOK, "Hint");
    page.OnWrite();
    boxes.VerifyAllShown();
    // Apart from at most two polls, no request goes out, and 0x5803 keeps its value.
    EXPECT_LE(sim.drive.RequestCount() - before, 2); // at most the watchdog's polls
    EXPECT_EQ(sim.drive.Register(0x5803), 780);
}

TEST_F(MotorDriveOperations, TheEncoderZeroReachesGridAndDatabase) {
    MessageBoxRecorder boxes;
    TessalineStandardDlg dlg;
    Page& page = dlg.MotorPage();
    // The drive reports −25 as its zero point and the grid shows −2.5. The second page, built from
    // the database, shows the same value, which proves the zero was stored in the database as well
    // as shown in the grid.
    sim.motor->SetZeroPoint(-25);
    boxes.Expect("Motor zero set successfully!", IDOK, "Hint");
    page.Button(Page::IDC_ADJUST_ZERO)->click();
    boxes.VerifyAllShown();
    EXPECT_EQ(page.Grid().ValueText(13), "-2.5");
    Page again(MotorDatabase);
    EXPECT_EQ(again.Grid().ValueText(13), "-2.5");
}

// The "In progress . . . " pop-up of a drive operation lies over the tool window, wherever the
// window is, not at the screen's corner.
TEST_F(MotorDriveOperations, TheInProgressPopupAppearsOverTheToolWindow) {
    MessageBoxRecorder boxes;
    TessalineStandardDlg dlg;
    // The pop-up is created before the window is moved and shown, so its position must come from
    // where the window is when an operation runs.
    CThinDlg* popup = CreateInProgressPopup(&dlg);
    ASSERT_NE(popup, nullptr);
    dlg.move(300, 200);
    dlg.show();
    Page& page = dlg.MotorPage();
    boxes.Expect("Motor zero set successfully!", IDOK, "Hint");
    page.Button(Page::IDC_ADJUST_ZERO)->click();
    boxes.VerifyAllShown();
    // The pop-up keeps the place it was shown at.
    EXPECT_TRUE(dlg.frameGeometry().contains(popup->pos()))
        << popup->pos().x() << "," << popup->pos().y() << " outside the window at 300,200";
    // Saves a composite picture only when the environment variable is set; the check above does
    // not depend on it.
    if (const char* shots = std::getenv("VELMORA_SCREENSHOT_DIR"); shots) {
        QPixmap screen(dlg.frameGeometry().united(popup->frameGeometry()).size() + QSize(320, 220));
        screen.fill(Qt::darkGray);
        QPainter painter(&screen);
        painter.drawPixmap(dlg.pos(), dlg.grab());
        painter.drawPixmap(popup->pos(), popup->grab());
        painter.end();
        screen.save(QString(shots) + "/motor-page-in-progress.png");
    }
    DestroyInProgressPopup();
}

TEST_F(MotorDriveOperations, ClearsShowTheirFamilysTexts) {
    MessageBoxRecorder boxes;
    TessalineStandardDlg dlg;
    boxes.Expect("Encoder initialization successful.");
    dlg.MotorPage().OnClearMultiTurn();
    boxes.Expect("Encoder alarm cleared successfully.");
    dlg.MotorPage().OnClearEncoderAlarm();
    // A family with no match answers with a no-drive text instead of a clear result.
    DeviceFamily = 42;
    boxes.Expect("No matching drives.");
    dlg.MotorPage().OnClearEncoderAlarm();
    boxes.VerifyAllShown();
}

TEST_F(MotorDriveOperations, ReadingTheDrivesModelAddsOneAndKeepsOtherFiles) {
    MessageBoxRecorder boxes;
    std::filesystem::create_directories(folder + "/Parameter");
    // A file already in the Parameter folder must survive reading a model from the drive.
    WriteFile("Parameter/0x101D.csv", "1,2\n");
    TessalineStandardDlg dlg;
    Page& page = dlg.MotorPage();
    boxes.Expect("Insertion done successfully!", IDOK, "Hint");
    page.OnReadMotorParameters();
    boxes.VerifyAllShown();
    EXPECT_EQ(page.ModelList().count(), 7);
    EXPECT_TRUE(std::filesystem::exists(folder + "/Parameter/0x101D.csv"));
    // The model read from the drive is named with the TB_ prefix, becomes the current item in the
    // list, and fills the grid.
    EXPECT_EQ(CurrentMotorName.Get().rfind("TB_", 0), 0u);
    EXPECT_EQ(page.ModelList().currentItem()->text().toStdString(), CurrentMotorName.Get());
    EXPECT_EQ(page.Grid().ValueText(2), "7.80");
}

TEST_F(MotorDriveOperations, ThePairingCheckAnswers) {
    MessageBoxRecorder boxes;
    TessalineStandardDlg dlg;
    boxes.Expect("Servo drive is able to pair with encoder", IDOK, "Hint");
    dlg.MotorPage().CheckEncoderPairing();
    // The overshoot curve makes the same check fail, so the answer follows the drive's response
    // rather than a fixed result.
    sim.motor->SetCurve(sim::MotorPersonality::Curve::Overshoot);
    boxes.Expect("Servo drive cannot pair with encoder!", IDOK, "Hint");
    dlg.MotorPage().CheckEncoderPairing();
    boxes.VerifyAllShown();
}

TEST_F(MotorDriveOperations, ADriveThatNeverAnswersFailsAfterTheWaitAndTheWindowStaysAlive) {
    MessageBoxRecorder boxes;
    TessalineStandardDlg dlg;
    sim.aux->NeverAnswer();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // A 5 ms timer counts ticks; more than 10 ticks while the write waits shows the wait keeps
    // processing events.
    timer.start(5);
    boxes.Expect("Failed to write encoder!");
    dlg.MotorPage().OnWrite();
    ASSERT_TRUE(ProcessEventsUntil([&] { return boxes.Count() >= 1; }));
    boxes.VerifyAllShown();
    EXPECT_GT(ticks, 10); // events kept flowing during the poll
    EXPECT_TRUE(dlg.MotorPage().Button(Page::IDC_WRITE)->isEnabled());
}

TEST_F(MotorDriveOperations, TheFixedWaitStoreKeepsHandlingEventsWithItsWaitsOnTheWire) {
    // The observer may be called off the test's thread, so the first time of each request is
    // stored under the mutex.
    EncoderToolFamily = 48; // one axis, DeviceFamily 19: the form with two fixed waits
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::optional<Clock::time_point> command, read, clear;
    sim.drive.SetRequestObserver([&](const sim::Request& r) {
        const std::lock_guard lock(mutex);
        // Each time is kept only the first time it is seen: the function-6 request to 4352
        // carrying 0x0011, the following function-3 read of 4353, and the function-6 request
        // writing 0 to 4353.
        if (r.function == 6 && r.Word(1) == 4352 && r.Word(3) == 0x0011 && !command)
            command = Clock::now();
        else if (r.function == 3 && r.Word(1) == 4353 && !read)
            read = Clock::now();
        else if (r.function == 6 && r.Word(1) == 4353 && r.Word(3) == 0 && !clear)
            clear = Clock::now();
    });
    bool storing = true;
    bool handledDuringStore = false;
    QTimer zero;
    zero.setSingleShot(true);
    // A zero-delay timer can only fire if events are processed; storing tells whether it fired
    // during StoreToEncoder or after it.
    QObject::connect(&zero, &QTimer::timeout, [&] { handledDuringStore = storing; });
    zero.start(0);
    EXPECT_EQ(StoreToEncoder(), 1);
    storing = false;
    sim.drive.SetRequestObserver({});
    EXPECT_TRUE(handledDuringStore) << "the waits keep the window painted";
    const std::lock_guard lock(mutex);
    ASSERT_TRUE(command && read && clear);
    const auto wait = std::chrono::milliseconds(150); // EncoderStoreWaitMs of the test settings
    // Each gap must be at least the configured 150 ms wait.
    EXPECT_GE(*read - *command, wait);
    EXPECT_GE(*clear - *read, wait);
}

TEST_F(MotorDriveOperations, DriveButtonsAreOffWhileAnOperationRuns) {
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    TessalineStandardDlg dlg;
    Page& page = dlg.MotorPage();
    // The delayed answer keeps the operation running long enough for the 10 ms timer to check the
    // buttons.
    sim.aux->AnswerAfter(std::chrono::milliseconds(200));
    bool sawDisabled = false;
    int nested = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!page.DriveOperationRunning())
            return;
        sawDisabled = sawDisabled || !page.Button(Page::IDC_WRITE)->isEnabled();
        // The click must do nothing, which is why the alarm-cleared box never appears.
        page.Button(Page::IDC_CLEAR_ALARM)->click(); // a disabled button does nothing
        ++nested;
    });
    timer.start(10);
    page.OnClearMultiTurn();
    EXPECT_TRUE(sawDisabled);
    EXPECT_GT(nested, 0);
    EXPECT_TRUE(boxes.Saw("Encoder initialization successful."));
    EXPECT_FALSE(boxes.Saw("Encoder alarm cleared successfully."));
}

// A click on the "Current Loop KP/KI Adjustment" tab while Write runs: the page shows, but no drive
// button of either page comes on, "Read Parameter" starts nothing, and the page reads its gains
// once Write has ended.
TEST_F(MotorDriveOperations, ATabSwitchDuringAnOperationLeavesEveryDriveButtonOff) {
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    TessalineStandardDlg dlg;
    Page& page = dlg.MotorPage();
    CAdjustCurrentLoopPropertyPage& loop = dlg.CurrentLoopPage();
    auto* tabs = dlg.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    std::vector<QWidget*> controls = loop.Controls();
    for (int id : {Page::IDC_WRITE, Page::IDC_ADJUST_ZERO, Page::IDC_READ_MOTOR, Page::IDC_IDENTIFY_MODEL,
                   Page::IDC_CLEAR_MULTI_TURN, Page::IDC_CLEAR_ALARM})
        controls.push_back(page.Button(id));
    for (QWidget* w : controls)
        ASSERT_TRUE(w && w->isEnabled());
    // The gain edit is emptied, so text in it at the end can only come from the read after Write.
    loop.KpEdit().clear();
    sim.aux->AnswerAfter(std::chrono::milliseconds(200));
    bool switched = false;
    std::vector<std::string> onDuring;
    int requestsDuring = -1;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!page.DriveOperationRunning())
            return;
        if (!switched) {
            switched = true;
            const int before = sim.drive.RequestCount();
            tabs->setCurrentWidget(&loop);
            // Counts the requests sent by the tab switch itself, which must be none while Write
            // runs.
            requestsDuring = sim.drive.RequestCount() - before;
        }
        for (QWidget* w : controls)
            if (w->isEnabled())
                onDuring.push_back(std::to_string(ControlIdOf(w)));
        // The read button is off during Write, so this click must not start a read.
        loop.Button(CAdjustCurrentLoopPropertyPage::IDC_READ_PARAMETER)->click(); // a disabled button does nothing
    });
    timer.start(10);
    page.OnWrite();
    timer.stop();
    ASSERT_TRUE(switched);
    EXPECT_EQ(tabs->currentWidget(), &loop);
    // The streamed front() is evaluated only when the check fails, that is when the list is not
    // empty.
    EXPECT_TRUE(onDuring.empty()) << onDuring.front();
    EXPECT_EQ(requestsDuring, 0) << "the switch reads nothing while Write runs";
    EXPECT_FALSE(loop.KpEdit().text().isEmpty()) << "the gains were read after Write";
    for (QWidget* w : controls)
        EXPECT_TRUE(w->isEnabled()) << ControlIdOf(w);
    // The deferred read after Write must succeed, not report a read failure.
    EXPECT_FALSE(boxes.Saw("Read Failure!"));
}

// "Read motor parameters" into an empty list: the delete buttons follow the list it leaves.
TEST_F(MotorDriveOperations, AReadOutIntoAnEmptyListEnablesTheDeleteButtons) {
    MessageBoxRecorder boxes;
    TessalineStandardDlg dlg;
    Page& page = dlg.MotorPage();
    // The first box is the confirmation, answered OK; the second reports the deletion.
    boxes.Expect("Are you sure to delete all files?", IDOK);
    boxes.Expect("Deletion Done Successfully!", IDOK, "Hint");
    page.OnDeleteAllMotors();
    ASSERT_EQ(page.ModelList().count(), 0);
    // With the list empty, the delete button is off; after the read it must follow the new list of
    // one model.
    ASSERT_FALSE(page.Button(Page::IDC_DELETE_MODEL)->isEnabled());
    boxes.Expect("Insertion done successfully!", IDOK, "Hint");
    page.OnReadMotorParameters();
    boxes.VerifyAllShown();
    EXPECT_EQ(page.ModelList().count(), 1);
    EXPECT_TRUE(page.Button(Page::IDC_DELETE_MODEL)->isEnabled());
    EXPECT_TRUE(page.Button(Page::IDC_DELETE_ALL)->isEnabled());
}

} // namespace

namespace {

// The commit and store messages answer 1 on success; with family 88, which has no store, the store
// message answers 0.
TEST_F(MotorDriveOperations, TheCommitAndStoreMessagesAnswerTheirResults) {
    MessageBoxRecorder boxes;
    TessalineStandardDlg dlg;
    EXPECT_EQ(SendMessageTo(dlg.MotorPage().Handle(), WM_MOTOR_PAGE_COMMIT), 1);
    EXPECT_EQ(SendMessageTo(dlg.MotorPage().Handle(), WM_MOTOR_PAGE_STORE_ENCODER), 1);
    EncoderToolFamily = 88;
    EXPECT_EQ(SendMessageTo(dlg.MotorPage().Handle(), WM_MOTOR_PAGE_STORE_ENCODER), 0);
}

} // namespace
