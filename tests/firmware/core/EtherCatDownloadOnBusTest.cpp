// The EtherCAT download through the real card-control facade and master, on the in-process
// bus of simulated drives that act out their bootloaders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "TestEnvironment.h"
#include "core/ProgramState.h"
#include "ethercat/CardControlKT.h"
#include "ethercat/EcParam.h"
#include "ethercat/EcWorkingCopies.h"
#include "firmware/EtherCatTransfer.h"
#include "firmware/FirmwareImage.h"
#include "platform/Settings.h"
#include "tests/ethercat/MasterTestSetup.h"
#include "tests/ethercat/SimBusLink.h"
#include "tests/ethercat/VethPair.h"

namespace {
// Two drives' chip words, five 16-bit words each. SetUp stores each word in CoE objects 0x5F04 to
// 0x5F08, subindex 0, and ChipKey of each keys its own image, so the two slaves must each be
// matched to a different build.
const ChipUid Chips[2] = {{0x0056, 0x0019, 0x5A31, 0x4331, 0x0096}, {0x0034, 0x0037, 0x4B52, 0x5733, 0x0021}};

// Two simulated slaves on the in-process bus, each with its chip words and its own image. Run
// performs one whole transfer and keeps what the hooks report, so a test can run it again after
// UnInit.
class EtherCatDownloadOnBus : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings keep the scan, state, close and retry waits short, so that fault cases fail
        // quickly.
        folder_ = BeginMasterTest("[EtherCAT]\nScanSettleMs=0\nStateTimeoutMs=20\nCloseWaitMs=0\nSdoRetryPauseMs=0\n"
                                  "MailboxTimeoutMs=200\n[Firmware]\nWaitScalePercent=1\n");
        // The settings are built from the link's name, so Init in Run opens the simulated bus
        // rather than a real interface.
        settings_ = DownloadSettings(link_.Name());
        for (int i = 0; i < 2; ++i) {
            sim::EcatSlave& slave = link_.bus.AddSlave();
            // Each word is stored low byte first: the word 0x0056 becomes the bytes {0x56, 0x00}.
            for (int k = 0; k < 5; ++k)
                slave.Coe().Set(
                    static_cast<std::uint16_t>(0x5F04 + k), 0,
                    {static_cast<std::uint8_t>(Chips[i][k] & 0xFF), static_cast<std::uint8_t>(Chips[i][k] >> 8)});
            // The images are 3000 and 3005 bytes long. 3000 is already a multiple of 8, but 3005
            // is not, so only slave 1's programmed firmware shows the padding that Padded adds.
            std::vector<std::uint8_t> image(3000 + 5 * static_cast<std::size_t>(i));
            for (std::size_t b = 0; b < image.size(); ++b)
                image[b] = static_cast<std::uint8_t>(b * 7 + static_cast<std::size_t>(i));
            images_[ChipKey(Chips[i])] = image;
        }
    }
    void TearDown() override { EndMasterTest(); }
    void Run() {
        log_.clear();
        status_.clear();
        std::string error;
        // Each Run starts from a fresh Init. The fault tests call UnInit between runs, so the
        // slave count is checked again every time.
        ASSERT_EQ(g_CardControl.Init(settings_, error), 0) << error;
        const int slaves = g_CardControl.GetSlaveCount();
        ASSERT_EQ(slaves, 2);
        EtherCatTransferHooks hooks;
        hooks.report.log = [this](const std::string& t) { log_.push_back(t); };
        hooks.report.status = [this](const std::string& t) { status_.push_back(t); };
        // counted_ is never reset and grows across runs. The first test reads it after a single
        // run and expects one count per drive.
        hooks.report.countDownload = [this] {
            ++counted_;
            return true;
        };
        // This returns true only for a chip key that has an image, which keeps the images_.at
        // lookup in prepareForChip from meeting an unknown key.
        hooks.selectNewestForChip = [this](std::uint64_t key) { return images_.count(key) == 1; };
        hooks.prepareForChip = [this](std::uint64_t key, PreparedFirmware& prepared) {
            const auto& image = images_.at(key);
            // The prepared build carries the image as words, its byte sum and the unpadded byte
            // count.
            prepared = PreparedFirmware{ImageWords(image), ImageByteSum(image), image.size()};
            return ImageOutcome::Ready;
        };
        TransferOverEtherCat(DownloadFacade(), settings_, slaves, hooks);
    }
    bool Logged(const std::string& line) const { return std::find(log_.begin(), log_.end(), line) != log_.end(); }
    // The expected programmed bytes: the size is rounded up to a multiple of 8 with zero bytes.
    // For example, 3005 becomes (3005+7)/8*8 = 3008, while 3000 stays 3000.
    std::vector<std::uint8_t> Padded(int i) {
        auto image = images_.at(ChipKey(Chips[i]));
        image.resize((image.size() + 7) / 8 * 8, 0);
        return image;
    }

    // link_ is a member, so it exists before SetUp reads link_.Name().
    SimBusLink link_{"simfw0"};
    CardControlSettings settings_;
    std::string folder_;
    std::map<std::uint64_t, std::vector<std::uint8_t>> images_;
    std::vector<std::string> log_, status_;
    int counted_ = 0;
};
} // namespace

