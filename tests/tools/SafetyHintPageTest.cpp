/*
 * Checks the frequency characteristic hint page: its exact texts and buttons, and what its two
 * buttons lead to. Next step should open the frequency characteristic dialog while the hint is
 * still up, and Cancel should open nothing. The main frame command should run the hint modally.
 * NestedRecorder replaces the nested-dialog runner, so a nested dialog is recorded by title and is
 * not run, and MessageBoxRecorder answers every box with IDOK. The command test connects a
 * simulated drive and fills the shared tool-window registry with the frequency windows, clearing
 * it before and after.
 */
#include "tools/ui/SafetyHintPage.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/ProgramState.h"
#include "shell/MainFrameCommands.h"
#include "shell/SubsystemToolWindows.h"
#include "shell/ToolWindowRegistry.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QtWait.h"
#include "tests/tools/NestedRecorder.h"
#include "tests/tools/core/ToolTestDrive.h"
#include "tools/ui/FrequencyCharacteristicDlg.h"
#include "tools/ui/FrequencyCharacteristicHintDlg.h"

using namespace tooltest;

TEST(FrequencyHint, ShowsItsTextsExactly) {
    CFrequencyCharacteristicHintDlg hint;
    EXPECT_EQ(hint.windowTitle(), "Frequency characteristic cue");
    EXPECT_EQ(hint.WarningTextLabel()->text(),
              QString::fromUtf8("●Be sure to do this if you can quickly turn off the enable, just in case!\n●For the "
                                "vertical axis, there is a risk of descent during execution!\n"));
    EXPECT_EQ(
        hint.AttentionTextLabel()->text(),
        QString::fromUtf8("●The motor speed will change dramatically in the process of execution. Please confirm "
                          "that it will not cause damage to the equipment and pay attention to safety.\n●To avoid "
                          "violent oscillations, perform the analysis with lower gain.\n●After entering the "
                          "execution interface, the servo will automatically enable."));
    EXPECT_EQ(hint.NextStepButton()->text(), "Next step");
    EXPECT_TRUE(hint.NextStepButton()->isDefault());
    // The trailing space is part of the expected caption and is compared exactly.
    EXPECT_EQ(hint.CancelButton()->text(), "Cancel ");
}

TEST(FrequencyHint, NextStepOpensTheWindowWhileTheHintStaysUp) {
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    NestedRecorder nested;
    CFrequencyCharacteristicHintDlg hint;
    hint.show();
    bool hintShownMeanwhile = false;
    // onRun is called while the nested dialog would be open, so reading the hint's visibility here
    // shows it stays shown during the nested run; only after the run is it accepted and hidden.
    nested.onRun = [&](QDialog& dialog) {
        hintShownMeanwhile = hint.isVisible();
        EXPECT_NE(dynamic_cast<CFrequencyCharacteristicDlg*>(&dialog), nullptr);
    };
    hint.NextStepButton()->click();
    EXPECT_EQ(nested.titles, QStringList({"Frequency characteristics"}));
    EXPECT_TRUE(hintShownMeanwhile);
    EXPECT_EQ(hint.result(), QDialog::Accepted);
    EXPECT_FALSE(hint.isVisible());
}

TEST(FrequencyHint, CancelOpensNothing) {
    NestedRecorder nested;
    CFrequencyCharacteristicHintDlg hint;
    hint.show();
    hint.CancelButton()->click();
    EXPECT_TRUE(nested.titles.isEmpty());
    EXPECT_EQ(hint.result(), QDialog::Rejected);
}

TEST(FrequencyHint, CommandOpensTheHintAndNextStepTheWindow) {
    ToolTestDrive drive(20);
    ASSERT_TRUE(drive.Connect());
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    auto& registry = ToolWindowRegistry::Instance();
    registry.Clear();
    RegisterFrequencyToolWindows(registry);
    ASSERT_TRUE(registry.Has(ToolWindow::FrequencyCharacteristicHint));
    NestedRecorder nested;
    QString hintTitle;
    // The command blocks until its modal hint closes, so the hint is answered from a zero-delay
    // timer queued beforehand, which fires inside the hint's modal event loop and finds it as the
    // active modal widget.
    QTimer::singleShot(0, [&] {
        auto* hint = qobject_cast<SafetyHintPage*>(QApplication::activeModalWidget());
        ASSERT_NE(hint, nullptr);
        hintTitle = hint->windowTitle();
        hint->NextStepButton()->click();
    });
    MainFrameCommands::OnFrequencyCharacteristic();
    EXPECT_EQ(hintTitle, "Frequency characteristic cue");
    EXPECT_EQ(nested.titles, QStringList({"Frequency characteristics"}));
    registry.Clear();
}
