#pragma once
// Keys that stand for a window's buttons (F3 "Start", F4 "Pause" ...): pressed anywhere in the
// window, a key runs its command only while the command's button is enabled, and does nothing
// otherwise. A disabled button guards a state its command would break (a capture under way, a
// transfer running); a key must not get past it. The key is taken either way.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QAbstractButton;

class KeyCommands : public QObject {
public:
    struct Command {
        int key; // a Qt::Key value
        // The button's rule as it stands at the key press, and its command.
        std::function<bool()> enabled;
        std::function<void()> run;
    };
    // A button's own state and click.
    static Command ForButton(int key, QAbstractButton* button);

    // Lives as long as window (its child).
    static KeyCommands* Install(QWidget* window, std::vector<Command> commands);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyCommands(QWidget* window, std::vector<Command> commands);

    QPointer<QWidget> window_;
    std::vector<Command> commands_;
};
