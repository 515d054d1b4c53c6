// The EtherCAT download's flow against a scripted bus: what each drive is asked and told, in
// which order, what the user reads, and how one drive's failure ends the download.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "core/ProgramState.h"
#include "ethercat/CardControlKT.h"
#include "ethercat/FoePassword.h"
#include "firmware/EtherCatTransfer.h"
#include "firmware/FirmwareImage.h"
#include "platform/Settings.h"

namespace {
// A bus of drives in their running firmware, each answering the download's requests as a drive
// does.
struct ScriptedBus : EtherCatFacade {
    // Per-drive script and record: the fault fields are set before Run, and the counters record
    // what the download did to that drive.
    struct DriveState {
        ChipUid chip{};
        // Set once a write to 0x5FF0 is accepted; while staysRunning is false it makes reads of
        // 0x5F00 return 0xFFFF instead of 0.
        bool boot = false;
        std::uint32_t length = 0, checksum = 0;
        std::vector<std::uint8_t> file;
        // Number of 0x5FF0 writes still to fail with -2, counting down on each refusal; the tests
        // use 1 to force a retry that then succeeds, and 2 to end the download.
        int refuseBootRequests = 0;
        bool staysRunning = false;               // 0x5F00 never shows the bootloader
        std::vector<std::uint32_t> states = {1}; // 0x5F0C answers in turn (the last repeats)
        // Writes of 2 to 0x5F0C that still fail with -2 before one is counted in acks.
        int failAcks = 0;
        int acks = 0;
        // Counts every 0x5FF0 write, whether it was refused or accepted.
        int bootRequests = 0;
    };
    std::vector<DriveState> drives;
    // Ordered record of Init, Boot, SDO writes ("W<drive> <decimal index>") and state changes, so
    // tests can check the order of steps across drives.
    std::vector<std::string> calls;
    int inits = 0, boots = 0, uninits = 0;
    bool foeFails = false;
    // The password of each FoeWrite in call order, recorded even when foeFails makes the write
    // fail.
    std::vector<std::uint32_t> passwords;
    std::vector<std::string> adapters = {"1. veth: veth-a"};
    // Per-adapter Init result: only a negative entry makes Init fail, and names with no entry
    // succeed.
    std::map<std::string, int> initResults;

    int Axis(int axis) const { return axis; } // one axis per drive: axis n is drive n + 1
    // Uses at(), so an axis past the drive list throws std::out_of_range.
    DriveState& Of(int axis) { return drives.at(static_cast<std::size_t>(axis)); }

