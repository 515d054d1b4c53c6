/*
 * Tests KeyCommands::Install. It binds keys on a dialog to commands: ForButton clicks a button
 * only while that button is enabled, and an entry with a rule and an action runs the action only
 * while the rule returns true. Keys pressed in a focused child reach the commands as well as keys
 * on the dialog itself. A closed dialog and any other window are left alone.
 */
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "core/ui/KeyCommands.h"

namespace {

// A window whose F3 stands for a button and whose F4 for a command under a rule of its own; an
// edit field holds the focus.
struct KeyWindow {
    QDialog dialog;
    QPushButton* button = nullptr;
    QLineEdit* edit = nullptr;
    bool ruleAllows = false;
    int clicks = 0;
    int runs = 0;

    KeyWindow() {
        auto* layout = new QVBoxLayout(&dialog);
        button = new QPushButton("Start(F3)", &dialog);
        edit = new QLineEdit(&dialog);
        layout->addWidget(button);
        layout->addWidget(edit);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        KeyCommands::Install(&dialog, {KeyCommands::ForButton(Qt::Key_F3, button),
                                       {Qt::Key_F4, [this] { return ruleAllows; }, [this] { ++runs; }}});
        dialog.show();
        dialog.activateWindow();
        // Key events go to the active window, so this dialog must be it.
        QApplication::setActiveWindow(&dialog);
        edit->setFocus();
    }
};

TEST(KeyCommands, AKeyRunsItsCommandOnlyWhileItsButtonIsEnabled) {
    KeyWindow w;
    w.button->setEnabled(false);
    QTest::keyClick(w.edit, Qt::Key_F3);
    QTest::keyClick(w.edit, Qt::Key_F4);
    EXPECT_EQ(w.clicks, 0);
    EXPECT_EQ(w.runs, 0);
    w.button->setEnabled(true);
    w.ruleAllows = true;
    QTest::keyClick(w.edit, Qt::Key_F3); // from the field that has the focus
    QTest::keyClick(&w.dialog, Qt::Key_F4);
    EXPECT_EQ(w.clicks, 1);
    EXPECT_EQ(w.runs, 1);
}

TEST(KeyCommands, AClosedWindowTakesNoKeys) {
    KeyWindow w;
    w.ruleAllows = true;
    // Once closed, neither key acts, even though the F4 rule would allow it.
    w.dialog.close();
    QTest::keyClick(&w.dialog, Qt::Key_F3);
    QTest::keyClick(w.edit, Qt::Key_F4);
    EXPECT_EQ(w.clicks, 0);
    EXPECT_EQ(w.runs, 0);
}

TEST(KeyCommands, OtherKeysAndOtherWindowsAreLeftAlone) {
    KeyWindow w;
    w.ruleAllows = true;
    // keyClicks types the letters 'F' and '3', not the F3 key, so the field just gets the text.
    QTest::keyClicks(w.edit, "F3");
    EXPECT_EQ(w.edit->text(), "F3");
    QDialog other;
    other.show();
    // This dialog has no commands installed, so its F3 and F4 reach nothing in w.
    QTest::keyClick(&other, Qt::Key_F3);
    QTest::keyClick(&other, Qt::Key_F4);
    EXPECT_EQ(w.clicks, 0);
    EXPECT_EQ(w.runs, 0);
}

} // namespace
