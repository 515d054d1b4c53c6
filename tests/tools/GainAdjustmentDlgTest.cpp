/*
 * Drives the gain adjustment dialog against a simulated drive, with the same per-test fixture as
 * the frequency tests. It checks the opening texts, the level bar, and the load list's column
 * widths. It also checks that the compensation box writes 2 or 0 to one register, or to an axis
 * block on a multi-axis drive. The rest covers the close question, Escape, axis-change messages
 * and the previous-step button. MessageBoxRecorder and NestedRecorder capture the boxes and nested
 * dialogs.
 */
#include "tools/ui/GainAdjustmentDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

#include "core/Messages.h"
#include "core/ProgramState.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QtWait.h"
#include "tests/tools/NestedRecorder.h"
#include "tests/tools/core/ToolTestDrive.h"

using namespace tooltest;

namespace {
constexpr const char* CloseQuestion = "Please confirm whether the current axis has exited gain adjustment mode.";

// Counts the bar's boxes painted in green (0, 128, 0), over all LevelBarBoxes.
int GreenBoxes(const LevelBar* bar) {
    int green = 0;
    for (int i = 0; i < LevelBarBoxes; ++i)
        green += bar->BoxColour(i) == QColor(0, 128, 0) ? 1 : 0;
    return green;
}
} // namespace

class GainDlgOnDrive : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(drive.started);
        ASSERT_TRUE(drive.Connect());
    }
    ToolTestDrive drive{20};
};

TEST_F(GainDlgOnDrive, OpensWithOneGreenBoxWithinATick) {
    CGainAdjustmentDlg dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Gain adjustment");
    EXPECT_EQ(dialog.AxisText()->text(), "The current selection is the 1 axis");
    EXPECT_FALSE(dialog.StepUpButton()->isEnabled());
    EXPECT_FALSE(dialog.StepDownButton()->isEnabled());
    EXPECT_EQ(dialog.AutoSetBox()->count(), 0);
    EXPECT_EQ(dialog.AutoSetIndex(), 1);
    EXPECT_EQ(dialog.LoadList()->columnCount(), 4);
    EXPECT_EQ(dialog.LoadList()->horizontalHeaderItem(2)->text(), "Presumption of numerical");
    // The bar lights one box only after events run. The green box is followed by a coral box (255,
    // 127, 80).
    ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.Bar()->Lit() == 1; }));
    EXPECT_EQ(GreenBoxes(dialog.Bar()), 1);
    EXPECT_EQ(dialog.Bar()->BoxColour(1), QColor(255, 127, 80));
    // The load list's columns share its width (two fifths, then a fifth each): "Unit" is in view
    // and nothing scrolls sideways.
    ProcessPendingEvents();
    QTableWidget* list = dialog.LoadList();
    const int viewport = list->viewport()->width();
    int sum = 0;
    for (int c = 0; c < 4; ++c)
        sum += list->columnWidth(c);
    EXPECT_EQ(sum, viewport);
    // Two fifths, then a fifth each: a viewport of 1000 gives 400, 200, 200, 200.
    EXPECT_EQ(list->columnWidth(0), 2 * viewport / 5);
    EXPECT_EQ(list->columnWidth(1), viewport / 5);
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    if (const char* shots = std::getenv("VELMORA_SCREENSHOT_DIR"))
        dialog.grab().save(QString(shots) + "/gain-window.png");

    dialog.LevelEdit()->setText("7"); // typing a level changes nothing until the values are taken in
    QTest::qWait(80);
    EXPECT_EQ(GreenBoxes(dialog.Bar()), 1);
}

TEST_F(GainDlgOnDrive, CompensationWritesTheSingleAxisRegister) {
    CGainAdjustmentDlg dialog;
    dialog.CompensationBox()->click();
    EXPECT_TRUE(dialog.CompensationBox()->isChecked());
    // Checking writes 2 and unchecking writes 0 to 0x021D.
    EXPECT_EQ(drive.drive.Register(0x021D), 2);
    dialog.CompensationBox()->click();
    EXPECT_FALSE(dialog.CompensationBox()->isChecked());
    EXPECT_EQ(drive.drive.Register(0x021D), 0);
}

TEST_F(GainDlgOnDrive, FailedWriteRestoresTheBox) {
    CGainAdjustmentDlg dialog;
    sim::Faults faults;
    faults.silent = true;
    drive.drive.SetFaults(faults);
    // The write fails on a silent drive, so the box goes back to unchecked.
    dialog.CompensationBox()->click();
    EXPECT_FALSE(dialog.CompensationBox()->isChecked());
}

TEST(GainDlgOnMultiAxisDrive, CompensationWritesTheAxisBlock) {
    ToolTestDrive drive(144);
    ASSERT_TRUE(drive.Connect(6, 2));
    CGainAdjustmentDlg dialog;
    dialog.CompensationBox()->click();
    // 2 × 2048 + 0x18E5 = 0x28E5, a block offset by 2048 per step.
    EXPECT_EQ(drive.drive.Register(2 * 2048 + 0x18E5), 2);
    dialog.CompensationBox()->click();
    EXPECT_EQ(drive.drive.Register(2 * 2048 + 0x18E5), 0);
}

TEST_F(GainDlgOnDrive, CloseAsksExitAndCompleteDoNot) {
    MessageBoxRecorder boxes;
    CGainAdjustmentDlg dialog;
    dialog.show();
    // IDNO keeps the window open and IDYES closes it. The Exit and Complete buttons ask nothing,
    // so the count stays 2.
    boxes.Expect(CloseQuestion, IDNO, "Hint");
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
    boxes.Expect(CloseQuestion, IDYES, "Hint");
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
    boxes.VerifyAllShown();

    CGainAdjustmentDlg second;
    second.show();
    second.ExitButton()->click();
    EXPECT_EQ(second.result(), QDialog::Rejected);
    CGainAdjustmentDlg third;
    third.show();
    third.CompleteButton()->click();
    EXPECT_EQ(third.result(), QDialog::Accepted);
    EXPECT_EQ(boxes.Count(), 2);
}

TEST_F(GainDlgOnDrive, EscapeDoesNothing) {
    MessageBoxRecorder boxes;
    CGainAdjustmentDlg dialog;
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(GainDlgOnDrive, AxisChangeShowsTheSelectedAxis) {
    CGainAdjustmentDlg dialog;
    dialog.show();
    // The text follows the global CurrentAxis, not the posted 9.
    CurrentAxis = 4;
    const WindowHandle target = FindWindowByCaption("Gain adjustment");
    ASSERT_NE(target, NoWindow);
    PostMessageTo(target, WM_GAIN_AXISCHANGED, 9);
    ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.AxisText()->text().contains('4'); }));
    EXPECT_EQ(dialog.AxisText()->text(), "The current selection is the 4 axis");
}

TEST_F(GainDlgOnDrive, PreviousStepOpensTheGainHintAgain) {
    // Records the titles of nested dialogs. The previous step opens the parameter dialog and ends
    // this one as Accepted.
    NestedRecorder nested;
    CGainAdjustmentDlg dialog;
    dialog.show();
    dialog.PreviousStepButton()->click();
    EXPECT_EQ(nested.titles, QStringList({"Adjust the parameters"}));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}
