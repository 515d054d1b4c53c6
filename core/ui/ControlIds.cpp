/*
 * Keeps each control's id in a Qt dynamic property and converts a control's geometry between its
 * own parent's coordinates and the dialog's.
 */
#include "ControlIds.h"

#include <QVariant>

namespace {
constexpr const char* ControlIdProperty = "controlId";

QPoint ParentOrigin(const QWidget* control, const QWidget* dialog) {
    const QWidget* parent = control->parentWidget();
    // Geometry is already relative to the dialog when the dialog is the parent.
    if (!parent || parent == dialog)
        return {};
    return parent->mapTo(dialog, QPoint(0, 0));
}
} // namespace

void SetControlId(QWidget* control, int id) {
    control->setProperty(ControlIdProperty, id);
}

int ControlIdOf(const QWidget* control) {
    QVariant id = control->property(ControlIdProperty);
    // A widget with no id reads 0, which FindControl refuses, so such widgets never match.
    return id.isValid() ? id.toInt() : 0;
}

QWidget* FindControl(const QWidget* dialog, int id) {
    if (!dialog || id == 0)
        return nullptr;
    // The search is recursive, and if ids repeat, the first widget found wins.
    for (QWidget* child : dialog->findChildren<QWidget*>())
        if (ControlIdOf(child) == id)
            return child;
    return nullptr;
}

ClientRect RectInDialog(const QWidget* control, const QWidget* dialog) {
    QRect g = control->geometry().translated(ParentOrigin(control, dialog));
    // Right is one past the control: x 10 with width 20 gives 30.
    return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

void MoveToDialogRect(QWidget* control, const QWidget* dialog, const ClientRect& rect) {
    QPoint origin = ParentOrigin(control, dialog);
    control->setGeometry(rect.left - origin.x(), rect.top - origin.y(), rect.right - rect.left, rect.bottom - rect.top);
}
