/*
 * Tests that the motor name is kept in Config.ini: a missing file is created holding "Unknown",
 * and saving a name both writes it and makes it the current model. Each test runs in its own
 * temporary working folder, restored on teardown, because the file is found relative to the
 * working directory.
 */
#include "motor/MotorConfig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "platform/IniFile.h"
#include "tests/support/TestEnvironment.h"

namespace {

class MotorConfig : public ::testing::Test {
protected:
    void SetUp() override {
        previous = std::filesystem::current_path();
        // Each test gets an empty folder, so "Config.ini" starts missing.
        std::filesystem::current_path(MakeTempFolder("config"));
    }
    void TearDown() override { std::filesystem::current_path(previous); }
    std::filesystem::path previous;
};

TEST_F(MotorConfig, AMissingFileIsCreatedWithUnknown) {
    ASSERT_FALSE(std::filesystem::exists("Config.ini"));
    EXPECT_EQ(EnsureConfigIni(), 1);
    IniFile ini(MotorConfigPath());
    ASSERT_TRUE(ini.Load());
    EXPECT_EQ(ini.GetString("Properties", "MotorName"), "Unknown");
    std::string name;
    EXPECT_EQ(LoadMotorName(name), 1);
    EXPECT_EQ(name, "Unknown");
}

TEST_F(MotorConfig, SavingANameMakesItTheCurrentModel) {
    EXPECT_EQ(SaveMotorName("VMS080"), 1);
    EXPECT_EQ(CurrentMotorName.Get(), "VMS080");
    std::string name;
    ASSERT_EQ(LoadMotorName(name), 1);
    EXPECT_EQ(name, "VMS080");
    // An empty name is refused with 0 and leaves the current model as it was.
    EXPECT_EQ(SaveMotorName(""), 0);
    EXPECT_EQ(CurrentMotorName.Get(), "VMS080");
}

} // namespace
