/*
 * Builds the parameter window's list rows and attributes from the family's parameter table and
 * writes current values back to it. QueryRows is the shared runner: it executes, hands each
 * fetched row to a callback, commits, always rolls back, and reports through an error string.
 * ListSectionRows, ListGroupItemRows and the attribute loaders build SQL against
 * FamilyParameterTable only after IsFamilyTableName has matched it against DriveFamilyTable.
 * Family rules pick the columns, hide rows and replace ranges or values with "*", and database
 * errors go to message boxes.
 */
#include "ParameterList.h"

#include <algorithm>

#include "ParameterRules.h"
#include "core/DeviceRecords.h"
#include "core/DriveFamilies.h"
#include "core/FirebirdDatabase.h"
#include "core/LinkResult.h"
#include "core/ProgramState.h"
#include "core/RatingCodes.h"
#include "platform/MessageBox.h"

const char* const ParameterListHeadings[ParameterListColumns] = {"Segment number", "Serial number", "Parameter Name",
                                                                 "Minimum value",  "Maximum value", "Default value",
                                                                 "Current value",  "Unit"};

namespace {

// Linear membership test over a short literal list.
bool In(int family, std::initializer_list<int> families) {
    return std::find(families.begin(), families.end(), family) != families.end();
}

// The shared-table columns add the format flags and DISPLAY_LENGHT to the family columns.
std::string SharedColumns() {
    return "PARAMETER_SECTION, SEQUENCE_NUMBER, PARAMETER_NAME_EN, MIN_VALUE, MAX_VALUE, DEFAULT_VALUE, "
           "CURRENT_VALUE, RESTART_FLAG, DECIMAL_LENGTH, PARAMETER_UNIT, DECIMAL_FLG, BINARY_FLG, HEX_FLG, "
           "MULTIAXIS_FLG, READONLY_FLAG, DISPLAY_LENGHT";
}

std::string FamilyColumns() {
    return "PARAMETER_SECTION, SEQUENCE_NUMBER, PARAMETER_NAME_EN, MIN_VALUE, MAX_VALUE, DEFAULT_VALUE, "
           "CURRENT_VALUE, RESTART_FLAG, DECIMAL_LENGTH, PARAMETER_UNIT";
}

// Shared tables know only flag 1 (restart needed); other tables split 1 (power cycle) from 2
// (restart needed); any other flag, such as 0 or 3, means immediate.
int RestartImage(int family, int flag) {
    if (UsesSharedTable(family))
        return flag == 1 ? ImageRestartNeeded : ImageImmediate;
    switch (flag) {
    case 1:
        return ImageRestartAfterPowerCycle;
    case 2:
        return ImageRestartNeeded;
    default:
        return ImageImmediate;
    }
}

// The PROFINET telegram parameter holds 3 to 10; the list shows the telegram's number.
std::string TelegramText(const std::string& stored) {
    // Any stored text that is not one of the eight keys shows as "0".
    static const std::map<std::string, std::string> numbers = {{"3", "3"},   {"4", "5"},   {"5", "7"},   {"6", "9"},
                                                               {"7", "102"}, {"8", "105"}, {"9", "110"}, {"10", "111"}};
    auto it = numbers.find(stored);
    return it == numbers.end() ? "0" : it->second;
}

// Only the fields common to every list are filled; ranges and current value are left to the
// caller's family rules.
ParameterListRow StartRow(ConfigDevInfo& record, int family) {
    ParameterListRow row;
    row.section = record.GetSection();
    row.sequence = record.GetSequenceNumber();
    row.name = record.GetName();
    row.unit = record.GetUnit();
    row.restartFlag = record.GetRestartFlag();
    row.image = RestartImage(family, row.restartFlag);
    row.decimals = record.DisplayDecimals();
    return row;
}

// Runs a list query and hands every row's record to add; a database error is shown and ends it.
bool RunListQuery(const std::string& sql, const DbParams& params,
                  const std::function<void(ConfigDevInfo&, DbStatement&)>& add) {
    // Unlike QueryRows, a missing connection returns false here.
    if (!ParameterConnection())
        return false;
    ConfigDevInfo record;
    std::string error;
    if (!QueryRows(
            sql, params,
            [&](DbStatement& row) {
                // A record that fails to load stops the query, and the statement's error is shown
                // below.
                if (!record.LoadFromRow(row))
                    return false;
                add(record, row);
                return true;
            },
            error)) {
        ShowMessageBox(error, ApplicationTitle, MbIcon::None, MbButtons::Ok);
        return false;
    }
    return true;
}

bool ReadAttributeColumns(DbStatement& row, int family, ParameterAttribute& a) {
    // Shared tables read every flag and take decimals from DISPLAY_LENGHT; other tables take
    // decimals from DECIMAL_LENGTH and leave the decimal, binary, hex and multi-axis flags at
    // their defaults. Any missing column returns false and ends the query.
    if (UsesSharedTable(family))
        return row.Get("DISPLAY_FLAG", a.displayFlag) && row.Get("NEGATIVE_FLAG", a.negativeFlag) &&
               row.Get("DECIMAL_FLG", a.decimalFlag) && row.Get("BINARY_FLG", a.binaryFlag) &&
               row.Get("HEX_FLG", a.hexFlag) && row.Get("MULTIAXIS_FLG", a.multiAxisFlag) &&
               row.Get("READONLY_FLAG", a.readOnlyFlag) && row.Get("DISPLAY_LENGHT", a.decimals);
    return row.Get("DISPLAY_FLAG", a.displayFlag) && row.Get("NEGATIVE_FLAG", a.negativeFlag) &&
           row.Get("DECIMAL_LENGTH", a.decimals) && row.Get("READONLY_FLAG", a.readOnlyFlag);
}

// Both decimal columns are selected so ReadAttributeColumns can take whichever the family uses.
constexpr const char* AttributeColumns = "SEQUENCE_NUMBER, DISPLAY_FLAG, NEGATIVE_FLAG, DECIMAL_FLG, BINARY_FLG, "
                                         "HEX_FLG, MULTIAXIS_FLG, READONLY_FLAG, DISPLAY_LENGHT, DECIMAL_LENGTH";
} // namespace

