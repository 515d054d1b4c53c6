#include "platform/FileText.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "TestEnvironment.h"

namespace {

TEST(FileText, ReadsARegularFileWhole) {
    const std::string folder = MakeTempFolder("filetext");
    const std::string path = folder + "/a.txt";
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
    EXPECT_FALSE(ReadRegularFile(fifo, 100));
    EXPECT_FALSE(ReadRegularFile(folder, 100));
    EXPECT_FALSE(ReadRegularFile("/dev/null", 100));
}

TEST(FileText, ASparseHugeFileIsRefusedBySize) {
    const std::string path = MakeTempFolder("filetext-huge") + "/huge";
    std::ofstream(path) << "x";
    ASSERT_EQ(::truncate(path.c_str(), 1LL << 30), 0);
    EXPECT_FALSE(ReadRegularFile(path, MaxXmlFileBytes));
}

} // namespace
