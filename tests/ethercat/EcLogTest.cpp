/*
 * Checks the master's text log against a real temporary file. Nothing is opened or written until
 * logging is enabled. Opening truncates the file and writes a stamped separator, and each message
 * follows its own stamp on a new line. A message that is too long is dropped while its stamp
 * stays. TearDown closes and disables the log, so every test starts disabled.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TestEnvironment.h"
#include "ethercat/EcLog.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// "2026-12-14 <10:55:00> " at this position: the stamp with its last blank taken by the message.
bool StampAt(const std::string& text, std::size_t at) {
    // Each 'd' accepts any digit and every other character must match exactly, so the 22-character
    // pattern checks the shape of a stamp and never its time.
    const std::string pattern = "dddd-dd-dd <dd:dd:dd> ";
    if (text.size() < at + pattern.size())
        return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = text[at + i];
        if (pattern[i] == 'd' ? (c < '0' || c > '9') : c != pattern[i])
            return false;
    }
    return true;
}
constexpr std::size_t StampSize = 22;

class EcLog : public ::testing::Test {
protected:
    void TearDown() override {
        ecmaster_log_close();
        ecmaster_log_enable(0);
    }
    std::string path_ = MakeTempFolder("log") + "/ecmaster.log";
};

TEST_F(EcLog, OpenWritesTheSeparatorLine) {
    ecmaster_log_enable(1);
    ASSERT_EQ(ecmaster_log_open(path_.c_str()), 0);
    std::string text = ReadAll(path_);
    ASSERT_TRUE(StampAt(text, 0)) << text;
    // The separator follows the 22-character prefix directly: two line feeds, 54 '=' and a closing
    // line feed.
    EXPECT_EQ(text.substr(StampSize), "\n\n" + std::string(54, '=') + "\n");
}

TEST_F(EcLog, LinesAreStampedWithOneBlankAndExpanded) {
    ecmaster_log_enable(1);
    ASSERT_EQ(ecmaster_log_open(path_.c_str()), 0);
    EXPECT_EQ(ecmaster_log("CCardControlKT::Boot(2): ret=%d, error_str=%s", -4, "没有发现从站!"), 0);
    std::string text = ReadAll(path_);
    std::size_t line = text.find("CCardControlKT::Boot(2): ret=-4, error_str=");
    ASSERT_NE(line, std::string::npos) << text;
    // Guards the subtraction on the next line, which would wrap round if the message sat at the
    // start of the file.
    ASSERT_GE(line, StampSize + 1);
    EXPECT_EQ(text[line - StampSize - 1], '\n');
    EXPECT_TRUE(StampAt(text, line - StampSize)) << text;
    EXPECT_NE(text.find("error_str=没有发现从站!\n"), std::string::npos);
    EXPECT_EQ(text.find(">  CCard"), std::string::npos);
}

TEST_F(EcLog, OpenTruncates) {
    ecmaster_log_enable(1);
    ecmaster_log_open(path_.c_str());
    ecmaster_log("first");
    // A null path reopens the file opened before, and the truncation removes "first".
    ecmaster_log_open(nullptr);
    ecmaster_log("second");
    std::string text = ReadAll(path_);
    EXPECT_EQ(text.find("first"), std::string::npos);
    EXPECT_NE(text.find("second"), std::string::npos);
}

TEST_F(EcLog, DisabledCreatesNothing) {
    EXPECT_EQ(ecmaster_log_open(path_.c_str()), -1);
    EXPECT_EQ(ecmaster_log("x"), -1);
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(EcLog, DisabledLeavesAnEarlierFileAlone) {
    std::ofstream(path_) << "kept\n";
    // While disabled, opening fails with -1 and leaves the earlier content untouched.
    EXPECT_EQ(ecmaster_log_open(path_.c_str()), -1);
    EXPECT_EQ(ReadAll(path_), "kept\n");
}

TEST_F(EcLog, NoFileGivesMinusTwo) {
    ecmaster_log_enable(1);
    EXPECT_EQ(ecmaster_log("x"), -2);
    // Opening in a folder that does not exist fails with -2, and logging afterwards still reports
    // no file.
    EXPECT_EQ(ecmaster_log_open((MakeTempFolder() + "/missing/ecmaster.log").c_str()), -2);
    EXPECT_EQ(ecmaster_log("x"), -2);
}

TEST_F(EcLog, OverLongMessageLeavesTheStampAlone) {
    ecmaster_log_enable(1);
    ecmaster_log_open(path_.c_str());
    ecmaster_log("%s", std::string(231, 'a').c_str());
    ecmaster_log("%s", std::string(232, 'b').c_str());
    std::string text = ReadAll(path_);
    EXPECT_NE(text.find("> " + std::string(231, 'a') + "\n"), std::string::npos);
    EXPECT_EQ(text.find('b'), std::string::npos);
    // The stamp as formatted, both blanks, and the line feed.
    ASSERT_GE(text.size(), StampSize + 2);
    // With 232 characters the message is dropped, so the file ends in 24 bytes: the 22-byte
    // prefix, the blank the message would have taken and a line feed. The 231-character line still
    // fits just before them.
    std::size_t last = text.size() - StampSize - 2;
    EXPECT_TRUE(StampAt(text, last)) << text;
    EXPECT_EQ(text.substr(last + StampSize), " \n");
    EXPECT_EQ(text[last - 1], '\n');
}

} // namespace
