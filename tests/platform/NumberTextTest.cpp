/*
 * Tests the number readers of NumberText against the C library in the C locale. WholeDouble,
 * WholeFloat and WholeInteger take a text only when all of it is one finite number that fits the
 * type. ReadNumber reads a leading number under NumberRules options (blanks, plus, hex, special
 * values, saturate, whole, format, base). StrtodReading, StrtollReading and ScanfReading are
 * presets, checked against strtod, strtoll and scanf. TruncatedTo, SaturatedTo and NarrowedToFloat
 * convert doubles, ScanNumbers reads a scanf-like format all or nothing, and a comma locale must
 * change none of these readings.
 */
#include "platform/NumberText.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/ReadableNumber.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <locale.h>
#include <sstream>
#include <string>

namespace {

// One text with the result expected from each whole reader; an empty optional means that reader
// refuses.
struct WholeCase {
    const char* text;
    std::optional<double> asDouble;
    std::optional<float> asFloat;
    std::optional<long long> asInteger;
};

// gtest calls this PrintTo to show a case's parameters in failure output.
void PrintTo(const WholeCase& c, std::ostream* os) {
    *os << "\"" << c.text << "\" -> double ";
    if (c.asDouble)
        *os << Readable(*c.asDouble);
    else
        *os << "none";
    *os << ", float ";
    if (c.asFloat)
        *os << *c.asFloat;
    else
        *os << "none";
    *os << ", integer ";
    if (c.asInteger)
        *os << *c.asInteger;
    else
        *os << "none";
}

class WholeNumbers : public ::testing::TestWithParam<WholeCase> {};

TEST_P(WholeNumbers, TheWholeTextOrNothing) {
    const WholeCase& c = GetParam();
    EXPECT_EQ(WholeDouble(c.text), c.asDouble) << '"' << c.text << '"';
    EXPECT_EQ(WholeFloat(c.text), c.asFloat) << '"' << c.text << '"';
    EXPECT_EQ(WholeInteger(c.text), c.asInteger) << '"' << c.text << '"';
}

// 1e39 fits a double but not a float, whose top, FLT_MAX, is the last case and still fits. 1e400
// fits neither. Twenty nines exceed LLONG_MAX, so only the floating readers take them. Blanks,
// hex, special names and anything after the digits are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, WholeNumbers,
    ::testing::Values(
        WholeCase{"", {}, {}, {}}, WholeCase{"-", {}, {}, {}}, WholeCase{"--5", {}, {}, {}}, WholeCase{".", {}, {}, {}},
        WholeCase{"nan", {}, {}, {}}, WholeCase{"inf", {}, {}, {}}, WholeCase{"-inf", {}, {}, {}},
        WholeCase{" 5", {}, {}, {}}, WholeCase{"5 ", {}, {}, {}}, WholeCase{"5x", {}, {}, {}},
        WholeCase{"1.2.3", {}, {}, {}}, WholeCase{"0x10", {}, {}, {}}, WholeCase{"1e39", 1e39, {}, {}},
        WholeCase{"1e70", 1e70, {}, {}}, WholeCase{"1e400", {}, {}, {}},
        WholeCase{"99999999999999999999", 99999999999999999999.0, 99999999999999999999.0f, {}},
        WholeCase{"-100", -100.0, -100.0f, -100}, WholeCase{"-.5", -0.5, -0.5f, {}},
        WholeCase{"9223372036854775807", 9223372036854775807.0, 9223372036854775807.0f, LLONG_MAX},
        WholeCase{"340282346638528859811704183484516925440", 3.4028234663852886e38, 3.4028234663852886e38f, {}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The fixed format has no exponent, so "1e5" is not a whole number in it.
TEST(NumberText, FixedFormatRefusesExponents) {
    EXPECT_FALSE(WholeDouble("1e5", std::chars_format::fixed));
    EXPECT_EQ(WholeDouble("12.5", std::chars_format::fixed), 12.5);
}

TEST(NumberText, TruncationOnlyIntoATypeThatHoldsTheValue) {
    // Truncation goes toward zero: -2.9 gives -2, and -0.5 gives 0, which unsigned holds, while
    // -1.0 does not fit. INT_MAX + 0.9 still fits int, but 2147483648 does not.
    // 9223372036854775808.0 is 2^63, one past LLONG_MAX, while -2^63 is LLONG_MIN exactly.
    EXPECT_EQ(TruncatedTo<int>(-2.9), -2);
    EXPECT_EQ(TruncatedTo<int>(2147483647.9), 2147483647);
    EXPECT_EQ(TruncatedTo<int>(-2147483648.0), INT_MIN);
    EXPECT_FALSE(TruncatedTo<int>(2147483648.0));
    EXPECT_FALSE(TruncatedTo<int>(-2147483649.0));
    EXPECT_FALSE(TruncatedTo<long long>(1e30));
    EXPECT_FALSE(TruncatedTo<long long>(9223372036854775808.0));
    EXPECT_EQ(TruncatedTo<long long>(-9223372036854775808.0), LLONG_MIN);
    EXPECT_FALSE(TruncatedTo<unsigned>(-1.0));
    EXPECT_EQ(TruncatedTo<unsigned>(-0.5), 0u);
    EXPECT_FALSE(TruncatedTo<int>(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(TruncatedTo<int>(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(NarrowedToFloat(1.5), 1.5f);
    // A double beyond float's range in either sign gives no float.
    EXPECT_FALSE(NarrowedToFloat(1e39));
    EXPECT_FALSE(NarrowedToFloat(-1e39));
}

// The start of a text, as atoi and "%d" take it: the sign, the digits, and where they end.
TEST(NumberText, ScannedNumbersStopWhereTheDigitsDo) {
    std::size_t used = 0;
    // used counts the characters the number took: 2 for "12" in "12abc", and 2 for "+7".
    EXPECT_EQ(ReadNumber<long long>("12abc", ScanfReading, &used), 12);
    EXPECT_EQ(used, 2u);
    EXPECT_EQ(ReadNumber<long long>("+7,", ScanfReading, &used), 7);
    EXPECT_EQ(used, 2u);
    // -2147483649 is one below INT_MIN: long long takes it, while int refuses instead of wrapping,
    // and twenty nines overflow even long long.
    EXPECT_EQ(ReadNumber<long long>("-2147483649", ScanfReading), -2147483649LL);
    EXPECT_FALSE(ReadNumber<int>("-2147483649", ScanfReading));
    EXPECT_FALSE(ReadNumber<long long>("99999999999999999999", ScanfReading));
    // No digit at the start, a second sign or a leading blank gives no value.
    for (const char* none : {"", "-", "+", "+-1", "abc", " 1"})
        EXPECT_FALSE(ReadNumber<long long>(none, ScanfReading)) << none;
    // The double stops at Y: 2.5 from 3 characters.
    EXPECT_EQ(ReadNumber<double>("2.5Y=1", ScanfReading, &used), 2.5);
    EXPECT_EQ(used, 3u);
    EXPECT_EQ(ReadNumber<double>("+1e3", ScanfReading), 1000.0);
    // Special names and 1e309, past the largest double, are refused.
    for (const char* none : {"", "nan", "inf", "-inf", "1e309", "Y", "+-1"})
        EXPECT_FALSE(ReadNumber<double>(none, ScanfReading)) << none;
}

// One scan input; a and b hold the expected fields when read is true.
struct ScanCase {
    const char* text;
    bool read;
    int a;
    double b;
};

void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << "\"" << c.text << "\" -> ";
    if (c.read)
        *os << c.a << ", " << Readable(c.b);
    else
        *os << "not read";
}

class NumberScan : public ::testing::TestWithParam<ScanCase> {};

// sscanf's reading of "%d,X(%lf)" without its undefined overflow: a field beyond its type or
// not finite fails the scan, and nothing is written unless every field was read.
TEST_P(NumberScan, FillsEveryFieldOrNone) {
    const ScanCase c = GetParam();
    int a = -5;
    double b = -5;
    // a and b start at -5, so the test can see whether a failed scan wrote any field.
    EXPECT_EQ(ScanNumbers(c.text, "%d,X(%lf)", {&a, &b}), c.read) << c.text;
    EXPECT_EQ(a, c.read ? c.a : -5) << c.text;
    EXPECT_EQ(b, c.read ? c.b : -5) << c.text;
}

// 2147483648, one past INT_MAX, fails the whole scan though the double could be read. "1,X(2"
// lacks its closing parenthesis and fails, while text after a full match, as "rest", is allowed.
INSTANTIATE_TEST_SUITE_P(Table, NumberScan,
                         ::testing::Values(ScanCase{"1,X(2.5)", true, 1, 2.5}, ScanCase{"-1,X(-2)rest", true, -1, -2},
                                           ScanCase{"2147483647,X(1e300)", true, 2147483647, 1e300},
                                           ScanCase{"-2147483648,X(0)", true, INT_MIN, 0},
                                           ScanCase{"2147483648,X(1)", false, 0, 0},
                                           ScanCase{"-2147483649,X(1)", false, 0, 0},
                                           ScanCase{"1,X(1e309)", false, 0, 0}, ScanCase{"1,X(nan)", false, 0, 0},
                                           ScanCase{"1,X(2", false, 0, 0}, ScanCase{"1;X(2)", false, 0, 0},
                                           ScanCase{"1,", false, 0, 0}, ScanCase{"", false, 0, 0}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

} // namespace

// The C library in the C locale is the reference of the leading reading.
TEST(NumberText, LeadingNumbersAsStrtodReadsThem) {
    // Built once, this C numeric locale lets strtod_l read with a point whatever the process
    // locale is.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    // The texts cover blanks, signs, cut-off exponents such as "1e+", where strtod stops before
    // the e, overflow and underflow, special names and hex floats.
    for (const char* text :
         {"12.5",   "  -12.5e1xyz", "\t7",        "+5",    "+-5",       "-+5",     "--5",   "5,5",     "1.2.3",
          "12abc",  ".5",           "-.5e1",      "5.",    "1e",        "1e+",     "1e-2x", "1e400",   "-1e400",
          "1e-400", "99999999999",  "4294967295", "inf",   "-Infinity", "infinit", "nan",   "nan(12)", "0x10",
          "-0X1f",  "0x",           "0x.8",       "0x1p4", "0xg",       "-0",      "0",     "-",       ".",
          "",       "abc",          " "}) {
        char* end = nullptr;
        const double expected = strtod_l(text, &end, cLocale);
        const std::optional<double> got = ReadNumber<double>(text, StrtodReading);
        // When strtod reads nothing it leaves end at text, and ReadNumber must then give no value.
        if (end == text) {
            EXPECT_EQ(got, std::nullopt) << '"' << text << '"';
            continue;
        }
        ASSERT_TRUE(got) << '"' << text << '"';
        // NaN never equals itself, so a NaN result is checked with isnan.
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(*got)) << '"' << text << '"';
        else
            EXPECT_EQ(*got, expected) << '"' << text << '"';
    }
}

TEST(NumberText, SaturationStopsAtTheTypesEnds) {
    // Values clamp to the type's ends: 1e10 gives INT_MAX and infinity gives LLONG_MAX, while NaN
    // and a negative into unsigned give 0. The literal 9223372036854775807.0 rounds to 2^63, past
    // LLONG_MAX, and still ends at LLONG_MAX.
    EXPECT_EQ(SaturatedTo<int>(-2.9), -2);
    EXPECT_EQ(SaturatedTo<int>(1e10), INT_MAX);
    EXPECT_EQ(SaturatedTo<int>(-1e10), INT_MIN);
    EXPECT_EQ(SaturatedTo<long long>(std::numeric_limits<double>::infinity()), LLONG_MAX);
    EXPECT_EQ(SaturatedTo<long long>(9223372036854775807.0), LLONG_MAX);
    EXPECT_EQ(SaturatedTo<int>(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(SaturatedTo<unsigned>(-1.0), 0u);
}

// strtoll is the reference of the leading integer reading.
TEST(NumberText, LeadingIntegersAsStrtollReadsThem) {
    for (const char* text :
         {"12", " \t-12abc", "+7", "+-5", "-+5", "--5", "12.7", "0x10", "99999999999999999999", "-99999999999999999999",
          "9223372036854775807", "-9223372036854775808", "-", "+", "", "abc", " ", "5,5"}) {
        char* end = nullptr;
        // strtoll clamps overflow to LLONG_MAX or LLONG_MIN, and StrtollReading must give the
        // same.
        const long long expected = std::strtoll(text, &end, 10);
        if (end == text)
            EXPECT_EQ(ReadNumber<long long>(text, StrtollReading), std::nullopt) << '"' << text << '"';
        else
            EXPECT_EQ(ReadNumber<long long>(text, StrtollReading), expected) << '"' << text << '"';
    }
}

TEST(NumberText, StartingNumbersTakeWhatFollowsThem) {
    // The fixed format stops at the second point and at the e, giving 1.2 and 1.0.
    EXPECT_EQ(ReadNumber<float>("1.2.3", {.format = std::chars_format::fixed}), 1.2f);
    EXPECT_EQ(ReadNumber<float>("1e3", {.format = std::chars_format::fixed}), 1.0f);
    EXPECT_EQ(ReadNumber<float>("+5", {}), std::nullopt) << "no plus: its callers take it";
    EXPECT_EQ(ReadNumber<float>(" 5", {}), std::nullopt);
    EXPECT_EQ(ReadNumber<float>("1e39", {}), std::nullopt) << "beyond float";
    EXPECT_EQ(ReadNumber<long long>("-12abc", {}), -12);
    EXPECT_EQ(ReadNumber<long long>("99999999999999999999", {}), std::nullopt);
    // With base 16, "1f" is 31; "g" is no hex digit, so the whole text fails.
    EXPECT_EQ(WholeInteger("1f", 16), 31);
    EXPECT_EQ(WholeInteger("1g", 16), std::nullopt);
}

namespace {

// value is the reading expected or none, and used is checked only when a value comes.
struct OptionCase {
    const char* text;
    NumberRules rules;
    std::optional<double> value; // NaN stands for NaN
    std::size_t used;            // when a value comes
};

void PrintTo(const OptionCase& c, std::ostream* os) {
    const NumberRules& r = c.rules;
    *os << '"' << c.text << "\" blanks " << r.blanks << " plus " << r.plus << " hex " << r.hex << " special "
        << r.special << " saturate " << r.saturate << " whole " << r.whole;
}

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

class ReaderOptions : public ::testing::TestWithParam<OptionCase> {};

// Each option alone, on and off: the one reader serves every path by what it allows.
TEST_P(ReaderOptions, EachOptionAllowsOnlyItsOwnForm) {
    const OptionCase& c = GetParam();
    // used starts at 99, so a refused reading can be seen to leave it unwritten.
    std::size_t used = 99;
    const std::optional<double> got = ReadNumber<double>(c.text, c.rules, &used);
    ASSERT_EQ(got.has_value(), c.value.has_value());
    if (!got) {
        EXPECT_EQ(used, 99u) << "nothing taken";
        return;
    }
    if (std::isnan(*c.value))
        EXPECT_TRUE(std::isnan(*got));
    else
        EXPECT_EQ(*got, *c.value);
    EXPECT_EQ(used, c.used);
}

// By default no option is on. Without hex, "0x10" reads the 0 and uses 1 character; with hex it
// reads 16 from 4. "-0x1p4" is -1 * 2^4 = -16 over all 6 characters. Saturation turns 1e400 into
// infinity and 1e-400 into 0 instead of refusing them. whole refuses anything left after the
// number.
INSTANTIATE_TEST_SUITE_P(
    Table, ReaderOptions,
    ::testing::Values(OptionCase{" 5", {}, {}, 0}, OptionCase{" \t5", {.blanks = true}, 5.0, 3},
                      OptionCase{"+5", {}, {}, 0}, OptionCase{"+5", {.plus = true}, 5.0, 2},
                      OptionCase{"+-5", {.plus = true}, {}, 0}, OptionCase{"++5", {.plus = true}, {}, 0},
                      OptionCase{"-+5", {.plus = true}, {}, 0}, OptionCase{"--5", {}, {}, 0},
                      OptionCase{"0x10", {}, 0.0, 1}, OptionCase{"0x10", {.hex = true}, 16.0, 4},
                      OptionCase{"-0x1p4", {.hex = true}, -16.0, 6}, OptionCase{"inf", {}, {}, 0},
                      OptionCase{"-inf", {}, {}, 0}, OptionCase{"nan", {}, {}, 0},
                      OptionCase{"-infinity", {.special = true}, -Inf, 9}, OptionCase{"nan", {.special = true}, NaN, 3},
                      OptionCase{"1e400", {}, {}, 0}, OptionCase{"1e400", {.saturate = true}, Inf, 5},
                      OptionCase{"-1e400", {.saturate = true}, -Inf, 6},
                      OptionCase{"1e-400", {.saturate = true}, 0.0, 6}, OptionCase{"5x", {}, 5.0, 1},
                      OptionCase{"5x", {.whole = true}, {}, 0}, OptionCase{"5", {.whole = true}, 5.0, 1},
                      OptionCase{"1e3", {.format = std::chars_format::fixed}, 1.0, 1}, OptionCase{"5,5", {}, 5.0, 1},
                      OptionCase{"5,5", {.whole = true}, {}, 0}, OptionCase{"", {}, {}, 0}, OptionCase{"-", {}, {}, 0},
                      OptionCase{".", {}, {}, 0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

} // namespace

TEST(NumberText, IntegersSaturateOrRefuseAndTakeTheirBase) {
    // Integers refuse overflow unless saturate is set, which clamps to the type's ends, so
    // 2147483648 into int gives INT_MAX. Without whole, "12.7" reads 12 and stops at the point.
    EXPECT_EQ(ReadNumber<long long>("99999999999999999999", {}), std::nullopt);
    EXPECT_EQ(ReadNumber<long long>("99999999999999999999", {.saturate = true}), LLONG_MAX);
    EXPECT_EQ(ReadNumber<long long>("-99999999999999999999", {.saturate = true}), LLONG_MIN);
    EXPECT_EQ(ReadNumber<int>("2147483648", {}), std::nullopt);
    EXPECT_EQ(ReadNumber<int>("2147483648", {.saturate = true}), INT_MAX);
    EXPECT_EQ(ReadNumber<long long>("1f", {.whole = true, .base = 16}), 31);
    EXPECT_EQ(ReadNumber<long long>("12.7", {}), 12);
    EXPECT_EQ(ReadNumber<long long>("12.7", {.whole = true}), std::nullopt);
    EXPECT_EQ(ReadNumber<long long>("+-5", {.plus = true}), std::nullopt);
}

// The reading is the C locale's whatever locale the process has: a comma is no decimal point.
TEST(NumberText, AReadingIsTheSameInACommaLocale) {
    CommaLocaleScope comma(LC_ALL);
    ASSERT_TRUE(comma.Active());
    // The plain strtod reading "2,5" as 2.5 shows that the comma locale is in force.
    ASSERT_EQ(std::strtod("2,5", nullptr), 2.5) << "the comma locale is in force";
    std::size_t used = 0;
    EXPECT_EQ(ReadNumber<double>("2.5", StrtodReading), 2.5);
    // Here the comma ends the number: 2.0 from one character, while WholeDouble refuses "2,5" and
    // ScanNumbers still reads points.
    EXPECT_EQ(ReadNumber<double>("2,5", StrtodReading, &used), 2.0);
    EXPECT_EQ(used, 1u);
    EXPECT_EQ(WholeDouble("2,5"), std::nullopt);
    double a = 0;
    double b = 0;
    EXPECT_TRUE(ScanNumbers("1.5,2.5", "%lf,%lf", {&a, &b}));
    EXPECT_EQ(a, 1.5);
    EXPECT_EQ(b, 2.5);
}
