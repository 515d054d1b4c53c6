/*
 * Locates an axis' alarm history, finds the history positions that changed, and reads the window
 * timer, clamped.
 */
#include "AlarmHistory.h"

#include "platform/Settings.h"

AlarmHistoryCodes HistoryAlarmCache{};

std::uint16_t AlarmHistoryRegister(int axis) {
    // Axis 2 gives 2048 + 10028 = 12076.
    return static_cast<std::uint16_t>((axis - 1) * 2048 + AlarmHistoryFirstRegister);
}

std::vector<int> ChangedHistoryPositions(LinkResult result, const AlarmHistoryCodes& read,
                                         const AlarmHistoryCodes& cache) {
    std::vector<int> changed;
    if (result != LinkDone)
        return changed;
    for (int i = 0; i < AlarmHistoryLength; ++i)
        if (read[static_cast<std::size_t>(i)] != cache[static_cast<std::size_t>(i)])
            changed.push_back(i);
    return changed;
}

int HistoryAlarmTimerMs() {
    const long long ms = SettingInt("Timing", HistoryAlarmTimerKey, DefaultHistoryAlarmTimerMs);
    // Kept within 1 to 60000 ms: 0 becomes 1 and 100000 becomes 60000.
    return ms < 1 ? 1 : (ms > 60000 ? 60000 : static_cast<int>(ms));
}
