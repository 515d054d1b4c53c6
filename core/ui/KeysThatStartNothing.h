#pragma once
// Keys that must start nothing in a window: pressed on the window or on any of its buttons,
// those made later included, they are taken and dropped. An editor inside the window still
// gets them first (Enter ends a cell's edit); only what would reach a button or the window's
// own handling (its default button, Esc's close) is stopped. The one key rule of the windows
// that move a motor or write the drive: a window added later installs it and Return cannot
// press one of its buttons.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <initializer_list>
#include <vector>

class KeysThatStartNothing : public QObject {
public:
    // What Return and Enter do instead: nothing, or move the focus to the next control as Tab
    // would (an editor left that way commits its value).
    enum class EnterKey { Dropped, MovesFocus };

    // Lives as long as window (its child); keys are Qt::Key values.
    static KeysThatStartNothing* Install(QWidget* window, std::initializer_list<int> keys,
                                         EnterKey enter = EnterKey::Dropped);
    // The tool windows' rule: Return and Enter move the focus on, Escape does nothing.
    static KeysThatStartNothing* InstallToolKeys(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeysThatStartNothing(QWidget* window, std::initializer_list<int> keys, EnterKey enter);

    QPointer<QWidget> window_;
    std::vector<int> keys_;
    EnterKey enter_;
};
