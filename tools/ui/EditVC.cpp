#include "EditVC.h"

#include <QFocusEvent>

CEditVC::CEditVC(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A text longer than the edit shows its start while it is not being typed in: a range's
    // minus sign, a number's leading digits. Every setText puts the caret at the end, one that
    // leaves the text as it was too (and then tells no change of text).
    connect(this, &QLineEdit::cursorPositionChanged, this, [this](int, int position) {
        if (position != 0 && !hasFocus())
            setCursorPosition(0);
    });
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
    setCursorPosition(0);
    emit focusLost();
}
