#include "platform/qt/ClampingSpinBox.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

struct SpinCase {
    const char* typed;
    int committed; // range -100 to 100, the value before the edit 7
};

void PrintTo(const SpinCase& c, std::ostream* out) {
    *out << '"' << c.typed << '"';
}

class ClampingSpinTexts : public ::testing::TestWithParam<SpinCase> {};

// A text that is no integer keeps the value the cell had; an integer is brought into range.
TEST_P(ClampingSpinTexts, CommitOnlyWhatWasTyped) {
    ClampingSpinBox spin;
    spin.setRange(-100, 100);
    spin.setValue(7);
    QLineEdit* line = spin.findChild<QLineEdit*>();
    line->setText(QString::fromUtf8(GetParam().typed));
    EXPECT_EQ(spin.CommittedValue(), GetParam().committed) << "set as a whole";
    spin.setValue(7);
    line->selectAll();
    QTest::keyClicks(line, QString::fromUtf8(GetParam().typed));
    // Keys the spin does not take are dropped as they are typed: what it shows is what it commits.
    const QString shown = line->text();
    const bool number = QRegularExpression(QStringLiteral("^[+-]?[0-9]+$")).match(shown).hasMatch();
    const int expected = number ? static_cast<int>(std::clamp(shown.toDouble(), -100.0, 100.0)) : 7;
    EXPECT_EQ(spin.CommittedValue(), expected) << "typed key by key, shown " << shown.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, ClampingSpinTexts,
                         ::testing::Values(SpinCase{"+-5", 7}, SpinCase{"5,5", 7}, SpinCase{"1,000", 7},
                                           SpinCase{"-", 7}, SpinCase{"", 7}, SpinCase{"12abc", 7}, SpinCase{"5.5", 7},
                                           SpinCase{"+5", 5}, SpinCase{"-5", -5}, SpinCase{" 42 ", 42},
                                           SpinCase{"500", 100}, SpinCase{"-500", -100},
                                           SpinCase{"99999999999999999999", 100},
                                           SpinCase{"-99999999999999999999", -100}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

} // namespace
