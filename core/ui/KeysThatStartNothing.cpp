#include "core/ui/KeysThatStartNothing.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <algorithm>

KeysThatStartNothing* KeysThatStartNothing::Install(QWidget* window, std::initializer_list<int> keys) {
    return new KeysThatStartNothing(window, keys);
}

KeysThatStartNothing::KeysThatStartNothing(QWidget* window, std::initializer_list<int> keys)
    : QObject(window), window_(window), keys_(keys) {
    // On the application, so a button made after this call is covered as one made before, and
    // a key an editor leaves unhandled is seen again as it passes up to the window.
    QCoreApplication::instance()->installEventFilter(this);
}

bool KeysThatStartNothing::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !window_ || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    const bool ours = widget == window_ || (qobject_cast<QAbstractButton*>(widget) && window_->isAncestorOf(widget));
    if (!ours || std::find(keys_.begin(), keys_.end(), static_cast<QKeyEvent*>(event)->key()) == keys_.end())
        return false;
    event->accept();
    return true;
}
