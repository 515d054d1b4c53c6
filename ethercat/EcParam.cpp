/*
 * Keeps the 100 setting rows in one table built at static start-up, with every value and its copy
 * starting at the row's default. ecparam_set checks a value against the row's "[min,max]" text,
 * stores it, and pushes rows 95 to 99 into the runtime's working copies, whose setters may write
 * back through ecparam_set. ecparam_load resets every row to its default, then sends each
 * "row:value" line of a file through ecparam_set, and takes the text of rows 70 to 89 from the
 * same line.
 */
#include "EcParam.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "EcWorkingCopies.h"
#include "platform/NumberText.h"

namespace {

struct RowDefinition {
    int row;
    const char* name;
    const char* range;
    double defaultValue;
    const char* unit;
    int kind;
};

// Rows not listed here keep an empty range, unit and name and a default of 0, so ecparam_set
// refuses them with -2. It refuses row 4 the same way because its range is empty too.
const RowDefinition definitions[] = {
    {0, "回零模式", "[0,      2]", 1, "---", 0},
    {1, "回零速度(低)", "[-100, 100]", -10, "mm/s", 1},
    {2, "回零速度(高)", "[-300, 300]", 30, "mm/s", 1},
    {3, "回零过程超时", "[-1E3, 1E3]", 0, "s", 1},
    {4, "回零参数2", "", 0, "", 0},
    {5, "正限位", "[-1E5, 1E5]", 9999.999, "mm", 1},
    {6, "负限位", "[-1E5, 1E5]", -9999.999, "mm", 1},
    {8, "抱闸控制模式", "[0,      1]", 1, "---", 0},
    {9, "回零转矩限制", "[0,    200]", 100, "%", 1},
    {30, "最大速度", "[1E-2,  1E3]", 300, "mm/s", 1},
    {31, "最大加速度", "[1E-2,  1E4]", 3000, "mm/s2", 1},
    {33, "最大角速度", "[1E-2,  1E2]", 10, "dg/s", 1},
    {34, "最大角加速度", "[1E-2,  1E3]", 100, "dg/s2", 1},
    {94, "伺服周期", "[1,  1E3]", 80, "us", 0},
    {95, "丝杆导程", "[0.1,  1E2]", 10, "mm", 1},
    {96, "每转脉冲", "[1E3,  1E9]", 131072, "---", 0},
    {97, "位置缓冲", "[1,     10]", 3, "---", 0},
    {98, "通讯周期", "[100, 1E6]", 8000, "us", 0},
    {99, "备用参数", "[0,     1]", 0, "---", 0},
};

std::array<ecparam_entry, ECPARAM_ROWS> BuildTable() {
    std::array<ecparam_entry, ECPARAM_ROWS> table{};
    for (int i = 0; i < ECPARAM_ROWS; ++i) {
        ecparam_entry& e = table[i];
        e.number = static_cast<std::uint32_t>(i);
        e.range = "";
        e.unit = "";
        // Rows 70 to 89 get the range [0, 1] so their lines can pass ecparam_set; row 70 defaults
        // to 1 and the rest to 0.
        if (i >= 70 && i <= 89) {
            e.range = "[0,   1]";
            e.defaultValue = i == 70 ? 1 : 0;
        }
    }
    for (const RowDefinition& d : definitions) {
        ecparam_entry& e = table[d.row];
        e.range = d.range;
        e.defaultValue = d.defaultValue;
        e.kind = d.kind;
        e.unit = d.unit;
        std::snprintf(e.name, sizeof e.name, "%s", d.name);
    }
    for (ecparam_entry& e : table)
        e.value = e.copy = e.defaultValue;
    return table;
}

// Recursive because ecparam_set holds it while the working-copy setters and
// ecmaster_recompute_pulses_per_mm lock it again through ecparam_get on the same thread.
std::recursive_mutex tableMutex;
std::array<ecparam_entry, ECPARAM_ROWS> table = BuildTable();

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads a number as "%lf" would, whatever the process locale says about the decimal sign; p
// moves past it.
bool ParseDouble(const char*& p, double& out) {
    std::size_t used = 0;
    const std::optional<double> value = ReadNumber<double>(p, StrtodReading, &used);
    if (!value)
        return false;
    out = *value;
    p += used;
    return true;
}

// Reads an integer as "%d" would.
bool ParseInt(const char*& p, long long& out) {
    std::size_t used = 0;
    const std::optional<long long> value = ReadNumber<long long>(p, StrtollReading, &used);
    if (!value)
        return false;
    out = *value;
    p += used;
    return true;
}

// "[min,max]": both numbers are needed; the closing bracket is not checked.
bool ParseRange(const char* text, double& min, double& max) {
    const char* p = text;
    if (*p != '[')
        return false;
    ++p;
    if (!ParseDouble(p, min))
        return false;
    if (*p != ',')
        return false;
    ++p;
    return ParseDouble(p, max);
}

// Leading blanks dropped, inner runs cut to their first character, a trailing blank dropped.
std::string Compact(const char* line) {
    std::string out;
    const char* p = line;
    while (IsBlank(*p))
        ++p;
    bool lastBlank = false;
    // Example: "  12:  3.5\n" becomes "12: 3.5". The newline that fgets keeps is the trailing
    // blank dropped at the end.
    for (; *p; ++p) {
        bool blank = IsBlank(*p);
        if (blank && lastBlank)
            continue;
        out += *p;
        lastBlank = blank;
    }
    if (!out.empty() && IsBlank(out.back()))
        out.pop_back();
    return out;
}

// Stores everything after the first ';', cut at "//" and stripped of trailing blanks, so "70:1;abc
// // x" stores "abc". Only the first '/' is checked, so nothing is cut in "a/b // c". A line
// without ';' leaves the text as it was.
void TakeRowText(int row, const std::string& line) {
    std::size_t semicolon = line.find(';');
    if (semicolon == std::string::npos)
        return;
    std::string text = line.substr(semicolon + 1);
    std::size_t slash = text.find('/');
    if (slash != std::string::npos && slash + 1 < text.size() && text[slash + 1] == '/')
        text.resize(slash);
    while (!text.empty() && IsBlank(text.back()))
        text.pop_back();
    std::lock_guard lock(tableMutex);
    std::snprintf(table[row].name, sizeof table[row].name, "%s", text.c_str());
}

} // namespace

