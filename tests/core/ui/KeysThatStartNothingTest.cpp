/*
 * Tests KeysThatStartNothing. Install takes a dialog and a list of keys, and those keys then
 * neither press any button, default or auto-default, nor act on the dialog, so Escape does not
 * close it. Both Enter modes are checked. KeyDialog makes its "later" button after Install, inside
 * a holder widget, so buttons added afterwards are shown to be covered too. InstallToolKeys gives
 * the tool windows' rule, and other keys and other dialogs keep their meaning.
 */
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <string>

#include "core/ui/KeysThatStartNothing.h"

namespace {

// A dialog whose buttons would take Return (auto-default, and one the default), with an edit
// field; one more button is made after the keys are taken.
struct KeyDialog {
    QDialog dialog;
    QPushButton* before = nullptr;
    QPushButton* later = nullptr;
    QLineEdit* edit = nullptr;
    int clicks = 0;
    int editReturns = 0;

    // Dropped is the default mode; the parameterised test also runs MovesFocus.
    explicit KeyDialog(KeysThatStartNothing::EnterKey enter = KeysThatStartNothing::EnterKey::Dropped) {
        auto* layout = new QVBoxLayout(&dialog);
        before = new QPushButton("Before", &dialog);
        before->setDefault(true);
        edit = new QLineEdit(&dialog);
        layout->addWidget(before);
        layout->addWidget(edit);
        KeysThatStartNothing::Install(&dialog, {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}, enter);
        // The later button is a grandchild of the dialog, made after Install.
        auto* holder = new QWidget(&dialog);
        later = new QPushButton("Later", holder);
        later->setAutoDefault(true);
        layout->addWidget(holder);
        for (QPushButton* b : {before, later})
            QObject::connect(b, &QPushButton::clicked, [this] { ++clicks; });
        QObject::connect(edit, &QLineEdit::returnPressed, [this] { ++editReturns; });
        dialog.show();
        dialog.activateWindow();
    }
};

class KeysThatStartNothingModes : public ::testing::TestWithParam<KeysThatStartNothing::EnterKey> {};

TEST_P(KeysThatStartNothingModes, NoButtonAndNoDialogActsOnThem) {
    KeyDialog d(GetParam());
    // Four targets times three keys gives twelve presses, and none of them may click a button or
    // close the dialog.
    for (QWidget* target : {static_cast<QWidget*>(d.before), static_cast<QWidget*>(d.later),
                            static_cast<QWidget*>(d.edit), static_cast<QWidget*>(&d.dialog)})
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            SCOPED_TRACE(target->metaObject()->className() + std::string(" key ") + std::to_string(key));
            target->setFocus();
            QTest::keyClick(target, key);
        }
    EXPECT_EQ(d.clicks, 0);
    EXPECT_TRUE(d.dialog.isVisible()) << "Esc closed the dialog";
    // The edit field still has its own Return, once per Return and Enter.
    EXPECT_EQ(d.editReturns, 2);
}

// The names make each instance's mode readable in the test output.
INSTANTIATE_TEST_SUITE_P(Enter, KeysThatStartNothingModes,
                         ::testing::Values(KeysThatStartNothing::EnterKey::Dropped,
                                           KeysThatStartNothing::EnterKey::MovesFocus),
                         [](const auto& info) {
                             return std::string(info.param == KeysThatStartNothing::EnterKey::Dropped ? "Dropped"
                                                                                                      : "MovesFocus");
                         });

// The tool windows' rule: Return on a button or the window moves the focus on, as Tab, so an
// editor left that way commits; the button is never pressed.
TEST(KeysThatStartNothing, ToolKeysMoveTheFocusOn) {
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* edit = new QLineEdit(&dialog);
    auto* button = new QPushButton("Start", &dialog);
    auto* last = new QLineEdit(&dialog);
    layout->addWidget(edit);
    layout->addWidget(button);
    layout->addWidget(last);
    KeysThatStartNothing::InstallToolKeys(&dialog);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    int edited = 0;
    QObject::connect(edit, &QLineEdit::editingFinished, [&] { ++edited; });
    dialog.show();
    dialog.activateWindow();
    QApplication::setActiveWindow(&dialog);
    edit->setFocus();
    // Return in the field moves the focus to the button, as Tab would, so editingFinished fires.
    // The test only asks for at least one signal.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(dialog.focusWidget(), button);
    EXPECT_GE(edited, 1);
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(dialog.focusWidget(), last);
    EXPECT_EQ(clicks, 0);
    // Escape on the last field must leave the dialog open.
    QTest::keyClick(last, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
}

// Space still clicks the auto-default button in the guarded dialog. In a dialog without Install,
// Return still presses the default button.
TEST(KeysThatStartNothing, OtherKeysAndOtherWindowsKeepTheirMeaning) {
    KeyDialog d;
    QTest::keyClick(d.later, Qt::Key_Space);
    EXPECT_EQ(d.clicks, 1);

    QDialog other;
    auto* button = new QPushButton("Other", &other);
    button->setDefault(true);
    int otherClicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++otherClicks; });
    other.show();
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(otherClicks, 1);
}

} // namespace
