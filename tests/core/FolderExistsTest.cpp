/*
 * Checks that FolderExists answers true for a folder and for a symbolic link to one, and false for
 * a regular file, a missing path and the empty string.
 */
#include "core/FolderExists.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestEnvironment.h"

namespace {

TEST(FolderExists, OnlyForFoldersAndLinksToThem) {
    const std::string folder = MakeTempFolder("folders");
    EXPECT_TRUE(FolderExists(folder));
    std::ofstream(folder + "/file.txt") << "x";
    EXPECT_FALSE(FolderExists(folder + "/file.txt"));
    EXPECT_FALSE(FolderExists(folder + "/missing"));
    EXPECT_FALSE(FolderExists(""));
    std::filesystem::create_directory(folder + "/inner");
    std::filesystem::create_directory_symlink(folder + "/inner", folder + "/link");
    EXPECT_TRUE(FolderExists(folder + "/link"));
}

} // namespace
