/*
 * Unit tests that fix the dictionary value rules by example. Raw register words are turned into
 * display text for the 2000h, 6000h and Profinet tables, and typed text is turned back into low
 * and high words. Range strings are parsed, typed value forms are accepted or rejected, and
 * committed and loaded cells are built with their kind and spin limits. Two parameterised tables
 * cover value forms and range clamping, and the last test covers which objects are locked or never
 * written.
 */
#include "parameters/DictionaryRules.h"

#include <gtest/gtest.h>

namespace {

// ObjectText2000h takes the low word, a signed flag and a decimal count. As signed, 0xFFF6 reads
// as -10, and one decimal shows it as -1.0. As unsigned, 34000 stays positive and one decimal
// gives 3400.0.
TEST(DictionaryRules, ObjectTexts2000hAreTheLowWordWithItsSignAndScaled) {
    EXPECT_EQ(ObjectText2000h(0xFFF6, true, 1), "-1.0");
    EXPECT_EQ(ObjectText2000h(0xFFF6, true, 0), "-10");
    EXPECT_EQ(ObjectText2000h(0x8000, true, 0), "-32768");
    EXPECT_EQ(ObjectText2000h(34000, false, 1), "3400.0") << "an unsigned object above 32767";
    EXPECT_EQ(ObjectText2000h(35000, false, 1), "3500.0");
    EXPECT_EQ(ObjectText2000h(0xFFFF, false, 0), "65535");
    EXPECT_EQ(ObjectText2000h(1234, true, 2), "12.34");
    EXPECT_EQ(ObjectText2000h(1234, false, 3), "1.234");
    EXPECT_EQ(ObjectText2000h(1234, false, 5), "12.34000") << "outside 0 to 3: by 100, with that many decimals";
}

// The first word is the high word. With the sign flag set and a zero high word, the low word is
// read as signed 16 bits, so 0x8000 gives -32768. A nonzero high word joins both words into one
// 32-bit value: 0x0001,0x8000 is 65536+32768 = 98304, and 0xFFFF,0xFFFE is -2.
TEST(DictionaryRules, ObjectTexts6000hFollowTheSignRule) {
    EXPECT_EQ(ObjectText6000h(0x0000, 0x8000, true), "-32768");
    EXPECT_EQ(ObjectText6000h(0xFFFF, 0xFFFE, true), "-2");
    EXPECT_EQ(ObjectText6000h(0x0001, 0x8000, true), "98304");
    EXPECT_EQ(ObjectText6000h(0xFFFF, 0xFFFF, false), "4294967295");
    EXPECT_EQ(ObjectText6000h(0x0000, 0x8000, false), "32768");
}

// The words are joined high then low and divided by ten to the decimals. 0x0001,0x0000 is 65536,
// which shows as 655.36 with two decimals. Unsigned 0x8000,0x0001 is 2^31+1.
TEST(DictionaryRules, ProfinetTextsAreScaledAndUnsignedStaysUnsigned) {
    EXPECT_EQ(ObjectTextProfinet(0x0001, 0x0000, false, 2), "655.36");
    EXPECT_EQ(ObjectTextProfinet(0xFFFF, 0xFFFF, true, 0), "-1");
    EXPECT_EQ(ObjectTextProfinet(0xFFFF, 0xFFFF, false, 0), "4294967295");
    EXPECT_EQ(ObjectTextProfinet(0x8000, 0x0001, false, 0), "2147483649");
    EXPECT_EQ(ObjectTextProfinet(0x0000, 250, false, 2), "2.50");
}

// ObjectWords scales the text by ten to the decimals and truncates. For example, 1.249 with two
// decimals is 124.9, stored as 124. A negative result is stored as 32-bit two's complement: -3
// gives low 0xFFFD and high 0xFFFF.
TEST(DictionaryRules, SaveWords) {
    std::uint16_t low = 1;
    std::uint16_t high = 1;
    ASSERT_TRUE(ObjectWords("1.5", 1, low, high));
    EXPECT_EQ(low, 15);
    EXPECT_EQ(high, 0);
    ASSERT_TRUE(ObjectWords("-1.5", 1, low, high));
    EXPECT_EQ(low, 0xFFF1);
    ASSERT_TRUE(ObjectWords("1.249", 2, low, high));
    EXPECT_EQ(low, 124) << "rounded down";
    ASSERT_TRUE(ObjectWords("-3", 0, low, high));
    EXPECT_EQ(low, 0xFFFD);
    EXPECT_EQ(high, 0xFFFF);
    ASSERT_TRUE(ObjectWords("98304", 0, low, high));
    EXPECT_EQ(low, 0x8000);
    EXPECT_EQ(high, 0x0001);
    // The words are set to a known value first, so a rejected call can be seen to leave them
    // untouched.
    low = high = 7;
    EXPECT_FALSE(ObjectWords("1.5", 4, low, high));
    EXPECT_FALSE(ObjectWords("1.5", -1, low, high));
    EXPECT_EQ(low, 7) << "no value for decimals the rules do not know";
}

// A lone number is the upper bound with a lower bound of 0. An empty or unreadable text gives 0 to
// 0. A leading minus belongs to the lower bound, and the next dash separates the two bounds.
TEST(DictionaryRules, RangeTexts) {
    int lower = 9;
    std::int64_t upper = 9;
    ParseMinMaxInteger("", lower, upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 0);
    ParseMinMaxInteger("5", lower, upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 5);
    ParseMinMaxInteger("-1000-1000", lower, upper);
    EXPECT_EQ(lower, -1000);
    EXPECT_EQ(upper, 1000);
    ParseMinMaxInteger("0-4294967295", lower, upper);
    EXPECT_EQ(upper, 4294967295LL);
    float lo = 9;
    float hi = 9;
    ParseMinMaxFloat("-2.5-7.25", lo, hi);
    EXPECT_FLOAT_EQ(lo, -2.5f);
    EXPECT_FLOAT_EQ(hi, 7.25f);
    ParseMinMaxFloat("abc", lo, hi);
    EXPECT_FLOAT_EQ(lo, 0.0f);
    EXPECT_FLOAT_EQ(hi, 0.0f);
}

// One row of the value-form table: the typed text, the object's decimals, and whether the form is
// accepted.
struct FormCase {
    const char* text;
    int decimals;
    bool accepted;
};

// GoogleTest prints a failing parameter with this instead of raw bytes.
void PrintTo(const FormCase& c, std::ostream* out) {
    *out << '"' << c.text << "\" with " << c.decimals << " decimals";
}

class ObjectValueForms : public ::testing::TestWithParam<FormCase> {};

// An object's value is typed as the object holds it: an integer without a point, a decimal with
// at most its own decimals. Nothing is truncated or rounded into another number.
TEST_P(ObjectValueForms, AreTheObjectsOwn) {
    const FormCase& c = GetParam();
    EXPECT_EQ(ObjectValueForm(c.text, c.decimals), c.accepted);
}

// Cases are named by index, because the texts hold characters GoogleTest does not allow in test
// names. "1.000" is refused for a 0-decimal object even though it equals 1. "2.5" is accepted for
// two decimals, so fewer decimals are allowed. Hex, exponents, a leading plus, commas and spaces
// are all refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ObjectValueForms,
    ::testing::Values(FormCase{"7", 0, true}, FormCase{"-7", 0, true}, FormCase{"1.000", 0, false},
                      FormCase{"2.7", 0, false}, FormCase{"1.", 0, false}, FormCase{"2.55", 2, true},
                      FormCase{"2.5", 2, true}, FormCase{"-0.25", 2, true}, FormCase{"2.555", 2, false},
                      FormCase{".5", 1, false}, FormCase{"1.2.3", 3, false}, FormCase{"1e3", 0, false},
                      FormCase{"+5", 0, false}, FormCase{"5-", 0, false}, FormCase{"--5", 0, false},
                      FormCase{"-", 0, false}, FormCase{"", 0, false}, FormCase{"12abc", 0, false},
                      FormCase{"2,5", 1, false}, FormCase{"1 5", 0, false}, FormCase{"0x10", 0, false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// CommittedCell truncates toward zero before clamping to the range. For example, -3.9 becomes -3,
// and -3 then clamps to 0 in the range 0 to 5. With no decimals the cell is Int32, with the spin
// limits taken from the range. With decimals the cell is Text, so "1.234" with two decimals
// becomes "1.23". A decimal count of 7 is refused.
TEST(DictionaryRules, IntegerCommitsTruncateThenClamp) {
    DictionaryValueCell cell;
    ASSERT_TRUE(CommittedCell(DictionaryTable::Objects2000h, "12.7", 0, "-1000-1000", false, cell));
    EXPECT_EQ(cell.text, "12");
    EXPECT_EQ(cell.kind, ValueCellKind::Int32);
    EXPECT_EQ(cell.spinLow, -1000);
    EXPECT_EQ(cell.spinHigh, 1000);
    ASSERT_TRUE(CommittedCell(DictionaryTable::Objects2000h, "-3.9", 0, "-1000-1000", false, cell));
    EXPECT_EQ(cell.text, "-3");
    ASSERT_TRUE(CommittedCell(DictionaryTable::Objects2000h, "-3.9", 0, "5", false, cell));
    EXPECT_EQ(cell.text, "0") << "range 0 to 5";
    ASSERT_TRUE(CommittedCell(DictionaryTable::Objects2000h, "77", 0, "", false, cell));
    EXPECT_EQ(cell.text, "0") << "an empty range is 0 to 0";
    ASSERT_TRUE(CommittedCell(DictionaryTable::Objects2000h, "1.234", 2, "0-100", false, cell));
    EXPECT_EQ(cell.text, "1.23");
    EXPECT_EQ(cell.kind, ValueCellKind::Text);
    ASSERT_TRUE(CommittedCell(DictionaryTable::Objects2000h, "9", 2, "", false, cell));
    EXPECT_EQ(cell.text, "0.00");
    EXPECT_FALSE(CommittedCell(DictionaryTable::Objects2000h, "9", 7, "0-100", false, cell));
}

// An upper bound above the 32-bit signed limit makes the cell Text. 5000000000 is clamped to that
// bound. A small signed range gives an Int64 cell, so -99 clamps to -5.
TEST(DictionaryRules, Commits6000hKeepTheUnsignedRangeAsText) {
    DictionaryValueCell cell;
    ASSERT_TRUE(CommittedCell(DictionaryTable::Objects6000h, "5000000000", 0, "0-4294967295", false, cell));
    EXPECT_EQ(cell.kind, ValueCellKind::Text);
    EXPECT_EQ(cell.text, "4294967295");
    ASSERT_TRUE(CommittedCell(DictionaryTable::Objects6000h, "-99", 0, "-5-35", false, cell));
    EXPECT_EQ(cell.kind, ValueCellKind::Int64);
    EXPECT_EQ(cell.text, "-5");
}

// A Profinet value above 2^31 is kept as written when the range allows it. The negative flag with
// a signed range gives an Int32 spin cell.
TEST(DictionaryRules, ProfinetCommitStaysUnsigned) {
    DictionaryValueCell cell;
    ASSERT_TRUE(CommittedCell(DictionaryTable::Profinet, "3000000000", 0, "0-4294967295", false, cell));
    EXPECT_EQ(cell.text, "3000000000");
    ASSERT_TRUE(CommittedCell(DictionaryTable::Profinet, "-50", 0, "-40000000-40000000", true, cell));
    EXPECT_EQ(cell.text, "-50");
    EXPECT_EQ(cell.kind, ValueCellKind::Int32);
    EXPECT_TRUE(cell.spin);
    EXPECT_EQ(cell.spinLow, -40000000);
}

// One commit scenario: the table, the text typed, decimals, range string and sign flag, with the
// text expected after the commit.
struct CommitCase {
    DictionaryTable table;
    const char* entered;
    int decimals;
    const char* range;
    bool negative;
    const char* committed; // the value text stored and later written
};

void PrintTo(const CommitCase& c, std::ostream* out) {
    *out << '"' << c.entered << "\" in " << c.range << ", " << c.decimals << " decimals";
}

class CommittedCells : public ::testing::TestWithParam<CommitCase> {};

// Whatever is typed, the committed value lies in the object's range as written.
TEST_P(CommittedCells, InTheRangeAsWritten) {
    const CommitCase& c = GetParam();
    DictionaryValueCell cell;
    ASSERT_TRUE(CommittedCell(c.table, c.entered, c.decimals, c.range, c.negative, cell));
    EXPECT_EQ(cell.text, c.committed);
}

// These short aliases keep the rows of the commit table within reach of a single line.
constexpr auto Profinet = DictionaryTable::Profinet;
constexpr auto Objects2000h = DictionaryTable::Objects2000h;
constexpr auto Objects6000h = DictionaryTable::Objects6000h;
// Commit parsing is looser than the form check. Profinet reads "0x10" as 16, and 6000h keeps the
// leading 12 of "12abc". Overlarge texts and "inf" clamp to the upper bound, while "-" and "nan"
// fall to the lower bound. "-1" in an unsigned range becomes 0. "7000.05" with one decimal
// truncates to 7000.0.
INSTANTIATE_TEST_SUITE_P(
    Table, CommittedCells,
    ::testing::Values(CommitCase{Profinet, "99999999999", 0, "1-2147483647", true, "2147483647"},
                      CommitCase{Profinet, "2147483648", 0, "1-2147483647", true, "2147483647"},
                      CommitCase{Profinet, "inf", 0, "1-2147483647", true, "2147483647"},
                      CommitCase{Profinet, "2147483647", 0, "1-2147483647", true, "2147483647"},
                      CommitCase{Profinet, "-", 0, "1-2147483647", true, "1"},
                      CommitCase{Profinet, "nan", 0, "1-2147483647", true, "1"},
                      CommitCase{Profinet, "-2147483649", 0, "-2147483648-2147483647", true, "-2147483648"},
                      CommitCase{Profinet, "99999999999", 0, "0-4294967295", false, "4294967295"},
                      CommitCase{Profinet, "4294967296", 0, "0-4294967295", false, "4294967295"},
                      CommitCase{Profinet, "0x10", 0, "0-4294967295", false, "16"},
                      CommitCase{Profinet, "7000.05", 1, "0-100000", false, "7000.0"},
                      CommitCase{Profinet, "999.00", 2, "0-999", false, "999.00"},
                      CommitCase{Objects6000h, "4294967296", 0, "0-4294967295", false, "4294967295"},
                      CommitCase{Objects6000h, "-1", 0, "0-4294967295", false, "0"},
                      CommitCase{Objects6000h, "2147483648", 0, "-2147483648-2147483647", true, "2147483647"},
                      CommitCase{Objects6000h, "12abc", 0, "-2147483648-2147483647", true, "12"},
                      CommitCase{Objects2000h, "99999999999", 0, "-32768-32767", true, "32767"},
                      CommitCase{Objects2000h, "-2147483649", 0, "-32768-32767", true, "-32768"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The double parser keeps both bounds exact, including a lower bound of -2^31 paired with an upper
// bound of 2^32-1.
TEST(DictionaryRules, RangesAreReadAsWritten) {
    double lower = 9;
    double upper = 9;
    ParseMinMaxDouble("1-2147483647", lower, upper);
    EXPECT_EQ(lower, 1.0);
    EXPECT_EQ(upper, 2147483647.0);
    ParseMinMaxDouble("-2147483648-4294967295", lower, upper);
    EXPECT_EQ(lower, -2147483648.0);
    EXPECT_EQ(upper, 4294967295.0);
}

// ObjectHolds accepts a value that fits the register width either as signed or as unsigned. One
// word covers -32768 to 65535, and two words cover -2^31 to 2^32-1. 7000.0 with one decimal is
// 70000, which is 0x11170, so it spills into the high word.
TEST(DictionaryRules, RegistersHoldWhatTheirWidthHolds) {
    EXPECT_TRUE(ObjectHolds(65535, false));
    EXPECT_TRUE(ObjectHolds(-32768, false));
    EXPECT_FALSE(ObjectHolds(65536, false));
    EXPECT_FALSE(ObjectHolds(-32769, false));
    EXPECT_TRUE(ObjectHolds(4294967295LL, true));
    EXPECT_TRUE(ObjectHolds(-2147483648LL, true));
    EXPECT_FALSE(ObjectHolds(4294967296LL, true));
    EXPECT_FALSE(ObjectHolds(-2147483649LL, true));
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    ASSERT_TRUE(ObjectWords("7000.0", 1, low, high));
    EXPECT_EQ(low, 0x1170);
    EXPECT_EQ(high, 0x0001) << "the scaled value's upper bits";
    EXPECT_EQ(ObjectRawValue("2147483.647", 3), 2147483647) << "exact in double";
    EXPECT_EQ(ObjectRawValue("1.5", 4), std::nullopt);
}

// LoadedCell2000h clamps to the range, so 12.7 with no decimals becomes 10, and it uses Text once
// decimals are present. LoadedCell6000h does not clamp, so -7 stays below -5. It uses Text when
// the upper bound is above the 32-bit signed limit. LoadedCellProfinet clamps 50 to 40.
TEST(DictionaryRules, LoadedCells) {
    DictionaryValueCell cell = LoadedCell2000h(12.7f, 0, "0-10");
    EXPECT_EQ(cell.kind, ValueCellKind::Int32);
    EXPECT_EQ(cell.text, "10") << "brought into range";
    cell = LoadedCell2000h(-1.0f, 1, "-10-10");
    EXPECT_EQ(cell.kind, ValueCellKind::Text);
    EXPECT_EQ(cell.text, "-1.0");
    cell = LoadedCell6000h(5000, "0-4294967295");
    EXPECT_EQ(cell.kind, ValueCellKind::Text);
    EXPECT_EQ(cell.text, "5000");
    cell = LoadedCell6000h(-7, "-5-35");
    EXPECT_EQ(cell.kind, ValueCellKind::Int32);
    EXPECT_EQ(cell.text, "-7") << "not brought into range";
    cell = LoadedCellProfinet(50.0, 0, "1-40");
    EXPECT_EQ(cell.kind, ValueCellKind::Int64);
    EXPECT_EQ(cell.text, "40");
}

// Index texts may carry trailing spaces, and IsNeverWrittenObject accepts an upper-case X. The
// Profinet lock depends only on the access text, compared case-sensitively: "RO" is locked but
// "ro" is not.
TEST(DictionaryRules, LockedObjects) {
    EXPECT_TRUE(IsLockedObject(DictionaryTable::Objects2000h, "0x2003  ", "RW"));
    EXPECT_TRUE(IsLockedObject(DictionaryTable::Objects6000h, "0x203C  ", "RW"));
    EXPECT_TRUE(IsLockedObject(DictionaryTable::Objects2000h, "0x203D  ", "RW"));
    EXPECT_FALSE(IsLockedObject(DictionaryTable::Objects2000h, "0x2003", "RO"));
    EXPECT_TRUE(IsLockedObject(DictionaryTable::Profinet, "", "RO"));
    EXPECT_FALSE(IsLockedObject(DictionaryTable::Profinet, "", "ro"));
    EXPECT_TRUE(IsNeverWrittenObject("0X2003  "));
    EXPECT_FALSE(IsNeverWrittenObject("0x203C  "));
}

} // namespace
