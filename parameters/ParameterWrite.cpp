/*
 * Holds the write side of the parameter window. An edited text is checked and scaled into a 16-bit
 * register word, the word is written with function code 16, and CURRENT_VALUE is stored for the
 * row. ReadBackParameter reads one parameter back: first from the family's fixed register rule,
 * then, for shown rows on an online drive, from the section map's address where needed. It stores
 * the value as the text the list would show, and for section 0 parameter 1 it also returns the
 * rating text. Decimal counts for a write come from the family table through WriteDecimals.
 */
#include "ParameterWrite.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "ParameterList.h"
#include "ParameterRules.h"
#include "ParameterValues.h"
#include "core/DeviceRecords.h"
#include "core/DriveFamilies.h"
#include "core/DriveLink.h"
#include "core/FirebirdDatabase.h"
#include "core/ProgramState.h"
#include "core/RatingCodes.h"
#include "platform/MessageBox.h"
#include "platform/NumberText.h"

namespace {
// The seven entries match the 0 to 6 decimals that ScaledRegisterValue scales by.
constexpr float PowersOfTen[7] = {1.0f, 10.0f, 100.0f, 1000.0f, 10000.0f, 100000.0f, 1000000.0f};

bool In(int family, std::initializer_list<int> families) {
    return std::find(families.begin(), families.end(), family) != families.end();
}
} // namespace

namespace {
// The list's texts: blanks, then one plus sign, go before the number.
std::string_view AfterBlanksAndPlus(const std::string& text) {
    std::string_view t = text;
    // An all-blank text gives npos, and the min with size() strips the whole text.
    t.remove_prefix(std::min(t.size(), t.find_first_not_of(' ')));
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    return t;
}
} // namespace

float ValueTextFloat(const std::string& text) {
    // A text with no number reads as 0.
    return ReadNumber<float>(AfterBlanksAndPlus(text), {.format = std::chars_format::fixed}).value_or(0.0f);
}

long long ValueTextInteger(const std::string& text) {
    return ReadNumber<long long>(AfterBlanksAndPlus(text), {}).value_or(0);
}

long long ScaledRegisterValue(float value, int decimals) {
    // The volatile store after each step keeps every intermediate in single precision. The +0.0001
    // lifts a product a hair below an integer back onto it before the floor. For example, 1.23 at
    // 2 decimals gives 123.
    volatile float v = value; // single precision, stored after each step: the word parameter files hold
    if (decimals >= 0 && decimals <= 6)
        v = v * PowersOfTen[decimals];
    v = v + 0.0001f;
    v = std::floor(static_cast<float>(v));
    const float f = v;
    // NaN, infinities and magnitudes beyond 9e15 become plus or minus 2^53, so the cast to long
    // long stays defined. NaN is not below 0, so it gives +2^53.
    if (!std::isfinite(f) || std::fabs(f) > 9.0e15f)
        return f < 0 ? -(1LL << 53) : (1LL << 53);
    return static_cast<long long>(f);
}

std::uint16_t RegisterWord(float value, int decimals) {
    // A negative value wraps through unsigned long long, and its low 16 bits are its two's
    // complement. For example, -1 becomes 0xFFFF.
    return static_cast<std::uint16_t>(static_cast<unsigned long long>(ScaledRegisterValue(value, decimals)) & 0xFFFF);
}

double StoredValueAfterWrite(float value, int decimals) {
    const double scaled = static_cast<double>(ScaledRegisterValue(value, decimals));
    // For example, 1.239 at 2 decimals scales to 123 and is kept as 1.23.
    return decimals > 0 ? scaled / std::pow(10.0, decimals) : scaled;
}

