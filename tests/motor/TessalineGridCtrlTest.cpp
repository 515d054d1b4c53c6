// The motor-parameter grid of "Encoder Software" left every way a user leaves its editor: the
// typed value goes into the model's row it was typed in, or nowhere; the drive is not written.
#include "motor/ui/TessalineGridCtrl.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <map>

#include "core/DriveLink.h"
#include "motor/MotorModelDatabase.h"
#include "motor/ui/MotorEncoderOperatePropertyPage.h"
#include "motor/ui/TessalineStandardDlg.h"
#include "tests/motor/MotorUiSupport.h"
#include "tests/motor/core/MotorTestDrive.h"
#include "tests/support/EditorInput.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QtWait.h"

using namespace motortest;
using namespace editor_input;

namespace {

using Page = CMotorEncoderOperatePropertyPage;

// Runs with the sample database and a simulated drive, once for each way of leaving an open grid
// editor.
class MotorGridLeaving : public MotorFolderFixture, public ::testing::WithParamInterface<Leave> {
protected:
    void SetUp() override {
        PrepareFolder(true);
        // The simulated drive must be running before any test connects to it.
        ASSERT_TRUE(sim.started);
    }
    void TearDown() override {
        // Any second window made by the leaving step is released before the drive link closes and
        // the folder fixture restores the directory.
        other_.reset();
        CloseDriveLink();
        MotorFolderFixture::TearDown();
    }
    // PARAMETER_VALUE of every model's shown rows, by model and sequence number.
    std::map<std::pair<std::string, int>, float> Values(Page& page) {
        // Uses the sequence numbers from the current model's grid for every listed model, so it
        // compares the same rows across all models.
        std::map<std::pair<std::string, int>, float> values;
        for (int i = 0; i < page.ModelList().count(); ++i) {
            const std::string name = page.ModelList().item(i)->text().toStdString();
            int flag = 0;
            EXPECT_EQ(LookupTableFlag(MotorDatabase, name, flag), 1);
            for (int row = 0; row < page.Grid().rowCount(); ++row) {
                const int sequence = page.Grid().SequenceText(row).toInt();
                float value = 0;
                EXPECT_TRUE(QueryParameterValue(MotorDatabase, flag, sequence, value));
                values[{name, sequence}] = value;
            }
        }
        return values;
    }
    MotorTestDrive sim{19, 46};
    std::unique_ptr<QWidget> other_;
};

// The value 7 is typed into the editor of a value cell with decimals, and the editor is left.
TEST_P(MotorGridLeaving, TheTypedValueGoesToItsModelRowOrNowhere) {
    const Leave way = GetParam();
    ASSERT_TRUE(sim.Connect(1));
    // The window's own drive reads (identification, gains) may meet a loaded machine's late answers
    // and say so; what this test judges is where the typed value went.
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    TessalineStandardDlg dlg;
    int filesAsked = 0;
    dlg.MotorPage().SetSaveFileChooser([&](const std::string&) {
        ++filesAsked;
        return std::string(); // the user cancels the file dialog
    });
    dlg.show();
    ASSERT_TRUE(Activate(dlg));
    ASSERT_TRUE(ProcessEventsUntil([&] { return dlg.StatusText() == "Online"; }));
    Page& page = dlg.MotorPage();
    CTessalineGridCtrl& grid = page.Grid();
    ASSERT_GE(page.ModelList().count(), 2);
    // The first row with a decimal point in its value gets the editor; b is the next row, or the
    // one before it when a is the last row.
    int a = -1;
    for (int row = 0; row < grid.rowCount() && a < 0; ++row)
        if (grid.item(row, 2)->text().contains('.'))
            a = row;
    ASSERT_GE(a, 0);
    const int b = a + 1 < grid.rowCount() ? a + 1 : a - 1;
    const std::string model = CurrentMotorName.Get();
    const int sequence = grid.SequenceText(a).toInt();
    const auto before = Values(page);
    // The value 7 must differ from the stored one, or storing it would show no change.
    ASSERT_NE(before.at({model, sequence}), 7.0f);
    // Records every write sent to the simulated drive from this point on.
    WriteLog wire;
    wire.Attach(sim.drive);

    auto cellPoint = [&](int row, int column) { return grid.visualRect(grid.model()->index(row, column)).center(); };
    DoubleClick(grid.viewport(), cellPoint(a, 2));
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(grid.isAncestorOf(editor)) << "an editor over the cell";
    // Ctrl+A selects the old text so that typing "7" replaces it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "7");

    // LeaveByKeyOrWindow handles the key and window ways and returns false for the ways handled in
    // the switch below.
    if (!LeaveByKeyOrWindow(way, editor, other_))
        switch (way) {
        case Leave::ClickAnotherRow:
            LeftClick(grid.viewport(), cellPoint(b, 1));
            break;
        case Leave::RightClickAnotherRow:
            RightClick(grid.viewport(), cellPoint(b, 1));
            break;
        case Leave::AnotherModel: {
            QListWidget& models = page.ModelList();
            LeftClick(models.viewport(), models.visualItemRect(models.item(1)).center());
            ASSERT_EQ(CurrentMotorName.Get(), models.item(1)->text().toStdString());
            break;
        }
        case Leave::AnotherPage: {
            QTabBar* tabs = dlg.Pages().tabBar();
            LeftClick(tabs, tabs->tabRect(1).center());
            ASSERT_EQ(dlg.Pages().currentIndex(), 1);
            break;
        }
        case Leave::AButton:
            LeftClick(page.Button(Page::IDC_EXPORT));
            // Export asks for a file once; the chooser cancels, so nothing is exported.
            EXPECT_EQ(filesAsked, 1);
            break;
        case Leave::CloseTheWindow:
            dlg.close();
            break;
        default:
            FAIL() << "no such way here: " << Name(way);
        }
    // Lets queued events run so any commit caused by leaving the editor reaches the database.
    ProcessPendingEvents();

    std::map<std::pair<std::string, int>, float> changed;
    for (const auto& [row, value] : Values(page))
        if (before.at(row) != value)
            changed[row] = value;
    // Escape must discard the edit. Every other way must store exactly 7 in the first model and
    // sequence, even when the way leads to another model or page.
    if (way == Leave::Escape) {
        EXPECT_TRUE(changed.empty());
    } else {
        EXPECT_EQ(changed, (std::map<std::pair<std::string, int>, float>{{{model, sequence}, 7.0f}}));
    }
    // Editing the grid must never send anything to the drive.
    EXPECT_TRUE(wire.Take().empty()) << "the drive was written";
}

// Each instance is named after its leaving way.
INSTANTIATE_TEST_SUITE_P(Ways, MotorGridLeaving,
                         ::testing::Values(Leave::ClickAnotherRow, Leave::RightClickAnotherRow, Leave::AnotherModel,
                                           Leave::AnotherPage, Leave::Escape, Leave::Tab, Leave::Enter, Leave::AButton,
                                           Leave::CloseTheWindow, Leave::AnotherWindow),
                         [](const auto& info) { return std::string(Name(info.param)); });

} // namespace
