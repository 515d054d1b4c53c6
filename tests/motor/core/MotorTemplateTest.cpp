/*
 * Tests the text template of a motor model: the default text's shape, parsing it into the 31
 * layout rows, number parsing and formatting in the C locale, value replacement, timestamp names
 * and the frame filter. Parsing is all or nothing: refused text leaves the caller's rows as they
 * were.
 */
#include "motor/MotorTemplate.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

int CountOf(const std::string& text, char c) {
    return static_cast<int>(std::count(text.begin(), text.end(), c));
}

// Returns the first n lines with their '\n' endings.
std::string FirstLines(const std::string& text, int n) {
    std::string out;
    std::size_t pos = 0;
    for (int i = 0; i < n; ++i) {
        const auto end = text.find('\n', pos);
        out += text.substr(pos, end - pos + 1);
        pos = end + 1;
    }
    return out;
}

} // namespace

TEST(MotorTemplate, DefaultTextHasThirtyOneRowsOfSevenTabEndedFields) {
    const std::string text = DefaultTemplateText();
    EXPECT_EQ(CountOf(text, '\n'), 31);
    // Each of the 31 lines has seven fields, each ended by a TAB.
    EXPECT_EQ(CountOf(text, '\t'), 31 * 7);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "0\tCurrent_Loop_KP\t150\tHz\t1\t0\t0\t\n");
    EXPECT_NE(text.find("33\tEncoder_Zero_Point\t100.0\tangle\t1\t0\t1\t\n"), std::string::npos);
    EXPECT_NE(text.find("55\tLeave the value at 100 and do not change it\t100\t%\t1\t0\t0\t\n"), std::string::npos);
}

TEST(MotorTemplate, ParsesTheDefaultTemplate) {
    MotorTemplateRows rows;
    ASSERT_TRUE(ParseTemplateText(DefaultTemplateText(), "M1", rows));
    EXPECT_EQ(rows[0].model, "M1");
    EXPECT_EQ(rows[2].sequence, 3);
    EXPECT_EQ(rows[2].name, "Stator_Resistance");
    EXPECT_DOUBLE_EQ(rows[2].value, 15.40);
    EXPECT_EQ(rows[2].unit, "om");
    EXPECT_EQ(rows[2].decimals, 2);
    EXPECT_EQ(rows[30].sequence, 55);
    for (int i = 0; i < MotorTemplateRowCount; ++i)
        EXPECT_EQ(rows[static_cast<std::size_t>(i)].sequence, MotorRowLayout[static_cast<std::size_t>(i)].sequence);
}

TEST(MotorTemplate, CrLfLinesAndDeleteCharactersAreRead) {
    std::string text = DefaultTemplateText({}, "\r\n");
    // A DEL character inserted before the first name is ignored: the name still parses whole.
    text.insert(2, 1, static_cast<char>(127));
    MotorTemplateRows rows;
    ASSERT_TRUE(ParseTemplateText(text, "M", rows));
    EXPECT_EQ(rows[0].name, "Current_Loop_KP");
    EXPECT_EQ(rows[30].unit, "%");
}

TEST(MotorTemplate, AShortFileIsRefusedAndLeavesTheRowsAlone) {
    MotorTemplateRows rows;
    rows[25].name = "kept";
    // Row 25 is preset so the test can show a refused parse writes nothing.
    EXPECT_FALSE(ParseTemplateText(FirstLines(DefaultTemplateText(), 20), "M", rows));
    EXPECT_EQ(rows[25].name, "kept");
}

TEST(MotorTemplate, ALineWithoutItsLastTabIsRefused) {
    std::string text = DefaultTemplateText();
    const auto firstEnd = text.find('\n');
    // Removes the TAB just before the first line's '\n'.
    text.erase(firstEnd - 1, 1); // the seventh field's TAB
    MotorTemplateRows rows;
    EXPECT_FALSE(ParseTemplateText(text, "M", rows));
}

