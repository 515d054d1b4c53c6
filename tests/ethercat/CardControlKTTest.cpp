/*
 * Tests g_CardControl against a simulated EtherCAT bus and, in the last test, against a separate
 * simulator process on a veth pair. Each fixture test starts the master setup with short timings
 * and takes download settings for the simulated link's name. It ends the master setup in TearDown.
 * The tests check the return codes and error texts of Init, Boot, UnInit, and the SDO, state and
 * FoE calls. They also check which background threads run, what reaches the bus, and the lines
 * written to ecmaster.log and the adapter ini files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MasterTestSetup.h"
#include "SimBusLink.h"
#include "TestEnvironment.h"
#include "VethPair.h"
#include "ethercat/CardControlKT.h"
#include "ethercat/EcCycle.h"
#include "ethercat/EcMaster.h"
#include "ethercat/EcMotion.h"
#include "ethercat/EcParam.h"
#include "ethercat/EcWorkingCopies.h"
#include "ethercat/FoePassword.h"
#include "platform/Settings.h"

namespace fs = std::filesystem;

namespace {

// Reads a log file into lines. A line shorter than 22 characters, or without '<' at index 11, such
// as the blank and '=' lines, is kept whole.
std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.size() >= 22 && line[11] == '<' ? line.substr(22) : line); // stamp off
    return lines;
}

class CardControl : public ::testing::Test {
protected:
    void SetUp() override {
        // The state and mailbox timeouts are short so failing state changes and SDOs end quickly,
        // and the other waits are zero.
        folder_ = BeginMasterTest("[EtherCAT]\nScanSettleMs=0\nStateTimeoutMs=20\nCloseWaitMs=0\nSdoRetryPauseMs=0\n"
                                  "MailboxTimeoutMs=50\n");
        settings_ = DownloadSettings(link_.Name());
    }
    void TearDown() override { EndMasterTest(); }
    std::string Log() const { return folder_ + "/ecmaster.log"; }

    SimBusLink link_;
    CardControlSettings settings_;
    std::string folder_;
    std::string error_;
};

TEST_F(CardControl, InitWritesItsLogAndReadsAxes) {
    // Product 2 gives a slave with two axes, as the axis count of 2 confirms.
    sim::EcatSlave& drive = link_.bus.AddSlave({.product = 2});
    ASSERT_EQ(g_CardControl.Init(settings_, error_), 0) << error_;
    EXPECT_EQ(g_CardControl.GetAxisCount(), 2);
    EXPECT_EQ(g_CardControl.GetSlaveCount(), 1);
    EXPECT_EQ(g_CardControl.GetSlaveFirstAxis(1), 1);
    EXPECT_DOUBLE_EQ(ecparam_get(30), 200);
    EXPECT_DOUBLE_EQ(ecparam_get(31), 1000);
    EXPECT_TRUE(ecmaster_timer_running());
    EXPECT_TRUE(ecmaster_homing_worker_running());
    std::uint8_t value[4] = {};
    EXPECT_EQ(g_CardControl.SdoRead(1, 0x5F00, 0, 4, value, error_), 0);
    // Axis 1 is the slave's second axis, so the read reaches 0x5F00 + 0x800 = 0x6700, once.
    EXPECT_EQ(drive.Coe().Requests(0x6700), 1) << "second axis: index + 0x800";
    EXPECT_EQ(g_CardControl.UnInit(), 0);
    EXPECT_FALSE(ecmaster_timer_running());
    EXPECT_FALSE(ecmaster_homing_worker_running());
    // Init logs steps 1 to 5 and 8, and UnInit logs steps 1 to 3, after two blank lines and a
    // 54-character rule.
    std::vector<std::string> expected = {"",
                                         "",
                                         std::string(54, '='),
                                         "CCardControlKT::Init() Start ...",
                                         "CCardControlKT::Init(1) ok!",
                                         "CCardControlKT::Init(2) ok!",
                                         "CCardControlKT::Init(3) ok!",
                                         "CCardControlKT::Init(4) ok!",
                                         "CCardControlKT::Init(5) ok!",
                                         "CCardControlKT::Init(8) ok!",
                                         "CCardControlKT::UnInit() start...",
                                         "CCardControlKT::UnInit(1) ok!",
                                         "CCardControlKT::UnInit(2) ok!",
                                         "CCardControlKT::UnInit(3) ok!"};
    EXPECT_EQ(Lines(Log()), expected);
}

TEST_F(CardControl, InitRefusesTooFastBeforeAnyThreadStarts) {
    // Each limit fails with its own code: -2 for speed, -3 for acceleration, -5 for brake mode.
    // The earlier setting is put back to a passing value before the next one is tried.
    settings_.maxSpeed = 1001 * 13107.2;
    EXPECT_EQ(g_CardControl.Init(settings_, error_), -2);
    EXPECT_EQ(error_, "initParam: vel_max setting failed !");
    // The limit check happens before the cycle timer or the homing worker starts.
    EXPECT_FALSE(ecmaster_timer_running());
    EXPECT_FALSE(ecmaster_homing_worker_running());
    settings_.maxSpeed = 100 * 13107.2;
    settings_.maxAcceleration = 20000 * 13107.2;
    EXPECT_EQ(g_CardControl.Init(settings_, error_), -3);
    EXPECT_EQ(error_, "initParam: acc_max setting failed !");
    settings_.maxAcceleration = 100 * 13107.2;
    settings_.brakeMode = 2;
    EXPECT_EQ(g_CardControl.Init(settings_, error_), -5);
    EXPECT_EQ(error_, "initParam: brake_mode setting failed !");
}

TEST_F(CardControl, NoSlaveScansTwice) {
    // With no slave on the bus, Init returns -7, and step 5 logs the scan failure twice.
    EXPECT_EQ(g_CardControl.Init(settings_, error_), -7);
    EXPECT_EQ(error_, "no slaves found !");
    int failures = 0;
    for (const std::string& l : Lines(Log()))
        failures += l == "CCardControlKT::Init(5): ret=-4, error_str=no slaves found !";
    EXPECT_EQ(failures, 2);
    EXPECT_TRUE(ecmaster_timer_running()) << "a failed Init leaves the cycle until UnInit";
}

TEST_F(CardControl, AxisOutOfRangeSendsNothing) {
    link_.bus.AddSlave({.product = 2});
    ASSERT_EQ(g_CardControl.Init(settings_, error_), 0) << error_;
    // The frame count is taken before the calls with an invalid axis, which must add no frames.
    int frames = link_.bus.FramesSeen();
    std::uint8_t value[4];
    // One two-axis slave makes 0 and 1 the only valid axes, so both 2 and -1 give -1.
    EXPECT_EQ(g_CardControl.SdoRead(2, 0x2003, 0, 2, value, error_), -1);
    EXPECT_EQ(error_, "axis index invalid !");
    EXPECT_EQ(g_CardControl.SdoWrite(-1, 0x2003, 0, 2, value, error_), -1);
    EXPECT_EQ(link_.bus.FramesSeen(), frames);
    // A valid axis with index 0x7777 does go to the bus, and the failed read returns -2.
    EXPECT_EQ(g_CardControl.SdoRead(0, 0x7777, 0, 2, value, error_), -2);
    EXPECT_EQ(error_, "sdo read failed !");
    EXPECT_EQ(g_CardControl.SdoWrite(0, 0x2003, 0, 2, value, error_), -2);
    EXPECT_EQ(error_, "sdo write failed !");
}

TEST_F(CardControl, BeforeInitEveryAxisIsOutOfRange) {
    std::uint8_t value[4];
    // Before Init there are no axes, so even axis 0 is invalid.
    EXPECT_EQ(g_CardControl.SdoRead(0, 0x2003, 0, 2, value, error_), -1);
}

TEST_F(CardControl, BootThenInitLeavesOnlyInitInTheLog) {
    link_.bus.AddSlave({});
    // Boot finds the slave but reports no axes.
    ASSERT_EQ(g_CardControl.Boot(settings_, error_), 0) << error_;
    EXPECT_EQ(g_CardControl.GetAxisCount(), 0);
    EXPECT_EQ(ecmaster_state, 30);
    g_CardControl.UnInit();
    ASSERT_EQ(g_CardControl.Init(settings_, error_), 0) << error_;
    std::string text;
    for (const std::string& l : Lines(Log()))
        text += l + "\n";
    // The log Init writes replaces the one Boot wrote.
    EXPECT_EQ(text.find("Boot"), std::string::npos);
    EXPECT_NE(text.find("Init() Start"), std::string::npos);
}

TEST_F(CardControl, BootFailureIsLogged) {
    EXPECT_EQ(g_CardControl.Boot(settings_, error_), -1);
    EXPECT_EQ(error_, "没有发现从站!");
    auto lines = Lines(Log());
    // Boot logs its start as step 0 and the failure as step 2, after the two blank lines and the
    // rule.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[3], "CCardControlKT::Boot(0): Start ...");
    EXPECT_EQ(lines[4], "CCardControlKT::Boot(2): ret=-4, error_str=没有发现从站!");
}

TEST_F(CardControl, LogOffCreatesNoFile) {
    // With logEnable 0, Boot writes no log file at all.
    settings_.logEnable = 0;
    link_.bus.AddSlave({});
    ASSERT_EQ(g_CardControl.Boot(settings_, error_), 0);
    EXPECT_FALSE(fs::exists(Log()));
}

TEST_F(CardControl, RemembersAnotherAdapterInItsOwnFile) {
    link_.bus.AddSlave({});
    ASSERT_EQ(g_CardControl.Init(settings_, error_), 0) << error_;
    std::string ini = folder_ + "/CardControlKT.ini";
    // Init with an adapter not yet remembered writes that adapter to CardControlKT.ini.
    EXPECT_EQ(ReadFileText(ini), ";CardControlKT.ini\n\n70:  1    ;simbus0\n");
    g_CardControl.UnInit();
    fs::remove(ini);
    // The same adapter is given in capitals in ecmaster.ini; Init matches it and writes no
    // CardControlKT.ini.
    std::ofstream(folder_ + "/ecmaster.ini") << "70:1;SIMBUS0\n";
    ASSERT_EQ(ecparam_load((folder_ + "/ecmaster.ini").c_str()), 1);
    ASSERT_EQ(g_CardControl.Init(settings_, error_), 0) << error_;
    EXPECT_FALSE(fs::exists(ini)) << "the remembered adapter, ignoring case";
}

TEST_F(CardControl, StopRightAfterStartRequestsNoState) {
    sim::EcatSlave& drive = link_.bus.AddSlave({});
    ASSERT_EQ(g_CardControl.Init(settings_, error_), 0) << error_;
    // The sum of the drive's requests for states 1, 2, 3, 4 and 8 is taken before stopping.
    int before = drive.Requests(1) + drive.Requests(2) + drive.Requests(3) + drive.Requests(4) + drive.Requests(8);
    char message[64];
    // Calling ecmaster_stop straight after Init adds no state request.
    EXPECT_EQ(ecmaster_stop(message, sizeof message), 0);
    EXPECT_EQ(drive.Requests(1) + drive.Requests(2) + drive.Requests(3) + drive.Requests(4) + drive.Requests(8),
              before);
}

TEST_F(CardControl, UnInitTwiceAndWithNothingOpen) {
    // UnInit returns 0 with nothing open, and again on a second call.
    EXPECT_EQ(g_CardControl.UnInit(), 0);
    EXPECT_EQ(g_CardControl.UnInit(), 0);
}

TEST_F(CardControl, SetSlaveState) {
    link_.bus.AddSlave({});
    ASSERT_EQ(g_CardControl.Boot(settings_, error_), 0);
    // State 2 fails with -40 and sets the error text; state 1 succeeds and leaves the error text
    // empty.
    EXPECT_EQ(g_CardControl.SetSlaveState(1, 2, error_), -40);
    EXPECT_EQ(error_, "ecmaster failed to enter state !");
    EXPECT_EQ(g_CardControl.SetSlaveState(1, 1, error_), 0);
    EXPECT_EQ(error_, "");
}

TEST_F(CardControl, FoeWriteHandsTheResultOn) {
    sim::EcatSlave& drive = link_.bus.AddSlave({});
    ASSERT_EQ(g_CardControl.Boot(settings_, error_), 0);
    std::vector<std::uint8_t> file(200, 7);
    // A successful write returns a positive value, and the drive then holds the same 200 bytes.
    EXPECT_GT(g_CardControl.FoeWrite(1, FoeFileName, FoePassword, file.data(), 200), 0);
    EXPECT_EQ(drive.Foe().File(), file);
    // A password off by one gives -5.
    EXPECT_EQ(g_CardControl.FoeWrite(1, FoeFileName, FoePassword + 1, file.data(), 200), -5);
}

// Builds a fake sysfs entry: class/net/<name> with type and ifindex files and, for a non-empty
// driver, a device/driver symlink into drivers/<driver>.
void Interface(const fs::path& root, const std::string& name, int index, const std::string& driver) {
    fs::path dir = root / "class" / "net" / name;
    fs::create_directories(dir);
    std::ofstream(dir / "type") << "1\n";
    std::ofstream(dir / "ifindex") << index << "\n";
    if (!driver.empty()) {
        fs::create_directories(root / "drivers" / driver);
        fs::create_directories(dir / "device");
        fs::create_directory_symlink(root / "drivers" / driver, dir / "device" / "driver");
    }
}

TEST_F(CardControl, AdapterListPutsTheRememberedOneFirst) {
    fs::path root = MakeTempFolder("sysfs");
    Interface(root, "ethA", 2, "e1000e");
    Interface(root, "ethB", 3, "");
    Interface(root, "ethC", 4, "r8169");
    UseSettingsText("[Paths]\nSysfsRoot=" + root.string() + "\n");
    // The stale entry must be replaced, not appended to.
    std::vector<std::string> list{"stale"};
    EXPECT_EQ(g_CardControl.GetAdapterList(list), 0);
    // An interface without a driver link is listed as "Unknown Adapter -----".
    EXPECT_EQ(list, (std::vector<std::string>{"1. e1000e: ethA", "2. Unknown Adapter -----: ethB", "3. r8169: ethC"}));
    std::string ini = MakeTempFolder() + "/ecmaster.ini";
    std::ofstream(ini) << "70:1;ETHC\n";
    ecparam_load(ini.c_str());
    EXPECT_EQ(g_CardControl.GetAdapterList(list), 0);
    // With ETHC remembered, ethC moves to the front but keeps its number 3.
    EXPECT_EQ(list, (std::vector<std::string>{"3. r8169: ethC", "1. e1000e: ethA", "2. Unknown Adapter -----: ethB"}));
    for (int i = 0; i < 8; ++i)
        Interface(root, "eth" + std::to_string(i), 10 + i, "");
    g_CardControl.GetAdapterList(list);
    ASSERT_EQ(list.size(), 11u);
    // With eleven interfaces, the tenth entry's number is the character after '9', which is '0' +
    // 10.
    EXPECT_EQ(list[9].substr(0, 3), ":. ") << "the tenth adapter";
    fs::remove_all(root / "class");
    // Without the class folder, the list comes back empty.
    g_CardControl.GetAdapterList(list);
    EXPECT_TRUE(list.empty());
}

} // namespace

namespace {

TEST(CardControlVeth, InitReadsEveryAxisAndUnInit) {
    // Making the veth pair needs network admin rights; without them the test fails rather than
    // being skipped.
    VethPair veth("c");
    if (!veth.Made())
        FAIL() << "no veth pair can be made here (needs CAP_NET_ADMIN)";
    std::string folder = MakeTempFolder("program");
    // The program folder receives the log; this variable is unset at the end of the test.
    setenv("VELMORA_PROGRAM_DIR", folder.c_str(), 1);
    UseSettingsText("[EtherCAT]\nScanSettleMs=0\nStateTimeoutMs=500\nCloseWaitMs=0\n");
    ecmaster_reset_working_copies();
    ecparam_load(nullptr);
    // The simulator runs two slaves with two axes each on side B of the pair, and the master uses
    // side A.
    ChildProcess sim({std::string(VELMORA_BINARY_DIR) + "/bin/velmora-ecat-sim", "--interface", veth.B(), "--slaves",
                      "2", "--axes", "2"},
                     folder + "/sim.out", folder + "/sim.err");
    // The test waits up to 20 s for READY and prints the simulator's stderr if it never comes.
    ASSERT_TRUE(sim.WaitFor("READY", std::chrono::seconds(20))) << ReadFileText(folder + "/sim.err");
    CardControlSettings settings;
    settings.adapterName = veth.A();
    settings.maxSpeed = 20 * 131072.0;
    settings.maxAcceleration = 100 * 131072.0;
    settings.logEnable = 1;
    std::string error;
    ASSERT_EQ(g_CardControl.Init(settings, error), 0) << error;
    ASSERT_EQ(g_CardControl.GetAxisCount(), 4);
    for (int axis = 0; axis < 4; ++axis) {
        std::uint8_t id[2] = {};
        EXPECT_EQ(g_CardControl.SdoRead(axis, 0x2003, 0, 2, id, error), 0) << error;
        // The 16-bit value is read low byte first: 0x0203 on even axes and 0x0303 on odd ones.
        EXPECT_EQ(id[0] | id[1] << 8, 0x0203 + 0x100 * (axis % 2));
    }
    // Slave 2 starts at axis 3, after slave 1's two axes.
    EXPECT_EQ(g_CardControl.GetSlaveFirstAxis(2), 3);
    EXPECT_EQ(g_CardControl.UnInit(), 0);
    std::string log = ReadFileText(folder + "/ecmaster.log");
    EXPECT_NE(log.find("> CCardControlKT::Init(8) ok!\n"), std::string::npos) << log;
    EXPECT_NE(log.find("> CCardControlKT::UnInit(3) ok!\n"), std::string::npos) << log;
    // These calls undo this test's program folder, working copies, parameters and settings for the
    // tests after it.
    unsetenv("VELMORA_PROGRAM_DIR");
    ecmaster_reset_working_copies();
    ecparam_load(nullptr);
    ReloadSettings();
}

} // namespace
