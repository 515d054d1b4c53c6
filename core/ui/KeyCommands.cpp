#include "core/ui/KeyCommands.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>

KeyCommands::Command KeyCommands::ForButton(int key, QAbstractButton* button) {
    QPointer<QAbstractButton> b(button);
    return {key, [b] { return b && b->isEnabled(); },
            [b] {
                if (b)
                    b->click();
            }};
}

KeyCommands* KeyCommands::Install(QWidget* window, std::vector<Command> commands) {
    return new KeyCommands(window, std::move(commands));
}

KeyCommands::KeyCommands(QWidget* window, std::vector<Command> commands)
    : QObject(window), window_(window), commands_(std::move(commands)) {
    // On the application: the key reaches the field or button that has the focus first, and
    // none of them takes a function key.
    QCoreApplication::instance()->installEventFilter(this);
}

bool KeyCommands::eventFilter(QObject* watched, QEvent* event) {
    // A window closed (hidden) takes no keys: its commands would run on what its close ended.
    if (event->type() != QEvent::KeyPress || !window_ || !window_->isVisible() || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget != window_ && !window_->isAncestorOf(widget))
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    for (const Command& command : commands_) {
        if (command.key != key)
            continue;
        if (command.enabled())
            command.run();
        event->accept();
        return true;
    }
    return false;
}