double ecparam_get(int row) {
    if (row < 0 || row >= ECPARAM_ROWS)
        return 0;
    std::lock_guard lock(tableMutex);
    return table[row].value;
}

std::int32_t ecparam_get_int(int row) {
    return static_cast<std::int32_t>(ecparam_get(row));
}

const char* ecparam_text(int row) {
    if (row < 0 || row >= ECPARAM_ROWS)
        return "";
    return table[row].name;
}

const ecparam_entry* ecparam_row(int row) {
    if (row < 0 || row >= ECPARAM_ROWS)
        return nullptr;
    return &table[row];
}

int ecparam_set(int row, double value) {
    if (row < 0 || row >= ECPARAM_ROWS)
        return -1;
    std::lock_guard lock(tableMutex);
    double min = 0, max = 0;
    if (!ParseRange(table[row].range, min, max))
        return -2;
    // A value that is not a number lies in no range.
    if (std::isnan(value) || value < min || value > max)
        return -3;
    // Example: row 0 has the range [0, 2]. A value of 2 is stored, while 3 returns -3 and leaves
    // value and copy unchanged.
    table[row].value = value;
    table[row].copy = value;
    int asInt = static_cast<int>(value);
    // Only integer parts are compared, so setting row 95 to 10.5 while the lead is 10 stores 10.5
    // in the table but leaves the working copy alone. The comparison also stops the mutual calls,
    // because the setter's write-back finds the table already holding the value.
    switch (row) {
    case 95:
        if (static_cast<int>(ecmaster_get_lead()) != asInt)
            ecmaster_set_lead(value);
        ecmaster_recompute_pulses_per_mm();
        break;
    case 96:
        if (static_cast<int>(ecmaster_get_pulses()) != asInt)
            ecmaster_set_pulses(value);
        ecmaster_recompute_pulses_per_mm();
        break;
    case 97:
        if (ecmaster_get_buffer_depth() != asInt)
            ecmaster_set_buffer_depth(asInt);
        break;
    case 98:
        if (ecmaster_get_cycle_us() != asInt)
            ecmaster_set_cycle_us(asInt);
        break;
    case 99:
        if (ecmaster_get_spare() != asInt)
            ecmaster_set_spare(asInt);
        break;
    default:
        break;
    }
    return 0;
}

int ecparam_load(const char* path) {
    {
        std::lock_guard lock(tableMutex);
        for (ecparam_entry& e : table)
            e.value = e.copy = e.defaultValue;
    }
    ecmaster_recompute_pulses_per_mm();
    if (!path || !*path)
        return 0;
    std::FILE* file = std::fopen(path, "rt");
    if (!file)
        return 0;
    char buffer[128];
    int lineCount = 0;
    int result = 1;
    // fgets takes at most 127 characters at a time; the rest of a longer line counts as a line.
    while (std::fgets(buffer, sizeof buffer, file)) {
        std::string line = Compact(buffer);
        ++lineCount;
        if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '/')
            continue;
        const char* p = line.c_str();
        long long row = 0;
        double value = 0;
        // The ':' must follow the row number directly: "12:3.5" parses but "12 :3.5" does not. The
        // comma expression steps over the ':' before the value is read.
        bool parsed = ParseInt(p, row) && *p == ':' && (++p, ParseDouble(p, value));
        if (!parsed || row >= ECPARAM_ROWS) {
            result = -lineCount;
            break;
        }
        // The text is stored before the value is checked, so a text row whose value is refused
        // still keeps its new text.
        if (row >= 70 && row <= 89)
            TakeRowText(static_cast<int>(row), line);
        // A refused value, such as 3 on row 0 or a negative row, ends the load with minus that
        // line's number. Later lines are not read.
        if (row < 0 || ecparam_set(static_cast<int>(row), value) < 0) {
            result = -lineCount;
            break;
        }
    }
    std::fclose(file);
    return result;
}
