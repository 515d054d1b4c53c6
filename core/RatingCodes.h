#pragma once
// The drives' rating codes: parameter 1 of section 0 holds a number that these tables turn into
// the rating text shown beside it.
#include <array>
#include <cstdint>
#include <string>

struct RatingCode {
    std::int32_t value;
    const char* text;
};

// Every family but 144 and 136 (DriveRatingTable is the same table).
extern const std::array<RatingCode, 45> RatingCodes;
// Families 144 and 136: row i has value i and the text "VN" followed by 11 + i and "A".
extern const std::array<RatingCode, 52> MultiAxisRatingCodes;
inline const std::array<RatingCode, 45>& DriveRatingTable = RatingCodes;

// The first row with this value, or the empty text when none has it.
std::string FindRatingText(const RatingCode* table, std::size_t rows, std::int32_t value);
std::string FindRatingText(std::int32_t value);
std::string FindMultiAxisRatingText(std::int32_t value);
// The table that the parameter list uses for the family: none for 102, the multi-axis table for
// 144 and 136, the common one otherwise.
std::string RatingTextForFamily(int familyCode, std::int32_t value);
