#pragma once
// The waits of "[Timing]" in the settings. A value outside its sense is clamped, not obeyed:
// below its smallest useful value it is taken as that value, above ten minutes as ten minutes.
#include <cstdint>

constexpr long long LongestTimingMs = 600000;

long long ClampedTimingMs(const char* key, long long fallback, long long minimum);
