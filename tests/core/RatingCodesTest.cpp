/*
 * These tests check that each row's value equals its index in both rating tables and that
 * DriveRatingTable is the same object as RatingCodes. RatingTextForFamily chooses a table by
 * family and returns an empty text for a negative value, a value past the table's end, or a family
 * without a table.
 */
#include <gtest/gtest.h>

#include "core/RatingCodes.h"

TEST(RatingCodes, RowsHoldTheirIndexAsValue) {
    for (std::size_t i = 0; i < RatingCodes.size(); ++i)
        EXPECT_EQ(RatingCodes[i].value, static_cast<std::int32_t>(i));
    for (std::size_t i = 0; i < MultiAxisRatingCodes.size(); ++i)
        EXPECT_EQ(MultiAxisRatingCodes[i].value, static_cast<std::int32_t>(i));
    EXPECT_EQ(&DriveRatingTable, &RatingCodes);
}

struct RatingCase {
    int family;
    std::int32_t value;
    const char* text;
};

TEST(RatingCodes, LookupPerFamily) {
    // The WK texts come from families 19 and 2193 and the VN texts from 136 and 144. The last
    // valid value is 44 for family 19 and 51 for family 136. Family 102 gets no text, even for a
    // small value.
    const RatingCase cases[] = {
        {19, 0, "WK01"},    {19, 19, "WK20"}, {19, 20, "WK10"},   {19, 34, "WK06"},   {19, 44, "WK07"},
        {19, 45, ""},       {19, -1, ""},     {144, 0, "VN11A"},  {136, 51, "VN62A"}, {144, 52, ""},
        {136, 10, "VN21A"}, {102, 3, ""},     {2193, 42, "WK30"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RatingTextForFamily(c.family, c.value), c.text) << c.family << " " << c.value;
    EXPECT_EQ(FindRatingText(43), "WK10");
    EXPECT_EQ(FindMultiAxisRatingText(30), "VN41A");
}
