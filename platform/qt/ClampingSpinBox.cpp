#include "ClampingSpinBox.h"

#include <QRegularExpression>
#include <algorithm>

namespace {
// Optional sign and digits only: the texts a keyboard can make of an integer.
bool IsIntegerText(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    return pattern.match(text).hasMatch();
}
} // namespace

ClampingSpinBox::ClampingSpinBox(QWidget* parent) : QSpinBox(parent) {}

int ClampingSpinBox::CommittedValue() {
    interpretText();
    return value();
}

QValidator::State ClampingSpinBox::validate(QString& input, int& pos) const {
    const QValidator::State state = QSpinBox::validate(input, pos);
    if (state == QValidator::Invalid && IsIntegerText(input.trimmed()))
        return QValidator::Intermediate; // out of range: corrected when the edit ends
    return state;
}

// The spin interprets an unacceptable text through fixup: the typed number becomes its bound.
void ClampingSpinBox::fixup(QString& input) const {
    if (IsIntegerText(input.trimmed()))
        input = textFromValue(valueFromText(input));
    else
        QSpinBox::fixup(input);
}

int ClampingSpinBox::valueFromText(const QString& text) const {
    const QString t = text.trimmed();
    if (!IsIntegerText(t))
        return QSpinBox::valueFromText(text);
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    if (!ok) // more digits than 64 bits: beyond either bound
        return t.startsWith(QLatin1Char('-')) ? minimum() : maximum();
    return static_cast<int>(std::clamp<qlonglong>(v, minimum(), maximum()));
}
