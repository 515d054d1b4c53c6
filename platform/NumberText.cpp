#include "NumberText.h"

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
