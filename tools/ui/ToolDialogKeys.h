#pragma once
// The key filter of the tool dialogs: Escape does nothing (the dialog does not close on it) and
// Enter moves the focus to the next control, so Enter never presses a button. Call from the
// dialog's keyPressEvent; true when the key was taken. MakeButtonsPlain takes the Enter
// handling away from the dialog's push buttons so their Enter reaches the dialog.
#include <QDialog>
#include <QKeyEvent>

bool HandleToolDialogKey(QDialog* dialog, QKeyEvent* event);
void MakeButtonsPlain(QDialog* dialog);
