/*
 * Two fixed lookup tables turn a drive's rating number into a text. The tables are searched row by
 * row, and the first row with a matching value wins. The family code decides which table is used,
 * or whether any table is used at all.
 */
#include "RatingCodes.h"

// clang-format off
const std::array<RatingCode, 45> RatingCodes = {{
    {0, "WK01"}, {1, "WK02"}, {2, "WK03"}, {3, "WK04"}, {4, "WK05"}, {5, "WK06"}, {6, "WK07"},
    {7, "WK08"}, {8, "WK09"}, {9, "WK10"}, {10, "WK11"}, {11, "WK12"}, {12, "WK13"}, {13, "WK14"},
    {14, "WK15"}, {15, "WK16"}, {16, "WK17"}, {17, "WK18"}, {18, "WK19"}, {19, "WK20"}, {20, "WK10"},
    {21, "WK21"}, {22, "WK11"}, {23, "WK22"}, {24, "WK12"}, {25, "WK13"}, {26, "WK14"}, {27, "WK15"},
    {28, "WK16"}, {29, "WK17"}, {30, "WK18"}, {31, "WK23"}, {32, "WK24"}, {33, "WK25"}, {34, "WK06"},
    {35, "WK07"}, {36, "WK26"}, {37, "WK27"}, {38, "WK28"}, {39, "WK29"}, {40, "WK30"}, {41, "WK31"},
    {42, "WK30"}, {43, "WK10"}, {44, "WK07"},
}};

// Families 144 and 136 read from this table. Value 20 gives "VN31A" here, but "WK10" in the common
// table.
const std::array<RatingCode, 52> MultiAxisRatingCodes = {{
    {0, "VN11A"}, {1, "VN12A"}, {2, "VN13A"}, {3, "VN14A"}, {4, "VN15A"}, {5, "VN16A"}, {6, "VN17A"},
    {7, "VN18A"}, {8, "VN19A"}, {9, "VN20A"}, {10, "VN21A"}, {11, "VN22A"}, {12, "VN23A"}, {13, "VN24A"},
    {14, "VN25A"}, {15, "VN26A"}, {16, "VN27A"}, {17, "VN28A"}, {18, "VN29A"}, {19, "VN30A"}, {20, "VN31A"},
    {21, "VN32A"}, {22, "VN33A"}, {23, "VN34A"}, {24, "VN35A"}, {25, "VN36A"}, {26, "VN37A"}, {27, "VN38A"},
    {28, "VN39A"}, {29, "VN40A"}, {30, "VN41A"}, {31, "VN42A"}, {32, "VN43A"}, {33, "VN44A"}, {34, "VN45A"},
    {35, "VN46A"}, {36, "VN47A"}, {37, "VN48A"}, {38, "VN49A"}, {39, "VN50A"}, {40, "VN51A"}, {41, "VN52A"},
    {42, "VN53A"}, {43, "VN54A"}, {44, "VN55A"}, {45, "VN56A"}, {46, "VN57A"}, {47, "VN58A"}, {48, "VN59A"},
    {49, "VN60A"}, {50, "VN61A"}, {51, "VN62A"},
}};
// clang-format on

std::string FindRatingText(const RatingCode* table, std::size_t rows, std::int32_t value) {
    // A linear scan over at most 52 rows. A value outside a table's range, such as -1 or 45 in the
    // common table, finds no row and gives the empty text.
    for (std::size_t i = 0; i < rows; ++i)
        if (table[i].value == value)
            return table[i].text;
    return {};
}

std::string FindRatingText(std::int32_t value) {
    return FindRatingText(RatingCodes.data(), RatingCodes.size(), value);
}

std::string FindMultiAxisRatingText(std::int32_t value) {
    return FindRatingText(MultiAxisRatingCodes.data(), MultiAxisRatingCodes.size(), value);
}

std::string RatingTextForFamily(int familyCode, std::int32_t value) {
    // Family 102 gets the empty text whatever the value, so no rating text is shown for it.
    if (familyCode == 102)
        return {};
    if (familyCode == 144 || familyCode == 136)
        return FindMultiAxisRatingText(value);
    return FindRatingText(value);
}
