#pragma once
// Register words and the texts the parameter window shows and stores, in the C locale whatever
// the user's locale is. Values are computed in single precision: a
// text must give the register word the drives' parameter files hold for it.
#include <cstdint>
#include <optional>
#include <string>

// The eight attributes of one parameter, in the order the window keeps them.
struct ParameterAttribute {
    int decimals = 0;
    int decimalFlag = 0;
    int negativeFlag = 0;
    int binaryFlag = 0;
    int hexFlag = 0;
    int multiAxisFlag = 0;
    int readOnlyFlag = 0;
    int displayFlag = 0;
    bool operator==(const ParameterAttribute&) const = default;
};

// The drive's 32-bit attribute word of a parameter description: bits 0-3 decimals, 8 decimal
// flag, 9 negative flag, 10 binary, 11 hex, 29 multi-axis, 30 read-only, 31 hidden.
ParameterAttribute DecodeAttributeWord(std::uint32_t word);

// The word as a number: signed words above 32767 lose 65536, then the decimal shift.
float RegisterToValue(std::uint16_t word, bool signedWord, int decimals);

// Text of a value of the shared table (families 1 to 6): with the decimal flag 1 to 6 decimals
// as given, any other count three; without it no decimals.
std::string SharedTableValueText(float value, int decimalFlag, int decimals);
// Text of a value of the other tables: DECIMAL_LENGTH 0 to 3 as given, anything else two.
std::string FamilyTableValueText(float value, int decimals);

// The stored text of a register word under the family's rules (the shared table shifts only
// when the decimal flag is set, so a value and its text always agree).
std::string RegisterToText(int family, std::uint16_t word, const ParameterAttribute& attribute);

// C-locale number texts: fixed notation with this many decimals, and the reverse.
std::string FixedText(double value, int decimals);
std::optional<double> ParseNumber(const std::string& text);