ValueCheck CheckValueText(const std::string& text, int decimals, const std::string& minimum, const std::string& maximum,
                          bool signedWord) {
    if (text.find_first_not_of("-0123456789.") != std::string::npos)
        return ValueCheck::Format;
    const auto length = static_cast<long>(text.size());
    const std::size_t point = text.find('.');
    const long d = point == std::string::npos ? -1 : static_cast<long>(point);
    // This refuses "..", a leading point such as ".5", and a trailing point such as "5.".
    if (text.find("..") != std::string::npos || d == 0 || d == length - 1)
        return ValueCheck::Format;
    const std::size_t minus = text.find('-');
    // One leading sign only: "--5" would be written as 0.
    if (minus != std::string::npos && (minus != 0 || text.find('-', 1) != std::string::npos))
        return ValueCheck::Format;
    // For example, "1.234" has 3 decimals and fails at 2 decimals. At 0 decimals, any point fails
    // here.
    if (d >= 0 && length - d - 1 > decimals)
        return ValueCheck::Format;
    // "", "-" and "1.2.3" pass the character rules but are no number: none may be written as 0
    // or as its start. Every other text that passed them is a number of the fixed form.
    if (text.find_first_of("0123456789") == std::string::npos ||
        (point != std::string::npos && text.find('.', point + 1) != std::string::npos))
        return ValueCheck::Format;
    float value = 0;
    if (decimals > 0) {
        const auto number = WholeFloat(text, std::chars_format::fixed);
        // A failed parse counts as a range error. The bounds are the list's minimum and maximum
        // texts, read by ValueTextFloat.
        if (!number || *number < ValueTextFloat(minimum) || *number > ValueTextFloat(maximum))
            return ValueCheck::Range;
        value = *number;
    } else {
        // No point here (the decimals rule refused it), so the text is an integer.
        const auto v = WholeInteger(text);
        if (!v || *v < ValueTextInteger(minimum) || *v > ValueTextInteger(maximum))
            return ValueCheck::IntegerRange;
        value = static_cast<float>(*v);
    }
    // The drive would keep another number than the database.
    const long long scaled = ScaledRegisterValue(value, decimals);
    // The range check alone is not enough. For example, on an unsigned word "-1" scales to -1 and
    // is refused, and on a signed word 40000 is refused.
    if (signedWord ? (scaled < -32768 || scaled > 32767) : (scaled < 0 || scaled > 65535))
        return ValueCheck::Range;
    return ValueCheck::Ok;
}

std::optional<int> TelegramIndex(const std::string& shown) {
    // This maps the shown telegram number to the index the drive holds. Any text not in the table
    // gives nothing.
    static const std::pair<const char*, int> table[] = {{"3", 3},   {"5", 4},   {"7", 5},   {"9", 6},
                                                        {"102", 7}, {"105", 8}, {"110", 9}, {"111", 10}};
    for (const auto& [text, index] : table)
        if (shown == text)
            return index;
    return std::nullopt;
}

std::string TelegramNumber(int index) {
    static const char* const numbers[] = {"3", "5", "7", "9", "102", "105", "110", "111"};
    if (index >= 3 && index <= 10)
        return numbers[index - 3];
    // An index outside 3 to 10 is shown as its own number.
    return std::to_string(index);
}

std::optional<int> WriteDecimals(int axis, int section, int sequence) {
    const int family = DeviceFamily.load();
    const std::string table = FamilyParameterTable.Get();
    DbConnectionPtr connection = ParameterConnection();
    // The table name is pasted into the SQL only after IsFamilyTableName accepted it. Without a
    // connection, the answer is nothing.
    if (!connection || !IsFamilyTableName(table))
        return std::nullopt;
    std::string sql = "SELECT DECIMAL_LENGTH, DISPLAY_LENGHT, DECIMAL_FLG FROM " + table +
                      " WHERE PARAMETER_SECTION = ? AND SEQUENCE_NUMBER = ?";
    DbParams params = BindValues(static_cast<long long>(section), static_cast<long long>(sequence));
    // The axis filter is added only on drives with two or more axes. Single-axis tables are
    // matched on section and sequence alone.
    if (AxisCount.load() > 1) {
        sql += " AND AXIS_NO = ?";
        params.emplace_back(std::in_place_type<long long>, axis);
    }
    std::optional<int> decimals;
    std::string error;
    QueryRows(
        sql, params,
        [&](DbStatement& row) {
            int length = 0;
            int displayLength = 0;
            int flag = 0;
            if (!row.Get("DECIMAL_LENGTH", length) || !row.Get("DISPLAY_LENGHT", displayLength) ||
                !row.Get("DECIMAL_FLG", flag))
                return false;
            // If several rows match, the last one fetched decides.
            decimals = UsesSharedTable(family) ? (flag != 0 ? displayLength : 0) : length;
            return true;
        },
        error);
    // The return of QueryRows is not used, so a failure is detected by the error text.
    if (!error.empty()) {
        ShowDatabaseError(error);
        return std::nullopt;
    }
    return decimals;
}

