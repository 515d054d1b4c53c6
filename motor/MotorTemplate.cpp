/*
 * Defines the motor parameter template and its tab-separated text form. The layout table gives
 * each row's display, negative and decimals flags, and the defaults table gives its sequence,
 * name, value and unit; the two are paired by index. DefaultTemplateText builds text from both
 * tables, ParseTemplateText reads such text back into rows, and ReplaceTemplateValues rewrites
 * only the value column using the layout's decimals.
 */
#include "MotorTemplate.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/NumberText.h"

// clang-format off
const std::array<MotorRowLayoutEntry, MotorTemplateRowCount> MotorRowLayout = {{
    {0, 1, 0, 0}, {1, 1, 0, 0}, {3, 1, 0, 2}, {4, 1, 0, 1}, {5, 1, 0, 1}, {6, 1, 0, 0}, {7, 1, 0, 3},
    {8, 1, 0, 0}, {9, 1, 0, 0}, {10, 1, 0, 0}, {12, 1, 0, 0}, {15, 1, 0, 0}, {32, 1, 0, 0}, {33, 1, 0, 1},
    {36, 1, 0, 0}, {39, 1, 0, 0}, {40, 1, 0, 2}, {41, 1, 0, 2}, {42, 1, 0, 1},
    {44, 1, 0, 0}, {45, 1, 0, 0}, {46, 1, 0, 0}, {47, 1, 0, 0}, {48, 1, 0, 0}, {49, 1, 0, 0},
    {50, 1, 0, 0}, {51, 1, 0, 0}, {52, 1, 0, 0}, {53, 1, 0, 0}, {54, 1, 0, 0}, {55, 1, 0, 0},
}};

namespace {
constexpr const char* Reserved100 = "Leave the value at 100 and do not change it";
}

const std::array<MotorTemplateDefault, MotorTemplateRowCount> MotorTemplateDefaults = {{
    {0, "Current_Loop_KP", "150", "Hz"},
    {1, "Current_Loop_KI", "30", "%"},
    {3, "Stator_Resistance", "15.40", "om"},
    {4, "Rated_Current", "0.7", "A"},
    {5, "Rated_Torque", "0.2", "Nm"},
    {6, "Rated_Speed", "3000", "rpm"},
    {7, "Rotor_Inertia", "0.003", "10^-3Kgm2"},
    {8, "Back-EMF_Constant", "17", "V/1000rpm"},
    {9, "Motor_Pole_Quantity", "4", "Pair"},
    {10, "Highest_Speed_Ratio", "120", "%"},
    {12, "Max_Output_Torque", "300", "%"},
    {15, "Duration of overload feature points", "1000", "10ms"},
    {32, "Encoder_Line_Count", "17", "--"},
    {33, "Encoder_Zero_Point", "100.0", "angle"},
    {36, "Motor_Spin_Direction", "0", "--"},
    {39, "Source of motor parameters", "1", "--"},
    {40, "D axis inductance of motor", "2.6", "mh"},
    {41, "Q axis inductance of motor", "2.6", "mh"},
    {42, "Leave the value at 0 and do not modify it", "0", "A"},
    {44, Reserved100, "100", "%"}, {45, Reserved100, "100", "%"}, {46, Reserved100, "100", "%"},
    {47, Reserved100, "100", "%"}, {48, Reserved100, "100", "%"}, {49, Reserved100, "100", "%"},
    {50, Reserved100, "100", "%"}, {51, Reserved100, "100", "%"}, {52, Reserved100, "100", "%"},
    {53, Reserved100, "100", "%"}, {54, Reserved100, "100", "%"}, {55, Reserved100, "100", "%"},
}};
// clang-format on

std::string DefaultTemplateText(const std::vector<std::string>& valueTexts, const char* lineEnd) {
    // Values are substituted only when there is exactly one text per row; any other count, empty
    // included, gives the defaults.
    const bool replace = valueTexts.size() == MotorTemplateRowCount;
    std::string text;
    for (int i = 0; i < MotorTemplateRowCount; ++i) {
        const auto& d = MotorTemplateDefaults[static_cast<std::size_t>(i)];
        const auto& l = MotorRowLayout[static_cast<std::size_t>(i)];
        // Seven fields, each ended by a tab, then lineEnd: the first row is
        // "0\tCurrent_Loop_KP\t150\tHz\t1\t0\t0\t". This is the seven-field shape
        // ParseTemplateText needs.
        text += std::to_string(d.sequence) + "\t" + d.name + "\t" +
                (replace ? valueTexts[static_cast<std::size_t>(i)] : std::string(d.value)) + "\t" + d.unit + "\t" +
                std::to_string(l.display) + "\t" + std::to_string(l.negative) + "\t" + std::to_string(l.decimals) +
                "\t" + lineEnd;
    }
    return text;
}

