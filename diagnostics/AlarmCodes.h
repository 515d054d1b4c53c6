#pragma once
// Which alarm codes the drive lets the user clear. The code is the low byte of an axis' alarm
// word; codes the table does not name (warnings, and everything above 97) have no category.
enum class AlarmClass { NoAlarm, Clearable, Unclearable, Uncategorised };

AlarmClass ClassifyAlarmCode(int code);
