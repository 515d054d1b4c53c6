#pragma once
// Input as a user gives it to an in-place editor and the window around it: clicks on a view's
// viewport at an item's place, a right click with the context-menu event the window system sends
// after its press, another window taking the activation. Keys are QTest's own.
#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>
#include <QWidget>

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

} // namespace editor_input
