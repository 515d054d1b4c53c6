// The chains of commands 33057 and 33059: hint pages, inertia identification and gain
// adjustment nested as modal dialogs.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>

#include "core/ProgramState.h"
#include "shell/MainFrameCommands.h"
#include "shell/SubsystemToolWindows.h"
#include "shell/ToolWindowRegistry.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/tools/NestedRecorder.h"
#include "tests/tools/core/ToolTestDrive.h"
#include "tools/ui/GainAdjustmentDlg.h"
#include "tools/ui/GainHintDlg.h"
#include "tools/ui/InertiaHintDlg.h"
#include "tools/ui/InertiaSetDlg.h"

using namespace tooltest;

namespace {
// Presses "Next step" (or Cancel) on the hint the command runs modally.
void AnswerHintWith(bool next, QString* title = nullptr) {
    // Must be called before the command: the command blocks in the hint's modal loop, and this
    // timer fires inside it. ASSERT_NE only returns from the lambda, so with no modal hint the
    // test fails and nothing is clicked.
    QTimer::singleShot(0, [next, title] {
        auto* hint = qobject_cast<SafetyHintPage*>(QApplication::activeModalWidget());
        ASSERT_NE(hint, nullptr);
        if (title)
            *title = hint->windowTitle();
        (next ? hint->NextStepButton() : hint->CancelButton())->click();
    });
}
} // namespace

// Each test gets a connected drive and a registry holding only the tuning tool windows; TearDown
// clears the shared singleton registry so later tests start from an empty one.
class TuningChains : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(drive.Connect());
        auto& registry = ToolWindowRegistry::Instance();
        registry.Clear();
        RegisterTuningToolWindows(registry);
    }
    void TearDown() override { ToolWindowRegistry::Instance().Clear(); }
    ToolTestDrive drive{20};
};

TEST_F(TuningChains, HintTextsAreExactAndTheGainHintIsEmpty) {
    CInertiaHintDlg inertia;
    EXPECT_EQ(inertia.windowTitle(), "Inertia Presumption Hint");
    EXPECT_TRUE(inertia.WarningTextLabel()->text().startsWith("1. When the inertia is assumed, the motor will "
                                                              "automatically run for 3 laps"));
    EXPECT_TRUE(inertia.AttentionTextLabel()->text().endsWith("to obtain more accurate results."));
    EXPECT_EQ(inertia.CancelButton()->text(), "Cancel");
    // The screenshot is taken only when VELMORA_SCREENSHOT_DIR is set; the hint is shown first so
    // the grab has a displayed widget.
    if (const char* shots = std::getenv("VELMORA_SCREENSHOT_DIR")) {
        inertia.show();
        inertia.grab().save(QString(shots) + "/inertia-hint.png");
    }
    GainHintDlg gain;
    EXPECT_EQ(gain.windowTitle(), "Adjust the parameters");
    EXPECT_TRUE(gain.WarningTextLabel()->text().isEmpty());
    EXPECT_TRUE(gain.AttentionTextLabel()->text().isEmpty());
}

TEST_F(TuningChains, InertiaCommandLeadsToTheDialogWithComplete) {
    NestedRecorder nested;
    bool completeShown = false;
    // Opened from the inertia command, the inertia dialog offers Complete and hides Next step, the
    // opposite of the gain chain below.
    nested.onRun = [&](QDialog& dialog) {
        auto* inertia = dynamic_cast<CInertiaSetDlg*>(&dialog);
        ASSERT_NE(inertia, nullptr);
        completeShown = !inertia->CompleteButton()->isHidden() && inertia->NextStepButton()->isHidden();
    };
    QString title;
    AnswerHintWith(true, &title);
    MainFrameCommands::OnInertiaPresumption();
    EXPECT_EQ(title, "Inertia Presumption Hint");
    EXPECT_EQ(nested.titles, QStringList({"Presumption of inertia"}));
    EXPECT_TRUE(completeShown);
}

// Each nested run clicks the next button inside the dialog, so the chain goes on nested: inertia
// dialog, then gain hint, then gain dialog, recorded in that order.
TEST_F(TuningChains, GainCommandYesLeadsThroughInertiaToTheGainDialog) {
    MessageBoxRecorder boxes;
    boxes.Expect("Do we need to presuppose inertia?", IDYES, "Hint");
    NestedRecorder nested;
    bool nextShown = false;
    nested.onRun = [&](QDialog& dialog) {
        if (auto* inertia = dynamic_cast<CInertiaSetDlg*>(&dialog)) {
            nextShown = !inertia->NextStepButton()->isHidden() && inertia->CompleteButton()->isHidden();
            inertia->NextStepButton()->click(); // opens the gain hint
        } else if (auto* hint = dynamic_cast<GainHintDlg*>(&dialog)) {
            hint->NextStepButton()->click(); // opens the gain dialog
        }
    };
    AnswerHintWith(true);
    MainFrameCommands::OnGainAdjustment();
    boxes.VerifyAllShown();
    EXPECT_TRUE(nextShown);
    EXPECT_EQ(nested.titles, QStringList({"Presumption of inertia", "Adjust the parameters", "Gain adjustment"}));
}

// With No the inertia step is skipped: the hint the timer answers is already the gain hint, and
// only the gain dialog is nested.
TEST_F(TuningChains, GainCommandNoOpensTheGainHint) {
    MessageBoxRecorder boxes;
    boxes.Expect("Do we need to presuppose inertia?", IDNO, "Hint");
    NestedRecorder nested;
    QString title;
    AnswerHintWith(true, &title);
    MainFrameCommands::OnGainAdjustment();
    EXPECT_EQ(title, "Adjust the parameters");
    EXPECT_EQ(nested.titles, QStringList({"Gain adjustment"}));
}

// Cancel on the inertia hint ends the command before any nested dialog is run.
TEST_F(TuningChains, CancelOpensNothing) {
    NestedRecorder nested;
    AnswerHintWith(false);
    MainFrameCommands::OnInertiaPresumption();
    EXPECT_TRUE(nested.titles.isEmpty());
}
