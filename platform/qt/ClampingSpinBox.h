#pragma once
// An integer spin for grid cells. QSpinBox drops a keystroke that takes the text past its
// maximum (typing 40000 in 0..32767 leaves 4000); this one keeps every keystroke and, when the
// edit ends, shows and answers the nearest bound instead. A text that is not a plain integer
// ("1,000", "5,5", "+-5", "12abc") is never taken for its leading digits: the cell keeps the
// value it had before the edit.
#include <QSpinBox>

class ClampingSpinBox : public QSpinBox {
public:
    explicit ClampingSpinBox(QWidget* parent = nullptr);

    // The typed text brought into range and shown; the value a cell may store.
    int CommittedValue();

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    int valueFromText(const QString& text) const override;
};
