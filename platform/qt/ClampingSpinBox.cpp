#include "ClampingSpinBox.h"

#include <QRegularExpression>
#include <algorithm>

#include "platform/NumberText.h"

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
    // QSpinBox's own fixup drops group separators, which makes "5,5" the number 55.
    if (IsIntegerText(input.trimmed()))
        input = textFromValue(valueFromText(input));
}

int ClampingSpinBox::valueFromText(const QString& text) const {
    const QString t = text.trimmed();
    // The locale's reading would take "+-5" as -5 and "5,5" as 55: numbers the user did not type.
    if (!IsIntegerText(t))
        return value();
    const std::string digits = (t.startsWith(QLatin1Char('+')) ? t.mid(1) : t).toStdString();
    const std::optional<long long> v = WholeInteger(digits);
    if (!v) // more digits than 64 bits: beyond either bound
        return t.startsWith(QLatin1Char('-')) ? minimum() : maximum();
    return static_cast<int>(std::clamp<long long>(*v, minimum(), maximum()));
}