bool IsFamilyTableName(const std::string& table) {
    // Row 0 of DriveFamilyTable is never matched, and rows without a parameter table are skipped;
    // the table name is checked here before it is spliced into SQL.
    for (int row = 1; row < DriveFamilyRowCount; ++row)
        if (DriveFamilyTable[row].parameterTable && table == DriveFamilyTable[row].parameterTable)
            return true;
    return false;
}

std::string GroupLinkTableName(int family) {
    // The family must be positive and found at a row index of at least 1; a listed family 7 would
    // give TB_GROUPCONFIG_7.
    if (family <= 0 || FindDriveFamilyRow(static_cast<std::uint32_t>(family)) < 1)
        return {};
    return "TB_GROUPCONFIG_" + std::to_string(family);
}

DbConnectionPtr ParameterConnection() {
    DbConnectionPtr connection = ParameterDatabase.Handle();
    // A handle that is not open is treated as no connection.
    if (!connection || !connection->IsOpen())
        return nullptr;
    return connection;
}

bool QueryRows(const std::string& sql, const DbParams& params, const std::function<bool(DbStatement&)>& onRow,
               std::string& error) {
    DbConnectionPtr connection = ParameterConnection();
    // No connection returns true with error empty, so callers see success and no rows.
    if (!connection)
        return true;
    DbStatement statement(connection);
    if (statement.Execute(sql, params)) {
        while (statement.Fetch())
            if (!onRow(statement)) {
                error = statement.Error();
                break;
            }
        // Commit is tried only when no callback failed; a failed statement or commit sets the
        // error.
        if (error.empty() && (statement.Failed() || !statement.Commit()))
            error = statement.Error();
    } else {
        error = statement.Error();
    }
    // Rollback runs on every path, also after a successful commit.
    statement.Rollback();
    return error.empty();
}

void StoreCurrentValues(const std::vector<CurrentValue>& values) {
    const std::string table = FamilyParameterTable.Get();
    DbConnectionPtr connection = ParameterConnection();
    if (!connection || values.empty() || !IsFamilyTableName(table))
        return;
    // AXIS_NO joins the WHERE only with two or more axes, and its value is appended last to match
    // the placeholder order.
    const bool withAxis = AxisCount.load() >= 2;
    std::string sql = "UPDATE " + table + " SET CURRENT_VALUE = ? WHERE PARAMETER_SECTION = ? AND SEQUENCE_NUMBER = ?";
    if (withAxis)
        sql += " AND AXIS_NO = ?";
    std::vector<std::string> errors;
    {
        // All updates share one statement and one commit; a failed execute does not stop the rest,
        // and the collected errors are shown only after the statement's scope ends.
        DbStatement statement(connection);
        for (const CurrentValue& v : values) {
            DbParams params =
                BindValues(v.value, static_cast<long long>(v.section), static_cast<long long>(v.sequence));
            if (withAxis)
                params.emplace_back(std::in_place_type<long long>, v.axis);
            if (!statement.Execute(sql, params))
                errors.push_back(statement.Error());
        }
        if (!statement.Commit())
            errors.push_back(statement.Error());
        statement.Rollback();
    }
    for (const std::string& e : errors)
        ShowDatabaseError(e);
}

