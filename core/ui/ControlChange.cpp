#include "ControlChange.h"

int CControlChange::Scale(int value, int size, int reference) {
    // Wider than the product of two ints needs, so no size can overflow it; division in C++
    // truncates toward zero, as the rule asks.
    return static_cast<int>(static_cast<long long>(value) * size / reference);
}

void CControlChange::Init(QWidget* dialog) {
    dialog_ = dialog;
    reference_ = dialog ? dialog->rect().size() : QSize(0, 0);
}

void CControlChange::AddControl(int id, int anchor0, int anchor1, int anchor2, int anchor3) {
    QWidget* control = FindControl(dialog_, id);
    if (!control)
        return;
    _tagControlChange entry;
    entry.id = id;
    entry.rect = RectInDialog(control, dialog_);
    entry.anchors[0] = anchor0;
    entry.anchors[1] = anchor1;
    entry.anchors[2] = anchor2;
    entry.anchors[3] = anchor3;
    entries_.push_back(entry);
}

void CControlChange::ResizeControls(int cx, int cy) {
    const int w0 = reference_.width();
    const int h0 = reference_.height();
    // A dialog registered before it had a size would divide by zero.
    if (!dialog_ || w0 <= 0 || h0 <= 0)
        return;
    for (const auto& entry : entries_) {
        ClientRect r{Scale(entry.rect.left, cx, w0), Scale(entry.rect.top, cy, h0), Scale(entry.rect.right, cx, w0),
                     Scale(entry.rect.bottom, cy, h0)};
        QWidget* control = FindControl(dialog_, entry.id);
        if (!control)
            continue;
        MoveToDialogRect(control, dialog_, r);
        control->update();
    }
}