// The happy path: both drives leave their bootloaders holding exactly their own padded build, each
// programmed once.
TEST_F(EtherCatDownloadOnBus, TwoDrivesOfDifferentChipsEachGetTheirOwnBuild) {
    Run();
    ASSERT_FALSE(status_.empty());
    EXPECT_EQ(status_.back(), "Success") << ::testing::PrintToString(log_);
    EXPECT_EQ(counted_, 2);
    for (int i = 0; i < 2; ++i) {
        sim::EcatSlave& slave = link_.bus.Slave(static_cast<std::size_t>(i));
        EXPECT_EQ(slave.Programmings(), 1) << i;
        EXPECT_TRUE(slave.ProgrammedFirmware() == Padded(i)) << i;
        EXPECT_FALSE(slave.InBootloader());
    }
    EXPECT_TRUE(Logged("Enter BOOT successfully"));
    EXPECT_TRUE(Logged("Read drive (2)0x2003 successfully"));
}

// Only slave 1 misbehaves. When a case fails, its faults are cleared and a second Run must load
// both drives, since they are still in their bootloaders.
TEST_F(EtherCatDownloadOnBus, FaultsEndTheDownloadAndASecondRunLoadsTheDrives) {
    struct Case {
        const char* name;
        bool neverBoots;
        int refuse;
        bool stuck;
        const char* line;
        bool succeeds;
    } cases[] = {
        // The facade tries a write three times: the drive refuses all three, then the retry through
        // INIT and PRE-OP goes through.
        {"refused once", false, 3, false,
         "Failed to write to drive (2)-axis(1) address 0x5FF0 (-2): (sdo write failed !)", true},
        {"never in its bootloader", true, 0, false, "The drive (2) failed to enter BOOT", false},
        {"no verdict", false, 0, true, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The arguments are, in order: never enters the bootloader, how many writes to refuse, and
        // never gives a verdict.
        link_.bus.Slave(1).SetBootFaults(c.neverBoots, c.refuse, c.stuck);
        Run();
        ASSERT_FALSE(status_.empty());
        EXPECT_EQ(status_.back(), c.succeeds ? "Success" : "Failure") << ::testing::PrintToString(log_);
        if (c.line) {
            EXPECT_TRUE(Logged(c.line)) << ::testing::PrintToString(log_);
        }
        // A stuck drive shows up only as the timeout while waiting at 0x5F0C, so the test searches
        // for a substring instead of matching an exact line.
        if (c.stuck) {
            EXPECT_TRUE(std::any_of(log_.begin(), log_.end(), [](const std::string& l) {
                return l.find("address 0x5F0C wait for success value Timeout failed") != std::string::npos;
            }));
        }
        // The card is uninitialised and the faults are cleared before any rerun, so the next Init
        // starts from a clean bus.
        g_CardControl.UnInit();
        link_.bus.Slave(1).SetBootFaults(false, 0, false);
        if (!c.succeeds) { // "Detect(F3)" again: the drives still in their bootloaders take the build
            Run();
            EXPECT_EQ(status_.back(), "Success") << ::testing::PrintToString(log_);
            g_CardControl.UnInit();
        }
    }
}

// Line and slave quirks that the transfer must absorb: each case must still end in "Success" with
// both drives reprogrammed.
TEST_F(EtherCatDownloadOnBus, DrivesAndLinesOfTheUnkindSortStillGetLoaded) {
    struct Case {
        const char* name;
        bool reservedBits; // confirmations with their reserved bits set
        int faultEvery;    // every n-th answer lost or late
        bool late;
    } cases[] = {
        {"reserved bits in confirmations", true, 0, false},
        {"one answer in 50 lost", false, 50, false},
        {"one answer in 50 late", false, 50, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t i = 0; i < 2; ++i)
            link_.bus.Slave(i).Coe().SetReservedBits(c.reservedBits);
        link_.bus.SetAnswerFaults(c.faultEvery, c.late);
        // The slaves persist across cases, so the counts taken here let each case expect exactly
        // one more programming per drive.
        int programmed[2] = {link_.bus.Slave(0).Programmings(), link_.bus.Slave(1).Programmings()};
        Run();
        // Answer faults are cleared straight after the run, so the checks and UnInit that follow
        // use a clean line.
        link_.bus.SetAnswerFaults(0, false);
        ASSERT_FALSE(status_.empty());
        EXPECT_EQ(status_.back(), "Success") << ::testing::PrintToString(log_);
        for (int i = 0; i < 2; ++i) {
            sim::EcatSlave& slave = link_.bus.Slave(static_cast<std::size_t>(i));
            EXPECT_EQ(slave.Programmings(), programmed[i] + 1) << i;
            EXPECT_TRUE(slave.ProgrammedFirmware() == Padded(i)) << i;
        }
        g_CardControl.UnInit();
    }
}

// Once end to end on a veth pair against velmora-ecat-sim serving two drives.
TEST(EtherCatDownloadOnVeth, TwoDrivesLoadedOverRawEthernet) {
    // A veth pair needs CAP_NET_ADMIN. Without it the test fails rather than skips.
    VethPair veth("fw");
    if (!veth.Made())
        FAIL() << "no veth pair (needs CAP_NET_ADMIN)";
    const std::string folder =
        BeginMasterTest("[EtherCAT]\nScanSettleMs=0\nStateTimeoutMs=200\nCloseWaitMs=0\n"
                        "SdoRetryPauseMs=0\nMailboxTimeoutMs=700\n[Firmware]\nWaitScalePercent=1\n");
    // The simulator runs as a child process serving two drives on the pair's B side, with its
    // output kept in the test folder. The master uses the A side.
    ChildProcess slaves(
        {std::string(VELMORA_BINARY_DIR) + "/bin/velmora-ecat-sim", "--interface", veth.B(), "--slaves", "2"},
        folder + "/sim.out", folder + "/sim.err");
    // The master starts only after the simulator prints READY, allowing up to 10 s.
    ASSERT_TRUE(slaves.WaitFor("READY", std::chrono::seconds(10)));
    const CardControlSettings settings = DownloadSettings(veth.A());
    std::string error;
    ASSERT_EQ(g_CardControl.Init(settings, error), 0) << error;
    ASSERT_EQ(g_CardControl.GetSlaveCount(), 2);
    std::map<std::uint64_t, std::vector<std::uint8_t>> images;
    for (int i = 0; i < 2; ++i) {
        // The images are 20000 and 20003 bytes, each filled with one constant byte that differs
        // between the drives.
        std::vector<std::uint8_t> image(20000 + 3 * static_cast<std::size_t>(i), static_cast<std::uint8_t>(0x5A + i));
        images[ChipKey(Chips[i])] = image;
    }
    std::vector<std::string> log, status;
    EtherCatTransferHooks hooks;
    hooks.report.log = [&](const std::string& t) { log.push_back(t); };
    hooks.report.status = [&](const std::string& t) { status.push_back(t); };
    hooks.selectNewestForChip = [&](std::uint64_t key) { return images.count(key) == 1; };
    hooks.prepareForChip = [&](std::uint64_t key, PreparedFirmware& prepared) {
        const auto& image = images.at(key);
        prepared = PreparedFirmware{ImageWords(image), ImageByteSum(image), image.size()};
        return ImageOutcome::Ready;
    };
    TransferOverEtherCat(DownloadFacade(), settings, 2, hooks);
    g_CardControl.UnInit();
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), "Success") << ::testing::PrintToString(log);
    // The whole log in order. Comparing for equality means any extra, missing or reordered step
    // fails: the 0x5FF0 writes, the reads of 0x5F00, entering BOOT, the firmware writes, the
    // 0x5F0B writes and the final reads of 0x2003, with a numbered Init between each stage.
    const std::vector<std::string> expected = {"Write to drive (1)-axis(0) address 0x5FF0 successful (0): ()",
                                               "Write to drive (2)-axis(1) address 0x5FF0 successful (0): ()",
                                               "Enter the (2) Init initialization (0): ()",
                                               "Init initializes successfully at (2) time",
                                               "Read drive (1)0x5F00 successfully (0)",
                                               "Read drive (2)0x5F00 successfully (0)",
                                               "Enter BOOT successfully",
                                               "Write drive (1) firmware file successfully",
                                               "Write drive (2) firmware file successfully",
                                               "Enter the (3) Init initialization (0): ()",
                                               "Init initializes successfully at (3) time",
                                               "Write successfully to drive (1) address 0x5F0B (0)",
                                               "Write successfully to drive (2) address 0x5F0B (0)",
                                               "Enter the (4) Init initialization (0): ()",
                                               "Init initializes successfully at (4) time",
                                               "Read drive (1)0x2003 successfully",
                                               "Read drive (2)0x2003 successfully"};
    EXPECT_EQ(log, expected);
    EndMasterTest();
}
