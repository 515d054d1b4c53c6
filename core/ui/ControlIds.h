#pragma once
// Dialog control ids on Qt widgets. The logic of the dialogs names their controls by the fixed
// ids the dialogs always had; a widget carries its id as the property "controlId".
#include <QWidget>

// A rectangle as the re-layout rules compute it: right and bottom lie one past the control.
struct ClientRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const ClientRect&) const = default;
};

void SetControlId(QWidget* control, int id);
// 0 when the widget has no id.
int ControlIdOf(const QWidget* control);
// The descendant of dialog with this id, or null.
QWidget* FindControl(const QWidget* dialog, int id);

// The control's rectangle in the dialog's client coordinates.
ClientRect RectInDialog(const QWidget* control, const QWidget* dialog);
// Moves the control so that it covers rect, given in the dialog's client coordinates.
void MoveToDialogRect(QWidget* control, const QWidget* dialog, const ClientRect& rect);
