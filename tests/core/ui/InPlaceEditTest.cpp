/*
 * Tests InPlaceEdit. Open shows an editor over a list's viewport and takes a commit callback.
 * Focus moving on, or a press outside the editor, commits once and closes; Escape closes without
 * committing and gives the focus back to the list; Drop closes without committing and shows its
 * message, if there is one. EditWindow builds a real, active window and records commits and
 * tool-bar presses in one list, so tests can check their order.
 */
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "MessageBoxRecorder.h"
#include "core/ui/InPlaceEdit.h"

namespace {

// A window with a tool bar, a list with an editor over its viewport and one more field.
struct EditWindow {
    QDialog window;
    QToolBar* bar = nullptr;
    QAction* button = nullptr;
    QTreeWidget* list = nullptr;
    QLineEdit* editor = nullptr;
    QLineEdit* field = nullptr;
    InPlaceEdit* edit = nullptr;
    std::vector<std::string> events; // commits and button presses, in order

    EditWindow() {
        auto* layout = new QVBoxLayout(&window);
        bar = new QToolBar(&window);
        button = bar->addAction("Act");
        QObject::connect(button, &QAction::triggered, [this] { events.push_back("button"); });
        list = new QTreeWidget(&window);
        field = new QLineEdit(&window);
        layout->addWidget(bar);
        layout->addWidget(list);
        layout->addWidget(field);
        // The editor is a child of the list's viewport and stays hidden until Open.
        editor = new QLineEdit(list->viewport());
        editor->hide();
        edit = new InPlaceEdit(editor, list);
        window.resize(300, 300);
        window.show();
        window.activateWindow();
        // The focus checks below only hold once the window is really active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void Open() {
        // The commit callback records the editor's text at the moment of the commit.
        edit->Open([this] { events.push_back("commit " + editor->text().toStdString()); });
        QTest::keyClicks(editor, "12");
    }
};

TEST(InPlaceEdit, FocusMovingOnCommitsOnceAndEscapeCancels) {
    EditWindow w;
    w.Open();
    EXPECT_TRUE(w.edit->IsOpen());
    EXPECT_EQ(QApplication::focusWidget(), w.editor);
    QTest::keyClick(w.editor, Qt::Key_Tab);
    EXPECT_EQ(w.events, (std::vector<std::string>{"commit 12"}));
    EXPECT_FALSE(w.edit->IsOpen());
    EXPECT_FALSE(w.editor->isVisible());
    // The event check further down shows this click on a closed edit commits nothing.
    QTest::mouseClick(w.list->viewport(), Qt::LeftButton); // a closed edit commits nothing more

    // Clearing first lets the second Open type "12" into an empty editor.
    w.editor->clear();
    w.Open();
    QTest::keyClick(w.editor, Qt::Key_Escape);
    EXPECT_FALSE(w.edit->IsOpen());
    EXPECT_EQ(QApplication::focusWidget(), w.list) << "the list has the focus back";
    EXPECT_EQ(w.events.size(), 1u);
}

// A tool bar's button takes no focus: the edit still ends, before the button acts.
TEST(InPlaceEdit, APressOutsideTheEditorCommitsBeforeItActs) {
    EditWindow w;
    w.Open();
    QTest::mouseClick(w.bar->widgetForAction(w.button), Qt::LeftButton);
    EXPECT_EQ(w.events, (std::vector<std::string>{"commit 12", "button"}));
}

// Focus leaving for another window does not end the edit, and the focus returns to the editor.
// Drop with a message shows one "Hint" box; with an empty message it shows none. Neither commits.
TEST(InPlaceEdit, AnotherWindowKeepsItOpenAndADropWritesNothing) {
    EditWindow w;
    w.Open();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_TRUE(w.edit->IsOpen());
    EXPECT_TRUE(w.events.empty());
    w.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    EXPECT_EQ(QApplication::focusWidget(), w.editor) << "the edit goes on";

    MessageBoxRecorder boxes;
    boxes.Expect("12 was not written.", IDOK, "Hint");
    w.edit->Drop("12 was not written.");
    boxes.VerifyAllShown();
    EXPECT_FALSE(w.edit->IsOpen());
    EXPECT_FALSE(w.editor->isVisible());
    w.Open();
    w.edit->Drop({});
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_TRUE(w.events.empty());
}

} // namespace