void ShowDatabaseError(const std::string& text) {
    ShowMessageBox(text, "Error", MbIcon::Error, MbButtons::Ok);
}

void ShowLinkFailure(unsigned result) {
    // Timeout and write error have their own texts; any other result gets the read text.
    const char* text = result == LinkTimeout ? "通讯超时" : result == LinkWriteError ? "写入异常" : "读取异常";
    ShowMessageBox(text, ApplicationTitle, MbIcon::None, MbButtons::Ok);
}

bool ListSectionRows(int section, const std::optional<std::uint16_t>& registerThree,
                     std::vector<ParameterListRow>& rows) {
    const int family = DeviceFamily.load();
    const std::string table = FamilyParameterTable.Get();
    if (!IsFamilyTableName(table))
        return false;
    std::string sql;
    DbParams params = BindValues(static_cast<long long>(section));
    // Multi-axis drives filter on AXIS_NO of CurrentAxis (at least 1) with DISPLAY_FLAG = 1;
    // single-axis shared tables use DISPLAY_FLAG = 0 and the shared columns; others DISPLAY_FLAG =
    // 1. The axis test comes first, so a shared-table family with two axes gets the family
    // columns.
    if (AxisCount.load() >= 2) {
        sql = "SELECT " + FamilyColumns() + " FROM " + table +
              " WHERE PARAMETER_SECTION = ? AND AXIS_NO = ? AND DISPLAY_FLAG = 1 ORDER BY SEQUENCE_NUMBER";
        params.emplace_back(std::in_place_type<long long>, std::max(CurrentAxis.load(), 1));
    } else if (UsesSharedTable(family)) {
        sql = "SELECT " + SharedColumns() + " FROM " + table +
              " WHERE PARAMETER_SECTION = ? AND DISPLAY_FLAG = 0 ORDER BY SEQUENCE_NUMBER";
    } else {
        sql = "SELECT " + FamilyColumns() + " FROM " + table +
              " WHERE PARAMETER_SECTION = ? AND DISPLAY_FLAG = 1 ORDER BY SEQUENCE_NUMBER";
    }
    // Every row gets CurrentAxis raised to at least 1, also on single-axis drives.
    const int axis = std::max(CurrentAxis.load(), 1);
    return RunListQuery(sql, params, [&](ConfigDevInfo& record, DbStatement&) {
        const int q = record.GetSequenceNumber();
        // Family 2193 hides section 1 sequences 5, 6 and 35 to 37 and section 3 sequences 80 to
        // 95.
        if (family == 2193 && ((section == 1 && In(q, {5, 6, 35, 36, 37})) || (section == 3 && q >= 80 && q <= 95)))
            return;
        // The row is hidden only when registerThree is present and below 6010; without a value it
        // stays.
        if (section == 0 && q == 42 && In(family, {96, 24608}) && registerThree && *registerThree < 6010)
            return; // a setting the drive's firmware does not have yet
        ParameterListRow row = StartRow(record, family);
        row.axis = axis;
        // Section 0 sequences 1 and 3, and section 2 sequence 0 for family 102, show "*" for
        // minimum, maximum and default.
        const bool starred = (section == 0 && (q == 1 || q == 3)) || (section == 2 && q == 0 && family == 102);
        if (starred) {
            row.minimum = row.maximum = row.defaultValue = "*";
        } else if (family == 2193 && section == 1 && q >= 30 && q <= 34) {
            // Family 2193 section 1 sequences 30 to 34 show a fixed range of -28 to 28 instead of
            // the stored one.
            row.minimum = "-28";
            row.maximum = "28";
            row.defaultValue = record.FormatDefaultValue();
        } else {
            row.minimum = record.FormatMinValue();
            row.maximum = record.FormatMaxValue();
            row.defaultValue = record.FormatDefaultValue();
        }
        // Section 0 sequence 1 shows the rating text of the stored value truncated to int32;
        // family 102 section 2 sequence 0 shows "*"; family 99 section 3 sequence 2 goes through
        // TelegramText.
        if (section == 0 && q == 1)
            row.current = RatingTextForFamily(family, static_cast<std::int32_t>(record.GetCurrentValue()));
        else if (section == 2 && q == 0 && family == 102)
            row.current = "*";
        else if (section == 3 && q == 2 && family == 99)
            row.current = TelegramText(record.FormatCurrentValue());
        else
            row.current = record.FormatCurrentValue();
        rows.push_back(std::move(row));
    });
}

