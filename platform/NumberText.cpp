#include "NumberText.h"

#include <array>
#include <cctype>
#include <string>
#include <type_traits>

namespace {
template <class T> std::optional<T> Starting(std::string_view text, std::chars_format format, const char** end) {
    T value{};
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value, format);
    if (error != std::errc())
        return std::nullopt;
    *end = stop;
    return value;
}

template <class T> std::optional<T> Whole(std::string_view text, std::chars_format format) {
    const char* end = nullptr;
    const std::optional<T> value = Starting<T>(text, format, &end);
    if (!value || end != text.data() + text.size() || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

bool IsCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
} // namespace

std::optional<double> WholeDouble(std::string_view text, std::chars_format format) {
    return Whole<double>(text, format);
}

std::optional<float> WholeFloat(std::string_view text, std::chars_format format) {
    return Whole<float>(text, format);
}

std::optional<long long> WholeInteger(std::string_view text, int base) {
    long long value = 0;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value, base);
    if (text.empty() || error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

std::optional<float> StartingFloat(std::string_view text, std::chars_format format) {
    const char* end = nullptr;
    return Starting<float>(text, format, &end);
}

std::optional<long long> StartingInteger(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc())
        return std::nullopt;
    return value;
}

std::optional<long long> LeadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    const bool minus = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = i;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits == i)
        return std::nullopt;
    // The digits with their sign; a number past either end stops there, as strtoll's does.
    std::string number(minus ? "-" : "");
    number.append(text.substr(i, digits - i));
    const std::optional<long long> value = WholeInteger(number);
    if (!value)
        return minus ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    return value;
}

std::optional<float> NarrowedToFloat(double value) {
    if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        return std::nullopt;
    return static_cast<float>(value);
}

namespace {
// A '+' the scanners allow and from_chars does not; a second sign after it is no number.
std::size_t PlusSign(std::string_view text) {
    return text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+' ? 1 : 0;
}

template <class T> std::optional<T> Scanned(std::string_view text, std::size_t* used) {
    const std::size_t skip = PlusSign(text);
    T value{};
    const auto [end, error] = std::from_chars(text.data() + skip, text.data() + text.size(), value);
    if (error != std::errc())
        return std::nullopt;
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value))
            return std::nullopt;
    }
    if (used)
        *used = static_cast<std::size_t>(end - text.data());
    return value;
}
} // namespace

std::optional<long long> ScannedInteger(std::string_view text, std::size_t* used) {
    return Scanned<long long>(text, used);
}

std::optional<double> ScannedDouble(std::string_view text, std::size_t* used) {
    return Scanned<double>(text, used);
}

bool ScanNumbers(std::string_view text, std::string_view format, std::initializer_list<ScanField> fields) {
    // Read first, written after: a file's lines have few fields, and a line is no place for an
    // allocation.
    std::array<std::variant<int, double>, 16> values;
    std::size_t count = 0;
    if (fields.size() > values.size())
        return false;
    auto field = fields.begin();
    std::size_t at = 0;
    for (std::size_t f = 0; f < format.size();) {
        const std::string_view rest = format.substr(f);
        const bool isInt = rest.substr(0, 2) == "%d";
        if (isInt || rest.substr(0, 3) == "%lf") {
            if (field == fields.end())
                return false;
            std::size_t used = 0;
            if (isInt) {
                const auto n = ScannedInteger(text.substr(at), &used);
                if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max() ||
                    !std::holds_alternative<int*>(*field))
                    return false;
                values[count++] = static_cast<int>(*n);
            } else {
                const auto v = ScannedDouble(text.substr(at), &used);
                if (!v || !std::holds_alternative<double*>(*field))
                    return false;
                values[count++] = *v;
            }
            at += used;
            ++field;
            f += isInt ? 2 : 3;
        } else {
            if (at >= text.size() || text[at] != format[f])
                return false;
            ++at;
            ++f;
        }
    }
    if (field != fields.end())
        return false;
    field = fields.begin();
    for (std::size_t i = 0; i < count; ++i) {
        const auto& value = values[i];
        if (const int* n = std::get_if<int>(&value))
            *std::get<int*>(*field) = *n;
        else
            *std::get<double*>(*field) = std::get<double>(value);
        ++field;
    }
    return true;
}
std::optional<double> LeadingDouble(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    bool plus = false;
    if (i < text.size() && text[i] == '+') {
        plus = true;
        ++i;
    }
    // from_chars takes a minus itself; after a plus it would take a second sign.
    if (plus && i < text.size() && text[i] == '-')
        return std::nullopt;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    double value = 0;
    // strtod reads "0x10" as 16; a stored range or value may rely on it.
    const bool minus = first != last && *first == '-';
    const char* digits = first + (minus ? 1 : 0);
    if (last - digits > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X') &&
        (std::isxdigit(static_cast<unsigned char>(digits[2])) ||
         (digits[2] == '.' && last - digits > 3 && std::isxdigit(static_cast<unsigned char>(digits[3]))))) {
        const auto [end, error] = std::from_chars(digits + 2, last, value, std::chars_format::hex);
        if (error == std::errc::result_out_of_range) {
            const std::string_view number(digits, static_cast<std::size_t>(end - digits));
            const std::size_t exponent = number.find_first_of("pP");
            const bool tiny =
                exponent != std::string_view::npos && exponent + 1 < number.size() && number[exponent + 1] == '-';
            value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        }
        return minus ? -value : value;
    }
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error == std::errc::invalid_argument)
        return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        const std::string_view number(first, static_cast<std::size_t>(end - first));
        const std::size_t exponent = number.find_first_of("eE");
        const bool tiny =
            exponent != std::string_view::npos && exponent + 1 < number.size() && number[exponent + 1] == '-';
        const bool negative = !number.empty() && number[0] == '-';
        const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -magnitude : magnitude;
    }
    return value;
}