    // Records the adapter name so the order in which StartEtherCat tries adapters can be checked.
    int Init(const CardControlSettings& s, std::string& e) override {
        ++inits;
        calls.push_back("Init " + s.adapterName);
        auto it = initResults.find(s.adapterName);
        if (it != initResults.end() && it->second < 0) {
            e = "adapter init failed !";
            return it->second;
        }
        return 0;
    }
    int Boot(const CardControlSettings&, std::string&) override {
        ++boots;
        calls.push_back("Boot");
        return 0;
    }
    int UnInit() override {
        ++uninits;
        return 0;
    }
    // Answers only the indexes scripted here; any other index fails with -2 and an error text. It
    // copies the first size bytes of a 32-bit value.
    int SdoRead(int axis, std::uint16_t index, std::uint8_t, int size, void* data, std::string& e) override {
        DriveState& d = Of(axis);
        std::uint32_t value = 0;
        if (index == 0x5F00)
            value = d.boot && !d.staysRunning ? 0xFFFF : 0;
        else if (index >= 0x5F04 && index <= 0x5F08)
            value = d.chip[index - 0x5F04];
        else if (index == 0x5F0C) {
            // Pops scripted answers until one is left, which then repeats; for example {0, 3}
            // reads 0, then 3 on every later read.
            value = d.states.front();
            if (d.states.size() > 1)
                d.states.erase(d.states.begin());
        } else if (index == 0x2003)
            value = 2038;
        else {
            e = "sdo read failed !";
            return -2;
        }
        std::memcpy(data, &value, static_cast<std::size_t>(size));
        return 0;
    }
    // Reads four bytes from data whatever the size argument is.
    int SdoWrite(int axis, std::uint16_t index, std::uint8_t, int, const void* data, std::string& e) override {
        DriveState& d = Of(axis);
        std::uint32_t value = 0;
        std::memcpy(&value, data, 4);
        // The index is printed in decimal, so tests build expected entries with
        // std::to_string(0x5FF0).
        calls.push_back("W" + std::to_string(axis + 1) + " " + std::to_string(index));
        if (index == 0x5FF0) {
            ++d.bootRequests;
            if (d.refuseBootRequests > 0) {
                --d.refuseBootRequests;
                e = "sdo write failed !";
                return -2;
            }
            // An accepted boot request must carry the characters B, O, O, T packed lowest byte
            // first.
            EXPECT_EQ(value, 'B' | 'O' << 8 | 'O' << 16 | 'T' << 24);
            d.boot = true;
        } else if (index == 0x5F09) {
            d.length = value;
        } else if (index == 0x5F0A) {
            d.checksum = value;
        } else if (index == 0x5F0C && value == 2) {
            if (d.failAcks > 0) {
                --d.failAcks;
                e = "sdo write failed !";
                return -2;
            }
            ++d.acks;
        }
        return 0;
    }
    // Slave numbers start at 1, so slave - 1 picks the drive. It returns 1 on success and -5 when
    // foeFails is set.
    int FoeWrite(int slave, const char* name, std::uint32_t password, const void* data, int size) override {
        EXPECT_STREQ(name, "test");
        passwords.push_back(password);
        if (foeFails)
            return -5;
        auto* bytes = static_cast<const std::uint8_t*>(data);
        Of(slave - 1).file.assign(bytes, bytes + size);
        return 1;
    }
    int GetSlaveCount() override { return static_cast<int>(drives.size()); }
    int GetSlaveFirstAxis(int slave) override { return slave; }
    // Only records the call; the boot-retry test expects "State 2 1" and then "State 2 2" just
    // before the repeated 0x5FF0 write.
    int SetSlaveState(int slave, int state, std::string&) override {
        calls.push_back("State " + std::to_string(slave) + " " + std::to_string(state));
        return 0;
    }
    int GetAdapterList(std::vector<std::string>& list) override {
        list = adapters;
        return 0;
    }
};

// Stands in for the build store: images are keyed by ChipKey, asked records each lookup, and
// counted counts countDownload calls.
struct Catalogue {
    std::map<std::uint64_t, std::vector<std::uint8_t>> images; // the newest build per chip key
    std::vector<std::uint64_t> asked;
    int counted = 0;
};

class EtherCatDownload : public ::testing::Test {
protected:
    // Two drives with different chips and images of 1000 and 1007 bytes. The first is already a
    // multiple of eight, and the second pads to 1008.
    void SetUp() override {
        UseSettingsText("[Firmware]\nWaitScalePercent=1\n");
        for (int i = 0; i < 2; ++i) {
            ScriptedBus::DriveState d;
            d.chip = i == 0 ? ChipUid{0x0056, 0x0019, 0x5A31, 0x4331, 0x0096} : ChipUid{1, 2, 3, 4, 5};
            bus.drives.push_back(d);
            std::vector<std::uint8_t> image(1000 + 7 * static_cast<std::size_t>(i));
            for (std::size_t b = 0; b < image.size(); ++b)
                image[b] = static_cast<std::uint8_t>(b * (i + 3));
            catalogue.images[ChipKey(d.chip)] = image;
        }
    }
    // Clears the settings so later tests do not inherit the wait scale.
    void TearDown() override { UseSettingsText(""); }
    // Wires every hook to the recorders and runs the transfer on all drives. Nothing is cleared
    // here, so repeated calls append to log, status and percent.
    void Run() {
        EtherCatTransferHooks hooks;
        hooks.report.log = [this](const std::string& t) { log.push_back(t); };
        hooks.report.status = [this](const std::string& t) { status.push_back(t); };
        hooks.report.percent = [this](int p) { percent.push_back(p); };
        hooks.report.countDownload = [this] {
            ++catalogue.counted;
            return true;
        };
        hooks.selectNewestForChip = [this](std::uint64_t key) {
            catalogue.asked.push_back(key);
            // Succeeds only for a key present in the catalogue.
            return catalogue.images.count(key) == 1;
        };
        hooks.prepareForChip = [this](std::uint64_t key, PreparedFirmware& prepared) {
            const auto& image = catalogue.images.at(key);
            // Built the same way the tests build their expectations: the words, the unpadded byte
            // sum and the original byte count.
            prepared = PreparedFirmware{ImageWords(image), ImageByteSum(image), image.size()};
            return ImageOutcome::Ready;
        };
        CardControlSettings settings;
        // Set before each run so tests can see the transfer clear it.
        DriveOnline = true;
        verdict = TransferOverEtherCat(bus, settings, static_cast<int>(bus.drives.size()), hooks);
    }
    bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

    ScriptedBus bus;
    Catalogue catalogue;
    std::vector<std::string> log, status;
    TransferVerdict verdict = TransferVerdict::Failure;
    std::vector<int> percent;
};
} // namespace

