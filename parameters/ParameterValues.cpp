/*
 * Converts between the drive's register words and the numbers and texts the window shows.
 * Attribute words are split into flags, words are turned into float values by their decimal shift,
 * and values are written as fixed C-locale text with std::to_chars. RegisterToText chooses the
 * shift and the decimal rule of the shared table or of the other family tables.
 */
#include "ParameterValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "ParameterRules.h"
#include "platform/NumberText.h"

ParameterAttribute DecodeAttributeWord(std::uint32_t word) {
    ParameterAttribute a;
    a.decimals = static_cast<int>(word & 0xF);
    // Shifts bind tighter than &, so each flag is (word >> n) & 1.
    a.decimalFlag = static_cast<int>(word >> 8 & 1);
    a.negativeFlag = static_cast<int>(word >> 9 & 1);
    a.binaryFlag = static_cast<int>(word >> 10 & 1);
    a.hexFlag = static_cast<int>(word >> 11 & 1);
    a.multiAxisFlag = static_cast<int>(word >> 29 & 1);
    a.readOnlyFlag = static_cast<int>(word >> 30 & 1);
    a.displayFlag = static_cast<int>(word >> 31 & 1);
    return a;
}

float RegisterToValue(std::uint16_t word, bool signedWord, int decimals) {
    float value = static_cast<float>(word);
    // For example, the signed word 65535 becomes -1, and with 2 decimals it becomes -0.01.
    if (signedWord && word > 32767)
        value -= 65536.0f;
    // A table may hold any count; beyond 15 a float holds nothing but zero anyway.
    return value / std::pow(10.0f, static_cast<float>(std::clamp(decimals, 0, 15)));
}

std::string FixedText(double value, int decimals) {
    // 400 characters hold a fixed-notation double of any magnitude with up to 15 decimals. If
    // to_chars still reports an error, the text is "0".
    char buffer[400];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, std::clamp(decimals, 0, 15));
    if (error != std::errc())
        return "0";
    return std::string(buffer, end);
}

std::optional<double> ParseNumber(const std::string& text) {
    return ReadNumber<double>(text, {.plus = true, .whole = true, .format = std::chars_format::fixed});
}

std::string SharedTableValueText(float value, int decimalFlag, int decimals) {
    if (decimalFlag == 0)
        return FixedText(value, 0);
    // With the flag set, a decimals count of 0 or 7 prints three decimals. Without the flag, no
    // decimals are printed whatever the count.
    return FixedText(value, decimals >= 1 && decimals <= 6 ? decimals : 3);
}

std::string FamilyTableValueText(float value, int decimals) {
    // For example, DECIMAL_LENGTH 5 prints two decimals.
    return FixedText(value, decimals >= 0 && decimals <= 3 ? decimals : 2);
}

std::string RegisterToText(int family, std::uint16_t word, const ParameterAttribute& attribute) {
    const bool signedWord = IsSignedWord(family, attribute.negativeFlag);
    if (UsesSharedTable(family)) {
        // Shared-table words are shifted only under the decimal flag. For example, with the flag
        // set and decimals 0, word 5 stays 5 and prints as "5.000".
        const int shift = attribute.decimalFlag != 0 ? attribute.decimals : 0;
        return SharedTableValueText(RegisterToValue(word, signedWord, shift), attribute.decimalFlag,
                                    attribute.decimals);
    }
    return FamilyTableValueText(RegisterToValue(word, signedWord, attribute.decimals), attribute.decimals);
}
