/*
 * Holds the value rules of the dictionary grids: parsing a MIN_MAX range, turning register words
 * into display text, turning entered text back into raw numbers and words, and building the value
 * cell shown on load and after an edit. A range is split at its last dash into lower and upper; a
 * range with no dash is a bare upper bound with lower 0. The table kinds differ: 2000h values are
 * single words scaled by 1 to 3 decimals, 6000h values are integers from a high and a low word,
 * and PROFINET combines both. Lock rules pick read-only rows by index or by attribute.
 */
#include "DictionaryRules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "core/Conversions.h"
#include "platform/NumberFormat.h"
#include "platform/NumberText.h"

namespace {

// Divides by 10, 100 or 1000 for decimals 1, 2 or 3, and by 100 for any other count, in float. It
// prints with the decimal count clamped to 0..9; for example, 1234 with decimals 2 gives "12.34".
std::string ScaledText(double value, int decimals) {
    double divisor = 100.0;
    if (decimals == 1)
        divisor = 10.0;
    else if (decimals == 2)
        divisor = 100.0;
    else if (decimals == 3)
        divisor = 1000.0;
    const int shown = std::clamp(decimals, 0, 9);
    return CFormat("%.*f", shown, static_cast<double>(static_cast<float>(value) / static_cast<float>(divisor)));
}

} // namespace

// Gives the number ReadNumber finds under strtod rules, or 0.0 when it finds none or finds NaN, so
// callers can clamp without a NaN check.
double LeadingNumber(const std::string& text) {
    const double value = ReadNumber<double>(text, StrtodReading).value_or(0.0);
    return std::isnan(value) ? 0.0 : value;
}

// Allows only digits, dots and a minus in first place. A dot may not be first or last, and at most
// decimals digits may follow it (a negative count allows none). For example, "12.34" passes with
// decimals 2 but fails with 1, and "1." fails.
bool ObjectValueForm(const std::string& text, int decimals) {
    if (text.find_first_not_of("-0123456789.") != std::string::npos || text.find('-', 1) != std::string::npos)
        return false;
    const std::size_t dot = text.find('.');
    if (dot != std::string::npos &&
        (dot == 0 || dot == text.size() - 1 || text.size() - dot - 1 > static_cast<std::size_t>(std::max(decimals, 0))))
        return false;
    // "-" alone, "-.5" and "1.2.3" pass the rest, and are no number.
    return WholeDouble(text, std::chars_format::fixed).has_value();
}

// Splitting at the last dash keeps a negative lower bound intact: "-100-200" gives -100 and 200.
void ParseMinMaxDouble(const std::string& range, double& lower, double& upper) {
    const std::size_t dash = range.rfind('-');
    if (dash == std::string::npos) {
        lower = 0.0;
        upper = LeadingNumber(range);
        return;
    }
    lower = LeadingNumber(range.substr(0, dash));
    upper = LeadingNumber(range.substr(dash + 1));
}

void ParseMinMaxFloat(const std::string& range, float& lower, float& upper) {
    double low = 0;
    double high = 0;
    ParseMinMaxDouble(range, low, high);
    lower = static_cast<float>(low);
    upper = static_cast<float>(high);
}

// The upper bound is 64-bit, so a top such as 4294967295 survives; the lower bound saturates to
// int.
void ParseMinMaxInteger(const std::string& range, int& lower, std::int64_t& upper) {
    const std::size_t dash = range.rfind('-');
    if (dash == std::string::npos) {
        lower = 0;
        upper = SaturatedTo<std::int64_t>(LeadingNumber(range));
        return;
    }
    lower = SaturatedTo<int>(LeadingNumber(range.substr(0, dash)));
    upper = SaturatedTo<std::int64_t>(LeadingNumber(range.substr(dash + 1)));
}

// With negative the word is read as int16: 0xFFFF gives -1, and without it 65535.
std::string ObjectText2000h(std::uint16_t low, bool negative, int decimals) {
    const int value = negative ? static_cast<std::int16_t>(low) : low;
    if (decimals == 0)
        return CFormat("%d", value);
    return ScaledText(value, decimals);
}

// With negative, a high word above 0x7FFF makes the pair signed 32-bit: high 0xFFFF and low 0xFFFE
// give -65536 + 65534 = -2. With high 0, a low word above 0x7FFF alone is signed: low 0xFFFF gives
// -1. Every other pair is unsigned.
std::int64_t ObjectValue6000h(std::uint16_t high, std::uint16_t low, bool negative) {
    std::int64_t hi = high;
    std::int64_t lo = low;
    if (negative) {
        if (hi > 0x7FFF)
            hi -= 65536;
        else if (lo > 0x7FFF && hi == 0)
            lo -= 65536;
    }
    return hi * 65536 + lo;
}

std::string ObjectText6000h(std::uint16_t high, std::uint16_t low, bool negative) {
    return CFormat("%lld", static_cast<long long>(ObjectValue6000h(high, low, negative)));
}

