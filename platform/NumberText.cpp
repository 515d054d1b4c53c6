/*
 * Reads numbers through std::from_chars, which ignores the locale, with the options of NumberRules
 * layered on top. ReadNumber skips blanks and a '+', hands floating types to Floating and integers
 * to Integer, then applies whole and reports what was used. The Whole* functions are fixed rule
 * sets over ReadNumber, and ScanNumbers reads one value per format conversion with ScanfReading.
 */
#include "NumberText.h"

#include <array>
#include <cctype>
#include <type_traits>

namespace {

bool IsCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsSign(char c) {
    return c == '+' || c == '-';
}

// strtod reads "0x10" as 16, "0x" alone as 0 followed by 'x'.
bool StartsHexNumber(const char* digits, const char* last) {
    // Hexadecimal only when a digit follows the prefix, directly or after a point: "0x1" and
    // "0x.8" qualify. "0x" and "0x." do not, and are then read as the decimal 0 with the rest left
    // over.
    if (last - digits < 3 || digits[0] != '0' || (digits[1] != 'x' && digits[1] != 'X'))
        return false;
    const auto hexDigit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    return hexDigit(digits[2]) || (digits[2] == '.' && last - digits > 3 && hexDigit(digits[3]));
}

template <class T>
std::optional<T> Floating(const char* first, const char* last, const NumberRules& rules, const char** end) {
    // The sign is taken here, so that the hexadecimal and the decimal form share it.
    const bool minus = first != last && *first == '-';
    const char* digits = first + (minus ? 1 : 0);
    // A second sign is refused; otherwise "--5" would reach from_chars as "-5" and come back
    // negated as 5.
    if (digits == last || IsSign(*digits))
        return std::nullopt;
    // from_chars accepts inf and nan in every format, so they are refused here unless the rules
    // allow them.
    const bool special = *digits == 'i' || *digits == 'I' || *digits == 'n' || *digits == 'N';
    if (special && !rules.special)
        return std::nullopt;
    const bool hex = rules.hex && StartsHexNumber(digits, last);
    // from_chars takes hexadecimal digits without the "0x" prefix, so the prefix is skipped and
    // the hex format forced.
    const char* number = hex ? digits + 2 : digits;
    T value{};
    const auto [stop, error] = std::from_chars(number, last, value, hex ? std::chars_format::hex : rules.format);
    if (error == std::errc::invalid_argument)
        return std::nullopt;
    // On a reported out-of-range value, value is left untouched and stop lies past the digits.
    // Saturation decides by the exponent's sign: "1e400" gives infinity and "1e-400" gives 0; the
    // minus is applied afterwards, so "-1e400" gives -infinity.
    if (error == std::errc::result_out_of_range) {
        if (!rules.saturate)
            return std::nullopt;
        const std::string_view text(number, static_cast<std::size_t>(stop - number));
        const std::size_t exponent = text.find_first_of(hex ? "pP" : "eE");
        const bool tiny = exponent != std::string_view::npos && exponent + 1 < text.size() && text[exponent + 1] == '-';
        value = tiny ? T{0} : std::numeric_limits<T>::infinity();
    }
    *end = stop;
    return minus ? -value : value;
}

template <class T>
std::optional<T> Integer(const char* first, const char* last, const NumberRules& rules, const char** end) {
    T value{};
    const auto [stop, error] = std::from_chars(first, last, value, rules.base);
    if (error == std::errc::invalid_argument)
        return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        if (!rules.saturate)
            return std::nullopt;
        // from_chars read any '-' itself, so a leading '-' marks a negative overflow:
        // "-99999999999" as int gives INT_MIN, while "99999999999" gives INT_MAX.
        value = *first == '-' ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    }
    *end = stop;
    return value;
}

} // namespace

template <class T> std::optional<T> ReadNumber(std::string_view text, const NumberRules& rules, std::size_t* used) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (rules.blanks)
        while (first != last && IsCSpace(*first))
            ++first;
    // from_chars accepts no '+', so it is skipped here, and "+-5" is refused rather than read as
    // -5.
    if (rules.plus && first != last && *first == '+') {
        ++first;
        if (first != last && IsSign(*first))
            return std::nullopt;
    }
    const char* end = nullptr;
    std::optional<T> value;
    if constexpr (std::is_floating_point_v<T>)
        value = Floating<T>(first, last, rules, &end);
    else
        value = Integer<T>(first, last, rules, &end);
    if (!value || (rules.whole && end != last))
        return std::nullopt;
    // used counts from the text's start, so skipped blanks and the '+' are included: " +12x" with
    // StrtollReading gives 12 with used 4.
    if (used)
        *used = static_cast<std::size_t>(end - text.data());
    return value;
}

template std::optional<int> ReadNumber<int>(std::string_view, const NumberRules&, std::size_t*);
template std::optional<long long> ReadNumber<long long>(std::string_view, const NumberRules&, std::size_t*);
template std::optional<float> ReadNumber<float>(std::string_view, const NumberRules&, std::size_t*);
template std::optional<double> ReadNumber<double>(std::string_view, const NumberRules&, std::size_t*);

// Only whole is set: no blanks, no '+', no inf or nan, and an out-of-range value gives no number.
std::optional<double> WholeDouble(std::string_view text, std::chars_format format) {
    return ReadNumber<double>(text, {.whole = true, .format = format});
}

std::optional<float> WholeFloat(std::string_view text, std::chars_format format) {
    return ReadNumber<float>(text, {.whole = true, .format = format});
}

std::optional<long long> WholeInteger(std::string_view text, int base) {
    return ReadNumber<long long>(text, {.whole = true, .base = base});
}

std::optional<float> NarrowedToFloat(double value) {
    // NaN, infinity and any magnitude above float's largest finite value are refused, so the cast
    // cannot overflow to infinity.
    if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        return std::nullopt;
    return static_cast<float>(value);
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
        // Only "%d" and "%lf" are conversions; every other format character, '%' included, must
        // equal the next text character. Example: text "3,4.5" with format "%d,%lf" reads 3 (used
        // 1), matches ',', then reads 4.5 (used 3).
        const bool isInt = rest.substr(0, 2) == "%d";
        if (isInt || rest.substr(0, 3) == "%lf") {
            if (field == fields.end())
                return false;
            std::size_t used = 0;
            if (isInt) {
                const auto n = ReadNumber<int>(text.substr(at), ScanfReading, &used);
                if (!n || !std::holds_alternative<int*>(*field))
                    return false;
                values[count++] = *n;
            } else {
                const auto v = ReadNumber<double>(text.substr(at), ScanfReading, &used);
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
    // Fewer conversions than fields also fails, so on success each field is written exactly once.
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
