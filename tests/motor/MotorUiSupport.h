#pragma once
// The motor windows' tests: a folder of their own as program folder and current directory
// (the motor-model database, "Config.ini", "Parameter"), and a copy of the sample database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/FirebirdDatabase.h"
#include "core/ProgramState.h"
#include "motor/MotorConfig.h"
#include "tests/support/SampleDatabases.h"
#include "tests/support/TestEnvironment.h"

namespace motortest {

// The sample "MotorTypeInfo.FDB", made once per build.
inline std::string SampleMotorDatabase() {
    const std::string made = SampleDatabasesFolder();
    return made.empty() ? std::string() : made + "/MotorTypeInfo.FDB";
}

class MotorFolderFixture : public ::testing::Test {
protected:
    // withSample: the program folder holds a copy of the sample database; else the program
    // creates its own.
    void PrepareFolder(bool withSample) {
        ResetProgramState();
        MotorDatabase.Disconnect();
        previous = std::filesystem::current_path();
        folder = MakeTempFolder("motor");
        setenv("VELMORA_PROGRAM_DIR", (folder + "/").c_str(), 1);
        std::filesystem::current_path(folder);
        if (withSample) {
            const std::string sample = SampleMotorDatabase();
            ASSERT_FALSE(sample.empty()) << "scripts/make-databases.sh failed";
            std::filesystem::copy_file(sample, folder + "/MotorTypeInfo.FDB");
        }
        CurrentMotorName = std::string();
        SelectedMotorName = std::string();
    }
    void TearDown() override {
        MotorDatabase.Disconnect();
        if (!previous.empty())
            std::filesystem::current_path(previous);
        unsetenv("VELMORA_PROGRAM_DIR");
        ResetProgramState();
    }
    std::string WriteFile(const std::string& name, const std::string& text) {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::filesystem::path previous;
    std::string folder;
};

} // namespace motortest
