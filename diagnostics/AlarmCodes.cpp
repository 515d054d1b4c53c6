/*
 * Sorts a drive alarm code into one of four classes, checking two code tables and the highest
 * categorised code in a fixed order.
 */
#include "AlarmCodes.h"

#include <algorithm>
#include <array>

namespace {
constexpr std::array ClearableCodes{1,  2,  3,  4,  7,  8,  13, 14, 17, 27, 29, 36,
                                    60, 61, 62, 65, 66, 67, 77, 78, 82, 88, 89};
constexpr std::array UncategorisedCodes{5,  19, 22, 26, 49, 57, 58, 59, 69, 71, 72, 73,
                                        74, 75, 76, 79, 85, 86, 87, 90, 91, 92, 93, 94};
constexpr int LastCategorisedCode = 97;

template <std::size_t N> bool Contains(const std::array<int, N>& codes, int code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}
} // namespace

// The clearable table is checked before the range test. A code from 1 to 97 that is in neither
// table is unclearable, e.g. 6.
AlarmClass ClassifyAlarmCode(int code) {
    if (code == 0)
        return AlarmClass::NoAlarm;
    if (Contains(ClearableCodes, code))
        return AlarmClass::Clearable;
    if (code < 0 || code > LastCategorisedCode || Contains(UncategorisedCodes, code))
        return AlarmClass::Uncategorised;
    return AlarmClass::Unclearable;
}
