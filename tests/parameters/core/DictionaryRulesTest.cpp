#include "parameters/DictionaryRules.h"

#include <gtest/gtest.h>

namespace {

TEST(DictionaryRules, ObjectTexts2000hAreTheLowWordSignedAndScaled) {
    EXPECT_EQ(ObjectText2000h(0xFFF6, 1), "-1.0");
    EXPECT_EQ(ObjectText2000h(0xFFF6, 0), "-10");
    EXPECT_EQ(ObjectText2000h(1234, 2), "12.34");
    EXPECT_EQ(ObjectText2000h(1234, 3), "1.234");
    EXPECT_EQ(ObjectText2000h(1234, 5), "12.34000") << "outside 0 to 3: by 100, with that many decimals";
}

TEST(DictionaryRules, ObjectTexts6000hFollowTheSignRule) {
    EXPECT_EQ(ObjectText6000h(0x0000, 0x8000, true), "-32768");
    EXPECT_EQ(ObjectText6000h(0xFFFF, 0xFFFE, true), "-2");
    EXPECT_EQ(ObjectText6000h(0x0001, 0x8000, true), "98304");
    EXPECT_EQ(ObjectText6000h(0xFFFF, 0xFFFF, false), "4294967295");
    EXPECT_EQ(ObjectText6000h(0x0000, 0x8000, false), "32768");
}

TEST(DictionaryRules, ProfinetTextsAreScaledAndUnsignedStaysUnsigned) {
    EXPECT_EQ(ObjectTextProfinet(0x0001, 0x0000, false, 2), "655.36");
    EXPECT_EQ(ObjectTextProfinet(0xFFFF, 0xFFFF, true, 0), "-1");
    EXPECT_EQ(ObjectTextProfinet(0xFFFF, 0xFFFF, false, 0), "4294967295");
    EXPECT_EQ(ObjectTextProfinet(0x8000, 0x0001, false, 0), "2147483649");
    EXPECT_EQ(ObjectTextProfinet(0x0000, 250, false, 2), "2.50");
}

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
    low = high = 7;
    EXPECT_FALSE(ObjectWords("1.5", 4, low, high));
    EXPECT_FALSE(ObjectWords("1.5", -1, low, high));
    EXPECT_EQ(low, 7) << "no value for decimals the rules do not know";
}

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

TEST(DictionaryRules, Commits6000hKeepTheUnsignedRangeAsText) {
    DictionaryValueCell cell;
    ASSERT_TRUE(CommittedCell(DictionaryTable::Objects6000h, "5000000000", 0, "0-4294967295", false, cell));
    EXPECT_EQ(cell.kind, ValueCellKind::Text);
    EXPECT_EQ(cell.text, "4294967295");
    ASSERT_TRUE(CommittedCell(DictionaryTable::Objects6000h, "-99", 0, "-5-35", false, cell));
    EXPECT_EQ(cell.kind, ValueCellKind::Int64);
    EXPECT_EQ(cell.text, "-5");
}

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
