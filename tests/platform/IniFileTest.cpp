#include <gtest/gtest.h>

#include "TestEnvironment.h"
#include "platform/IniFile.h"

TEST(IniFile, ReadsWritesAndRemoves) {
    std::string path = MakeTempFolder("ini") + "/sub/a.ini";
    IniFile ini(path);
    EXPECT_FALSE(ini.Load());
    ini.Set("App", "Name", "VelmoraStudio");
    ini.SetInt("Wave", "Count", 4);
    ini.Set("Wave", "Hex", "0x1F");
    ini.Set("Wave", "Bad", "12abc");
    ASSERT_TRUE(ini.Save());

    IniFile back(path);
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(back.GetString("App", "Name"), "VelmoraStudio");
    EXPECT_EQ(back.GetInt("Wave", "Count", -1), 4);
    EXPECT_EQ(back.GetInt("Wave", "Hex", -1), 31);
    EXPECT_EQ(back.GetInt("Wave", "Bad", -1), -1);
    EXPECT_EQ(back.GetInt("Wave", "Missing", 9), 9);
    EXPECT_EQ(back.Sections(), (std::vector<std::string>{"App", "Wave"}));
    EXPECT_TRUE(back.RemoveSection("App"));
    EXPECT_FALSE(back.Get("App", "Name").has_value());
    EXPECT_TRUE(back.RemoveKey("Wave", "Hex"));
    EXPECT_FALSE(back.RemoveKey("Wave", "Hex"));
}

TEST(IniFile, ToleratesCommentsBlanksAndCrLf) {
    IniFile ini;
    ini.Parse("; comment\r\n[Properties]\r\n  MotorName = 80ST-M02430 \r\n\r\nstray line\r\n[Empty]\r\n");
    EXPECT_EQ(ini.GetString("Properties", "MotorName"), "80ST-M02430");
    EXPECT_TRUE(ini.Entries("Empty").empty());
}
