#pragma once
// The motor-model database "MotorTypeInfo.FDB": its creation and every statement the motor
// tools send. Names, values and flags always travel as bound parameters, so a quote or a
// percent sign in a model name is just a character of the name.
#include <string>
#include <vector>

#include "MotorTemplate.h"

class CFirebirdDatabase;

constexpr const char* MotorDatabaseFileName = "MotorTypeInfo.FDB";
constexpr const char* MotorParameterTable = "TB_MOTOR_PARAMETER";

// ProgramFolder() + "MotorTypeInfo.FDB".
std::string MotorDatabasePath();

// Opens the database at path, or creates it with its two tables and three procedures. 1 open,
// 0 not (after "Connection to database failed", or "Database Creation Failed!" for an empty path).
int OpenMotorDatabase(CFirebirdDatabase& db, const std::string& path);
// The statements that make a new database usable: the tables, then the procedures.
const std::vector<std::string>& MotorDatabaseSchema();

// Every PARAMETER_NAME of TB_MOTOR_PARAMETER_MARK in the order fetched. An SQL error shows its
// text ("Hint", warning) and answers the names read so far.
std::vector<std::string> QueryModelNames(CFirebirdDatabase& db);
// The model's TABLE_FLAG into flag (left as it is when the name has no row); 0 for an empty
// name or an SQL error.
int LookupTableFlag(CFirebirdDatabase& db, const std::string& name, int& flag);
// 1 when a model of exactly this name exists (names compared trimmed, case-sensitive).
int ModelNameExists(CFirebirdDatabase& db, const std::string& name);
// Inserts the name and answers its new TABLE_FLAG through flag; 1 when both steps succeed.
int InsertModelMark(CFirebirdDatabase& db, const std::string& name, int& flag);
// Inserts one template row of the model with this flag; the value is stored as the template's
// text with its decimals.
bool InsertParameterRow(CFirebirdDatabase& db, const MotorTemplateRow& row, int flag);
// Deletes the model's rows and then its name; true only when both deletes succeeded.
bool DeleteModel(CFirebirdDatabase& db, int flag);

struct MotorGridRow {
    int sequence = 0;
    std::string name;
    double value = 0;
    std::string unit;
    int decimals = 0;
};
// The displayed rows (DISPLAY_FLAG 1) of the model in SEQUENCE_NUMBER order: 1 when the grid can
// be filled (also after an SQL error part-way, shown in a plain box, with the rows read so far),
// 0 with its box for an empty name or a failed flag lookup.
int QueryModelRows(CFirebirdDatabase& db, const std::string& name, std::vector<MotorGridRow>& rows);

// DECIMAL_LENGTH and PARAMETER_VALUE of one row; false after an SQL error. A missing row leaves
// the output alone and answers true (the callers start from their own value).
bool QueryDecimalLength(CFirebirdDatabase& db, int flag, int sequence, int& decimals);
bool QueryParameterValue(CFirebirdDatabase& db, int flag, int sequence, float& value);
// Stores PARAMETER_VALUE of one row; false after an SQL error.
bool UpdateParameterValue(CFirebirdDatabase& db, int flag, int sequence, double value);
