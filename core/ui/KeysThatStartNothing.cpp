#include "core/ui/KeysThatStartNothing.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <algorithm>

KeysThatStartNothing* KeysThatStartNothing::Install(QWidget* window, std::initializer_list<int> keys, EnterKey enter) {
    return new KeysThatStartNothing(window, keys, enter);
}

KeysThatStartNothing* KeysThatStartNothing::InstallToolKeys(QWidget* window) {
    return Install(window, {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}, EnterKey::MovesFocus);
}

KeysThatStartNothing::KeysThatStartNothing(QWidget* window, std::initializer_list<int> keys, EnterKey enter)
    : QObject(window), window_(window), keys_(keys), enter_(enter) {
    // On the application, so a button made after this call is covered as one made before, and
    // a key an editor leaves unhandled is seen again as it passes up to the window.
    QCoreApplication::instance()->installEventFilter(this);
}

bool KeysThatStartNothing::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !window_ || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    const bool ours = widget == window_ || (qobject_cast<QAbstractButton*>(widget) && window_->isAncestorOf(widget));
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (!ours || std::find(keys_.begin(), keys_.end(), key) == keys_.end())
        return false;
    if (enter_ == EnterKey::MovesFocus && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QWidget* focus = window_->focusWidget();
        QCoreApplication::sendEvent(focus ? focus : window_.data(), &tab);
    }
    event->accept();
    return true;
}
