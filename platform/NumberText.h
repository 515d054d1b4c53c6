#pragma once
// Numbers from texts a user typed or a file brought, read as in the C locale whatever the
// process's locale. Callers keep their own character rules in front; the reader only decides
// what the number is, never 0 for "no number".
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>
#include <variant>

// How a text's number is read: what may stand before it, which forms count, and what a number
// past the type's ends gives. With no option set: the number at the very start of the text, a
// minus but no plus, decimal only, no NaN or infinity, nothing past the type's ends; what
// follows it is left (`used` gets the characters taken).
struct NumberRules {
    bool blanks = false;   // C white space before the number, as strtod and strtoll skip it
    bool plus = false;     // a '+' before the number; never followed by a second sign
    bool hex = false;      // floating types: "0x" and hexadecimal digits, as strtod reads them
    bool special = false;  // floating types: "inf", "infinity" and "nan", as strtod reads them
    bool saturate = false; // past the type's ends: integers stop there, floating types give
                           // infinity (or 0 for a magnitude too small); otherwise no number
    bool whole = false;    // nothing may follow the number
    std::chars_format format = std::chars_format::general; // floating types
    int base = 10;                                         // integers
};

// The readings of the C library the program's texts and files were made for, in the C locale.
constexpr NumberRules StrtodReading{.blanks = true, .plus = true, .hex = true, .special = true, .saturate = true};
constexpr NumberRules StrtollReading{.blanks = true, .plus = true, .saturate = true};
// scanf's "%d" and "%lf" where the caller removed the blanks; no NaN, infinity or overflow.
constexpr NumberRules ScanfReading{.plus = true};
// A typed field's number, blanks trimmed by the caller: a sign, the number, nothing after it.
constexpr NumberRules TypedReading{.plus = true, .whole = true};

// The one number reader. T is int, long long, float or double. Nothing when no number the
// rules allow starts the text (after what they skip).
template <class T>
std::optional<T> ReadNumber(std::string_view text, const NumberRules& rules, std::size_t* used = nullptr);

// The whole text as one number: no blanks, nothing after it, no NaN or infinity.
std::optional<double> WholeDouble(std::string_view text, std::chars_format format = std::chars_format::general);
std::optional<float> WholeFloat(std::string_view text, std::chars_format format = std::chars_format::general);
std::optional<long long> WholeInteger(std::string_view text, int base = 10);

// A finite value truncated toward zero into T, when T holds it.
template <class T> std::optional<T> TruncatedTo(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    const double t = std::trunc(value);
    // 2^(digits) is exact in a double; the type holds [min, 2^digits).
    const double end = std::ldexp(1.0, std::numeric_limits<T>::digits);
    const double low = std::numeric_limits<T>::is_signed ? -end : 0.0;
    if (t < low || t >= end)
        return std::nullopt;
    return static_cast<T>(t);
}

// Truncation toward zero that stops at T's ends instead of refusing; NaN gives 0.
template <class T> T SaturatedTo(double value) {
    if (std::isnan(value))
        return 0;
    const double end = std::ldexp(1.0, std::numeric_limits<T>::digits);
    if (value >= end)
        return std::numeric_limits<T>::max();
    if (value <= (std::numeric_limits<T>::is_signed ? -end : 0.0))
        return std::numeric_limits<T>::min();
    return static_cast<T>(std::trunc(value));
}

// A finite double as float, when float holds it (no overflow to infinity).
std::optional<float> NarrowedToFloat(double value);

// Reads a text as sscanf reads it with a format of "%d", "%lf" and literal characters (blanks
// are the caller's to remove), each field filled in order: true when every field was read.
// Unlike sscanf, a "%d" beyond int and a "%lf" that is not finite are no number. Fields are
// written only on success; what follows the format is left, as sscanf leaves it.
using ScanField = std::variant<int*, double*>;
bool ScanNumbers(std::string_view text, std::string_view format, std::initializer_list<ScanField> fields);
