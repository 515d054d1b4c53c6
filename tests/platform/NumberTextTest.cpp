#include "platform/NumberText.h"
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

struct WholeCase {
    const char* text;
    std::optional<double> asDouble;
    std::optional<float> asFloat;
    std::optional<long long> asInteger;
};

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

TEST(NumberText, FixedFormatRefusesExponents) {
    EXPECT_FALSE(WholeDouble("1e5", std::chars_format::fixed));
    EXPECT_EQ(WholeDouble("12.5", std::chars_format::fixed), 12.5);
}

TEST(NumberText, TruncationOnlyIntoATypeThatHoldsTheValue) {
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
    EXPECT_FALSE(NarrowedToFloat(1e39));
    EXPECT_FALSE(NarrowedToFloat(-1e39));
}

// The start of a text, as atoi and "%d" take it: the sign, the digits, and where they end.
TEST(NumberText, ScannedNumbersStopWhereTheDigitsDo) {
    std::size_t used = 0;
    EXPECT_EQ(ScannedInteger("12abc", &used), 12);
    EXPECT_EQ(used, 2u);
    EXPECT_EQ(ScannedInteger("+7,", &used), 7);
    EXPECT_EQ(used, 2u);
    EXPECT_EQ(ScannedInteger("-2147483649"), -2147483649LL);
    EXPECT_FALSE(ScannedInteger("99999999999999999999"));
    for (const char* none : {"", "-", "+", "+-1", "abc", " 1"})
        EXPECT_FALSE(ScannedInteger(none)) << none;
    EXPECT_EQ(ScannedDouble("2.5Y=1", &used), 2.5);
    EXPECT_EQ(used, 3u);
    EXPECT_EQ(ScannedDouble("+1e3"), 1000.0);
    for (const char* none : {"", "nan", "inf", "-inf", "1e309", "Y", "+-1"})
        EXPECT_FALSE(ScannedDouble(none)) << none;
}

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
    EXPECT_EQ(ScanNumbers(c.text, "%d,X(%lf)", {&a, &b}), c.read) << c.text;
    EXPECT_EQ(a, c.read ? c.a : -5) << c.text;
    EXPECT_EQ(b, c.read ? c.b : -5) << c.text;
}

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
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    for (const char* text :
         {"12.5",   "  -12.5e1xyz", "\t7",        "+5",    "+-5",       "-+5",     "--5",   "5,5",     "1.2.3",
          "12abc",  ".5",           "-.5e1",      "5.",    "1e",        "1e+",     "1e-2x", "1e400",   "-1e400",
          "1e-400", "99999999999",  "4294967295", "inf",   "-Infinity", "infinit", "nan",   "nan(12)", "0x10",
          "-0X1f",  "0x",           "0x.8",       "0x1p4", "0xg",       "-0",      "0",     "-",       ".",
          "",       "abc",          " "}) {
        char* end = nullptr;
        const double expected = strtod_l(text, &end, cLocale);
        const std::optional<double> got = LeadingDouble(text);
        if (end == text) {
            EXPECT_EQ(got, std::nullopt) << '"' << text << '"';
            continue;
        }
        ASSERT_TRUE(got) << '"' << text << '"';
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(*got)) << '"' << text << '"';
        else
            EXPECT_EQ(*got, expected) << '"' << text << '"';
    }
}

TEST(NumberText, SaturationStopsAtTheTypesEnds) {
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
        const long long expected = std::strtoll(text, &end, 10);
        if (end == text)
            EXPECT_EQ(LeadingInteger(text), std::nullopt) << '"' << text << '"';
        else
            EXPECT_EQ(LeadingInteger(text), expected) << '"' << text << '"';
    }
}

TEST(NumberText, StartingNumbersTakeWhatFollowsThem) {
    EXPECT_EQ(StartingFloat("1.2.3", std::chars_format::fixed), 1.2f);
    EXPECT_EQ(StartingFloat("1e3", std::chars_format::fixed), 1.0f);
    EXPECT_EQ(StartingFloat("+5"), std::nullopt) << "no plus: its callers take it";
    EXPECT_EQ(StartingFloat(" 5"), std::nullopt);
    EXPECT_EQ(StartingFloat("1e39"), std::nullopt) << "beyond float";
    EXPECT_EQ(StartingInteger("-12abc"), -12);
    EXPECT_EQ(StartingInteger("99999999999999999999"), std::nullopt);
    EXPECT_EQ(WholeInteger("1f", 16), 31);
    EXPECT_EQ(WholeInteger("1g", 16), std::nullopt);
}