// The words combine as for 6000h and are then scaled like 2000h when decimals is nonzero.
std::string ObjectTextProfinet(std::uint16_t high, std::uint16_t low, bool negative, int decimals) {
    const std::int64_t value = ObjectValue6000h(high, low, negative);
    if (decimals == 0)
        return CFormat("%lld", static_cast<long long>(value));
    return ScaledText(static_cast<double>(value), decimals);
}

// Reverses the display scaling: the text times 10, 100 or 1000, floored after adding 0.0001, so a
// product that lands just below a whole number through binary rounding still floors to it. The
// result is nullopt for decimals outside 0..3.
std::optional<std::int64_t> ObjectRawValue(const std::string& text, int decimals) {
    const double value = LeadingNumber(text);
    if (decimals == 0)
        return SaturatedTo<std::int64_t>(value);
    if (decimals < 1 || decimals > 3)
        return std::nullopt;
    // In double: single precision would change the last digits of a 32-bit object.
    const double scale = decimals == 1 ? 10.0 : decimals == 2 ? 100.0 : 1000.0;
    return SaturatedTo<std::int64_t>(std::floor(value * scale + 0.0001));
}

bool ObjectHolds(std::int64_t raw, bool twoRegisters) {
    // Either sign rule may read the words, so a register pair holds int32 and uint32 alike.
    if (twoRegisters)
        return raw >= std::numeric_limits<std::int32_t>::min() && raw <= std::numeric_limits<std::uint32_t>::max();
    // A single register allows -32768 up to 65535.
    return raw >= std::numeric_limits<std::int16_t>::min() && raw <= std::numeric_limits<std::uint16_t>::max();
}

// Splits the two's complement of raw into words: -1 gives low 0xFFFF and high 0xFFFF, and 70000
// gives low 4464 and high 1. No range test happens here; ObjectHolds is that test.
bool ObjectWords(const std::string& text, int decimals, std::uint16_t& low, std::uint16_t& high) {
    const std::optional<std::int64_t> raw = ObjectRawValue(text, decimals);
    if (!raw)
        return false;
    const auto whole = static_cast<std::uint64_t>(*raw);
    low = static_cast<std::uint16_t>(whole & 0xFFFF);
    high = static_cast<std::uint16_t>((whole >> 16) & 0xFFFF);
    return true;
}

// With decimals the cell is text only. With 0 decimals the value is clamped into the range and
// becomes an Int32 spin cell whose top is the low 32 bits of the upper bound read as int.
DictionaryValueCell LoadedCell2000h(float stored, int decimals, const std::string& range) {
    DictionaryValueCell cell;
    cell.text = FloatToString(stored, decimals);
    if (decimals != 0)
        return cell;
    int lower = 0;
    std::int64_t upper = 0;
    ParseMinMaxInteger(range, lower, upper);
    const auto upperInt = static_cast<int>(static_cast<std::uint32_t>(upper));
    float value = stored;
    if (value < static_cast<float>(lower))
        value = static_cast<float>(lower);
    else if (value > static_cast<float>(upperInt))
        value = static_cast<float>(upperInt);
    cell.kind = ValueCellKind::Int32;
    cell.number = SaturatedTo<int>(value);
    cell.text = std::to_string(cell.number);
    cell.spin = true;
    cell.spinLow = lower;
    cell.spinHigh = upperInt;
    return cell;
}

// An upper bound equal to UnsignedRangeEnd keeps the plain 64-bit text and no spin box. Any other
// range gives an Int32 spin cell holding the stored value's low 32 bits, not clamped to the range.
DictionaryValueCell LoadedCell6000h(std::int64_t stored, const std::string& range) {
    DictionaryValueCell cell;
    cell.text = Int64ToString(stored);
    int lower = 0;
    std::int64_t upper = 0;
    ParseMinMaxInteger(range, lower, upper);
    if (upper == UnsignedRangeEnd)
        return cell;
    cell.kind = ValueCellKind::Int32;
    cell.number = static_cast<std::int32_t>(static_cast<std::uint32_t>(stored));
    cell.text = std::to_string(cell.number);
    cell.spin = true;
    cell.spinLow = lower;
    cell.spinHigh = static_cast<int>(static_cast<std::uint32_t>(upper));
    return cell;
}

// With 0 decimals the value is compared with the bounds after saturating both to int64, clamped,
// and stored as Int64; spin is not set here.
DictionaryValueCell LoadedCellProfinet(double stored, int decimals, const std::string& range) {
    DictionaryValueCell cell;
    cell.text = DoubleToString(stored, decimals);
    if (decimals != 0)
        return cell;
    double lower = 0;
    double upper = 0;
    ParseMinMaxDouble(range, lower, upper);
    double value = stored;
    const auto lo = SaturatedTo<std::int64_t>(lower);
    const auto hi = SaturatedTo<std::int64_t>(upper);
    if (SaturatedTo<std::int64_t>(value) < lo)
        value = static_cast<double>(lo);
    else if (SaturatedTo<std::int64_t>(value) > hi)
        value = static_cast<double>(hi);
    cell.kind = ValueCellKind::Int64;
    cell.number = SaturatedTo<std::int64_t>(value);
    cell.text = std::to_string(cell.number);
    return cell;
}

