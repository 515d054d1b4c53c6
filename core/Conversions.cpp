/*
 * Converts between integers and texts. Hexadecimal and binary texts are built and read with
 * hand-written digit loops, and decimal and fixed-point texts go through CFormat.
 */
#include "Conversions.h"

#include <algorithm>
#include <cctype>

#include "platform/NumberFormat.h"

char HexDigitChar(int v) {
    return static_cast<char>(v >= 10 && v <= 15 ? v + 55 : v + '0');
}

std::string IntToHexText(int v) {
    std::string text;
    // Digits are collected least significant first and reversed at the end: 300 gives "C21" and
    // then "12C".
    while (v != 0) {
        text.push_back(HexDigitChar(v % 16));
        v /= 16;
    }
    std::reverse(text.begin(), text.end());
    return text;
}

int HexTextToInt(std::string& text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Unsigned arithmetic: a text of more than 8 digits keeps its low 32 bits (a register pair)
    // instead of overflowing.
    std::uint32_t result = 0;
    for (char c : text) {
        int digit = (c >= 'A' && c <= 'F') ? c - 55 : c - '0';
        result = (result << 4) | static_cast<std::uint32_t>(digit);
    }
    return static_cast<int>(result);
}

int HexTextToInt(const std::string& text) {
    // Works on a copy, so the caller's text keeps its case.
    std::string copy = text;
    return HexTextToInt(copy);
}

namespace {
std::string PadTwo(std::string text) {
    // Only shorter texts are padded; a longer one passes unchanged.
    if (text.size() < 2)
        text.insert(0, 2 - text.size(), '0');
    return text;
}
} // namespace

int CombineHexParts(int high, int low) {
    // Example: high 1 and low 2 give "01" + "02" = "0102", read as 0x102 = 258. A zero part gives
    // the empty text, which is padded to "00".
    std::string joined = PadTwo(IntToHexText(high)) + PadTwo(IntToHexText(low));
    return HexTextToInt(joined);
}

std::string Int64ToString(std::int64_t v) {
    return CFormat("%lld", static_cast<long long>(v));
}

std::string IntToString(int v) {
    return CFormat("%d", v);
}

std::string FloatToString(float v, int decimals) {
    return CFormat("%.*f", decimals, static_cast<double>(v));
}

std::string DoubleToString(double v, int decimals) {
    return CFormat("%.*f", decimals, v);
}

int BinaryTextToValue(std::string text) {
    std::uint32_t value = 0;
    const std::size_t length = text.size();
    // Walks from the right end: "101" sets bits 0 and 2 and gives 5.
    for (std::size_t i = 0; i < length && i < 32; ++i)
        if (text[length - 1 - i] != '0')
            value += std::uint32_t{1} << i;
    return static_cast<int>(value);
}

std::string ValueToBinaryText(std::uint16_t word) {
    if (word == 0)
        return "0";
    std::string text;
    // Bits come out lowest first and are reversed: 6 gives "011" and then "110".
    for (unsigned v = word; v != 0; v >>= 1)
        text.push_back(v & 1 ? '1' : '0');
    std::reverse(text.begin(), text.end());
    return text;
}
