/*
 * Tests two bounded readers of regular files. ReadRegularFile returns a whole file only if it fits
 * the byte limit. RegularFileLines opens a file under a size limit and hands out one line per
 * Read, each under its own bound. Both refuse FIFOs, directories and devices, and refuse a file by
 * its size before reading it. BytesRead measures how much was really read.
 */
#include "platform/FileText.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "TestEnvironment.h"
#include "tests/support/BytesRead.h"

namespace {

TEST(FileText, ReadsARegularFileWhole) {
    const std::string folder = MakeTempFolder("filetext");
    const std::string path = folder + "/a.txt";
    // Five bytes, a NUL and a CR LF among them, come back byte for byte; a limit of 4 is one
    // short.
    std::ofstream(path, std::ios::binary) << std::string("a\0b\r\n", 5);
    EXPECT_EQ(ReadRegularFile(path, 5), std::string("a\0b\r\n", 5));
    EXPECT_FALSE(ReadRegularFile(path, 4)) << "one byte over the limit";
    EXPECT_FALSE(ReadRegularFile(folder + "/missing.txt", 100));
}

// Neither waits: a FIFO without a writer and a directory are refused at once.
TEST(FileText, RefusesWhatIsNoRegularFile) {
    const std::string folder = MakeTempFolder("filetext-kinds");
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // /dev/null is a character device; all three paths fail both readers.
    for (const std::string& path : {fifo, folder, std::string("/dev/null")}) {
        EXPECT_FALSE(ReadRegularFile(path, 100)) << path;
        RegularFileLines lines;
        EXPECT_FALSE(lines.Open(path, 100)) << path;
    }
}

TEST(FileText, ASparseHugeFileIsRefusedBySize) {
    const std::string path = MakeTempFolder("filetext-huge") + "/huge";
    std::ofstream(path) << "x";
    // truncate makes the file 1 GiB without writing data, and both readers must refuse it from its
    // size alone.
    ASSERT_EQ(::truncate(path.c_str(), 1LL << 30), 0);
    EXPECT_FALSE(ReadRegularFile(path, MaxXmlFileBytes));
    RegularFileLines lines;
    EXPECT_FALSE(lines.Open(path, (1u << 30) - 1));
}

TEST(FileText, LinesComeOneByOneTheLastWithoutItsEnd) {
    const std::string path = MakeTempFolder("filetext-lines") + "/lines";
    // 70000 a's, then LF, CR LF, LF, and a last line without an end. Only LF splits, so the second
    // line is a lone CR.
    std::ofstream(path, std::ios::binary) << std::string(70000, 'a') << "\n\r\n\nlast";
    RegularFileLines lines;
    ASSERT_TRUE(lines.Open(path, 1u << 20));
    std::string line;
    ASSERT_EQ(lines.Read(line, 70000), RegularFileLines::Next::Line) << "a line across two chunks";
    EXPECT_EQ(line, std::string(70000, 'a'));
    ASSERT_EQ(lines.Read(line, 70000), RegularFileLines::Next::Line);
    EXPECT_EQ(line, "\r");
    ASSERT_EQ(lines.Read(line, 70000), RegularFileLines::Next::Line);
    EXPECT_EQ(line, "");
    // A bound of 4 fits "last" exactly, so the bound is inclusive; End comes once no bytes remain.
    ASSERT_EQ(lines.Read(line, 4), RegularFileLines::Next::Line);
    EXPECT_EQ(line, "last");
    EXPECT_EQ(lines.Read(line, 4), RegularFileLines::Next::End);
}

// A line past the bound ends the reading there: a file of one 255 MB line costs a chunk, not
// its size, whether or not the line ever ends.
TEST(FileText, ALineTooLongIsNotReadToItsEnd) {
    const std::string folder = MakeTempFolder("filetext-long");
    const std::string path = folder + "/long";
    std::ofstream(path) << "x";
    // 255 MiB of zeros with no newline sit under the 256 MiB open limit, so Open succeeds and only
    // the line bound stops the read.
    ASSERT_EQ(::truncate(path.c_str(), 255LL << 20), 0);
    RegularFileLines lines;
    ASSERT_TRUE(lines.Open(path, 256u << 20));
    std::string line;
    const long long before = BytesRead();
    EXPECT_EQ(lines.Read(line, 1024), RegularFileLines::Next::TooLong);
    EXPECT_LT(BytesRead() - before, 1LL << 20);
    // 1025 y's exceed the bound of 1024 by one. TooLong comes even though this line does end.
    std::ofstream(folder + "/ended", std::ios::binary) << std::string(1025, 'y') << "\nz\n";
    RegularFileLines ended;
    ASSERT_TRUE(ended.Open(folder + "/ended", 4096));
    EXPECT_EQ(ended.Read(line, 1024), RegularFileLines::Next::TooLong);
}

} // namespace
