#pragma once
// The write side of the parameter window without the window: the check of an edited value, its
// register form, the write of one parameter register with its CURRENT_VALUE, the read-back of
// one parameter, and the PROFINET telegram numbers. A vanished serial port surfaces as
// CSerialException for the caller's link-lost path.
#include <cstdint>
#include <optional>
#include <string>

#include "core/LinkResult.h"

enum class ValueCheck {
    Ok,
    Format,       // not a number of the allowed form, or too many decimals
    Range,        // outside minimum and maximum (decimals above 0), or beyond 16 bits
    IntegerRange, // outside minimum and maximum (no decimals)
};
constexpr const char* FormatMismatchText =
    "Input data format does not match, containing non-numeric characters or decimal places exceeding the number of "
    "decimal places allowed.";
constexpr const char* RangeText = "The set value exceeds the range of values.";
constexpr const char* IntegerRangeText = "The set value exceeds the value range.";

// The checks of an edited text in their order: characters, points, minus sign, decimals, range
// (minimum and maximum are the list's texts), and the register form's fit in 16 bits (signed
// or unsigned as the row's word is).
ValueCheck CheckValueText(const std::string& text, int decimals, const std::string& minimum, const std::string& maximum,
                          bool signedWord);

// The number at the start of a text as the drives' tools read it ("1.2.3" is 1.2; none: 0).
float ValueTextFloat(const std::string& text);
// The integer at the start of a text (sign and digits; none: 0).
long long ValueTextInteger(const std::string& text);
// floor(v * 10^n + 0.0001) in single precision, n from 0 to 6 (any other n leaves v unscaled).
long long ScaledRegisterValue(float value, int decimals);
// The register word of a shown value: the low 16 bits of its scaled form.
std::uint16_t RegisterWord(float value, int decimals);
// The value the database keeps after a write: the scaled form shifted back.
double StoredValueAfterWrite(float value, int decimals);

// PROFINET telegrams: the shown number and the index the drive holds (3 -> 3, 5 -> 4 ... 111 -> 10).
std::optional<int> TelegramIndex(const std::string& shown);
std::string TelegramNumber(int index);
constexpr const char* TelegramRowName = "Datagram Selection";

// The decimal count a write uses for (axis, section, sequence), from the family table; for the
// families 1 to 6 0 without DECIMAL_FLG. Nothing when the row is not there.
std::optional<int> WriteDecimals(int axis, int section, int sequence);

// Register of (axis, section, sequence) for a write; nothing where the map has no section.
std::optional<std::uint16_t> ParameterRegisterAddress(int axis, int section, int sequence);

// Writes one register with function code 16. Only 0 and 130 (carried by a recording poll) are
// done; 128 and 129 are failures like 131, 133 and 134.
LinkResult WriteParameterRegister(std::uint16_t address, std::uint16_t word);
bool WriteSucceeded(LinkResult result);

// CURRENT_VALUE of (axis, section, sequence); the axis counts on drives with two or more axes.
void StoreCurrentValue(int axis, int section, int sequence, double value);

struct ReadBackResult {
    bool ok = false;                       // false after a failed drive request (shown)
    std::optional<std::string> ratingText; // section 0, parameter 1: the rating code to show
};
// Reads one parameter of CurrentAxis back from the drive and stores it, per the family's rules.
ReadBackResult ReadBackParameter(int section, int sequence);
