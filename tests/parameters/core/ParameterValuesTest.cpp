/*
 * Tests the value text conversions in ParameterValues. Register words become text under each
 * family's sign and decimal rules, and attribute words are decoded into their fields. Number text
 * is written and parsed with a point even when the user's locale uses a comma. Parameter ids
 * encode and decode to and from axis, section and sequence.
 */
#include "parameters/ParameterValues.h"

#include <gtest/gtest.h>

#include <clocale>

#include "parameters/ParameterRules.h"
#include "tests/support/CommaLocale.h"

namespace {

// One row of the conversion table: the family, the raw 16-bit word, the row's attribute and the
// text expected.
struct TextCase {
    int family;
    std::uint16_t word;
    ParameterAttribute attribute;
    const char* text;
};

class RegisterTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(RegisterTexts, FollowTheFamilysSignAndDecimalRules) {
    const TextCase& c = GetParam();
    EXPECT_EQ(RegisterToText(c.family, c.word, c.attribute), c.text);
}

// Builds an attribute for a family of the shared table. There the decimals only shift the value
// when the decimal flag is set.
ParameterAttribute Shared(int decimals, int decimalFlag, int negativeFlag) {
    ParameterAttribute a;
    a.decimals = decimals;
    a.decimalFlag = decimalFlag;
    a.negativeFlag = negativeFlag;
    return a;
}
// Builds an attribute for the other families. The decimal flag keeps its default, and the decimal
// length applies on its own.
ParameterAttribute Other(int decimals, int negativeFlag) {
    ParameterAttribute a;
    a.decimals = decimals;
    a.negativeFlag = negativeFlag;
    return a;
}

// Worked case: 0x8000 read as signed is −32768, and one decimal makes it "-3276.8". Read as
// unsigned it is 32768, which gives "3276.8".
INSTANTIATE_TEST_SUITE_P(
    Table, RegisterTexts,
    ::testing::Values(
        // Families 1 to 6: NEGATIVE_FLAG 0 is signed; the others: NEGATIVE_FLAG 1 is signed.
        TextCase{1, 0x8000, Shared(1, 1, 0), "-3276.8"}, TextCase{1, 0x8000, Shared(1, 1, 1), "3276.8"},
        TextCase{96, 0x8000, Other(1, 1), "-3276.8"}, TextCase{96, 0x8000, Other(1, 0), "3276.8"},
        TextCase{96, 12345, Other(5, 0), "0.12"}, // DECIMAL_LENGTH 5: divided by 100000, two decimals
        TextCase{96, 250, Other(0, 0), "250"}, TextCase{96, 250, Other(3, 0), "0.250"},
        TextCase{2, 1234, Shared(2, 1, 1), "12.34"}, TextCase{2, 1234, Shared(7, 1, 1), "0.000"},
        TextCase{2, 1234, Shared(2, 0, 1), "1234"}, // without the decimal flag no shift
        TextCase{3, 0xFFFF, Shared(0, 0, 0), "-1"}, TextCase{3, 0xFFFF, Shared(0, 0, 1), "65535"}));

// 0x80000000 gives an attribute equal to the default one apart from displayFlag, so no other field
// is set by that bit. 0x102 yields decimals 2 with the decimal flag set, which turns 1234 into
// "12.34" for family 1.
TEST(AttributeWord, DecodesEveryField) {
    EXPECT_EQ(DecodeAttributeWord(0x80000000u).displayFlag, 1);
    ParameterAttribute hidden;
    hidden.displayFlag = 1;
    EXPECT_EQ(DecodeAttributeWord(0x80000000u), hidden);
    const ParameterAttribute two = DecodeAttributeWord(0x00000102u);
    EXPECT_EQ(two.decimals, 2);
    EXPECT_EQ(two.decimalFlag, 1);
    EXPECT_EQ(two.negativeFlag, 0);
    EXPECT_EQ(RegisterToText(1, 1234, two), "12.34");
    const ParameterAttribute all = DecodeAttributeWord(0xE0000E0Fu);
    EXPECT_EQ(all, (ParameterAttribute{15, 0, 1, 1, 1, 1, 1, 1}));
}

// With LC_NUMERIC set to a comma locale, FixedText still writes a point. ParseNumber accepts
// "12.5" and gives nothing for "12,5", for empty text and for "+-5".
TEST(NumberTexts, StayInTheCLocaleWhateverTheUsersLocale) {
    CommaLocaleScope comma(LC_NUMERIC);
    ASSERT_TRUE(comma.Active());
    EXPECT_EQ(FixedText(-3276.8f, 1), "-3276.8");
    EXPECT_EQ(ParseNumber("12.5"), 12.5);
    EXPECT_FALSE(ParseNumber("12,5"));
    EXPECT_FALSE(ParseNumber(""));
    EXPECT_FALSE(ParseNumber("+-5"));
}

// Ids follow (axis − 1)·sections·100 + section·100 + sequence + 1. For example, axis 2, section 3,
// sequence 4 with 11 sections gives 1100 + 300 + 4 + 1 = 1405.
TEST(ParameterId, EncodesAndDecodesAxisSectionAndSequence) {
    EXPECT_EQ(DecodeParameterId(101, 16), (ParameterKey{1, 1, 0}));
    EXPECT_EQ(DecodeParameterId(1601, 16), (ParameterKey{2, 0, 0}));
    EXPECT_EQ(DecodeParameterId(1100 + 305, 11), (ParameterKey{2, 3, 4}));
    EXPECT_EQ(EncodeParameterId(2, 3, 4, 11), 1405);
    EXPECT_EQ(EncodeParameterId(1, 1, 0, 16), 101);
    // Round trips across the boundaries: 100 is axis 1, section 0, sequence 99, and 6600 is axis
    // 6, section 10, sequence 99 with 11 sections.
    for (int id : {1, 99, 100, 101, 1599, 1600, 1601, 6600})
        EXPECT_EQ(EncodeParameterId(DecodeParameterId(id, 11).axis, DecodeParameterId(id, 11).section,
                                    DecodeParameterId(id, 11).sequence, 11),
                  id);
}

} // namespace