TEST_F(EtherCatDownload, EveryDriveGetsTheNewestBuildOfItsOwnChip) {
    Run();
    ASSERT_EQ(status.back(), "Success");
    EXPECT_EQ(verdict, TransferVerdict::Success);
    EXPECT_FALSE(DriveOnline);
    // One lookup per drive, in drive order.
    EXPECT_EQ(catalogue.asked, (std::vector<std::uint64_t>{ChipKey(bus.drives[0].chip), ChipKey(bus.drives[1].chip)}));
    EXPECT_EQ(catalogue.counted, 2);
    for (std::size_t i = 0; i < 2; ++i) {
        auto expected = catalogue.images.at(ChipKey(bus.drives[i].chip));
        const std::uint32_t sum = ImageByteSum(expected);
        // Drive 2's 1007 bytes arrive as 1008 zero-padded bytes. The length written equals the
        // padded size, and the checksum is the byte sum, which the zero padding leaves unchanged.
        expected.resize((expected.size() + 7) / 8 * 8, 0);
        EXPECT_EQ(bus.drives[i].file, expected) << i;
        EXPECT_EQ(bus.drives[i].length, expected.size());
        EXPECT_EQ(bus.drives[i].checksum, sum);
        EXPECT_EQ(bus.drives[i].acks, 1);
    }
    // The exact progress sequence of the two-drive run; any added, removed or reordered step
    // changes it.
    EXPECT_EQ(percent, (std::vector<int>{0, 5, 7, 12, 12, 18, 20, 60, 60, 65, 70, 80, 90, 100}));
    EXPECT_EQ(bus.boots, 1);
    EXPECT_EQ(bus.inits, 3); // restarts 2, 3 and 4
    EXPECT_TRUE(Logged("Write to drive (1)-axis(0) address 0x5FF0 successful (0): ()"));
    EXPECT_TRUE(Logged("Read drive (2)0x5F00 successfully (0)"));
    EXPECT_TRUE(Logged("Enter the (3) Init initialization (0): ()"));
    EXPECT_TRUE(Logged("Init initializes successfully at (4) time"));
    EXPECT_TRUE(Logged("Write drive (2) firmware file successfully"));
    EXPECT_TRUE(Logged("Write successfully to drive (1) address 0x5F0B (0)"));
    EXPECT_TRUE(Logged("Read drive (2)0x2003 successfully"));
}

TEST_F(EtherCatDownload, FileWritesCarryTheConfiguredPassword) {
    const struct {
        const char* setting;
        std::uint32_t sent;
    } cases[] = {
        {"", FoePassword},
        {"FoePassword=0x12345678\n", 0x12345678u},
        {"FoePassword=-1\n", FoePassword},
        {"FoePassword=0x100000000\n", FoePassword},
    };
    // Each Run mutates the drive states (boot flag, file, counters), so every case restarts from
    // this copy.
    const auto fresh = bus.drives;
    for (const auto& c : cases) {
        // An empty setting, a negative value and one above 32 bits all expect the default
        // FoePassword; only 0x12345678 replaces it.
        UseSettingsText(std::string("[Firmware]\nWaitScalePercent=1\n") + c.setting);
        bus.drives = fresh;
        bus.passwords.clear();
        Run();
        // status is not cleared between cases, but back() is always the latest run's verdict.
        EXPECT_EQ(status.back(), "Success") << c.setting;
        EXPECT_EQ(bus.passwords, (std::vector<std::uint32_t>{c.sent, c.sent})) << c.setting;
    }
}

TEST_F(EtherCatDownload, BootRequestRetriedOnceThroughInitAndPreOp) {
    bus.drives[1].refuseBootRequests = 1;
    Run();
    EXPECT_EQ(status.back(), "Success");
    EXPECT_TRUE(Logged("Failed to write to drive (2)-axis(1) address 0x5FF0 (-2): (sdo write failed !)"));
    // After the refusal, the second drive is put into state 1 and then 2, and the boot request is
    // written again right after.
    const auto at = std::find(bus.calls.begin(), bus.calls.end(), "State 2 1");
    ASSERT_NE(at, bus.calls.end());
    EXPECT_EQ(*(at + 1), "State 2 2");
    EXPECT_EQ(*(at + 2), "W2 " + std::to_string(0x5FF0));

    // Refused twice: the download ends before anything else reaches a drive.
    log.clear();
    status.clear();
    bus.calls.clear();
    bus.drives[1].refuseBootRequests = 2;
    Run();
    EXPECT_EQ(status.back(), "Failure");
    EXPECT_EQ(verdict, TransferVerdict::Failure);
    // This failure text differs in spacing from the retry's text checked earlier, so each is
    // matched exactly as written.
    EXPECT_TRUE(Logged("Failed to write to drive (2) -axis (1) address 0x5FF0 (-2):(sdo write failed !)"));
    // No Boot call reached the bus, so the failure ended the download before any drive was sent
    // further.
    EXPECT_EQ(std::count(bus.calls.begin(), bus.calls.end(), "Boot"), 0);
}

