/*
 * Tests how drive family codes map to table rows and how the parameter section map and register
 * maps are built from them. The fixture resets program state and drive-family state before and
 * after every test, because SectionCount, RegisterMapIndex, SectionParamCounts and
 * SectionBaseAddresses are globals that each builder call overwrites. Most tests call a builder
 * and then read those globals back.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/DriveFamilies.h"
#include "core/ProgramState.h"

namespace {
class DriveFamilies : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        ResetDriveFamilyState();
    }
    void TearDown() override {
        ResetProgramState();
        ResetDriveFamilyState();
    }
};

struct RowCase {
    std::uint32_t code;
    int row;
};
} // namespace

TEST_F(DriveFamilies, LookupFindsTheRowOfEachCode) {
    // A row of -1 means the code is in no row. Codes next to listed ones, such as 18 beside 19 and
    // 137 beside 136, check that the lookup matches codes exactly.
    const RowCase cases[] = {{0, 0},    {88, 1},    {89, 2},    {19, 3},   {24864, 5}, {96, 8},
                             {102, 12}, {2193, 21}, {2194, 22}, {144, 23}, {136, 24},  {1, 26},
                             {6, 31},   {87, 32},   {137, -1},  {18, -1},  {25, -1},   {0xFFFFFFFF, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(FindDriveFamilyRow(c.code), c.row) << "code " << c.code;
}

TEST_F(DriveFamilies, TableKeepsItsTextsExactlyAndClosesWithZeros) {
    // The table has 34 rows. The last row closes the table with code 0 and null texts, so callers
    // can walk the table until they reach it.
    ASSERT_EQ(DriveFamilyTable.size(), 34u);
    EXPECT_STREQ(DriveFamilyTable[0].chineseName, "未知系列");
    EXPECT_STREQ(DriveFamilyTable[0].englishName, "Unknown type");
    EXPECT_STREQ(DriveFamilyTable[0].parameterTable, "0");
    // STREQ compares the whole text, so the trailing spaces in these entries must stay as they
    // are.
    EXPECT_STREQ(DriveFamilyTable[23].chineseName, "MU9T 六轴EtherCAT式 ");
    EXPECT_STREQ(DriveFamilyTable[24].parameterTable, "TB_DVK_3AXIS_DYNAMIC_SEAT ");
    EXPECT_STREQ(DriveFamilyTable[21].englishName, DriveFamilyTable[22].englishName);
    EXPECT_STREQ(DriveFamilyTable[9].dictionary2000h, "TB_ETHERCAT_2000H_V20");
    EXPECT_STREQ(DriveFamilyTable[13].dictionary6000h, "TB_TR7N_SEAT_6000H_DICT");
    EXPECT_STREQ(DriveFamilyTable[1].dictionary2000h, ""); // two empty texts, unlike "none"
    // Null and the empty string are different values here, so code that reads dictionary2000h must
    // handle both.
    EXPECT_EQ(DriveFamilyTable[2].dictionary2000h, nullptr);
    EXPECT_EQ(DriveFamilyTable[24].axisCount, 3u);
    EXPECT_EQ(DriveFamilyTable[32].sectionCount, 6u);
    EXPECT_EQ(DriveFamilyTable[33].code, 0u);
    EXPECT_EQ(DriveFamilyTable[33].englishName, nullptr);

    std::set<std::uint32_t> codes;
    // The loop starts at row 1 because row 0 also has code 0. A repeated code would make the set
    // smaller than 32.
    for (int row = 1; row < DriveFamilyRowCount; ++row)
        codes.insert(DriveFamilyTable[static_cast<std::size_t>(row)].code);
    EXPECT_EQ(codes.size(), 32u) << "every family code appears once";
}

TEST_F(DriveFamilies, RegisterMapsOfIdentification) {
    auto maps = StandardRegisterMaps();
    ASSERT_EQ(maps.size(), 2u);
    // The register map is compared as a whole value, field by field.
    EXPECT_EQ(maps[0], (DriveRegisterMap{3, 0, 4120, 4096, 256, 0}));
    EXPECT_EQ(maps[1], (DriveRegisterMap{8195, 8192, 10016, 9992, 100, 2048}));
    auto longFrame = LongFrameRegisterMaps();
    ASSERT_EQ(longFrame.size(), 2u);
    EXPECT_EQ(longFrame[0], (DriveRegisterMap{8195, 8192, 10202, 9792, 100, 2048}));
    EXPECT_EQ(longFrame[1], longFrame[0]);

    DriveRegisterMap m{};
    // RegisterMapIndex selects one of the two standard maps. Index 2 is past their end, so
    // CurrentRegisterMap reports failure.
    RegisterMapIndex = 1;
    ASSERT_TRUE(CurrentRegisterMap(m));
    EXPECT_EQ(m.alarmWordBase, 10016);
    RegisterMapIndex = 2;
    EXPECT_FALSE(CurrentRegisterMap(m));
}

TEST_F(DriveFamilies, StartUpHoldsTheSixAxisLayout) {
    PrepareStartupSectionMap();
    EXPECT_EQ(SectionCount, 11);
    EXPECT_EQ(RegisterMapIndex, 1);
    auto counts = SectionParamCounts.Get();
    auto bases = SectionBaseAddresses.Get();
    // Entries are laid out as slot*16+section. For example, slot 2, section 9 is entry 41, with
    // base 8192+2*2048+900 = 13188.
    for (int a = 0; a < 6; ++a) {
        EXPECT_EQ(counts[static_cast<std::size_t>(a * 16 + 7)], 0) << "section 7 of slot " << a;
        EXPECT_EQ(counts[static_cast<std::size_t>(a * 16 + 8)], 56);
        EXPECT_EQ(bases[static_cast<std::size_t>(a * 16 + 9)], 8192 + a * 2048 + 900);
    }
    // Entry 96 is section 0 of a seventh slot, which the startup layout never fills.
    EXPECT_EQ(counts[96], 0) << "past the six slots nothing is written";
}

struct SectionCase {
    int code;
    int sectionCount;
    int mapIndex;
    int entry;
    int paramCount;
    int base;
};

TEST_F(DriveFamilies, SectionMapPerFamily) {
    const SectionCase cases[] = {
        {1, 16, 0, 7 * 16 + 15, 100, 8192 + 7 * 2048 + 1500},
        {6, 16, 0, 0, 100, 8192},
        {19, 4, 0, 3, 4, 768},
        {20, 4, 0, 2, 96, 512},
        {80, 4, 0, 1, 70, 256},
        {121, 4, 0, 3, 8, 768},
        {87, 6, 0, 5, 100, 1280},
        {96, 4, 0, 2, 100, 512},
        {24608, 4, 0, 3, 8, 768},
        {97, 4, 0, 1, 90, 256},
        {99, 4, 0, 3, 61, 768},
        {25120, 4, 0, 2, 96, 512},
        {102, 4, 1, 16 + 3, 100, 10540},
        {2194, 4, 1, 31, 100, 8192 + 2048 + 1500},
        {136, 4, 1, 2 * 16 + 9, 100, 8192 + 2 * 2048 + 900},
        {144, 11, 1, 5 * 16 + 10, 25, 8192 + 5 * 2048 + 1000},
    };
    for (const auto& c : cases) {
        // Setting RegisterMapIndex to -1 before each build shows that the build itself chose the
        // index.
        ResetDriveFamilyState();
        RegisterMapIndex = -1;
        BuildParameterSectionMap(c.code);
        EXPECT_EQ(SectionCount, c.sectionCount) << "code " << c.code;
        EXPECT_EQ(RegisterMapIndex, c.mapIndex) << "code " << c.code;
        EXPECT_EQ(SectionParamCounts.Get()[static_cast<std::size_t>(c.entry)], c.paramCount) << "code " << c.code;
        EXPECT_EQ(SectionBaseAddresses.Get()[static_cast<std::size_t>(c.entry)], c.base) << "code " << c.code;
    }
}

TEST_F(DriveFamilies, CodesWithoutLayoutLeaveTheMapAlone) {
    // Code 19 sets up a four-section map first, so the loop can check that later codes keep it
    // unchanged.
    BuildParameterSectionMap(19);
    const auto counts = SectionParamCounts.Get();
    const auto bases = SectionBaseAddresses.Get();
    for (int code : {88, 89, 0, 137}) {
        RegisterMapIndex = 0;
        BuildParameterSectionMap(code);
        EXPECT_EQ(SectionCount, 4) << code;
        EXPECT_EQ(SectionParamCounts.Get(), counts) << code;
        EXPECT_EQ(SectionBaseAddresses.Get(), bases) << code;
        EXPECT_EQ(RegisterMapIndex, 0) << code;
    }
}

TEST_F(DriveFamilies, OnlyTheNamedEntriesAreWritten) {
    PrepareStartupSectionMap();
    // A family build only writes its own entries. The entries it does not name keep the startup
    // values.
    BuildParameterSectionMap(19);
    auto counts = SectionParamCounts.Get();
    EXPECT_EQ(counts[0], 100);
    EXPECT_EQ(counts[3], 4);
    EXPECT_EQ(counts[6], 30) << "left from the six-axis layout";
    EXPECT_EQ(SectionBaseAddresses.Get()[4], 8192 + 400);
}

TEST_F(DriveFamilies, BuildFromDeviceFamilyAndMeaningfulEntries) {
    // Without an argument, BuildParameterSectionMap takes its code from DeviceFamily.
    DeviceFamily = 128;
    BuildParameterSectionMap();
    auto bases = SectionBaseAddresses.Get();
    EXPECT_EQ(bases[MotorParameterSectionEntry], 8192 + 800);
    // Wave parameter P901 sits at base+1. Here the base is 8192+900 = 9092, so P901 is 9093 and
    // P907 is 9099.
    EXPECT_EQ(bases[WaveSettingSectionEntry] + 1, 9093) << "P901";
    EXPECT_EQ(bases[WaveSettingSectionEntry] + 7, 9099) << "P907";
    EXPECT_TRUE(IsLongFrameFamily(1));
    EXPECT_FALSE(IsLongFrameFamily(7));
}
