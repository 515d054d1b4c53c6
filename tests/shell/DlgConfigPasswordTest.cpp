/*
 * Tests the parameter password dialog. OnConfirm compares the typed text with the password from
 * the settings (with empty settings "638" is the one accepted), sets or clears ParameterUnlocked,
 * shows one hint box, and closes the dialog only on a match. Each case starts from empty settings
 * and reset program state, then either calls OnConfirm directly or types into a modal exec run.
 */
#include "shell/DlgConfigPassword.h"

#include "MessageBoxRecorder.h"
#include "QtPrinters.h"
#include "core/ProgramState.h"
#include "platform/Settings.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class DlgConfigPasswordFixture : public ::testing::Test {
protected:
    // Empty settings and reset state give every case the same password source and starting flag.
    void SetUp() override {
        UseSettingsText("");
        ResetProgramState();
    }
    // Emptying the settings again keeps a case's [Security] password from reaching later tests.
    void TearDown() override { UseSettingsText(""); }
};

struct PasswordCase {
    const char* settings; // ini text
    const char* typed;
    bool correct;
};

class DlgConfigPasswordTyped : public DlgConfigPasswordFixture, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(DlgConfigPasswordTyped, ComparesTheWholeTextExactly) {
    const PasswordCase& c = GetParam();
    UseSettingsText(c.settings);
    // A wrong password clears the flag even when it was set.
    ParameterUnlocked = !c.correct;
    MessageBoxRecorder boxes;
    // Exactly one box is expected, and the recorder answers it with IDOK.
    boxes.Expect(c.correct ? PasswordCorrectText : PasswordErrorText, IDOK, "Hint");
    CDlgConfigPassword dialog;
    dialog.show();
    dialog.PasswordEdit()->setText(QString::fromUtf8(c.typed));
    dialog.OnConfirm();

    EXPECT_EQ(ParameterUnlocked.load(), c.correct);
    // A correct password closes the dialog, while a wrong one leaves it open for another try.
    EXPECT_EQ(dialog.isVisible(), !c.correct);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Boxes()[0].icon, c.correct ? MbIcon::Information : MbIcon::Warning);
    boxes.VerifyAllShown();
}

// The match is exact: a leading zero, a space on either side, a prefix or nothing typed all fail.
// With a [Security] password set, case matters and "638" no longer opens.
INSTANTIATE_TEST_SUITE_P(Cases, DlgConfigPasswordTyped,
                         ::testing::Values(PasswordCase{"", "638", true}, PasswordCase{"", "0638", false},
                                           PasswordCase{"", "638 ", false}, PasswordCase{"", " 638", false},
                                           PasswordCase{"", "63", false}, PasswordCase{"", "", false},
                                           PasswordCase{"[Security]\nPermissionPassword=Kx91\n", "Kx91", true},
                                           PasswordCase{"[Security]\nPermissionPassword=Kx91\n", "kx91", false},
                                           PasswordCase{"[Security]\nPermissionPassword=Kx91\n", "638", false}));

TEST_F(DlgConfigPasswordFixture, EnterConfirmsAndThePasswordIsNeverShown) {
    MessageBoxRecorder boxes;
    boxes.Expect(PasswordErrorText, IDOK, "Hint");
    boxes.Expect(PasswordCorrectText, IDOK, "Hint");
    CDlgConfigPassword dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("The password input"));
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    // Because of the zero-delay timer, the typing runs inside the event loop that exec starts,
    // which would otherwise block before any key arrives.
    QTimer::singleShot(0, &dialog, [&] {
        QTest::keyClicks(dialog.PasswordEdit(), QStringLiteral("639"));
        QTest::keyClick(dialog.PasswordEdit(), Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
        dialog.PasswordEdit()->clear();
        QTest::keyClicks(dialog.PasswordEdit(), QStringLiteral("638"));
        QTest::keyClick(dialog.PasswordEdit(), Qt::Key_Return);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(ParameterUnlocked.load());
    // No box text may contain the wrong or the right typed password.
    for (const auto& box : boxes.Boxes()) {
        EXPECT_EQ(box.text.find("638"), std::string::npos);
        EXPECT_EQ(box.text.find("639"), std::string::npos);
    }
    boxes.VerifyAllShown();
}

// Escape rejects the dialog without confirming, so the flag that was set stays set.
TEST_F(DlgConfigPasswordFixture, EscapeLeavesTheFlagAsItWas) {
    ParameterUnlocked = true;
    CDlgConfigPassword dialog;
    QTimer::singleShot(0, &dialog, [&] {
        QTest::keyClicks(dialog.PasswordEdit(), QStringLiteral("000"));
        QTest::keyClick(dialog.PasswordEdit(), Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(ParameterUnlocked.load());
}

} // namespace
