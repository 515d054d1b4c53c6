#pragma once
// The oscilloscope's setting edits: one centred line; a double click selects from the caret to
// the next ',' when the selection holds one, or the whole text when nothing is selected.
#include <QLineEdit>

class CEditVC : public QLineEdit {
    Q_OBJECT
public:
    explicit CEditVC(QWidget* parent = nullptr);

signals:
    void focusLost();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
