#pragma once
// One alarm of TB_SERVO_WARNING, one cause-and-measure row of TB_WARNING_SOLUTION, and the two
// lookups the alarm page and the historical alarm window share. Both lookups bind the code or
// id as a parameter and run only on an open parameter database; an SQL error is shown in a
// plain box and answers 0.
#include <array>
#include <climits>
#include <string>

struct ServoWarningInfo {
    int id = 0;
    int code = -1;
    std::string text = "无";
    int clearFlag = 2;
};

struct WarningSolutionInfo {
    int id = INT_MAX;
    std::string reason;
    std::string measure;
};

constexpr int MaxAlarmSolutions = 20;
using AlarmSolutionArray = std::array<WarningSolutionInfo, MaxAlarmSolutions>;

// The alarm page's records.
extern ServoWarningInfo CurrentAlarmInfo;
extern AlarmSolutionArray AlarmSolutions;

// The record starts fresh, so a code without a row shows "无" and never the previous alarm;
// then the row of the code is copied in (the last row wins) and the code set. 1 when the query
// ran, 0 when the database is not open or the query failed (the record then holds the code only).
int LookupAlarmRecord(int code, ServoWarningInfo& record);
// The cause-and-measure rows of the alarm id in fetch order, at most MaxAlarmSolutions; the
// number stored. 0 when the database is not open or the query failed.
int LookupAlarmSolutions(int alarmId, AlarmSolutionArray& solutions);

// Back to the fresh records (tests and the program's start).
void ResetAlarmRecords();
