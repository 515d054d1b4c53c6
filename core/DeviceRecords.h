#pragma once
// Records that copy one row of a parameter-database query into plain members by column name,
// so the windows that list parameters and monitor values need not know the column names.
// ConfigDevInfo holds a row of a family parameter table, MonitorDevInfo a row of
// TB_SERVO_MONITOR. A NULL column leaves its member as it was.
#include <string>

#include "DbStatement.h"

class BasicDevInfo {
public:
    // Reads the row the statement has just fetched. false when a column is missing or cannot be
    // converted (the statement's Error() says which); members read before it keep their values.
    virtual bool LoadFromRow(DbStatement& row) = 0;

protected:
    BasicDevInfo() = default;
    ~BasicDevInfo() = default; // never deleted through the base
    int reserved = 0;
};

class ConfigDevInfo : public BasicDevInfo {
public:
    // Families 1 to 6 (the current DeviceFamily) read READONLY_FLAG, DISPLAY_LENGHT and
    // DECIMAL_FLG; every other family RESTART_FLAG and DECIMAL_LENGTH.
    bool LoadFromRow(DbStatement& row) override;

    // Each writes its value as text with the family's decimal rule and returns the text (valid
    // until the next formatting call on this record).
    const std::string& FormatMinValue();
    const std::string& FormatMaxValue();
    const std::string& FormatDefaultValue();
    const std::string& FormatCurrentValue();

    int GetSequenceNumber() const { return sequenceNumber; }
    float GetCurrentValue() const { return currentValue; }
    float GetMinValue() const { return minValue; }
    float GetMaxValue() const { return maxValue; }
    float GetDefaultValue() const { return defaultValue; }
    // Families 1 to 6: the parameter is read-only; others: a change takes effect after a restart.
    int GetRestartFlag() const { return restartFlag; }
    int GetDecimals() const { return decimals; }
    int GetDecimalFlag() const { return decimalFlag; }
    int GetSection() const { return section; }
    const std::string& GetName() const { return name; }
    const std::string& GetUnit() const { return unit; }

    // Decimals the formatting uses for the current family.
    int DisplayDecimals() const;

private:
    const std::string& FormatValue(float value);

    int sequenceNumber = 0;
    int decimals = 0;
    int restartFlag = 0;
    int decimalFlag = 0;
    float currentValue = 0;
    float minValue = 0;
    float maxValue = 0;
    float defaultValue = 0;
    std::string name;
    std::string unit;
    std::string text;
    int section = 0;
};

class MonitorDevInfo : public BasicDevInfo {
public:
    bool LoadFromRow(DbStatement& row) override;

    const std::string& GetName() const { return name; }
    const std::string& GetUnits() const { return units; }
    // The value is kept in the table as text.
    const std::string& GetValue() const { return value; }
    const std::string& GetTypeName() const { return typeName; }
    // Monitor category 0 to 7.
    int GetTypeNo() const { return typeNo; }

private:
    std::string name;
    std::string units;
    std::string value;
    std::string typeName;
    int typeNo = 0;
    int spare = 0;
};

// Filled row after row by the "Parameter Setting" window, and by the status monitor page.
extern ConfigDevInfo CurrentParameterRow;
extern MonitorDevInfo CurrentMonitorRow;