std::optional<std::uint16_t> ParameterRegisterAddress(int axis, int section, int sequence) {
    const auto span = SectionMapSpan(DeviceFamily.load(), axis, section);
    // The sequence must lie between 0 and 99, and the address is the section's first register plus
    // the sequence.
    if (!span || sequence < 0 || sequence >= MaxSectionParameters)
        return std::nullopt;
    return static_cast<std::uint16_t>(span->first + sequence);
}

LinkResult WriteParameterRegister(std::uint16_t address, std::uint16_t word) {
    return WriteMultipleRegisters(0, address, 1, &word);
}

bool WriteSucceeded(LinkResult result) {
    // Only LinkDone and LinkIdle count as success; every other result is a failure.
    return result == LinkDone || result == LinkIdle;
}

void StoreCurrentValue(int axis, int section, int sequence, double value) {
    StoreCurrentValues({{axis, section, sequence, value}});
}

namespace {
// The first read of the read-back: the register of the parameter, for the families that have
// one rule for it (single-block families only for sections 0 and 1).
std::optional<std::uint16_t> FirstReadRegister(int family, int axis, int section, int sequence) {
    // For example, axis 2, section 3 and sequence 5 give 8192 + 2048 + 300 + 5 = 10545. For the
    // map families, section 1 and sequence 5 give 256 + 5 = 261.
    if (UsesSharedTable(family) || In(family, {102, 128, 133, 136, 144, 2193, 2194}))
        return static_cast<std::uint16_t>(8192 + (axis - 1) * 2048 + section * 100 + sequence);
    if (In(family, {16, 17, 18, 19, 20,  48,  49,  50,  51,  52,  80,    81,    82,   87,
                    96, 97, 98, 99, 103, 104, 105, 112, 120, 121, 24608, 24864, 25120}) &&
        (section == 0 || section == 1))
        return static_cast<std::uint16_t>(section * 256 + sequence);
    return std::nullopt;
}
} // namespace

namespace {
// One register; false after a failed request (shown). word holds the value of a read that
// answered 0 and nothing after any other result.
bool ReadOneRegister(std::uint16_t address, std::optional<std::uint16_t>& word) {
    // The word is cleared first, so any result other than LinkDone leaves it empty even when the
    // request did not fail.
    word.reset();
    std::uint16_t w = 0;
    const LinkResult r = ReadHoldingRegisters(0, address, 1, &w);
    if (IsLinkFailure(r)) {
        ShowLinkFailure(r);
        return false;
    }
    if (r == LinkDone)
        word = w;
    return true;
}
} // namespace

ReadBackResult ReadBackParameter(int section, int sequence) {
    ReadBackResult result;
    const int family = DeviceFamily.load();
    const int axis = std::max(CurrentAxis.load(), 1);
    std::optional<std::uint16_t> word;
    const auto first = FirstReadRegister(family, axis, section, sequence);
    // A failed first read ends the read-back with ok false. With the port closed, nothing is read
    // and no value is stored.
    if (PortOpen.load() && first && !ReadOneRegister(*first, word))
        return result;
    if (DriveOnline.load()) {
        std::map<int, ParameterAttribute> attributes;
        // The load's result is not checked, and an empty map stores nothing. Hidden rows are not
        // stored either.
        LoadSectionAttributes(section, axis, attributes);
        const auto it = attributes.find(sequence);
        if (it != attributes.end() && it->second.displayFlag == ShownDisplayFlag(family)) {
            // For sections 0 and 1 of families with a fixed rule, the first read's word is kept.
            // Every other case reads again at the map's address, replacing that word.
            if (section > 1 || !first) {
                word.reset();
                const auto address = ParameterRegisterAddress(axis, section, sequence);
                if (address && PortOpen.load() && !ReadOneRegister(*address, word))
                    return result;
            }
            if (word) // a failed read stores nothing
                StoreCurrentValue(axis, section, sequence,
                                  ParseNumber(RegisterToText(family, *word, it->second)).value_or(0.0));
        }
    }
    // The rating text is taken from the freshly listed rows, without the identification register.
    // If no row has sequence 1, ratingText stays empty, and if several do, the last one wins.
    if (section == 0 && sequence == 1) {
        std::vector<ParameterListRow> rows;
        ListSectionRows(section, std::nullopt, rows);
        for (const ParameterListRow& row : rows)
            if (row.sequence == 1)
                result.ratingText = row.current;
    }
    // ok is true whenever no drive request failed, even if nothing was read or stored.
    result.ok = true;
    return result;
}