bool ListGroupItemRows(int groupNo, int itemId, std::vector<ParameterListRow>& rows) {
    const int family = DeviceFamily.load();
    const std::string table = FamilyParameterTable.Get();
    const std::string link = GroupLinkTableName(family);
    if (!IsFamilyTableName(table) || link.empty())
        return false;
    // AXIS_NO is selected so each row carries its own axis; shared tables add their display
    // columns.
    std::string columns = "A.PARAMETER_SECTION, A.SEQUENCE_NUMBER, A.PARAMETER_NAME_EN, A.PARAMETER_UNIT, A.MIN_VALUE, "
                          "A.MAX_VALUE, A.DEFAULT_VALUE, A.CURRENT_VALUE, A.RESTART_FLAG, A.DECIMAL_LENGTH, A.AXIS_NO";
    if (UsesSharedTable(family))
        columns += ", A.DISPLAY_LENGHT, A.READONLY_FLAG, A.DECIMAL_FLG";
    const std::string sql = "SELECT " + columns + " FROM " + table + " A INNER JOIN " + link +
                            " B ON A.PARAMETER_ID = B.PARAMID WHERE B.GROUPNO = ? AND B.ITEMID = ?";
    const bool multiAxis = In(family, {102, 144, 136});
    return RunListQuery(sql, BindValues(static_cast<long long>(groupNo), static_cast<long long>(itemId)),
                        [&](ConfigDevInfo& record, DbStatement& statement) {
                            const int s = record.GetSection();
                            const int q = record.GetSequenceNumber();
                            // Section 0 sequence 3 never appears in a group list.
                            if (s == 0 && q == 3)
                                return;
                            ParameterListRow row = StartRow(record, family);
                            // The result of reading AXIS_NO is ignored, so on failure row.axis
                            // keeps its initial value.
                            statement.Get("AXIS_NO", row.axis);
                            if (s == 0 && q == 1)
                                ; // the rating code: no range, no value
                            else if (s == 2 && q == 0 && multiAxis)
                                row.minimum = row.maximum = row.defaultValue = row.current = "*";
                            else {
                                row.minimum = record.FormatMinValue();
                                row.maximum = record.FormatMaxValue();
                                row.defaultValue = record.FormatDefaultValue();
                                row.current = record.FormatCurrentValue();
                            }
                            rows.push_back(std::move(row));
                        });
}

// Attributes are keyed by SEQUENCE_NUMBER, so a later row with the same sequence overwrites an
// earlier one; the axis filter applies only to non-shared tables with two or more axes.
bool LoadSectionAttributes(int section, int axis, std::map<int, ParameterAttribute>& attributes) {
    const int family = DeviceFamily.load();
    const std::string table = FamilyParameterTable.Get();
    DbConnectionPtr connection = ParameterConnection();
    if (!connection || !IsFamilyTableName(table))
        return false;
    std::string sql = std::string("SELECT ") + AttributeColumns + " FROM " + table + " WHERE PARAMETER_SECTION = ?";
    DbParams params = BindValues(static_cast<long long>(section));
    if (!UsesSharedTable(family) && AxisCount.load() >= 2) {
        sql += " AND AXIS_NO = ?";
        params.emplace_back(std::in_place_type<long long>, axis);
    }
    std::string error;
    QueryRows(
        sql, params,
        [&](DbStatement& row) {
            int q = 0;
            ParameterAttribute a;
            if (!row.Get("SEQUENCE_NUMBER", q) || !ReadAttributeColumns(row, family, a))
                return false;
            attributes[q] = a;
            return true;
        },
        error);
    if (!error.empty()) {
        ShowDatabaseError(error);
        return false;
    }
    return true;
}

// Each matching row overwrites attribute, so found reflects the last row read.
bool LoadParameterAttribute(int parameterId, ParameterAttribute& attribute) {
    const int family = DeviceFamily.load();
    const std::string table = FamilyParameterTable.Get();
    DbConnectionPtr connection = ParameterConnection();
    if (!connection || !IsFamilyTableName(table))
        return false;
    std::string error;
    bool found = false;
    QueryRows(
        std::string("SELECT ") + AttributeColumns + " FROM " + table + " WHERE PARAMETER_ID = ?",
        BindValues(static_cast<long long>(parameterId)),
        [&](DbStatement& row) {
            // A row with a missing column ends the query with an error; with no matching row found
            // stays false and nothing is shown.
            found = ReadAttributeColumns(row, family, attribute);
            return found;
        },
        error);
    if (!error.empty()) {
        ShowDatabaseError(error);
        return false;
    }
    return found;
}
