/*
 * Pins down the text and number helpers: hex digits and hex text in both directions, joining two
 * bytes, decimal text for integers and floating values, and binary text in both directions. The
 * cases include edges such as empty text, zero, values too wide for 32 bits, and characters that
 * are not digits, so a change in how these are handled shows up as a failure.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/Conversions.h"

TEST(Conversions, HexDigitChar) {
    EXPECT_EQ(HexDigitChar(0), '0');
    EXPECT_EQ(HexDigitChar(9), '9');
    EXPECT_EQ(HexDigitChar(10), 'A');
    EXPECT_EQ(HexDigitChar(15), 'F');
    // A value past 15 still maps to a character rather than being rejected.
    EXPECT_EQ(HexDigitChar(16), '@');
}

TEST(Conversions, IntToHexText) {
    // Zero gives empty text rather than "0".
    EXPECT_EQ(IntToHexText(0), "");
    EXPECT_EQ(IntToHexText(255), "FF");
    EXPECT_EQ(IntToHexText(4096), "1000");
    EXPECT_EQ(IntToHexText(0x7FFFFFFF), "7FFFFFFF");
}

struct HexCase {
    const char* text;
    int value;
};

TEST(Conversions, HexTextToInt) {
    // "FFFFFFFF" wraps to -1 in an int, and the nine-digit "100000000" loses its top digit past 32
    // bits and gives 0.
    const HexCase cases[] = {{"", 0},    {"1a", 26}, {"1A", 26},  {"8900", 0x8900}, {"88", 136},      {"19", 25},
                             {"13", 19}, {"14", 20}, {"ff", 255}, {"5810", 0x5810}, {"FFFFFFFF", -1}, {"100000000", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(HexTextToInt(std::string(c.text)), c.value) << c.text;
    std::string text = "1a";
    EXPECT_EQ(HexTextToInt(text), 26);
    EXPECT_EQ(text, "1A") << "the caller's text is upper-cased in place";
}

TEST(Conversions, CombineHexParts) {
    EXPECT_EQ(CombineHexParts(0x12, 0x05), 0x1205);
    EXPECT_EQ(CombineHexParts(0, 0), 0);
    EXPECT_EQ(CombineHexParts(0x58, 0x10), 0x5810);
    EXPECT_EQ(CombineHexParts(0, 0xFF), 0x00FF);
    EXPECT_EQ(CombineHexParts(1, 2), 0x0102) << "each part padded with zeros, not blanks";
    for (int h : {0, 1, 0x7F, 0xFF})
        for (int l : {0, 9, 0x80, 0xFF})
            EXPECT_EQ(CombineHexParts(h, l), h * 256 + l);
}

TEST(Conversions, NumbersToText) {
    EXPECT_EQ(Int64ToString(0), "0");
    // The most negative 64-bit value is written as the literal minus one, because the positive
    // literal would not fit.
    EXPECT_EQ(Int64ToString(-9223372036854775807LL - 1), "-9223372036854775808");
    EXPECT_EQ(Int64ToString(5000000000LL), "5000000000");
    EXPECT_EQ(IntToString(-42), "-42");
    EXPECT_EQ(FloatToString(2.5f, 2), "2.50");
    // -0.125 with one decimal comes out as "-0.1".
    EXPECT_EQ(FloatToString(-0.125f, 1), "-0.1");
    EXPECT_EQ(DoubleToString(3.0, 0), "3");
    EXPECT_EQ(DoubleToString(1.23456, 3), "1.235");
}

TEST(Conversions, BinaryTextToValue) {
    // Any character other than '0' counts as a one bit, so "1x1" is 7 and a single blank is 1.
    const HexCase cases[] = {{"", 0}, {"101", 5}, {"1x1", 7}, {"10000", 16}, {"0000", 0}, {" ", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(BinaryTextToValue(c.text), c.value) << "'" << c.text << "'";
    EXPECT_EQ(BinaryTextToValue("1" + std::string(32, '0')), 0) << "33rd character adds nothing";
    // A leading one followed by 31 zeros sets bit 31, which reads back as the int minimum.
    EXPECT_EQ(BinaryTextToValue("1" + std::string(31, '0')), std::numeric_limits<int>::min());
    EXPECT_EQ(BinaryTextToValue(std::string(32, '1')), -1);
}

TEST(Conversions, ValueToBinaryText) {
    // Zero keeps one digit, and other values carry no leading zeros, as 0x0011 giving "10001"
    // shows.
    EXPECT_EQ(ValueToBinaryText(0), "0");
    EXPECT_EQ(ValueToBinaryText(0x0011), "10001");
    EXPECT_EQ(ValueToBinaryText(0xFFFF), std::string(16, '1'));
    EXPECT_EQ(ValueToBinaryText(0x8000), "1" + std::string(15, '0'));
    // Each value survives text and back, up to the full 16 bits.
    for (int v : {0, 1, 8, 0x12, 0x1D, 0x7FFF, 0xFFFF})
        EXPECT_EQ(BinaryTextToValue(ValueToBinaryText(static_cast<std::uint16_t>(v))), v);
}
