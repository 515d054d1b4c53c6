/*
 * Reads a "[Timing]" millisecond setting and clamps it to at least minimum and at most
 * LongestTimingMs, or minimum when that is larger.
 */
#include "TimingSettings.h"

#include <algorithm>

#include "platform/Settings.h"

long long ClampedTimingMs(const char* key, long long fallback, long long minimum) {
    return std::clamp(SettingInt("Timing", key, fallback), minimum, std::max(minimum, LongestTimingMs));
}
