#pragma once
// Numbers to texts and back, where register values meet texts. No state.
#include <cstdint>
#include <string>

// 10 to 15 give 'A' to 'F'; any other value v gives the character v + '0'.
char HexDigitChar(int v);
// Upper-case hexadecimal digits, most significant first, no prefix; 0 gives the empty text.
std::string IntToHexText(int v);
// Accumulates result * 16 | digit over every character ('A' to 'F' in either case count 10 to
// 15, any other character its code minus '0'); the empty text gives 0. The identification relies
// on decimal digit texts being read this way ("19" gives 25). This form upper-cases the
// caller's text in place.
int HexTextToInt(std::string& text);
int HexTextToInt(const std::string& text);
// The hexadecimal texts of both values, each zero-padded to two digits, high first, read back:
// for values up to 255 the result is high * 256 + low.
int CombineHexParts(int high, int low);

std::string Int64ToString(std::int64_t v);
std::string IntToString(int v);
std::string FloatToString(float v, int decimals);
std::string DoubleToString(double v, int decimals);

// Value of a text of binary digits, the last character being bit 0. Every character other than
// '0' sets its bit; the 32nd character from the right sets the sign bit and those further left
// add nothing.
int BinaryTextToValue(std::string text);
// The word in base 2 without leading zeros ("0" for 0).
std::string ValueToBinaryText(std::uint16_t word);
