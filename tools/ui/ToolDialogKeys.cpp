#include "ToolDialogKeys.h"

#include <QCoreApplication>
#include <QPushButton>

bool HandleToolDialogKey(QDialog* dialog, QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // As a Tab would: the focus widget hands the focus to the next control in tab order.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QWidget* focus = dialog->focusWidget();
        QCoreApplication::sendEvent(focus ? focus : dialog, &tab);
    }
        event->accept();
        return true;
    default:
        return false;
    }
}

void MakeButtonsPlain(QDialog* dialog) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}
