/*
 * Checks the family rules in ParameterRules: how many tree sections each family shows, the sense
 * of the display and sign flags, the register span read for a section, and which sections stay
 * locked. The fixture resets program and family state both before and after each test, so
 * DeviceFamily and the section map built for one test never leak into the next. UseFamily sets up
 * the program-wide family values, and the tests call it before asking for read spans.
 */
#include "parameters/ParameterRules.h"

#include <gtest/gtest.h>

#include "core/DriveFamilies.h"
#include "core/ProgramState.h"

namespace {

class ParameterRules : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        ResetDriveFamilyState();
    }
    void TearDown() override {
        ResetDriveFamilyState();
        ResetProgramState();
    }
    // Sets the same program-wide family values the identified drive would set: the family, its
    // section map and its section count.
    static void UseFamily(int family) {
        DeviceFamily = family;
        BuildParameterSectionMap(family);
        const int row = FindDriveFamilyRow(static_cast<std::uint32_t>(family));
        // A family missing from DriveFamilyTable falls back to a section count of 4.
        FamilySectionCount = row >= 0 ? static_cast<int>(DriveFamilyTable[row].sectionCount) : 4;
    }
};

// NoTree and EmptyTree are separate results. Family 16 gets NoTree, while 0 and 32 get EmptyTree.
TEST_F(ParameterRules, TreeSectionsPerFamily) {
    EXPECT_EQ(TreeSectionCount(1), 16);
    EXPECT_EQ(TreeSectionCount(6), 16);
    EXPECT_EQ(TreeSectionCount(144), 11);
    EXPECT_EQ(TreeSectionCount(136), 11);
    EXPECT_EQ(TreeSectionCount(87), 6);
    EXPECT_EQ(TreeSectionCount(88), 5);
    EXPECT_EQ(TreeSectionCount(96), 4);
    EXPECT_EQ(TreeSectionCount(17), 2);
    EXPECT_EQ(TreeSectionCount(50), 7);
    EXPECT_EQ(TreeSectionCount(16), NoTree);
    EXPECT_EQ(TreeSectionCount(0), EmptyTree);
    EXPECT_EQ(TreeSectionCount(32), EmptyTree);
}

// The display flag and the sign flag have opposite senses for family 3 and family 96. A negative
// flag of 0 means a signed word for family 3, and a flag of 1 means a signed word for family 96.
TEST_F(ParameterRules, FlagSensesOfTheSharedTableAndTheOthers) {
    EXPECT_EQ(ShownDisplayFlag(3), 0);
    EXPECT_EQ(ShownDisplayFlag(96), 1);
    EXPECT_TRUE(IsSignedWord(3, 0));
    EXPECT_FALSE(IsSignedWord(3, 1));
    EXPECT_TRUE(IsSignedWord(96, 1));
    EXPECT_FALSE(IsSignedWord(96, 0));
}

TEST_F(ParameterRules, SectionReadsAskForTheFamilysRegisters) {
    UseFamily(2);
    auto span = SectionReadSpan(2, 1, 3);
    ASSERT_TRUE(span);
    // Family 2 with (1, 3) starts at 0x2000 + 3·100 and reads a block of 100 registers.
    EXPECT_EQ(span->first, 0x2000 + 300);
    EXPECT_EQ(span->count, 100);

    UseFamily(96);
    span = SectionReadSpan(96, 1, 1);
    ASSERT_TRUE(span);
    EXPECT_EQ(span->first, 256);
    EXPECT_EQ(span->count, 70);

    UseFamily(144);
    span = SectionReadSpan(144, 3, 6);
    ASSERT_TRUE(span);
    // Worked case for family 144 with (3, 6): 0x2000 + (3 − 1)·0x800 + 6·100, with 30 registers
    // read.
    EXPECT_EQ(span->first, 0x2000 + 2 * 0x800 + 600);
    EXPECT_EQ(span->count, 30);
    EXPECT_FALSE(SectionReadSpan(144, 1, 7)); // no registers there
    // The slot here is (3 − 1)·16 + 6 = 38.
    EXPECT_EQ(SectionSlot(144, 3, 6), 2 * 16 + 6);

    UseFamily(128);
    span = SectionReadSpan(128, 2, 2);
    ASSERT_TRUE(span);
    EXPECT_EQ(span->first, 0x2000 + 0x800 + 200);
    EXPECT_EQ(span->count, 100);

    DeviceFamily = 88; // no read rule
    EXPECT_FALSE(SectionReadSpan(88, 1, 0));
}

// On family 144 only sections 4 to 10 are locked while the unlock flag is false. Family 136 is not
// locked at all.
TEST_F(ParameterRules, SixAxisSectionsFourToTenAreLockedUntilUnlocked) {
    for (int s = 0; s < 11; ++s)
        EXPECT_EQ(IsSectionLocked(144, s, false), s >= 4 && s <= 10) << s;
    EXPECT_FALSE(IsSectionLocked(144, 5, true));
    EXPECT_FALSE(IsSectionLocked(136, 5, false));
}

} // namespace
