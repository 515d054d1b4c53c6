/*
 * Tests the typed-confirmation dialog. OnConfirm accepts a text made only of the letters Y and N,
 * including an empty one, and closes the dialog as Accepted. Any other text shows an error box,
 * empties the edit and keeps the dialog open. TypedText holds what was typed after either outcome.
 */
#include "shell/DlgMotorRestHit.h"

#include "MessageBoxRecorder.h"
#include "QtPrinters.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct TypedCase {
    const char* typed;
    bool accepted;
};

class DlgMotorRestHitTyped : public ::testing::TestWithParam<TypedCase> {};

TEST_P(DlgMotorRestHitTyped, AcceptsOnlyTextsOfYAndN) {
    const TypedCase& c = GetParam();
    MessageBoxRecorder boxes;
    // Only a rejected text expects the format-mismatch box.
    if (!c.accepted)
        boxes.Expect(FormatMismatchText, IDOK, "Error");
    CDlgMotorRestHit dialog;
    dialog.SetPrompt(QStringLiteral("The drive will be disabled. Type Y to go on."));
    dialog.show();
    dialog.InputEdit()->setText(QString::fromUtf8(c.typed));
    dialog.OnConfirm();

    // TypedText holds the typed text even when that text was rejected.
    EXPECT_EQ(dialog.TypedText(), QString::fromUtf8(c.typed));
    if (c.accepted) {
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(boxes.Count(), 0);
    } else {
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.InputEdit()->text().isEmpty()); // emptied for the next try
        ASSERT_EQ(boxes.Count(), 1);
        EXPECT_EQ(boxes.Boxes()[0].icon, MbIcon::Error);
    }
    boxes.VerifyAllShown();
}

// The check is case-sensitive and allows no spaces or other characters, so "y", "Yes", " Y", "Y "
// and a non-Latin answer fail, while "YN" and "" pass.
INSTANTIATE_TEST_SUITE_P(Cases, DlgMotorRestHitTyped,
                         ::testing::Values(TypedCase{"Y", true}, TypedCase{"N", true}, TypedCase{"YN", true},
                                           TypedCase{"", true}, TypedCase{"y", false}, TypedCase{"Yes", false},
                                           TypedCase{" Y", false}, TypedCase{"Y ", false}, TypedCase{"是", false}));

TEST(DlgMotorRestHit, ShowsThePromptAndReturnsTheTypedTextFromAModalRun) {
    MessageBoxRecorder boxes;
    CDlgMotorRestHit dialog;
    dialog.SetPrompt(QStringLiteral("Restart?"));
    EXPECT_EQ(dialog.PromptLabel()->text(), QStringLiteral("Restart?"));
    // With the zero-delay timer, the keys are typed inside the modal loop that exec runs.
    QTimer::singleShot(0, &dialog, [&] {
        // A rejected answer first: the box stays open and the edit is emptied.
        boxes.Expect(FormatMismatchText, IDOK, "Error");
        QTest::keyClicks(dialog.InputEdit(), QStringLiteral("x"));
        QTest::keyClick(dialog.InputEdit(), Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
        // The rejection has already emptied the edit, so the field now holds only "Y".
        QTest::keyClicks(dialog.InputEdit(), QStringLiteral("Y"));
        QTest::keyClick(dialog.InputEdit(), Qt::Key_Return); // Enter confirms
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.TypedText(), QStringLiteral("Y"));
    boxes.VerifyAllShown();
}

TEST(DlgMotorRestHit, EscapeLeavesTheAnswerEmpty) {
    CDlgMotorRestHit dialog;
    QTimer::singleShot(0, &dialog, [&] {
        QTest::keyClicks(dialog.InputEdit(), QStringLiteral("Y"));
        QTest::keyClick(dialog.InputEdit(), Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    // Escape discards the "Y" typed before it, leaving TypedText empty.
    EXPECT_TRUE(dialog.TypedText().isEmpty());
}

} // namespace
