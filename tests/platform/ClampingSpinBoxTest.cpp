#include "platform/qt/ClampingSpinBox.h"

#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct SpinCase {
    const char* typed;
    int committed;  // range 0 to 9000, the cell's value before the edit 7
    int keyed = -1; // typed key by key, when it differs: the spin takes no blank key
};

void PrintTo(const SpinCase& c, std::ostream* out) {
    *out << '"' << c.typed << '"';
}

class ClampingSpinTexts : public ::testing::TestWithParam<SpinCase> {};

// A text that is no plain integer keeps the value the cell had, whatever digits it starts with
// (a grouped "1,000" is not 1, "5,5" not 5); an integer is brought into range.
TEST_P(ClampingSpinTexts, CommitOnlyWhatWasTyped) {
    ClampingSpinBox spin;
    spin.setRange(0, 9000);
    spin.setValue(7);
    QLineEdit* line = spin.findChild<QLineEdit*>();
    line->setText(QString::fromUtf8(GetParam().typed));
    EXPECT_EQ(spin.CommittedValue(), GetParam().committed) << "set as a whole";
    spin.setValue(7);
    line->selectAll();
    QString typed = QString::fromUtf8(GetParam().typed);
    QTest::keyClicks(line, typed);
    typed.remove(QLatin1Char(' '));
    if (!typed.isEmpty()) {
        EXPECT_EQ(line->text(), typed) << "no other keystroke dropped";
    }
    EXPECT_EQ(spin.value(), 7) << "nothing taken while typing";
    QTest::keyClick(line, Qt::Key_Return);
    const int keyed = GetParam().keyed >= 0 ? GetParam().keyed : GetParam().committed;
    EXPECT_EQ(spin.value(), keyed) << "typed key by key, ended with Enter";
    EXPECT_EQ(spin.CommittedValue(), keyed);
    EXPECT_EQ(line->text(), QString::number(keyed)) << "the cell shows what it holds";
}

INSTANTIATE_TEST_SUITE_P(Table, ClampingSpinTexts,
                         ::testing::Values(SpinCase{"1,000", 7}, SpinCase{"5,5", 7}, SpinCase{"1.000", 7},
                                           SpinCase{"+-5", 7}, SpinCase{"12abc", 7}, SpinCase{"1 000", 7, 1000},
                                           SpinCase{"-", 7}, SpinCase{"", 7}, SpinCase{"5.5", 7},
                                           SpinCase{"1000", 1000}, SpinCase{"+5", 5}, SpinCase{" 42 ", 42},
                                           SpinCase{"-5", 0}, SpinCase{"9001", 9000},
                                           SpinCase{"99999999999999999999", 9000},
                                           SpinCase{"-99999999999999999999", 0}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// A desktop whose minus is not '-' (Swedish writes U+2212): the cell shows what its reader takes back.
TEST(ClampingSpin, ShowsWhatItsReaderTakesBackInAnyLocale) {
    const QLocale desktop;
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    ASSERT_NE(QLocale().negativeSign(), QStringLiteral("-")) << "a locale with another minus sign";
    {
        ClampingSpinBox spin;
        spin.setRange(-9000, 9000);
        spin.setValue(-1000);
        EXPECT_EQ(spin.findChild<QLineEdit*>()->text(), QStringLiteral("-1000"));
        EXPECT_EQ(spin.CommittedValue(), -1000);
        spin.findChild<QLineEdit*>()->setText(QStringLiteral("-250"));
        EXPECT_EQ(spin.CommittedValue(), -250);
    }
    QLocale::setDefault(desktop);
}

} // namespace
