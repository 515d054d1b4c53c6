/*
 * Copies the row a DbStatement has just fetched into ConfigDevInfo or MonitorDevInfo members, and
 * prints parameter values as text. DeviceFamily picks both the columns a parameter row is read
 * from and the decimals its values print with, so loading and formatting should see the same
 * family.
 */
#include "DeviceRecords.h"

#include <algorithm>

#include "ProgramState.h"
#include "platform/NumberFormat.h"

ConfigDevInfo CurrentParameterRow;
MonitorDevInfo CurrentMonitorRow;

namespace {
// DeviceFamily is read anew on each call, so a family change between loading and formatting
// changes the decimal rule.
bool LongFrameRule() {
    int family = DeviceFamily.load();
    return family >= 1 && family <= 6;
}

// More decimals than a float carries only print noise; a negative count would print six.
constexpr int MaxDisplayDecimals = 9;
} // namespace

bool ConfigDevInfo::LoadFromRow(DbStatement& row) {
    if (!row.Get("PARAMETER_SECTION", section) || !row.Get("SEQUENCE_NUMBER", sequenceNumber) ||
        !row.Get("PARAMETER_NAME_EN", name) || !row.Get("MIN_VALUE", minValue) || !row.Get("MAX_VALUE", maxValue) ||
        !row.Get("DEFAULT_VALUE", defaultValue) || !row.Get("CURRENT_VALUE", currentValue) ||
        !row.Get("PARAMETER_UNIT", unit))
        return false;
    if (LongFrameRule())
        return row.Get("READONLY_FLAG", restartFlag) && row.Get("DISPLAY_LENGHT", decimals) &&
               row.Get("DECIMAL_FLG", decimalFlag);
    return row.Get("RESTART_FLAG", restartFlag) && row.Get("DECIMAL_LENGTH", decimals);
}

int ConfigDevInfo::DisplayDecimals() const {
    // Family 3 with decimalFlag 0 and decimals 2 prints 0 decimals; family 9 with decimals 12 is
    // clamped to 9.
    int n = LongFrameRule() ? (decimalFlag != 0 ? decimals : 0) : decimals;
    return std::clamp(n, 0, MaxDisplayDecimals);
}

const std::string& ConfigDevInfo::FormatValue(float value) {
    // Overwrites text, so a reference returned earlier now shows this value.
    text = CFormat("%.*f", DisplayDecimals(), static_cast<double>(value));
    return text;
}

const std::string& ConfigDevInfo::FormatMinValue() {
    return FormatValue(minValue);
}
const std::string& ConfigDevInfo::FormatMaxValue() {
    return FormatValue(maxValue);
}
const std::string& ConfigDevInfo::FormatDefaultValue() {
    return FormatValue(defaultValue);
}
const std::string& ConfigDevInfo::FormatCurrentValue() {
    return FormatValue(currentValue);
}

bool MonitorDevInfo::LoadFromRow(DbStatement& row) {
    return row.Get("STATUS_NAME_EN", name) && row.Get("STATUS_VALUE", value) && row.Get("STATUS_UNITS", units) &&
           row.Get("TYPE_NAME", typeName) && row.Get("TYPE_NO", typeNo);
}
