#pragma once
// Proportional re-layout of a dialog's controls in integer arithmetic: each registered control
// keeps the rectangle it had at the reference size and is scaled from it on every resize, so
// rounding errors never accumulate. No anchoring to edges and no minimum sizes.
#include <QPointer>
#include <QWidget>
#include <vector>

#include "ControlIds.h"

class CControlChange {
public:
    struct _tagControlChange {
        int id = 0;
        ClientRect rect;     // in the dialog's client coordinates at registration
        int anchors[4] = {}; // kept with the entry; the scaling does not use them
    };

    virtual ~CControlChange() = default;

    // Remembers the dialog and takes its client size as the reference.
    void Init(QWidget* dialog);
    // Registers the control with this id as it lies now; an id without a control is ignored.
    void AddControl(int id, int anchor0, int anchor1, int anchor2, int anchor3);
    // Scales every registered control to the client size cx × cy (values truncated toward
    // zero). Nothing moves while the reference size is empty.
    void ResizeControls(int cx, int cy);

    const std::vector<_tagControlChange>& Entries() const { return entries_; }
    QSize ReferenceSize() const { return reference_; }

    // The scaling rule: value × size / reference, truncated toward zero.
    static int Scale(int value, int size, int reference);

private:
    QPointer<QWidget> dialog_;
    std::vector<_tagControlChange> entries_;
    QSize reference_{0, 0};
};
