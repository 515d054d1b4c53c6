/*
 * Tests the links that carry EtherCAT frames: the in-process link with a peer callback, raw
 * sockets on network interfaces, links registered by name, and full boots over a veth pair against
 * the simulator program run as a child process. Two veth tests capture the wire with tshark and
 * count decoded datagrams and mailbox fields in its text output. Others check that repeated boot
 * and close rounds leave no descriptors open and that stray frames on the wire do not disturb an
 * exchange. The veth and tshark tests fail rather than skip when the system lacks them.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <map>
#include <sstream>
#include <string>

#include "SimBusLink.h"
#include "TestEnvironment.h"
#include "VethPair.h"
#include "ethercat/EcBase.h"
#include "ethercat/EcFrame.h"
#include "ethercat/EcLink.h"
#include "ethercat/EcMaster.h"
#include "ethercat/EcWorkingCopies.h"
#include "ethercat/FoePassword.h"
#include "platform/Settings.h"

namespace {

// Path of the simulator program in the build's binary folder.
const std::string SimProgram = std::string(VELMORA_BINARY_DIR) + "/bin/velmora-ecat-sim";

// Counts the entries of /proc/self/fd, including the one opendir holds, and lists each with its
// link target for the failure message. The before and after counts are taken the same way, so that
// extra entry cancels out.
std::string OpenDescriptors(int& count) {
    std::string list;
    count = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            char target[256] = {};
            std::string path = std::string("/proc/self/fd/") + e->d_name;
            if (readlink(path.c_str(), target, sizeof target - 1) > 0)
                list += std::string(e->d_name) + " " + target + "\n";
            ++count;
        }
        closedir(d);
    }
    return list;
}

bool HaveProgram(const std::string& name) {
    // Runs the shell's command -v; exit status 0 means the program is on the PATH.
    return std::system(("command -v " + name + " >/dev/null").c_str()) == 0;
}

TEST(EcLink, InProcessLinkHandsFramesToThePeer) {
    int seen = 0;
    InProcessLink link([&](const EcBytes& frame) {
        ++seen;
        // The peer echoes frames longer than 20 bytes and answers shorter ones with nothing.
        return frame.size() > 20 ? frame : EcBytes{};
    });
    std::uint8_t frame[60] = {1, 2, 3};
    std::uint8_t buffer[64];
    ASSERT_TRUE(link.Send(frame, sizeof frame));
    EXPECT_EQ(link.Receive(buffer, sizeof buffer, 0), 60);
    EXPECT_EQ(buffer[2], 3);
    // The one answer has already been taken, so a second receive gets 0.
    EXPECT_EQ(link.Receive(buffer, sizeof buffer, 0), 0);
    ASSERT_TRUE(link.Send(frame, 10));
    EXPECT_EQ(link.Receive(buffer, sizeof buffer, 0), 0) << "a silent peer gives nothing";
    // The callback ran once per send, not once per receive.
    EXPECT_EQ(seen, 2);
}

TEST(EcLink, UnknownInterfaceIsNotOpened) {
    EXPECT_EQ(RawSocketLink::Open("no-such-if0"), nullptr);
    EXPECT_EQ(RawSocketLink::Open(""), nullptr);
    // A 40-character name is longer than the kernel allows for an interface name.
    EXPECT_EQ(RawSocketLink::Open(std::string(40, 'x')), nullptr);
}

TEST(EcLink, RegisteredNameOpensItsLink) {
    // The SimBusLink's name alone is enough for ec_open_link to find its link.
    SimBusLink sim("simbus-registered");
    EXPECT_NE(ec_open_link("simbus-registered"), nullptr);
}

class EcLinkVeth : public ::testing::Test {
protected:
    void SetUp() override {
        if (!veth_.Made())
            FAIL() << "no veth pair can be made here (needs CAP_NET_ADMIN)";
        // The state time-out is longer than in the simulated-bus tests, because frames here cross
        // a real interface to another process.
        UseSettingsText("[EtherCAT]\nScanSettleMs=0\nStateTimeoutMs=500\nCloseWaitMs=0\n");
        folder_ = MakeTempFolder("veth");
    }
    void TearDown() override {
        char message[128];
        ecmaster_close(message, sizeof message);
        ecmaster_reset_working_copies();
        ReloadSettings();
    }
    // Starts the simulator on the B end with the given slave and axis counts and waits up to 20
    // seconds for its READY line; its stderr goes into the failure message.
    std::unique_ptr<ChildProcess> StartSim(int slaves, int axes = 1) {
        auto sim = std::make_unique<ChildProcess>(std::vector<std::string>{SimProgram, "--interface", veth_.B(),
                                                                           "--slaves", std::to_string(slaves), "--axes",
                                                                           std::to_string(axes)},
                                                  folder_ + "/sim.out", folder_ + "/sim.err");
        EXPECT_TRUE(sim->WaitFor("READY", std::chrono::seconds(20))) << ReadFileText(folder_ + "/sim.err");
        return sim;
    }

    VethPair veth_{"l"};
    std::string folder_;
};

TEST_F(EcLinkVeth, BootAgainstTheSimulatedSlavesDecodesCleanly) {
    if (!HaveProgram("tshark"))
        FAIL() << "tshark is not installed (package tshark)";
    auto sim = StartSim(2);
    std::string out = folder_ + "/tshark.out", err = folder_ + "/tshark.err";
    ChildProcess tshark(
        {"tshark", "-i", veth_.A(), "-f", "ether proto 0x88a4", "-l", "-O", "ecatf,ecat", "-a", "duration:120"}, out,
        err);
    // Waits up to 30 seconds for tshark's start message before any traffic is sent.
    ASSERT_TRUE(tshark.WaitFor("Capturing on", std::chrono::seconds(30))) << ReadFileText(err);

    // tshark says it captures a little before it does, and prints in bursts: probe with a
    // datagram the boot never sends (a 4-byte count) until one shows, and leave the probes out.
    const std::string probe = "'BRD' (7), Len: 4,";
    ASSERT_EQ(ec_init(veth_.A().c_str()), 1);
    // Up to 200 probes 50 ms apart, about ten seconds, until tshark prints one.
    for (int i = 0; i < 200 && ReadFileText(out).find(probe) == std::string::npos; ++i) {
        std::uint8_t word[4];
        ec_BRD(0, 0, 4, word, 100000);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(ReadFileText(out).find(probe), std::string::npos) << ReadFileText(err);

    char message[128] = "";
    ASSERT_EQ(ecmaster_boot(veth_.A().c_str(), message, sizeof message), 0) << message;
    EXPECT_EQ(ecmaster_state, 30);
    EXPECT_EQ(ecmaster_slave_count(), 2);
    EXPECT_EQ(ecmaster_close(message, sizeof message), 0);
    // The last answer is on the wire; give tshark time to print it, then stop it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    tshark.Stop(SIGINT);

    std::string text = ReadFileText(out);
    // A frame tshark could not decode would print Malformed.
    EXPECT_EQ(text.find("Malformed"), std::string::npos);
    std::map<std::string, int> datagrams;
    int requests = 0, answers = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Keeps the text after the 24-character prefix, such as 'BRD' (7), Len: 2, Adp 0x0, Ado
        // 0x0, Cnt 2.
        std::size_t at = line.find("EtherCAT datagram: Cmd: ");
        if (at == std::string::npos)
            continue;
        std::string d = line.substr(at + 24);
        if (d.compare(0, probe.size(), probe) == 0)
            continue;
        datagrams[d]++;
        (d.size() > 6 && d.compare(d.size() - 6, 6, " Cnt 0") == 0 ? requests : answers)++;
    }
    EXPECT_GT(requests, 50);
    EXPECT_EQ(requests, answers) << "every datagram came back with a work counter";
    // A datagram answered late on a loaded machine is sent again within its time-out, so a
    // datagram of the scan may show twice.
    EXPECT_GE(datagrams["'BRD' (7), Len: 2, Adp 0x0, Ado 0x0, Cnt 2"], 1) << "count: two slaves";
    EXPECT_GE(datagrams["'APWR' (2), Len: 2, Adp 0x0, Ado 0x10, Cnt 0"], 1);
    EXPECT_GE(datagrams["'APWR' (2), Len: 2, Adp 0xffff, Ado 0x10, Cnt 0"], 1);
    EXPECT_GE(datagrams["'APWR' (2), Len: 2, Adp 0x2, Ado 0x10, Cnt 1"], 1) << "second station address set";
    EXPECT_GE(datagrams["'FPRD' (4), Len: 4, Adp 0x1002, Ado 0x508, Cnt 1"], 5) << "EEPROM read";
    EXPECT_GE(datagrams["'BWR' (8), Len: 2, Adp 0x0, Ado 0x120, Cnt 2"], 3) << "INIT, BOOT and INIT for all";
    EXPECT_GE(datagrams["'FPWR' (5), Len: 16, Adp 0x1001, Ado 0x800, Cnt 1"], 2) << "mailbox, then boot mailbox";
    EXPECT_GE(datagrams["'FPRD' (4), Len: 6, Adp 0x1002, Ado 0x130, Cnt 1"], 2) << "AL status";
}

TEST_F(EcLinkVeth, StartMapsTwoDrivesAndMailboxesDecodeCleanly) {
    if (!HaveProgram("tshark"))
        FAIL() << "tshark is not installed (package tshark)";
    auto sim = StartSim(2, 2);
    std::string out = folder_ + "/tshark.out", err = folder_ + "/tshark.err";
    ChildProcess tshark({"tshark", "-i", veth_.A(), "-f", "ether proto 0x88a4", "-l", "-O", "ecatf,ecat,ecat_mailbox",
                         "-a", "duration:120"},
                        out, err);
    ASSERT_TRUE(tshark.WaitFor("Capturing on", std::chrono::seconds(30))) << ReadFileText(err);
    ASSERT_EQ(ec_init(veth_.A().c_str()), 1);
    for (int i = 0; i < 200 && ReadFileText(out).find("EtherCAT datagram") == std::string::npos; ++i) {
        std::uint8_t word[4];
        ec_BRD(0, 0, 4, word, 100000);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // The cycle time and pulses per revolution are set before ecmaster_start maps the drives.
    ecmaster_set_cycle_us(8000);
    ecmaster_set_pulses(131072);
    char message[128] = "";
    ASSERT_EQ(ecmaster_start(veth_.A().c_str(), message, sizeof message), 0) << message;
    EXPECT_EQ(ecmaster_axis_total(), 4);
    for (int slave = 1; slave <= 2; ++slave)
        for (int axis = 0; axis < 2; ++axis) {
            std::uint8_t id[2] = {};
            EXPECT_GT(ecmaster_sdo_read(slave, axis, 0x2003, 0, 2, id), 0);
            // On each slave, axis 0 answers 0x0203 and axis 1 answers 0x0303.
            EXPECT_EQ(id[0] | id[1] << 8, 0x0203 + 0x100 * axis);
        }
    // Booting again puts the slaves into BOOT, the only state where the FoE write below is
    // accepted.
    ASSERT_EQ(ecmaster_boot(veth_.A().c_str(), message, sizeof message), 0) << message;
    std::vector<std::uint8_t> file(300);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(i);
    EXPECT_GT(ecmaster_foe_write(1, FoeFileName, FoePassword, file.data(), static_cast<int>(file.size())), 0);
    EXPECT_EQ(ecmaster_close(message, sizeof message), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    tshark.Stop(SIGINT);

    std::string text = ReadFileText(out);
    EXPECT_EQ(text.find("Malformed"), std::string::npos);
    // Counts every occurrence of a decoded field in the whole capture text.
    auto count = [&](const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_GT(count("Type: SDO Req"), 100) << "mapping writes and sizing reads";
    EXPECT_GT(count("Type: SDO Res"), 100);
    EXPECT_GE(count("Foe OpMode: WRQ"), 1) << "FoE WRQ";
    EXPECT_GE(count("Foe OpMode: DATA"), 3);
    EXPECT_GE(count("Foe OpMode: ACK"), 4);
    EXPECT_GE(count("Foe FileName: test"), 1);
    EXPECT_GE(count("Idx=0x1610 Sub=0"), 2) << "second axis' RxPDO";
}

TEST_F(EcLinkVeth, TwentyBootCloseRoundsLeaveTheDescriptors) {
    auto sim = StartSim(1);
    char message[128] = "";
    ASSERT_EQ(ecmaster_boot(veth_.A().c_str(), message, sizeof message), 0) << message;
    // One round before counting, so that anything the first boot opens and keeps is already in the
    // before count.
    ecmaster_close(message, sizeof message);
    int before = 0, after = 0;
    std::string was = OpenDescriptors(before);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(ecmaster_boot(veth_.A().c_str(), message, sizeof message), 0) << message;
        // Every other round boots twice on the open adapter.
        if (i % 2) {
            EXPECT_EQ(ecmaster_boot(veth_.A().c_str(), message, sizeof message), 0) << message;
        }
        EXPECT_EQ(ecmaster_close(message, sizeof message), 0) << message;
    }
    std::string is = OpenDescriptors(after);
    // A socket left behind per boot would add at least twenty.
    EXPECT_LE(after, before + 1) << was << "--\n" << is;
}

TEST_F(EcLinkVeth, LateAndForeignFramesArePassedOver) {
    auto sim = StartSim(1);
    // A stray frame on the wire before the master asks: not EtherCAT type, then a short one.
    auto stray = RawSocketLink::Open(veth_.B());
    ASSERT_NE(stray, nullptr);
    ASSERT_EQ(ec_init(veth_.A().c_str()), 1);
    EcBytes junk = EcBuildFrame(0, EC_CMD_BRD, 0, nullptr, 2);
    // Byte 15 holds the EtherCAT type in its high nibble, so 0x50 makes it type 5.
    junk[15] = 0x50; // type 5
    stray->Send(junk.data(), junk.size());
    EcBytes shortFrame(junk.begin(), junk.begin() + 60);
    shortFrame[14] = 0xFF;
    shortFrame[15] = 0x17; // claims 2047 bytes
    stray->Send(shortFrame.data(), shortFrame.size());
    std::uint8_t word[2] = {};
    // Despite the two stray frames ahead of it, the broadcast read still returns 1 from the single
    // simulated slave.
    EXPECT_EQ(ec_BRD(0, 0, 2, word, 200000), 1);
    ec_close();
}

} // namespace
