/*
 * Checks that ClampedTimingMs raises values under the minimum to it, caps huge ones at
 * LongestTimingMs, keeps sensible ones, and falls back to the default when the key is absent.
 */
#include "core/TimingSettings.h"

#include <gtest/gtest.h>

#include "platform/Settings.h"

namespace {
TEST(TimingSettings, ValuesOutsideTheirSenseAreClampedNotObeyed) {
    UseSettingsText("[Timing]\nNegativeMs=-40\nZeroMs=0\nShortMs=3\nHugeMs=99999999999\nFineMs=250\n");
    EXPECT_EQ(ClampedTimingMs("NegativeMs", 30, 1), 1);
    EXPECT_EQ(ClampedTimingMs("ZeroMs", 30, 1), 1);
    EXPECT_EQ(ClampedTimingMs("ShortMs", 5000, 100), 100);
    EXPECT_EQ(ClampedTimingMs("HugeMs", 30, 1), LongestTimingMs);
    EXPECT_EQ(ClampedTimingMs("FineMs", 30, 1), 250);
    EXPECT_EQ(ClampedTimingMs("AbsentMs", 30, 1), 30);
    UseSettingsText("");
}
} // namespace
