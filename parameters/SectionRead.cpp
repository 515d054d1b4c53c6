/*
 * Reads one section of the current axis from the drive into the family parameter table, then lists
 * its rows. ReadSectionValues takes one of two paths. For shared-table families asked to describe,
 * RefreshDescriptions reads five words per parameter in batches and StoreDescriptions rewrites
 * each described row's limits, default and flags. Otherwise one holding-register read brings the
 * section's values, which are stored by sequence, and then register 3 and the listing follow.
 * Every drive request adds one to result.requests, and a link failure is shown and ends the read
 * with completed still false.
 */
#include "SectionRead.h"

#include <algorithm>
#include <array>

#include "ParameterRules.h"
#include "core/DriveLink.h"
#include "core/ProgramState.h"

namespace {

// Register 3 of families 96 and 24608 tells the firmware; only a good read counts.
std::optional<std::uint16_t> ReadRegisterThree(int family, int section, int& requests) {
    // Only section 0 of those two families asks for it, and only while the drive is online; every
    // other case costs no request and answers nothing.
    if (section != 0 || (family != 96 && family != 24608) || !DriveOnline.load())
        return std::nullopt;
    std::uint16_t value = 0;
    // The attempt is counted even when the read fails or answers something other than LinkDone.
    ++requests;
    if (ReadHoldingRegisters(0, 3, 1, &value) != LinkDone)
        return std::nullopt;
    return value;
}

// One row's update: limits and default already turned into engineering text, plus the decoded
// attribute flags.
struct Description {
    std::string minimum, maximum, defaultValue;
    ParameterAttribute attribute;
};

void StoreDescriptions(const std::string& table, int section, const std::map<int, Description>& rows) {
    DbConnectionPtr connection = ParameterConnection();
    // With no connection or no described row there is nothing to write, and no error is shown.
    if (!connection || rows.empty())
        return;
    // CURRENT_VALUE stays: a description carries no value.
    const std::string sql =
        "UPDATE " + table +
        " SET MIN_VALUE = ?, MAX_VALUE = ?, DEFAULT_VALUE = ?, DISPLAY_FLAG = ?, NEGATIVE_FLAG = ?, "
        "DECIMAL_FLG = ?, BINARY_FLG = ?, HEX_FLG = ?, MULTIAXIS_FLG = ?, READONLY_FLAG = ?, "
        "DISPLAY_LENGHT = ? WHERE PARAMETER_SECTION = ? AND SEQUENCE_NUMBER = ?";
    std::vector<std::string> errors;
    {
        DbStatement statement(connection);
        for (const auto& [sequence, d] : rows) {
            const ParameterAttribute& a = d.attribute;
            // A text that does not parse as a number is written as 0.0; the row is found by its
            // section and its sequence, which is its index within the section's map span.
            DbParams params = BindValues(ParseNumber(d.minimum).value_or(0.0), ParseNumber(d.maximum).value_or(0.0),
                                         ParseNumber(d.defaultValue).value_or(0.0),
                                         static_cast<long long>(a.displayFlag), static_cast<long long>(a.negativeFlag),
                                         static_cast<long long>(a.decimalFlag), static_cast<long long>(a.binaryFlag),
                                         static_cast<long long>(a.hexFlag), static_cast<long long>(a.multiAxisFlag),
                                         static_cast<long long>(a.readOnlyFlag), static_cast<long long>(a.decimals),
                                         static_cast<long long>(section), static_cast<long long>(sequence));
            // A failing row does not stop the loop: its error is kept, the remaining rows are
            // still updated and Commit is still attempted.
            if (!statement.Execute(sql, params))
                errors.push_back(statement.Error());
        }
        if (!statement.Commit())
            errors.push_back(statement.Error());
        statement.Rollback();
    }
    // Errors are shown only after the statement's scope has closed, one box per error.
    for (const std::string& e : errors)
        ShowDatabaseError(e);
}

// The description pass of families 1 to 6: one code-4 read per 20 parameters.
bool RefreshDescriptions(SectionReadResult& result, const std::string& table, int family, int axis, int section) {
    // A section without a map span has nothing to describe and counts as success.
    const auto span = SectionMapSpan(family, axis, section);
    if (!span)
        return true;
    const int n = span->count;
    std::array<std::uint16_t, MaxSectionParameters * DescriptionWords> words{};
    std::array<bool, MaxSectionParameters> described{};
    for (int i = 0; i < n; i += DescriptionBatch) {
        // A port closed midway ends the batches early; parameters not yet reached stay undescribed
        // and keep their table rows.
        if (!PortOpen.load())
            break;
        // room is the buffer space left from this batch's offset, so a long answer cannot run past
        // the buffer: with i = 40 it is (MaxSectionParameters - 40) * 5 words.
        const int room = (MaxSectionParameters - i) * DescriptionWords;
        ++result.requests;
        const LinkResult r = ReadInputRegistersWithRoom(
            0, static_cast<std::uint16_t>(span->first + i), DescriptionBatch,
            &words[static_cast<std::size_t>(i * DescriptionWords)], static_cast<std::uint16_t>(room));
        if (IsLinkFailure(r)) {
            ShowLinkFailure(r);
            return false;
        }
        // Only LinkDone marks the batch, and the last batch marks no further than n: with n = 45
        // the batch at 40 marks 40 to 44.
        if (r == LinkDone)
            for (int k = i; k < std::min(i + DescriptionBatch, n); ++k)
                described[static_cast<std::size_t>(k)] = true;
    }
    std::map<int, Description> rows;
    for (int i = 0; i < n; ++i) {
        if (!described[static_cast<std::size_t>(i)])
            continue; // nothing was answered for it: the table keeps its row
        const std::uint16_t* w = &words[static_cast<std::size_t>(i * DescriptionWords)];
        Description d;
        // Words 3 and 4 form the 32-bit attribute, word 3 being the high half: 0x0001 and 0x0002
        // give 0x00010002.
        d.attribute = DecodeAttributeWord(static_cast<std::uint32_t>(w[3]) << 16 | w[4]);
        // Every described parameter's attribute reaches the result, but one whose displayFlag is
        // not 0 gets no table update.
        result.attributes[i] = d.attribute;
        if (d.attribute.displayFlag != 0)
            continue;
        const ParameterAttribute& a = d.attribute;
        // Words 0, 1 and 2 are the default, minimum and maximum, each converted with the same
        // attribute.
        d.defaultValue = RegisterToText(family, w[0], a);
        d.minimum = RegisterToText(family, w[1], a);
        d.maximum = RegisterToText(family, w[2], a);
        rows.emplace(i, std::move(d));
    }
    StoreDescriptions(table, section, rows);
    return true;
}

} // namespace