namespace {

// Clamps in float, checking the lower bound first, and prints with decimals digits; only text is
// set. For example, range "0-100" with "150.456" and decimals 2 gives "100.00".
DictionaryValueCell DecimalCommit(const std::string& entered, int decimals, const std::string& range) {
    float lower = 0;
    float upper = 0;
    ParseMinMaxFloat(range, lower, upper);
    auto value = static_cast<float>(LeadingNumber(entered));
    if (lower > value)
        value = lower;
    else if (value > upper)
        value = upper;
    DictionaryValueCell cell;
    cell.text = CFormat("%.*f", decimals, static_cast<double>(value));
    return cell;
}

} // namespace

// cell is reset first, so a false return leaves it empty; false comes only from a decimals count
// outside 0..3 on 2000h and PROFINET.
bool CommittedCell(DictionaryTable table, const std::string& entered, int decimals, const std::string& range,
                   bool negative, DictionaryValueCell& cell) {
    cell = {};
    switch (table) {
    case DictionaryTable::Objects2000h: {
        if (decimals >= 1 && decimals <= 3) {
            cell = DecimalCommit(entered, decimals, range);
            return true;
        }
        if (decimals != 0)
            return false;
        double lower = 0;
        double upper = 0;
        ParseMinMaxDouble(range, lower, upper);
        int v = SaturatedTo<int>(LeadingNumber(entered));
        const int lo = SaturatedTo<int>(lower);
        const int hi = SaturatedTo<int>(upper);
        if (v < lo)
            v = lo;
        else if (v > hi)
            v = hi;
        cell.kind = ValueCellKind::Int32;
        cell.number = v;
        cell.text = CFormat("%d", v);
        cell.spin = true;
        cell.spinLow = lo;
        cell.spinHigh = hi;
        return true;
    }
    case DictionaryTable::Objects6000h: {
        int lower = 0;
        std::int64_t upper = 0;
        ParseMinMaxInteger(range, lower, upper);
        std::int64_t v = SaturatedTo<std::int64_t>(LeadingNumber(entered));
        if (v < lower)
            v = lower;
        else if (v > upper)
            v = upper;
        // For an unsigned-ended range the text is the low 32 bits printed unsigned, and kind is
        // left as reset.
        if (upper == UnsignedRangeEnd) {
            cell.text = CFormat("%lu", static_cast<unsigned long>(static_cast<std::uint32_t>(v)));
            cell.number = static_cast<std::uint32_t>(v);
            return true;
        }
        cell.kind = ValueCellKind::Int64;
        cell.number = v;
        cell.text = CFormat("%lld", static_cast<long long>(v));
        return true;
    }
    case DictionaryTable::Profinet: {
        if (decimals >= 1 && decimals <= 3) {
            cell = DecimalCommit(entered, decimals, range);
            return true;
        }
        if (decimals != 0)
            return false;
        // Bounds as written: in single precision 2147483647 becomes 2147483648, one past int32.
        double lower = 0;
        double upper = 0;
        ParseMinMaxDouble(range, lower, upper);
        std::int64_t v = SaturatedTo<std::int64_t>(LeadingNumber(entered));
        const auto lo = SaturatedTo<std::int64_t>(lower);
        const auto hi = SaturatedTo<std::int64_t>(upper);
        if (v < lo)
            v = lo;
        else if (v > hi)
            v = hi;
        cell.spin = true;
        cell.spinLow = SaturatedTo<int>(lower);
        cell.spinHigh = SaturatedTo<int>(upper);
        // For example, 3000000000 on an object without NEGATIVE_FLAG stays 3000000000 when it does
        // not exceed UnsignedRangeEnd.
        if (!negative && v > std::numeric_limits<std::int32_t>::max() && v <= UnsignedRangeEnd) {
            // An unsigned object keeps its unsigned value, which a 32-bit cell cannot hold.
            cell.kind = ValueCellKind::Int64;
            cell.spin = false;
            cell.number = v;
            cell.text = CFormat("%lld", static_cast<long long>(v));
            return true;
        }
        // Any other value keeps its low 32 bits read as signed, so 4294967295 would show -1.
        const auto low32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
        cell.kind = ValueCellKind::Int32;
        cell.number = low32;
        cell.text = CFormat("%d", low32);
        return true;
    }
    }
    return false;
}

// PROFINET rows lock when the attribute starts with "RO". The EtherCAT kinds lock by three main
// indexes, compared case-sensitively and including two trailing spaces, so an index without them
// never matches.
bool IsLockedObject(DictionaryTable table, const std::string& mainIndex, const std::string& attrib) {
    if (table == DictionaryTable::Profinet)
        return attrib.rfind("RO", 0) == 0;
    return mainIndex == "0x2003  " || mainIndex == "0x203C  " || mainIndex == "0x203D  ";
}

// Lowercases first, so "0X2003  " matches as well; only this one index, with its two trailing
// spaces, counts.
bool IsNeverWrittenObject(const std::string& mainIndex) {
    std::string lower = mainIndex;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "0x2003  ";
}
