#include "EditVC.h"

#include <QFocusEvent>

CEditVC::CEditVC(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void CEditVC::mouseDoubleClickEvent(QMouseEvent* event) {
    const bool hadSelection = hasSelectedText();
    const QString selected = selectedText();
    const int caret = cursorPosition();
    QLineEdit::mouseDoubleClickEvent(event);
    if (hadSelection && selected.contains(',')) {
        int comma = text().indexOf(',', caret);
        if (comma < 0)
            comma = text().size();
        setSelection(caret, comma - caret);
    } else if (!hadSelection && !text().isEmpty()) {
        selectAll();
    }
}

void CEditVC::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    emit focusLost();
}
