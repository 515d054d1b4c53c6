/*
 * Tests the wave channel table and how a channel's five-word record, its command and data blocks
 * and its poll station depend on the wave layout. The layout is derived from the program state
 * globals AxisCount and LongFrameFamily.
 */
#include "tools/ScopeDrive.h"

#include <gtest/gtest.h>

#include "core/DriveFamilies.h"
#include "core/ProgramState.h"
#include "tools/WaveChannelTable.h"

namespace {
// Returns the table row whose name matches exactly, or -1. Every name used here exists in the
// table.
int Row(const char* name) {
    for (int r = 0; r < WaveChannelTableRows; ++r)
        if (std::string(WaveChannelTable()[static_cast<std::size_t>(r)].name) == name)
            return r;
    return -1;
}

// The table has 33 rows, and its trailing rows are empty, with no name and a zero category mask.
TEST(ScopeDrive, TableHas33RowsTheLastFourEmpty) {
    EXPECT_EQ(WaveChannelTable().size(), 33u);
    EXPECT_STREQ(WaveChannelTable()[28].name, "W Phase Current(A)");
    EXPECT_STREQ(WaveChannelTable()[29].name, "");
    EXPECT_EQ(WaveChannelTable()[32].categoryMask, 0);
    EXPECT_EQ(WaveChannelTable()[4].registerAxis1, 0x2708);
}

TEST(ScopeDrive, ChannelRecordsPerLayout) {
    const int speed = Row("Actual Speed(r/min)");
    // The layout changes the third word: long frame gives 0x2E40, multi-axis on axis 3 gives
    // registerAxis1 plus 0x1000, and single axis with command position gives 3. The last word
    // follows the bool argument.
    EXPECT_EQ(WaveChannelRecord(WaveLayout::LongFrame, 1, speed, 2, true),
              (std::array<std::uint16_t, 5>{0x8801, 1, 0x2E40, 2, 1}));
    EXPECT_EQ(WaveChannelRecord(WaveLayout::MultiAxis, 0, speed, 3, false),
              (std::array<std::uint16_t, 5>{0x8801, 0, 0x2708 + 0x1000, 2, 0}));
    EXPECT_EQ(WaveChannelRecord(WaveLayout::SingleAxis, 3, Row("Command Position(Pulse)"), 1, true),
              (std::array<std::uint16_t, 5>{0x8801, 3, 3, 4, 1}));
}

TEST(ScopeDrive, SingleAxisBlocks) {
    EXPECT_EQ(WaveCommandBlock(WaveLayout::SingleAxis, 1), 0x1100);
    EXPECT_EQ(WaveDataBlock(WaveLayout::SingleAxis), 0x1300);
    EXPECT_EQ(WavePollStation(WaveLayout::SingleAxis), 0);
    EXPECT_EQ(WavePollStation(WaveLayout::LongFrame), 1);
}

// The state is reset before and after because the globals would otherwise leak into other tests. A
// nonzero LongFrameFamily wins over an AxisCount of 3.
TEST(ScopeDrive, LayoutFromTheProgramState) {
    ResetProgramState();
    AxisCount = 1;
    EXPECT_EQ(CurrentWaveLayout(), WaveLayout::SingleAxis);
    AxisCount = 3;
    EXPECT_EQ(CurrentWaveLayout(), WaveLayout::MultiAxis);
    LongFrameFamily = 1;
    EXPECT_EQ(CurrentWaveLayout(), WaveLayout::LongFrame);
    ResetProgramState();
}
} // namespace
