/*
 * Keeps a window's child controls in proportion to the window's size. Init records each chosen
 * control's rectangle and the window's size at that moment; ResizeControls later scales those
 * recorded rectangles by the ratio of the current size to the recorded one. Until Init has run,
 * ResizeControls does nothing.
 */
#include "SelfResizeWindow.h"

#include <QGuiApplication>
#include <QScreen>

CSelfResizeWindow::CSelfResizeWindow(int firstId, int lastId) : firstId_(firstId), lastId_(lastId) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        referenceWidth_ = screen->size().width();
        referenceHeight_ = screen->size().height();
    }
}

CSelfResizeWindow::~CSelfResizeWindow() {
    window_ = nullptr;
    controls_.clear();
}

// Truncates toward zero, so Scale(101, 1.5) gives 151.
int CSelfResizeWindow::Scale(int value, double factor) {
    return static_cast<int>(value * factor);
}

bool CSelfResizeWindow::Init(QWidget* window, int firstId, int lastId) {
    if (!window)
        return false;
    window_ = window;
    controls_.clear();
    referenceWidth_ = window->width();
    referenceHeight_ = window->height();
    // Walking the window's children finds the same controls as trying every id of the range
    // (the pages pass 1 to 61216) and keeps the first control of each id.
    for (QWidget* child : window->findChildren<QWidget*>()) {
        int id = ControlIdOf(child);
        // A control with id 0 is never recorded, even when the range includes 0.
        if (id != 0 && id >= firstId && id <= lastId && !controls_.count(id))
            controls_[id] = RectInDialog(child, window);
    }
    return true;
}

bool CSelfResizeWindow::ResizeControls() {
    if (!window_)
        return false;
    if (referenceWidth_ <= 0 || referenceHeight_ <= 0)
        return false;
    // The ratio is taken against the size Init recorded, not the last resize, so rounding never
    // builds up: a 400-wide reference now 600 wide gives sx 1.5, and a left edge of 100 becomes
    // 150.
    const double sx = window_->width() * 1.0 / referenceWidth_;
    const double sy = window_->height() * 1.0 / referenceHeight_;
    for (const auto& [id, rect] : controls_) {
        QWidget* control = FindControl(window_, id);
        if (!control)
            continue;
        MoveToDialogRect(control, window_,
                         {Scale(rect.left, sx), Scale(rect.top, sy), Scale(rect.right, sx), Scale(rect.bottom, sy)});
    }
    window_->update();
    return true;
}