std::string TrimText(const std::string& text) {
    const char* blanks = " \t\r\n\v\f";
    // Blanks are space, tab, CR, LF, vertical tab and form feed; text made only of them trims to
    // empty.
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool ParseMotorNumber(const std::string& text, double& value) {
    const std::string t = TrimText(text);
    if (t.empty())
        return false;
    // PARAMETER_VALUE is single precision: a value it cannot hold would be stored as 0 or junk.
    const auto v = ReadNumber<double>(t, TypedReading);
    if (!v || !NarrowedToFloat(*v))
        return false;
    value = *v;
    return true;
}

namespace {

bool ParseWhole(const std::string& text, int& out) {
    const std::optional<int> v = ReadNumber<int>(TrimText(text), {.whole = true});
    if (!v)
        return false;
    out = *v;
    return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // A final newline adds no empty line, but blank lines in the middle stay and count as rows;
    // stripping CR afterwards lets CR LF and LF files read alike.
    if (!line.empty())
        lines.push_back(line);
    for (auto& l : lines)
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
    return lines;
}

} // namespace

bool ParseTemplateText(const std::string& text, const std::string& model, MotorTemplateRows& rows) {
    const std::vector<std::string> lines = SplitLines(text);
    // Only the first template-row-count lines are read; anything after them is ignored.
    if (lines.size() < MotorTemplateRowCount)
        return false;
    // Rows are built in a local copy, so the caller's rows change only when every line passes.
    MotorTemplateRows parsed;
    for (int i = 0; i < MotorTemplateRowCount; ++i) {
        const std::string& line = lines[static_cast<std::size_t>(i)];
        std::vector<std::string> fields;
        std::string field;
        // At most 1024 characters per line are scanned, DEL is dropped, and a field counts only
        // once a tab ends it. "0\tKP\t150\tHz\t1\t0\t0" yields six fields and fails; the same line
        // with a trailing tab yields seven.
        const std::size_t limit = std::min<std::size_t>(line.size(), 1024);
        for (std::size_t k = 0; k < limit && fields.size() < 7; ++k) {
            const char c = line[k];
            if (c == 127)
                continue;
            if (c == '\t') {
                fields.push_back(field);
                field.clear();
            } else {
                field += c;
            }
        }
        if (fields.size() < 7)
            return false;
        MotorTemplateRow& row = parsed[static_cast<std::size_t>(i)];
        row.model = model;
        row.name = fields[1];
        row.unit = fields[3];
        if (!ParseWhole(fields[0], row.sequence) || !ParseMotorNumber(fields[2], row.value) ||
            !ParseWhole(fields[4], row.display) || !ParseWhole(fields[5], row.negative) ||
            !ParseWhole(fields[6], row.decimals))
            return false;
        if (row.decimals < 0 || row.decimals > MaxMotorDecimals)
            return false;
    }
    rows = parsed;
    return true;
}

std::string FormatMotorValue(double value, int decimals) {
    // Decimals outside 0..3 fall back to 0, so 2.6 with 5 decimals is written as "3".
    if (decimals < 0 || decimals > 3)
        decimals = 0;
    char buffer[64];
    // "%.*f" without the locale: std::to_chars is locale-independent.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // Only a result longer than the 64-character buffer fails, and the value is then written as 0.
    if (ec != std::errc())
        return "0";
    std::string text(buffer, end);
    // A negative value that rounds to zero loses its sign: -0.0004 with 3 decimals gives "-0.000",
    // which becomes "0.000".
    if (text == "-0" || text.rfind("-0.", 0) == 0) {
        bool zero = text.find_first_not_of("-0.") == std::string::npos;
        if (zero)
            text.erase(0, 1);
    }
    return text;
}

bool ReplaceTemplateValues(const std::string& text, const std::vector<double>& values, std::string& out,
                           const char* lineEnd) {
    std::vector<std::string> lines = SplitLines(text);
    if (lines.size() < MotorTemplateRowCount || values.size() < MotorTemplateRowCount)
        return false;
    std::string result;
    for (int i = 0; i < MotorTemplateRowCount; ++i) {
        std::string& line = lines[static_cast<std::size_t>(i)];
        const auto t1 = line.find('\t');
        // The value is the third field, between the second and third tabs, and a line with fewer
        // than three tabs rejects the text. "0\tKP\t150\tHz..." keeps "0\tKP\t", puts in the new
        // value, then keeps "\tHz...".
        const auto t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        const auto t3 = t2 == std::string::npos ? t2 : line.find('\t', t2 + 1);
        if (t3 == std::string::npos)
            return false;
        // Decimals come from the layout table, not from the line's own decimals field.
        const int decimals = MotorRowLayout[static_cast<std::size_t>(i)].decimals;
        line =
            line.substr(0, t2 + 1) + FormatMotorValue(values[static_cast<std::size_t>(i)], decimals) + line.substr(t3);
        // Lines are joined by lineEnd with none after the last, and lines past the template rows
        // are dropped.
        if (i > 0)
            result += lineEnd;
        result += line;
    }
    out = result;
    return true;
}

std::string MakeTimestampName(const std::tm& local) {
    char buffer[64];
    // The year is written as four digits from tm_year + 1900 and the month is shifted from
    // 0-based; the other fields are zero-padded to two digits.
    std::snprintf(buffer, sizeof buffer, "TB_%4d_%.2d_%.2d_%.2d_%.2d_%.2d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return buffer;
}

std::string MakeTimestampName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return MakeTimestampName(local);
}

bool MatchesFrameFilter(const std::string& name, int filter) {
    static constexpr const char* Frames[] = {"040", "060", "080", "090", "110", "130", "150", "180"};
    if (filter == 0)
        return true;
    // Filter 0 accepts every name. Filters 1 to 8 pick a frame code that must sit at characters 3
    // to 5, so filter 3 matches "xyz080...", and a name shorter than six characters never matches.
    if (filter < 1 || filter > 8 || name.size() < 6)
        return false;
    return name.compare(3, 3, Frames[filter - 1]) == 0;
}
