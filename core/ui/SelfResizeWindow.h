#pragma once
// Proportional re-layout in floating point, as a base of dialog pages: the page remembers its
// child controls' rectangles at its first size and scales them by the ratio of its current to
// that size on every resize.
#include <QPointer>
#include <QWidget>
#include <map>

#include "ControlIds.h"

class CSelfResizeWindow {
public:
    // The ids are kept as given; Init receives the range it uses. The reference size starts as
    // the screen's size.
    CSelfResizeWindow(int firstId, int lastId);
    virtual ~CSelfResizeWindow();

    // Remembers the window, its client size and every child control whose id lies from firstId
    // to lastId. False (and nothing changes) for a null window.
    bool Init(QWidget* window, int firstId, int lastId);
    // Scales the remembered controls to the window's current client size, then repaints the
    // window. False before Init, and when the reference size is empty (nothing moves).
    bool ResizeControls();

    QWidget* Window() const { return window_; }
    QSize ReferenceSize() const { return {referenceWidth_, referenceHeight_}; }
    const std::map<int, ClientRect>& Controls() const { return controls_; }

    static int Scale(int value, double factor);

private:
    QPointer<QWidget> window_;
    int firstId_;
    int lastId_;
    int referenceWidth_ = 0;
    int referenceHeight_ = 0;
    std::map<int, ClientRect> controls_;
};
