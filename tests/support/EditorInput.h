#pragma once
// Input as a user gives it to an in-place editor and the window around it: clicks on a view's
// viewport at an item's place, a right click with the context-menu event the window system sends
// after its press, another window taking the activation. Keys are QTest's own.
#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace editor_input {

inline QPoint Centre(const QRect& rect) {
    return rect.center();
}

inline void LeftClick(QWidget* target, QPoint position) {
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, position);
}

inline void LeftClick(QWidget* target) {
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
}

inline void DoubleClick(QWidget* target, QPoint position) {
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, position);
    QTest::mouseDClick(target, Qt::LeftButton, Qt::NoModifier, position);
}

inline void RightClick(QWidget* target, QPoint position) {
    QTest::mousePress(target, Qt::RightButton, Qt::NoModifier, position);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, position, target->mapToGlobal(position));
    QApplication::sendEvent(target, &menu);
    QTest::mouseRelease(target, Qt::RightButton, Qt::NoModifier, position);
}

// Makes window the active one, as the window system does when the user turns to it.
inline bool Activate(QWidget& window) {
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// The ways a user leaves an in-place editor; each window's table of cases takes those it has.
enum class Leave {
    ClickAnotherRow,
    RightClickAnotherRow,
    DoubleClickAnotherRow,
    AnotherTreeItem,
    AnotherTable,
    AnotherModel,
    AnotherPage,
    Escape,
    Tab,
    Enter,
    ToolbarButton,
    ToolbarAddGroup,
    MenuBar,
    MenuKeys,
    SaveButton,
    WriteButton,
    ReadButton,
    AButton,
    CloseTheWindow,
    AnotherWindow,
};

inline const char* Name(Leave way) {
    static const char* const names[] = {"ClickAnotherRow",
                                        "RightClickAnotherRow",
                                        "DoubleClickAnotherRow",
                                        "AnotherTreeItem",
                                        "AnotherTable",
                                        "AnotherModel",
                                        "AnotherPage",
                                        "Escape",
                                        "Tab",
                                        "Enter",
                                        "ToolbarButton",
                                        "ToolbarAddGroup",
                                        "MenuBar",
                                        "MenuKeys",
                                        "SaveButton",
                                        "WriteButton",
                                        "ReadButton",
                                        "AButton",
                                        "CloseTheWindow",
                                        "AnotherWindow"};
    return names[static_cast<int>(way)];
}

// Leaves by a key on the editor or by another window made active (kept in other): true when
// the way is one of those, false when it is the window's own to make.
inline bool LeaveByKeyOrWindow(Leave way, QWidget* editor, std::unique_ptr<QWidget>& other) {
    switch (way) {
    case Leave::Escape:
        QTest::keyClick(editor, Qt::Key_Escape);
        return true;
    case Leave::Tab:
        QTest::keyClick(editor, Qt::Key_Tab);
        return true;
    case Leave::Enter:
        QTest::keyClick(editor, Qt::Key_Return);
        return true;
    case Leave::AnotherWindow:
        other = std::make_unique<QWidget>();
        other->resize(200, 100);
        EXPECT_TRUE(Activate(*other));
        return true;
    default:
        return false;
    }
}

} // namespace editor_input
