#pragma once
// The alarm history a drive keeps per axis: ten holding registers from (axis - 1) * 2048 + 10028,
// one alarm code each, newest first as the drive orders them. The historical alarm window keeps
// the codes it shows in a program-wide cache and rewrites only the positions that changed.
#include <array>
#include <cstdint>
#include <vector>

#include "core/LinkResult.h"

constexpr int AlarmHistoryLength = 10;
constexpr int AlarmHistoryFirstRegister = 10028;

using AlarmHistoryCodes = std::array<std::uint16_t, AlarmHistoryLength>;

// GUI thread only.
extern AlarmHistoryCodes HistoryAlarmCache;

std::uint16_t AlarmHistoryRegister(int axis);

// The positions whose read code differs from the cache. Only a read with result 0 counts: after
// any other result nothing has changed (the buffer of a busy or unusable answer holds no codes).
std::vector<int> ChangedHistoryPositions(LinkResult result, const AlarmHistoryCodes& read,
                                         const AlarmHistoryCodes& cache);

// Settings: the window's timer, [Timing] HistoryAlarmTimerMs (800).
constexpr const char* HistoryAlarmTimerKey = "HistoryAlarmTimerMs";
constexpr int DefaultHistoryAlarmTimerMs = 800;
int HistoryAlarmTimerMs();