TEST(MotorTemplate, ANonNumberWhereANumberBelongsIsRefused) {
    std::string text = DefaultTemplateText();
    // The first "150" is the first row's value.
    text.replace(text.find("150"), 3, "abc");
    MotorTemplateRows rows;
    EXPECT_FALSE(ParseTemplateText(text, "M", rows));
}

TEST(MotorTemplate, ValuesAreFormattedInTheCLocaleWithTheirDecimals) {
    EXPECT_EQ(FormatMotorValue(3, 2), "3.00");
    EXPECT_EQ(FormatMotorValue(1.5, 3), "1.500");
    EXPECT_EQ(FormatMotorValue(-1.5, 1), "-1.5");
    // 2.7 with no decimals rounds to "3", and -0.04 at one decimal shows as "0.0", without a minus
    // sign.
    EXPECT_EQ(FormatMotorValue(2.7, 0), "3");
    EXPECT_EQ(FormatMotorValue(-0.04, 1), "0.0");
    double v = 0;
    // Spaces around the number are trimmed and a single leading '+' is allowed.
    EXPECT_TRUE(ParseMotorNumber(" 1.5 ", v));
    EXPECT_DOUBLE_EQ(v, 1.5);
    EXPECT_TRUE(ParseMotorNumber("+2", v));
    EXPECT_DOUBLE_EQ(v, 2.0);
    // A second sign is no number: "+-5" is not -5.
    for (const char* refused : {"1,5", "", "+-5", "-+5", "++5", "--5", "+", "nan", "1e39"})
        EXPECT_FALSE(ParseMotorNumber(refused, v)) << '"' << refused << '"';
    // Refused text leaves v unchanged from the last accepted value.
    EXPECT_DOUBLE_EQ(v, 2.0);
}

TEST(MotorTemplate, ReplacingValuesKeepsTheOtherFieldsAndEndsLinesWithCrLf) {
    std::vector<double> values(31, 0.0);
    values[2] = 12.345;
    values[13] = -3.25;
    std::string out;
    // Each value is written with its row's decimals: 12.345 at two gives "12.35", and -3.25 at one
    // shows as "-3.2".
    ASSERT_TRUE(ReplaceTemplateValues(DefaultTemplateText(), values, out));
    EXPECT_EQ(out.substr(0, out.find("\r\n")), "0\tCurrent_Loop_KP\t0\tHz\t1\t0\t0\t");
    EXPECT_NE(out.find("3\tStator_Resistance\t12.35\tom\t"), std::string::npos);
    EXPECT_NE(out.find("33\tEncoder_Zero_Point\t-3.2\tangle\t"), std::string::npos);
    // Lines are joined by CRLF, with none after the last.
    EXPECT_NE(out.back(), '\n');
    MotorTemplateRows rows;
    ASSERT_TRUE(ParseTemplateText(out, "M", rows));
    EXPECT_DOUBLE_EQ(rows[2].value, 12.35);
}

TEST(MotorTemplate, TimestampNamesHaveTwoDigitFields) {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 2024-01-02 03:04:05.
    t.tm_year = 124;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_sec = 5;
    EXPECT_EQ(MakeTimestampName(t), "TB_2024_01_02_03_04_05");
}

TEST(MotorTemplate, FrameFilterLooksAtTheFourthToSixthCharacters) {
    // Only characters four to six of the name are compared with the filter.
    EXPECT_TRUE(MatchesFrameFilter("ABC130D", 6));
    EXPECT_FALSE(MatchesFrameFilter("130ABCD", 6));
    // Filter 0 accepts any name.
    EXPECT_TRUE(MatchesFrameFilter("130ABCD", 0));
    EXPECT_TRUE(MatchesFrameFilter("VMS040-X", 1));
    // A name too short to have characters four to six fails a non-zero filter.
    EXPECT_FALSE(MatchesFrameFilter("VMS04", 1));
    EXPECT_FALSE(MatchesFrameFilter("VMS110", 9));
}
