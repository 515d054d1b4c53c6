/*
 * Rebuilds the per-axis wave channel slots and checks every slot against the shared channel table.
 * Each slot must copy each row unchanged except for the register address, which moves up by 2048
 * per slot.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/AxisWaveChannels.h"

TEST(AxisWaveChannels, EachSlotIsTheTableShiftedByTheAxisStride) {
    BuildAxisWaveChannels();
    const auto slots = AxisWaveChannels.Get();
    for (int slot = 0; slot < AxisSlotCount; ++slot)
        for (int row = 0; row < WaveChannelCount; ++row) {
            const auto& a = slots[static_cast<std::size_t>(slot)][static_cast<std::size_t>(row)];
            const auto& t = AxisWaveChannelTable[static_cast<std::size_t>(row)];
            EXPECT_EQ(a.registerAddress, t.registerAddress + slot * 2048);
            EXPECT_EQ(std::string(a.name), t.name);
            EXPECT_EQ(a.widthBytes, t.widthBytes);
            EXPECT_EQ(a.itemNumber, t.itemNumber);
        }
    // Actual Speed of axis slot 5.
    EXPECT_STREQ(slots[5][4].name, "Actual Speed(r/min)");
    // Slot 5 adds 5 * 2048 = 10240 to the table address, so row 4 of the table sits at 9992.
    EXPECT_EQ(slots[5][4].registerAddress, 20232);
}
