#include "platform/NumberText.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

struct WholeCase {
    const char* text;
    std::optional<double> asDouble;
    std::optional<float> asFloat;
    std::optional<long long> asInteger;
};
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
