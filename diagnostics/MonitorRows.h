#pragma once
// The rows of the status monitor page: TB_SERVO_MONITOR of one axis, all categories (0) or one
// (1 to 7), in SEQUENCE_NUMBER order, because the page matches record n to list row n. Each row
// passes through the program-wide CurrentMonitorRow, as the parameter lists use their record.
#include <string>
#include <vector>

struct MonitorRow {
    std::string name;
    std::string value;
    std::string unit;
    int typeNo = 0;
};

constexpr int MonitorCategoryCount = 8;

// The image of a category (and of a row of that TYPE_NO): 0, 2, 3, 4, 5, 6, 7, 11; -1 outside 0..7.
int MonitorCategoryImage(int category);

struct MonitorRowsResult {
    bool queried = false; // false: a category outside 0..7 or no open database, nothing ran
    std::string error;    // an SQL error; the rows read before it are kept
};

MonitorRowsResult ReadMonitorRows(int category, int axis, std::vector<MonitorRow>& rows);
