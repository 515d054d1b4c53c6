#pragma once
// Keys that must start nothing in a window: pressed on the window or on any of its buttons,
// those made later included, they are taken and dropped. An editor inside the window still
// gets them first (Enter ends a cell's edit); only what would reach a button or the window's
// own handling (its default button, Esc's close) is stopped.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <initializer_list>
#include <vector>

class KeysThatStartNothing : public QObject {
public:
    // Lives as long as window (its child); keys are Qt::Key values.
    static KeysThatStartNothing* Install(QWidget* window, std::initializer_list<int> keys);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeysThatStartNothing(QWidget* window, std::initializer_list<int> keys);

    QPointer<QWidget> window_;
    std::vector<int> keys_;
};
