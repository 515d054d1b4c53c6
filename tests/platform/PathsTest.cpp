/*
 * Checks where WritableProgramFolder points: the folder in VELMORA_PROGRAM_DIR while it can be
 * written, otherwise a VelmoraStudio folder under XDG_DATA_HOME.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "TestEnvironment.h"
#include "platform/Paths.h"

namespace {

TEST(Paths, WritableProgramFolderIsTheProgramsWhenItCanBeWritten) {
    std::string program = MakeTempFolder("program");
    setenv("VELMORA_PROGRAM_DIR", program.c_str(), 1);
    EXPECT_EQ(WritableProgramFolder(), program + "/");
    unsetenv("VELMORA_PROGRAM_DIR");
}

TEST(Paths, WritableProgramFolderFallsBackToTheDataFolder) {
    // A folder that is not there cannot be written, not even by root.
    std::string program = MakeTempFolder("gone") + "/missing";
    std::string data = MakeTempFolder("data");
    setenv("VELMORA_PROGRAM_DIR", program.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    // The fallback appends "VelmoraStudio/" to XDG_DATA_HOME, and the next check shows that the
    // folder is created as well as named.
    EXPECT_EQ(WritableProgramFolder(), data + "/VelmoraStudio/");
    EXPECT_TRUE(std::filesystem::is_directory(data + "/VelmoraStudio"));
    unsetenv("VELMORA_PROGRAM_DIR");
    unsetenv("XDG_DATA_HOME");
}

} // namespace
