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

ClampingSpinBox::ClampingSpinBox(QWidget* parent) : QSpinBox(parent) {
    // The value moves only when the edit ends: a number being typed ("1" of "1,000") is no value.
    setKeyboardTracking(false);
    // Shown as its reader takes it back: no desktop's group separator or minus sign.
    setLocale(QLocale::c());
}

int ClampingSpinBox::CommittedValue() {
    interpretText();
    return value();
}

QValidator::State ClampingSpinBox::validate(QString& input, int& pos) const {
    // No keystroke is dropped, so the text is what the user sees; the end of the edit decides: a
    // number out of range becomes its bound, a text that is no integer keeps the cell's value.
    const QValidator::State state = QSpinBox::validate(input, pos);
    return state == QValidator::Invalid ? QValidator::Intermediate : state;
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
    // value() is still the one from before the edit (no keyboard tracking).
    if (!IsIntegerText(t))
        return value();
    const std::optional<long long> v = ReadNumber<long long>(t.toStdString(), TypedReading);
    if (!v) // more digits than 64 bits: beyond either bound
        return t.startsWith(QLatin1Char('-')) ? minimum() : maximum();
    return static_cast<int>(std::clamp<long long>(*v, minimum(), maximum()));
}
