#pragma once
// Numbers from texts a user typed or a file brought. The whole text must be one number the
// target type holds: no blanks, nothing after it, no NaN or infinity. Callers keep their own
// character rules in front; these only decide what the number is, never 0 for "no number".
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

std::optional<double> WholeDouble(std::string_view text, std::chars_format format = std::chars_format::general);
std::optional<float> WholeFloat(std::string_view text, std::chars_format format = std::chars_format::general);
std::optional<long long> WholeInteger(std::string_view text);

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

// A finite double as float, when float holds it (no overflow to infinity).
std::optional<float> NarrowedToFloat(double value);
