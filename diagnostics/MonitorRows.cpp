/*
 * Maps a monitor category to its image and reads one axis' monitor rows into the caller's vector.
 * Each fetched row is loaded into CurrentMonitorRow and copied out through its getters, so that
 * record ends up holding the last row read.
 */
#include "MonitorRows.h"

#include <array>

#include "core/DeviceRecords.h"
#include "core/FirebirdDatabase.h"

int MonitorCategoryImage(int category) {
    static constexpr std::array<int, MonitorCategoryCount> images{0, 2, 3, 4, 5, 6, 7, 11};
    return category >= 0 && category < MonitorCategoryCount ? images[static_cast<std::size_t>(category)] : -1;
}

MonitorRowsResult ReadMonitorRows(int category, int axis, std::vector<MonitorRow>& rows) {
    MonitorRowsResult result;
    // Cleared first, so every early return leaves the vector empty.
    rows.clear();
    if (category < 0 || category >= MonitorCategoryCount)
        return result;
    DbConnectionPtr connection = ParameterDatabase.Handle();
    if (!connection || !connection->IsOpen())
        return result;
    result.queried = true;
    std::string sql = "SELECT STATUS_NAME_EN,STATUS_VALUE,STATUS_UNITS,TYPE_NAME,TYPE_NO FROM TB_SERVO_MONITOR "
                      "WHERE AXISNO = ?";
    DbParams params{static_cast<long long>(axis)};
    // Category 0 reads every type of the axis; category 3 adds the TYPE_NO test with 3 bound as
    // the second parameter.
    if (category != 0) {
        sql += " AND TYPE_NO = ?";
        params.emplace_back(static_cast<long long>(category));
    }
    sql += " ORDER BY SEQUENCE_NUMBER";
    DbStatement statement(connection);
    if (statement.Execute(sql, params)) {
        while (statement.Fetch()) {
            // A failed load returns at once, before the Failed check below is reached.
            if (!CurrentMonitorRow.LoadFromRow(statement)) {
                result.error = statement.Error().empty() ? "A column of TB_SERVO_MONITOR is missing or unreadable."
                                                         : statement.Error();
                return result;
            }
            rows.push_back({CurrentMonitorRow.GetName(), CurrentMonitorRow.GetValue(), CurrentMonitorRow.GetUnits(),
                            CurrentMonitorRow.GetTypeNo()});
        }
    }
    if (statement.Failed())
        result.error = statement.Error();
    return result;
}
