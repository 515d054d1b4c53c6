/*
 * Tests IniFile, an INI model held in memory, with Load and Save to a path, typed getters,
 * sections and keys kept in order, and removal. Parse and Serialize turn it to and from text.
 * Values are trimmed, and comments, blank lines, stray lines and a UTF-8 byte order mark are
 * skipped.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TestEnvironment.h"
#include "platform/IniFile.h"

TEST(IniFile, ReadsWritesAndRemoves) {
    // The sub folder does not exist yet, so Load fails and Save has to create it.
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
    // A 0x prefix reads as hex, 0x1F = 31. Trailing letters spoil the whole value, and the default
    // comes back.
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

TEST(IniFile, KeysStayInFileOrderAndTheLastValueHolds) {
    IniFile ini;
    // A repeated x keeps its first place with the last value, 3. The second [A] merges into the
    // first, so the sections stay A, B.
    ini.Parse("[A]\nx=1\ny=2\nx=3\n[B]\nz=4\n[A]\nw=5\n");
    EXPECT_EQ(ini.Entries("A"), (std::vector<std::pair<std::string, std::string>>{{"x", "3"}, {"y", "2"}, {"w", "5"}}));
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(ini.RemoveKey("A", "x"));
    ini.Set("A", "y", "6");
    // A removed key set again goes to the end; an existing key keeps its place.
    ini.Set("A", "x", "7");
    EXPECT_EQ(ini.Entries("A"), (std::vector<std::pair<std::string, std::string>>{{"y", "6"}, {"w", "5"}, {"x", "7"}}));
    EXPECT_TRUE(ini.RemoveSection("A"));
    EXPECT_EQ(ini.GetString("B", "z"), "4");
    ini.Set("A", "q", "8");
    // A section made again after removal follows B, and each section ends with a blank line.
    EXPECT_EQ(ini.Serialize(), "[B]\nz=4\n\n[A]\nq=8\n\n");
}

TEST(IniFile, DoublesAreWholeFiniteNumbers) {
    IniFile ini;
    // Only a finite value read whole counts: nan, inf, the overflowing 1e999 and 3x all give the
    // default 9.
    ini.Parse("[S]\na=2.5\nb=nan\nc=inf\nd=1e999\ne=3x\nf= 4\ng=-1e3\n");
    EXPECT_DOUBLE_EQ(ini.GetDouble("S", "a", 9), 2.5);
    for (const char* key : {"b", "c", "d", "e"})
        EXPECT_DOUBLE_EQ(ini.GetDouble("S", key, 9), 9) << key;
    EXPECT_DOUBLE_EQ(ini.GetDouble("S", "f", 9), 4) << "values are trimmed";
    EXPECT_DOUBLE_EQ(ini.GetDouble("S", "g", 9), -1000);
}

TEST(IniFile, AByteOrderMarkIsNoPartOfTheFirstSection) {
    IniFile ini;
    // The three byte-order-mark bytes before the bracket are dropped, so the section name is
    // plain.
    ini.Parse("\xEF\xBB\xBF[Properties]\r\nMotorName=80ST\r\n");
    EXPECT_EQ(ini.Sections(), std::vector<std::string>{"Properties"});
    EXPECT_EQ(ini.GetString("Properties", "MotorName"), "80ST");
}
