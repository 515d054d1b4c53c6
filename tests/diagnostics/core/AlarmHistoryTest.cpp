/*
 * Checks the alarm-history helpers: the register address for each axis, which history positions
 * count as changed after a read, and the poll period taken from settings.
 */
#include "diagnostics/AlarmHistory.h"

#include <gtest/gtest.h>

#include "platform/Settings.h"

TEST(AlarmHistory, TenRegistersPerAxisFrom10028) {
    // 0x272C is 10028, and each later axis adds 2048: axis 6 gives 10028 + 5 * 2048 = 20268.
    EXPECT_EQ(AlarmHistoryRegister(1), 0x272C);
    EXPECT_EQ(AlarmHistoryRegister(2), 10028 + 2048);
    EXPECT_EQ(AlarmHistoryRegister(6), 10028 + 5 * 2048);
}

TEST(AlarmHistory, OnlyAReadWithResultZeroChangesPositions) {
    AlarmHistoryCodes cache{};
    cache[4] = 13;
    AlarmHistoryCodes read{};
    read[0] = 65;
    read[4] = 13;
    read[9] = 36;
    // Position 4 matches the cache and is left out; positions 0 and 9 differ from the zero cache
    // and are reported.
    EXPECT_EQ(ChangedHistoryPositions(LinkDone, read, cache), (std::vector<int>{0, 9}));
    // A busy, idle or unusable answer leaves a zero-filled buffer; it must not read as code 0.
    AlarmHistoryCodes zero{};
    for (LinkResult r : {LinkUnusableAnswer, LinkBusy, LinkIdle, LinkTimeout, LinkWriteError, LinkReadError})
        EXPECT_TRUE(ChangedHistoryPositions(r, zero, cache).empty()) << int(r);
    // A zero read that did complete is a real answer, so the cached 13 at position 4 counts as
    // changed.
    EXPECT_EQ(ChangedHistoryPositions(LinkDone, zero, cache), (std::vector<int>{4}));
}

TEST(AlarmHistory, TheTimerIsASetting) {
    UseSettingsText("");
    // Empty settings give 800 ms, and a negative setting is raised to 1.
    EXPECT_EQ(HistoryAlarmTimerMs(), 800);
    UseSettingsText("[Timing]\nHistoryAlarmTimerMs=20\n");
    EXPECT_EQ(HistoryAlarmTimerMs(), 20);
    UseSettingsText("[Timing]\nHistoryAlarmTimerMs=-5\n");
    EXPECT_EQ(HistoryAlarmTimerMs(), 1);
    UseSettingsText("");
}
