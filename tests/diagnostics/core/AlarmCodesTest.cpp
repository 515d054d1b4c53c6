/*
 * Checks ClassifyAlarmCode for code 0 and for every code from 1 to 255 against a clearable set, a
 * set without a class and the rule that codes above 97 have no class. Every other code is
 * unclearable.
 */
#include "diagnostics/AlarmCodes.h"

#include <gtest/gtest.h>

#include <set>

TEST(AlarmCodes, TheTableOfClearableAndUncategorisedCodes) {
    const std::set<int> clearable{1, 2, 3, 4, 7, 8, 13, 14, 17, 27, 29, 36, 60, 61, 62, 65, 66, 67, 77, 78, 82, 88, 89};
    const std::set<int> none{5,  19, 22, 26, 49, 57, 58, 59, 69, 71, 72, 73,
                             74, 75, 76, 79, 85, 86, 87, 90, 91, 92, 93, 94};
    EXPECT_EQ(ClassifyAlarmCode(0), AlarmClass::NoAlarm);
    // Indexed by the enum's integer value, so the classes returned for codes 1 to 255 must map to
    // 0 through 3.
    int counts[4] = {};
    for (int code = 1; code <= 255; ++code) {
        const AlarmClass kind = ClassifyAlarmCode(code);
        ++counts[static_cast<int>(kind)];
        if (clearable.count(code))
            EXPECT_EQ(kind, AlarmClass::Clearable) << code;
        else if (none.count(code) || code > 97)
            EXPECT_EQ(kind, AlarmClass::Uncategorised) << code;
        else
            EXPECT_EQ(kind, AlarmClass::Unclearable) << code;
    }
    EXPECT_EQ(counts[static_cast<int>(AlarmClass::Clearable)], 23);
    // 24 listed codes plus the 158 codes from 98 to 255; the unclearable count is the 97 codes up
    // to 97 minus 23 clearable and 24 without a class, which is 50.
    EXPECT_EQ(counts[static_cast<int>(AlarmClass::Uncategorised)], 24 + 158);
    EXPECT_EQ(counts[static_cast<int>(AlarmClass::Unclearable)], 97 - 23 - 24);
    EXPECT_EQ(ClassifyAlarmCode(68), AlarmClass::Unclearable);
    EXPECT_EQ(ClassifyAlarmCode(6), AlarmClass::Unclearable);
    EXPECT_EQ(ClassifyAlarmCode(97), AlarmClass::Unclearable);
    EXPECT_EQ(ClassifyAlarmCode(98), AlarmClass::Uncategorised);
}
