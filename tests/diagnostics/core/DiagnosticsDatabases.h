#pragma once
// Parameter databases for the diagnostics tests: a copy of the sample "DB_PARAMETER.FDB" (made
// once per build by scripts/make-databases.sh) or a small database made for one test, opened as
// the program opens it (ParameterDatabase, path "DB_PARAMETER.FDB" beside the program).
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/FirebirdDatabase.h"
#include "tests/support/FirebirdFixture.h"
#include "tests/support/SampleDatabases.h"
#include "tests/support/TestEnvironment.h"

// Empty on failure.
inline std::string CopySampleParameterDatabase() {
    const std::string made = SampleDatabasesFolder();
    if (made.empty())
        return {};
    const std::string folder = MakeTempFolder("sampledb");
    std::error_code error;
    std::filesystem::copy_file(made + "/DB_PARAMETER.FDB", folder + "/DB_PARAMETER.FDB", error);
    return error ? std::string() : folder + "/";
}

// Points the program folder at folder and connects ParameterDatabase there.
inline bool ConnectParameterDatabaseIn(const std::string& folder) {
    ParameterDatabase.Disconnect();
    setenv("VELMORA_PROGRAM_DIR", folder.c_str(), 1);
    ParameterDatabase.SetDatabasePath("DB_PARAMETER.FDB");
    return ParameterDatabase.Connect();
}

inline bool ConnectSampleParameterDatabase() {
    static std::string folder = CopySampleParameterDatabase();
    return !folder.empty() && ConnectParameterDatabaseIn(folder);
}

inline std::vector<std::string> AlarmTableStatements() {
    return {"CREATE TABLE TB_SERVO_WARNING (WARNING_ID INTEGER NOT NULL PRIMARY KEY, WARNING_CODE INTEGER, "
            "WARNING_CONTENT_EN VARCHAR(128), CLEAR_FLAG INTEGER)",
            "CREATE TABLE TB_WARNING_SOLUTION (SOLUTION_ID INTEGER NOT NULL PRIMARY KEY, WARNING_ID INTEGER, "
            "WARNING_REASON_EN VARCHAR(256), WARNING_SOLUTION_EN VARCHAR(256))"};
}

// Code 13 with 25 causes, code 65 with two, code 0 "Normal Operating"; no row for code 66.
inline std::unique_ptr<FirebirdFixture> MakeAlarmFixtureDatabase() {
    std::vector<std::string> statements = AlarmTableStatements();
    statements.push_back("INSERT INTO TB_SERVO_WARNING VALUES (1, 0, 'Normal Operating', 1)");
    statements.push_back("INSERT INTO TB_SERVO_WARNING VALUES (14, 13, 'Many causes', 1)");
    statements.push_back("INSERT INTO TB_SERVO_WARNING VALUES (66, 65, 'Two causes', 1)");
    for (int i = 1; i <= 25; ++i)
        statements.push_back("INSERT INTO TB_WARNING_SOLUTION VALUES (" + std::to_string(i) + ", 14, 'Cause " +
                             std::to_string(i) + "', 'Measure " + std::to_string(i) + "')");
    statements.push_back("INSERT INTO TB_WARNING_SOLUTION VALUES (100, 66, 'First cause', 'First measure')");
    statements.push_back("INSERT INTO TB_WARNING_SOLUTION VALUES (101, 66, 'Second cause', 'Second measure')");
    return std::make_unique<FirebirdFixture>(statements, "DB_PARAMETER.FDB");
}
