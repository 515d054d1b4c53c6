/*
 * Fills an alarm record and its cause-and-measure rows from the parameter database. Each lookup
 * gets the connection and runs one bound query in a statement scoped to an inner block. It stops
 * at the first row whose columns cannot all be read and shows any error only after that block has
 * ended. ResetAlarmRecords returns the alarm page's two shared records to their defaults.
 */
#include "AlarmRecords.h"

#include "core/FirebirdDatabase.h"
#include "platform/MessageBox.h"

ServoWarningInfo CurrentAlarmInfo;
AlarmSolutionArray AlarmSolutions;

namespace {
void ShowDatabaseError(const std::string& text) {
    ShowMessageBox(text, ApplicationTitle);
}

// The statement's own error text wins; the fixed text covers a failed column read that left no
// text.
std::string ColumnError(const DbStatement& statement) {
    return statement.Error().empty() ? std::string("A column of the alarm tables is missing or unreadable.")
                                     : statement.Error();
}
} // namespace

int LookupAlarmRecord(int code, ServoWarningInfo& record) {
    record = ServoWarningInfo{};
    record.code = code;
    DbConnectionPtr connection = ParameterDatabase.Handle();
    if (!connection || !connection->IsOpen())
        return 0;
    std::string error;
    {
        DbStatement statement(connection);
        if (statement.Execute("SELECT WARNING_ID, WARNING_CONTENT_EN, CLEAR_FLAG FROM TB_SERVO_WARNING "
                              "WHERE WARNING_CODE = ?",
                              {static_cast<long long>(code)})) {
            while (statement.Fetch()) {
                ServoWarningInfo row;
                row.code = code;
                if (!statement.Get("WARNING_ID", row.id) || !statement.Get("WARNING_CONTENT_EN", row.text) ||
                    !statement.Get("CLEAR_FLAG", row.clearFlag)) {
                    error = ColumnError(statement);
                    break;
                }
                // A row is copied only after all three columns have been read, so a half-read row
                // never reaches the record.
                record = row;
            }
        }
        // Also catches execute and fetch failures; when it holds, its text replaces a column
        // error.
        if (statement.Failed())
            error = statement.Error();
    }
    if (!error.empty()) {
        ShowDatabaseError(error);
        return 0;
    }
    return 1;
}

int LookupAlarmSolutions(int alarmId, AlarmSolutionArray& solutions) {
    DbConnectionPtr connection = ParameterDatabase.Handle();
    if (!connection || !connection->IsOpen())
        return 0;
    int count = 0;
    std::string error;
    {
        DbStatement statement(connection);
        if (statement.Execute("SELECT SOLUTION_ID, WARNING_REASON_EN, WARNING_SOLUTION_EN FROM TB_WARNING_SOLUTION "
                              "WHERE WARNING_ID = ?",
                              {static_cast<long long>(alarmId)})) {
            // The count test runs first, so nothing past the twentieth row is fetched; entries
            // beyond count keep what the array held before.
            while (count < MaxAlarmSolutions && statement.Fetch()) {
                WarningSolutionInfo row;
                if (!statement.Get("SOLUTION_ID", row.id) || !statement.Get("WARNING_REASON_EN", row.reason) ||
                    !statement.Get("WARNING_SOLUTION_EN", row.measure)) {
                    error = ColumnError(statement);
                    break;
                }
                solutions[static_cast<std::size_t>(count++)] = row;
            }
        }
        if (statement.Failed())
            error = statement.Error();
    }
    if (!error.empty()) {
        ShowDatabaseError(error);
        return 0;
    }
    return count;
}

void ResetAlarmRecords() {
    CurrentAlarmInfo = ServoWarningInfo{};
    AlarmSolutions.fill(WarningSolutionInfo{});
}
