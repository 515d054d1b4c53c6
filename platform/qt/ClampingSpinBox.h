#pragma once
// An integer spin for grid cells. QSpinBox drops a keystroke that takes the text past its
// maximum (typing 40000 in 0..32767 leaves 4000); this one keeps what was typed and, when the
// edit ends, shows and answers the nearest bound instead.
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
