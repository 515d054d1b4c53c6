#include "core/ui/CloseWithWindow.h"

#include <QEvent>
#include <QPointer>

namespace {
// A child of the box: it watches the window while the box lives.
class WindowWatch : public QObject {
public:
    WindowWatch(QDialog& box, QWidget* window) : QObject(&box), box_(box), window_(window) {
        window->installEventFilter(this);
    }
    ~WindowWatch() override {
        if (window_)
            window_->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A hide the program made (a close, a done); one the desktop made (minimised) leaves it.
        if (watched == window_ && event->type() == QEvent::Hide && !event->spontaneous() && box_.isVisible())
            box_.reject();
        return false;
    }

private:
    QDialog& box_;
    QPointer<QWidget> window_;
};
} // namespace

void CloseWithWindow(QDialog& box, QWidget* window) {
    if (window)
        new WindowWatch(box, window);
}