SectionReadResult ReadSectionValues(int section, bool refreshDescription) {
    SectionReadResult result;
    const int family = DeviceFamily.load();
    // An axis of 0 or below is read as axis 1.
    const int axis = std::max(CurrentAxis.load(), 1);
    const std::string table = FamilyParameterTable.Get();
    const bool shared = UsesSharedTable(family);
    const bool describe = refreshDescription && shared;
    // Anything but a family table yields an empty result: no request, completed false.
    if (!IsFamilyTableName(table))
        return result;

    std::array<std::uint16_t, MaxSectionParameters> values{};
    bool valuesRead = false;
    // Describing skips the value read entirely; the values need an open port and an online drive.
    if (!describe && PortOpen.load() && DriveOnline.load()) {
        if (auto span = SectionReadSpan(family, axis, section)) {
            ++result.requests;
            const LinkResult r = ReadHoldingRegisters(0, span->first, span->count, values.data());
            if (IsLinkFailure(r)) {
                ShowLinkFailure(r);
                return result;
            }
            valuesRead = r == LinkDone; // 128 and 129 bring nothing to store
        }
    }

    // Offline, the describe path does nothing and still counts as completed; neither outcome lists
    // any row.
    if (describe) {
        if (DriveOnline.load() && !RefreshDescriptions(result, table, family, axis, section))
            return result;
        result.completed = true;
        return result;
    }

    LoadSectionAttributes(section, axis, result.attributes);
    if (valuesRead) {
        // The map span's count bounds which sequences get a value, capped by the buffer's size;
        // without a map span the whole buffer counts.
        const int n =
            SectionMapSpan(family, axis, section) ? SectionMapSpan(family, axis, section)->count : MaxSectionParameters;
        const int limit = std::min<int>(n, MaxSectionParameters);
        std::vector<CurrentValue> stored;
        for (const auto& [q, a] : result.attributes) {
            if (q < 0 || q >= limit || a.displayFlag != ShownDisplayFlag(family))
                continue;
            // The raw word becomes engineering text and is parsed back to a number (0.0 if
            // unparsable); rows with another display flag or past the limit keep their stored
            // value.
            const std::string text = RegisterToText(family, values[static_cast<std::size_t>(q)], a);
            stored.push_back({axis, section, q, ParseNumber(text).value_or(0.0)});
        }
        StoreCurrentValues(stored);
    }

    // Register 3 is read only after the values were stored, and completed is set even when the
    // listing fails; listed tells the two apart.
    const std::optional<std::uint16_t> registerThree = ReadRegisterThree(family, section, result.requests);
    result.listed = ListSectionRows(section, registerThree, result.rows);
    result.completed = true;
    return result;
}
