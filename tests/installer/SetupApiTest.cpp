/*
 * Tests the installer's parsing of driver information (INF) text and its copy of such a file into
 * a driver store. The first test runs a table of texts through ParseInf and checks whether each
 * one is recognised and whether its DriverVer line parses. The SetupCopy fixture gives every case
 * a fresh source folder and a store path. It also points the store environment variable at that
 * path, and the tests expect SetupCopyOEMInf to write there. Later cases check which file the
 * store ends up holding, what errno is left, and that a refused file creates nothing.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "TestEnvironment.h"
#include "installer/SetupApi.h"

namespace fs = std::filesystem;

namespace {
// Reads the file in binary mode, so CRLF endings and NUL bytes come back unchanged for
// byte-for-byte comparison.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncates, so writing again in a later case replaces the old contents rather than adding to
// them.
void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Builds a minimal INF with CRLF endings. The note goes into the leading comment line, so a stored
// file and an offered file with the same version still differ in bytes and the copy test can tell
// them apart. An empty driverVer leaves out the DriverVer line entirely.
std::string Inf(const std::string& driverVer, const std::string& note = "") {
    std::string text = ";" + note + "\r\n[Version]\r\nSignature=\"$Windows NT$\"\r\n";
    if (!driverVer.empty())
        text += "DriverVer=" + driverVer + "\r\n";
    return text + "[Strings]\r\nFtdi=\"FTDI\"\r\n";
}

// Prefixes the little-endian UTF-16 byte order mark and widens each character to two bytes, low
// byte first; this is correct only for ASCII input.
std::string Utf16(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// The binary case passes an explicit length of 32 so the two trailing NULs stay in the string;
// built from a plain literal, the string would stop at the first NUL. An impossible date (month
// 13, day 40) or a five-part version still counts as a valid file, but one with no DriverVer.
TEST(SetupApi, RecognisesDriverInformationFiles) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
        bool hasDriverVer;
    };
    const Case cases[] = {
        {"plain", Inf("08/16/2021,2.12.36.4"), true, true},
        {"without DriverVer", Inf(""), true, false},
        {"older signature, odd case and spacing", "[ version ]\nsignature = $CHICAGO$ ; note\n", true, false},
        {"utf-8 byte order mark", "\xEF\xBB\xBF" + Inf("08/16/2021"), true, true},
        {"utf-16", Utf16(Inf("08/16/2021,2.12.36.4")), true, true},
        {"signature outside [Version]", "[Strings]\nSignature=\"$Windows NT$\"\n", false, false},
        {"signature commented out", "[Version]\n;Signature=\"$Windows NT$\"\n", false, false},
        {"unknown signature", "[Version]\nSignature=\"$Linux$\"\n", false, false},
        {"empty", "", false, false},
        {"binary", std::string("[Version]\nSignature=$Chicago$\n\0\0", 32), false, false},
        {"bad DriverVer", Inf("13/40/2021,1.2"), true, false},
        {"DriverVer with five parts", Inf("08/16/2021,1.2.3.4.5"), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InfInfo info = ParseInf(c.text);
        EXPECT_EQ(info.valid, c.valid);
        EXPECT_EQ(info.hasDriverVer, c.hasDriverVer);
    }
    InfInfo info = ParseInf(Inf("08/16/2021, 2.12.36.4"));
    EXPECT_EQ(info.driverVer.year, 2021);
    EXPECT_EQ(info.driverVer.month, 8);
    EXPECT_EQ(info.driverVer.day, 16);
    EXPECT_EQ(info.driverVer.parts[1], 12u);
    EXPECT_EQ(info.driverVer.parts[3], 4u);
}

// The store path ends in a Store subfolder that is never created here, so a test can check whether
// the copy created it. setenv overwrites any earlier value.
class SetupCopy : public ::testing::Test {
protected:
    void SetUp() override { FreshFolders(); }
    void FreshFolders() {
        source = MakeTempFolder("src");
        store = MakeTempFolder("store") + "/Store";
        setenv("VELMORA_DRIVER_STORE", store.c_str(), 1);
    }
    // Removes the variable so it does not reach tests that run after this fixture.
    void TearDown() override { unsetenv("VELMORA_DRIVER_STORE"); }
    std::string source;
    std::string store;
};

TEST_F(SetupCopy, ReplacesTheStoredFileUnlessItIsNewer) {
    struct Case {
        const char* name;
        std::string stored;
        std::string offered;
        unsigned copyStyle;
        bool kept;
    };
    const Case cases[] = {
        {"stored has a later date", Inf("01/05/2023,1.0.0.0", "s"), Inf("08/16/2021,2.12.36.4", "o"), SP_COPY_NEWER,
         true},
        {"stored has a later version", Inf("08/16/2021,2.12.36.10", "s"), Inf("08/16/2021,2.12.36.4", "o"),
         SP_COPY_NEWER, true},
        {"stored is older", Inf("08/16/2021,2.12.28.0", "s"), Inf("08/16/2021,2.12.36.4", "o"), SP_COPY_NEWER, false},
        {"same version", Inf("08/16/2021,2.12.36.4", "s"), Inf("08/16/2021,2.12.36.4", "o"), SP_COPY_NEWER, false},
        {"newer but no newer-only style", Inf("01/05/2023", "s"), Inf("08/16/2021", "o"), 0, false},
        {"stored states no version", Inf("", "s"), Inf("08/16/2021", "o"), SP_COPY_NEWER, false},
        {"offered states no version", Inf("01/05/2023", "s"), Inf("", "o"), SP_COPY_NEWER, false},
        {"stored copy is damaged", "DriverVer=01/05/2099\n", Inf("08/16/2021", "o"), SP_COPY_NEWER, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh folders for each case, so no stored file or leftover from the previous case is
        // counted.
        FreshFolders();
        fs::create_directories(store);
        WriteFile(fs::path(store) / "ftdibus.inf", c.stored);
        WriteFile(fs::path(source) / "ftdibus.inf", c.offered);
        // Presetting errno to EIO means the check below proves the call set errno to 0 on success,
        // rather than just leaving it alone.
        errno = EIO;

        EXPECT_TRUE(SetupCopyOEMInf(source + "/ftdibus.inf", SPOST_PATH, c.copyStyle));
        EXPECT_EQ(errno, 0);
        EXPECT_EQ(ReadFile(fs::path(store) / "ftdibus.inf"), c.kept ? c.stored : c.offered);
        // Exactly one entry must remain, the target file, so any temporary file written during the
        // copy has to be gone.
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(store))
            ++files;
        EXPECT_EQ(files, 1u) << "a temporary file was left in the store";
    }
}

// Each refused input must return false and leave the listed errno. Media type 7 stands for any
// value other than SPOST_PATH.
TEST_F(SetupCopy, RefusesWhatIsNotADriverInformationFile) {
    std::string fifo = source + "/ftdiport.inf";
    // A plain open for reading on a FIFO blocks until a writer appears, so the expected EINVAL
    // means the pipe has to be rejected without reading it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string large = source + "/large.inf";
    // A valid header followed by 4 MiB of comment characters makes the file larger than 4 MiB; it
    // is expected to fail with EFBIG.
    WriteFile(large, Inf("08/16/2021") + std::string(4 * 1024 * 1024, ';'));
    std::string good = source + "/ftdibus.inf";
    WriteFile(good, Inf("08/16/2021"));

    struct Case {
        const char* name;
        std::string path;
        int mediaType;
        int error;
    };
    const Case cases[] = {
        {"missing", source + "/none.inf", SPOST_PATH, ENOENT},
        {"folder", source, SPOST_PATH, EISDIR},
        {"named pipe", fifo, SPOST_PATH, EINVAL},
        {"too large", large, SPOST_PATH, EFBIG},
        {"unknown media type", good, 7, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        errno = 0;
        EXPECT_FALSE(SetupCopyOEMInf(c.path, c.mediaType, SP_COPY_NEWER));
        EXPECT_EQ(errno, c.error);
    }
    // The store folder was never created, so any attempt on it here would have made it exist.
    EXPECT_FALSE(fs::exists(store)) << "nothing is stored for a refused file";
}
} // namespace