TEST_F(EtherCatDownload, OneDriveEndsTheDownloadForAll) {
    struct Case {
        const char* name;
        std::function<void(ScriptedBus&)> fault;
        std::string logLine;
    };
    const Case cases[] = {
        {"not in its bootloader", [](ScriptedBus& b) { b.drives[1].staysRunning = true; },
         "The drive (2) failed to enter BOOT"},
        {"programming failed",
         [](ScriptedBus& b) {
             // Reads 0 first, then 3 on every later read.
             b.drives[0].states = {0, 3};
         },
         "Drive (1) address 0x5F0C read value (0): ()"},
        {"no verdict in time", [](ScriptedBus& b) { b.drives[0].states = {2}; },
         "Drive (1) address 0x5F0C wait for success value Timeout failed (0): ()"},
        {"file refused", [](ScriptedBus& b) { b.foeFails = true; }, "Failed to write the drive (1) firmware file"},
        {"five failed acknowledgements", [](ScriptedBus& b) { b.drives[0].failAcks = 5; },
         "Failed to write to drive (1) address 0x5F0C (-2): (sdo write failed !)"},
    };
    const auto pristine = bus.drives;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBus fresh;
        fresh.drives = pristine;
        // Swaps in a whole new bus so calls, counters, passwords and foeFails from the previous
        // case are gone, not just the drive states.
        std::swap(bus, fresh);
        c.fault(bus);
        log.clear();
        status.clear();
        Run();
        EXPECT_EQ(status.back(), "Failure");
        EXPECT_TRUE(Logged(c.logLine)) << ::testing::PrintToString(log);
        EXPECT_FALSE(DriveOnline);
        // No Success status may appear, even when the failing drive is the second one.
        EXPECT_EQ(std::count(status.begin(), status.end(), "Success"), 0);
    }
}

TEST_F(EtherCatDownload, AcknowledgedAtTheFifthTry) {
    // Four failed acknowledgements and then a counted one. The five-failure case in
    // OneDriveEndsTheDownloadForAll ends in Failure, so five is the attempt limit.
    bus.drives[0].failAcks = 4;
    Run();
    EXPECT_EQ(status.back(), "Success");
    EXPECT_EQ(bus.drives[0].acks, 1);
}

TEST_F(EtherCatDownload, AFailingFileWriteIsLoggedAsTheFacadeSaysIt) {
    bus.foeFails = true;
    Run();
    // The -5 in the text is FoeWrite's return value, passed through unchanged.
    EXPECT_TRUE(Logged("Failed(-5): (FOE write failed!)"));
    EXPECT_EQ(status.back(), "Failure");
}

// The device name is the text after the last ": ", e.g. "desc: with: colons: enp3s0" gives
// "enp3s0"; with no separator it is empty.
TEST(EtherCatStart, AdapterLinesAndTheirInit) {
    struct Line {
        const char* line;
        const char* device;
    } lines[] = {{"1. Intel Ethernet: eth0", "eth0"},
                 {"2. Unknown Adapter -----: veth-a", "veth-a"},
                 {"3. desc: with: colons: enp3s0", "enp3s0"},
                 {"4. no separator", ""}};
    for (const Line& l : lines)
        EXPECT_EQ(AdapterDeviceName(l.line), l.device) << l.line;

    UseSettingsText("[Firmware]\nWaitScalePercent=0\n");
    ScriptedBus bus;
    std::vector<std::string> log;
    auto logger = [&](const std::string& t) { log.push_back(t); };
    CardControlSettings settings;
    // The line with no separator is never passed to Init. eth-a fails with -3, so eth-b becomes
    // the adapter.
    bus.adapters = {"1. first: eth-a", "2. no separator", "3. second: eth-b"};
    bus.initResults["eth-a"] = -3;
    EXPECT_EQ(StartEtherCat(bus, settings, logger), 0);
    EXPECT_EQ(settings.adapterName, "eth-b");
    EXPECT_EQ(settings.reserved, 500);
    EXPECT_EQ(settings.maxSpeed, 131072.0 * 20);
    EXPECT_EQ(settings.cycleUs, 8000);
    EXPECT_EQ(bus.calls, (std::vector<std::string>{"Init eth-a", "Init eth-b"}));
    EXPECT_EQ(log, (std::vector<std::string>{"EtherCAT starting the connection...",
                                             "System initialization failed(-3): (adapter init failed !)",
                                             "The system initialized successfully!"}));

    bus.initResults["eth-b"] = -4;
    // When every adapter that has a device name fails Init, the result is -2.
    EXPECT_EQ(StartEtherCat(bus, settings, logger), -2);
    log.clear();
    bus.adapters.clear();
    // An empty adapter list still returns 0, but the last log line reports the failure.
    EXPECT_EQ(StartEtherCat(bus, settings, logger), 0);
    EXPECT_EQ(log.back(), "Failure(0): (NO CardControlInterface Found!)");
    UseSettingsText("");
}
