#pragma once
// Numbers from texts a user typed or a file brought. The whole text must be one number the
// target type holds: no blanks, nothing after it, no NaN or infinity. Callers keep their own
// character rules in front; these only decide what the number is, never 0 for "no number".
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>
#include <variant>

std::optional<double> WholeDouble(std::string_view text, std::chars_format format = std::chars_format::general);
std::optional<float> WholeFloat(std::string_view text, std::chars_format format = std::chars_format::general);
std::optional<long long> WholeInteger(std::string_view text, int base = 10);

// The number at the very start of a text, whatever follows it: a minus but no plus, no white
// space before it (callers that allow those skip them first). Nothing when no number starts
// the text or T cannot hold it.
std::optional<float> StartingFloat(std::string_view text, std::chars_format format = std::chars_format::general);
std::optional<long long> StartingInteger(std::string_view text);

// The integer a text starts with, read as strtoll reads it: white space, an optional sign,
// decimal digits; beyond 64 bits it stops at the type's end. Nothing without digits.
std::optional<long long> LeadingInteger(std::string_view text);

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

// The number a text starts with, read as the C library's strtod reads it in the C locale:
// white space, an optional sign, then the longest decimal number, "inf", "infinity" or "nan";
// "0x" with hexadecimal digits as well; a magnitude beyond double gives infinity, one below it
// zero. Nothing when the text does not start with a number.
std::optional<double> LeadingDouble(std::string_view text);

// A finite double as float, when float holds it (no overflow to infinity).
std::optional<float> NarrowedToFloat(double value);

// The number at the start of a text, as atoi and scanf's "%d" read it (an optional sign, then
// decimal digits; what follows is left), for files whose lines go on after the number. `used`
// gets the characters taken. Nothing when no digit comes or the number is beyond long long.
std::optional<long long> ScannedInteger(std::string_view text, std::size_t* used = nullptr);
// The same for scanf's "%lf": nothing also for NaN, infinity or a value beyond a double.
std::optional<double> ScannedDouble(std::string_view text, std::size_t* used = nullptr);

// Reads a text as sscanf reads it with a format of "%d", "%lf" and literal characters (blanks
// are the caller's to remove), each field filled in order: true when every field was read.
// Unlike sscanf, a "%d" beyond int and a "%lf" that is not finite are no number. Fields are
// written only on success; what follows the format is left, as sscanf leaves it.
using ScanField = std::variant<int*, double*>;
bool ScanNumbers(std::string_view text, std::string_view format, std::initializer_list<ScanField> fields);
