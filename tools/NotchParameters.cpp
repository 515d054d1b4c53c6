/*
 * Holds the frequency window's notch table and turns typed texts into register words. A text
 * passes a character filter, is parsed as a fixed-notation number and saturated to int, then
 * checked against its row's limits. The same parse feeds both the checks and WriteNotchValues, so
 * an accepted text is written as the value it was checked at. Reads and writes go to station 0,
 * one register per request, in table order.
 */
#include "NotchParameters.h"

#include <cstdio>

#include "core/DriveLink.h"
#include "platform/NumberText.h"
#include "tools/ToolDriveAccess.h"

namespace {
// A result longer than the 95 characters the buffer holds is cut short by snprintf.
std::string Named(const char* format, int number) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format, number);
    return buffer;
}
} // namespace

const std::array<NotchRow, NotchRowCount>& NotchRows() {
    // Built once, on the first call. A row's position is the index CheckNotchEntry takes and
    // WriteNotchValues answers, and ReadNotchValues fills values in this order.
    static const std::array<NotchRow, NotchRowCount> rows = {{
        {Named("%d resonant notch frequency", 1), "Hz", 0x200, 50, 5000},
        {Named("Quality factor of resonant notch device %d", 1), "", 0x201, 1, 100},
        {Named("%d resonant notch depth", 1), "dB", 0x202, 0, 60},
        {Named("%d resonant notch frequency", 2), "Hz", 0x203, 50, 5000},
        {Named("Quality factor of resonant notch device %d", 2), "", 0x204, 1, 100},
        {Named("%d resonant notch depth", 2), "dB", 0x205, 0, 60},
        {Named("%d torque notch frequency", 2), "Hz", 0x206, 100, 5000},
        {Named("The quality factor of the %d torque notch", 2), "", 0x207, 1, 100},
        {Named("%d resonant notch frequency", 3), "Hz", 0x20E, 50, 5000},
        {Named("Quality factor of resonant notch device %d", 3), "", 0x20F, 1, 100},
        {Named("%d resonant notch depth", 3), "dB", 0x210, 0, 60},
        {Named("%d resonant notch frequency", 4), "Hz", 0x211, 50, 5000},
        {Named("Quality factor of resonant notch device %d", 4), "", 0x212, 1, 100},
        {Named("%d resonant notch depth", 4), "dB", 0x213, 0, 60},
    }};
    return rows;
}

std::optional<int> NotchTextValue(const std::string& text) {
    // The filter turns away exponents, blanks and '+' before any parse: "1e3", " 5" and "+5" give
    // nothing.
    if (!IsNumericText(text))
        return std::nullopt;
    const std::optional<double> number = WholeDouble(text, std::chars_format::fixed);
    if (!number)
        return std::nullopt;
    return SaturatedTo<int>(*number);
}

bool IsNumericText(const std::string& text) {
    return text.find_first_not_of("-0123456789.") == std::string::npos;
}

EntryCheck CheckNotchEntry(int row, const std::string& text) {
    const std::optional<int> value = NotchTextValue(text);
    if (!value)
        return EntryCheck::NotNumeric;
    // at() throws std::out_of_range for a row outside 0 to 13. The maximum is tested first: for
    // row 0 (50 to 5000 Hz), "6000" gives AboveMaximum and "20" gives BelowMinimum.
    const NotchRow& r = NotchRows().at(static_cast<std::size_t>(row));
    const int v = *value;
    if (v > r.maximum)
        return EntryCheck::AboveMaximum;
    if (v < r.minimum)
        return EntryCheck::BelowMinimum;
    return EntryCheck::Accepted;
}

std::string EntryCheckText(EntryCheck check) {
    switch (check) {
    case EntryCheck::NotNumeric:
        return "Input data not in format, contains non-numeric characters or exceeds the allowable number of "
               "decimal places.";
    case EntryCheck::AboveMaximum:
        return "The set value exceeds the upper limit.";
    case EntryCheck::BelowMinimum:
        return "The set value exceeds the lower limit.";
    case EntryCheck::Accepted:
        break;
    }
    return {};
}

std::optional<int> AmplitudeValue(const std::string& text) {
    // Only spaces and tabs are trimmed, and only at the ends: "  50\t" reads as 50 and is
    // accepted, "5 0" fails the filter, and blanks alone give nothing.
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::nullopt;
    return NotchTextValue(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

AmplitudeCheck CheckAmplitude(const std::string& text) {
    const std::optional<int> value = AmplitudeValue(text);
    if (!value)
        return AmplitudeCheck::NotNumeric;
    const int v = *value;
    // "5" parses to 5 and gives BelowMinimum against AmplitudeMinimum of 10; "150" gives
    // AboveMaximum.
    if (v > AmplitudeMaximum)
        return AmplitudeCheck::AboveMaximum;
    if (v < AmplitudeMinimum)
        return AmplitudeCheck::BelowMinimum;
    return AmplitudeCheck::Accepted;
}

std::string AmplitudeCheckText(AmplitudeCheck check) {
    switch (check) {
    case AmplitudeCheck::NotNumeric:
        return EntryCheckText(EntryCheck::NotNumeric);
    case AmplitudeCheck::AboveMaximum:
        return "The amplitude set value exceeds the upper limit.";
    case AmplitudeCheck::BelowMinimum:
        return "The amplitude set value is beyond the lower limit.";
    case AmplitudeCheck::Accepted:
        break;
    }
    return {};
}

bool ReadNotchValues(std::vector<std::uint16_t>& values) {
    // Cleared first, so after a failure values holds only the rows read in this call; a read
    // amplitude is at index 14.
    values.clear();
    for (const NotchRow& row : NotchRows()) {
        std::uint16_t v = 0;
        if (ReadHoldingRegisters(0, row.reg, 1, &v) != LinkDone)
            return false;
        values.push_back(v);
    }
    std::uint16_t amplitude = 0;
    if (ReadHoldingRegisters(0, AmplitudeRegister, 1, &amplitude) != LinkDone)
        return false;
    values.push_back(amplitude);
    return true;
}

int WriteNotchValues(const std::array<std::string, NotchRowCount>& texts) {
    // Every text is parsed before anything is written, so one bad text leaves the drive untouched.
    // A failed write later on leaves the rows before it already written.
    std::array<std::uint16_t, NotchRowCount> words{};
    for (int i = 0; i < NotchRowCount; ++i) {
        const std::optional<int> value = NotchTextValue(texts[static_cast<std::size_t>(i)]);
        if (!value)
            return i;
        // The cast keeps the low 16 bits: -1 becomes 0xFFFF and 70000 becomes 4464. No limit check
        // is made here.
        words[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(*value);
    }
    for (int i = 0; i < NotchRowCount; ++i)
        if (ToolWriteFailed(WriteSingleRegister(0, NotchRows()[static_cast<std::size_t>(i)].reg,
                                                words[static_cast<std::size_t>(i)])))
            return i;
    return -1;
}

bool WriteAmplitude(int value) {
    return !ToolWriteFailed(WriteSingleRegister(0, AmplitudeRegister, static_cast<std::uint16_t>(value)));
}
