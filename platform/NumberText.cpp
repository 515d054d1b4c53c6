#include "NumberText.h"

#include <array>

namespace {
template <class T> std::optional<T> Whole(std::string_view text, std::chars_format format) {
    if (text.empty())
        return std::nullopt;
    T value{};
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value, format);
    if (error != std::errc() || end != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}
} // namespace

std::optional<double> WholeDouble(std::string_view text, std::chars_format format) {
    return Whole<double>(text, format);
}

std::optional<float> WholeFloat(std::string_view text, std::chars_format format) {
    return Whole<float>(text, format);
}

std::optional<long long> WholeInteger(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    long long value = 0;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value);
    if (error != std::errc() || end != last)
        return std::nullopt;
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
} // namespace

std::optional<long long> LeadingInteger(std::string_view text, std::size_t* used) {
    const std::size_t skip = PlusSign(text);
    long long value = 0;
    const char* first = text.data() + skip;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (error != std::errc())
        return std::nullopt;
    if (used)
        *used = static_cast<std::size_t>(end - text.data());
    return value;
}

std::optional<double> LeadingDouble(std::string_view text, std::size_t* used) {
    const std::size_t skip = PlusSign(text);
    double value = 0;
    const char* first = text.data() + skip;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (error != std::errc() || !std::isfinite(value))
        return std::nullopt;
    if (used)
        *used = static_cast<std::size_t>(end - text.data());
    return value;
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
                const auto n = LeadingInteger(text.substr(at), &used);
                if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max() ||
                    !std::holds_alternative<int*>(*field))
                    return false;
                values[count++] = static_cast<int>(*n);
            } else {
                const auto v = LeadingDouble(text.substr(at), &used);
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
