/*
 * Exercises the mailbox layer against the in-process simulated bus. Answers whose header claims an
 * oversize length are refused, and the mailbox header and counter are packed as expected. The
 * error list keeps its newest entries. A table of misbehaving slaves checks that each SDO or FoE
 * exchange ends with the right result: every case installs its fault first, then runs its exchange
 * on a bus that is booted for file cases or configured otherwise.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "SimBusLink.h"
#include "ethercat/EcBase.h"
#include "ethercat/EcCoe.h"
#include "ethercat/EcFoe.h"
#include "ethercat/EcMailbox.h"
#include "ethercat/EcMaster.h"
#include "ethercat/FoePassword.h"
#include "platform/Settings.h"

namespace {

// A bus whose answer mailboxes claim more than their sync manager holds.
class OverlongAnswers : public ::testing::Test {
protected:
    void SetUp() override {
        UseSettingsText("[EtherCAT]\nScanSettleMs=0\n");
        ec_clearerrors();
        // Every frame passes through bus_.Process, so the tamper flag can alter an answer after
        // the bus has built it.
        ec_register_link("tampered", [this] {
            return std::make_unique<InProcessLink>([this](const EcBytes& frame) {
                EcBytes answer = bus_.Process(frame);
                // One datagram per frame: command at 16, register at 20, data from 26.
                if (tamper_ && answer.size() > 32 && answer[16] == 4 &&
                    (answer[20] | answer[21] << 8) == sim::SimMailboxIn) {
                    // The first two mailbox bytes, read as the little-endian header length, become
                    // 0x7FFF, more than the input mailbox holds; size > 32 keeps both indexes
                    // inside the answer.
                    answer[26] = 0xFF;
                    answer[27] = 0x7F;
                }
                return answer;
            });
        });
        bus_.AddSlave({});
        ASSERT_EQ(ec_init("tampered"), 1);
        ASSERT_EQ(ec_config_init(0), 1);
    }
    void TearDown() override {
        ec_close();
        // Unregistering lets the next test register "tampered" again; ReloadSettings drops the
        // text given to UseSettingsText.
        ec_unregister_link("tampered");
        ec_clearerrors();
        ReloadSettings();
    }
    sim::EcatBus bus_;
    bool tamper_ = false;
};

TEST_F(OverlongAnswers, AreRefusedAndNothingIsCopied) {
    std::uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    int size = 4;
    // The clean read shows that the object and path work, so the later failure comes from the
    // tampering alone.
    EXPECT_EQ(ec_SDOread(1, 0x2003, 0, false, &size, buffer, 100000), 1) << "untampered first";
    tamper_ = true;
    buffer[0] = 0xAA;
    // The tampered answer makes the read return 0, leaves the caller's buffer as it was and queues
    // a packet error for slave 1.
    EXPECT_EQ(ec_SDOread(1, 0x2003, 0, false, &size, buffer, 100000), 0);
    EXPECT_EQ(buffer[0], 0xAA);
    ec_errort e;
    ASSERT_TRUE(ec_poperror(e));
    EXPECT_EQ(e.etype, EC_ERR_TYPE_PACKET_ERROR);
    EXPECT_EQ(e.slave, 1);
}

TEST(EcMailbox, HeaderAndCounter) {
    ec_mbxbuft m;
    m.SetHeader(10, ECT_MBXT_COE, 3);
    EXPECT_EQ(m.Header().length, 10);
    // Type and counter share this byte; both are 3 here, giving 0x33.
    EXPECT_EQ(m.Header().mbxtype, 0x33);
    ec_slavecount = 1;
    ec_slave[1].mbx_cnt = 6;
    // The counter wraps from 7 straight to 1, skipping 0.
    EXPECT_EQ(ec_nextmbxcnt(1), 7);
    EXPECT_EQ(ec_nextmbxcnt(1), 1) << "counter runs 1..7";
    // Resets the globals so that later tests see no slave.
    ec_slavecount = 0;
    ec_slave[1] = ec_slavet{};
}

TEST(EcMailbox, ErrorListKeepsTheLatestAndSaysWhat) {
    ec_clearerrors();
    EXPECT_FALSE(EcatError);
    EXPECT_EQ(ec_elist2string(), "");
    for (int i = 0; i < 70; ++i)
        ec_pusherror({0, 1, static_cast<std::uint16_t>(0x1000 + i), 2, EC_ERR_TYPE_SDO_ERROR, 0x06020000});
    EXPECT_TRUE(EcatError);
    std::string first = ec_elist2string();
    // 70 errors were pushed, yet the first string names index 1006, so the six oldest were
    // dropped; each ec_elist2string call pops one entry.
    EXPECT_NE(first.find("SDO slave:1 index:1006.02 error:06020000"), std::string::npos) << first;
    int left = 0;
    while (EcatError) {
        ec_elist2string();
        ++left;
    }
    // One entry popped above plus 63 here means the list keeps the latest 64.
    EXPECT_EQ(left, 63);
}

// What a real slave or a real line may do to the mailbox services. Faults that would keep an
// exchange going for ever run out after this many, so a master without a bound ends too, late
// and with the wrong result.
constexpr int Endless = 200000;
// Timeouts in microseconds; MailboxWait matches the fixture's MailboxTimeoutMs=700.
constexpr int ShortWait = 50000;
constexpr int MailboxWait = 700000;

std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> v(size);
    for (std::size_t i = 0; i < size; ++i)
        v[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8) + 7);
    return v;
}

struct UnkindCase {
    const char* name;
    bool boot; // FoE cases talk to the bootloader
    std::function<void(sim::EcatBus&, sim::EcatSlave&)> fault;
    // Runs the exchange and checks its result and what reached the slave.
    std::function<void(sim::EcatBus&, sim::EcatSlave&)> run;
};

void PrintTo(const UnkindCase& c, std::ostream* os) {
    *os << c.name;
}

// Size goes in as the vector's length and comes back as the bytes read, and the vector is cut to
// that count so comparisons check the length too.
int ReadObject(std::uint16_t index, std::vector<std::uint8_t>& out, int timeoutUs) {
    int size = static_cast<int>(out.size());
    int result = ec_SDOread(1, index, 0, false, &size, out.data(), timeoutUs);
    out.resize(static_cast<std::size_t>(size));
    return result;
}

const UnkindCase unkindCases[] = {
    {"ReservedBitsInConfirmations", false,
     [](sim::EcatBus&, sim::EcatSlave& slave) { slave.Coe().SetReservedBits(true); },
     [](sim::EcatBus&, sim::EcatSlave& slave) {
         std::uint8_t value[2] = {0x34, 0x12};
         EXPECT_GT(ecmaster_sdo_write(1, 0, 0x2041, 0, 2, value), 0);
         // A single request for 0x2041 shows the reserved bits did not make the master repeat the
         // write.
         EXPECT_EQ(slave.Coe().Requests(0x2041), 1) << "taken at the first attempt";
         EXPECT_EQ(slave.Coe().GetU32(0x2041, 0), 0x1234u);
         auto block = Pattern(300);
         EXPECT_EQ(ec_SDOwrite(1, 0x2F00, 0, false, 300, block.data(), MailboxWait), 1) << "segments";
         EXPECT_EQ(slave.Coe().Get(0x2F00, 0), block);
     }},
    {"EndlessEmergencies", false, [](sim::EcatBus&, sim::EcatSlave& slave) { slave.SetEmergencyFlood(Endless); },
     [](sim::EcatBus&, sim::EcatSlave& slave) {
         std::vector<std::uint8_t> id(4);
         // Under the emergency flood both the read and the write give 0 within ShortWait, and an
         // emergency with code 0x7500 is left in the error list.
         EXPECT_EQ(ReadObject(0x2003, id, ShortWait), 0);
         std::uint8_t value[2] = {1, 0};
         EXPECT_EQ(ec_SDOwrite(1, 0x2041, 0, false, 2, value, ShortWait), 0);
         ec_errort e;
         ASSERT_TRUE(ec_poperror(e));
         EXPECT_EQ(e.etype, EC_ERR_TYPE_EMERGENCY);
         EXPECT_EQ(e.code, 0x7500);
         slave.SetEmergencyFlood(0);
     }},
    {"EmptySegments", false, [](sim::EcatBus&, sim::EcatSlave& slave) { slave.Coe().SetEmptySegments(Endless); },
     [](sim::EcatBus&, sim::EcatSlave& slave) {
         std::vector<std::uint8_t> block(400);
         // Segments without data end the upload with 0 within ShortWait.
         EXPECT_EQ(ReadObject(0x2F00, block, ShortWait), 0);
         slave.Coe().SetEmptySegments(0);
     }},
    {"EndlessBusy", true, [](sim::EcatBus&, sim::EcatSlave& slave) { slave.Foe().faults.busyCount = Endless; },
     [](sim::EcatBus&, sim::EcatSlave& slave) {
         auto file = Pattern(1000);
         // A slave that answers busy every time makes the file write give 0 and never receives the
         // whole file.
         EXPECT_EQ(ec_FOEwrite(1, FoeFileName, FoePassword, 1000, file.data(), ShortWait), 0);
         EXPECT_FALSE(slave.Foe().Complete());
         slave.Foe().faults = {};
     }},
    {"LostAnswersDuringAFile", true, [](sim::EcatBus& bus, sim::EcatSlave&) { bus.SetAnswerFaults(50, false); },
     [](sim::EcatBus& bus, sim::EcatSlave& slave) {
         auto file = Pattern(1 << 20);
         EXPECT_GT(ec_FOEwrite(1, FoeFileName, FoePassword, 1 << 20, file.data(), MailboxWait), 0);
         EXPECT_TRUE(slave.Foe().Complete());
         EXPECT_TRUE(slave.Foe().File() == file);
         // Over a 1 MiB file more than 100 answers were faulted, yet the file arrived whole.
         EXPECT_GT(bus.AnswersFaulted(), 100);
         EXPECT_GT(slave.RepeatedAnswers(), 0) << "a lost answer mailbox was asked for again";
         EXPECT_GT(slave.RepeatedRequests(), 0) << "a request sent twice was taken once";
     }},
    {"LateAnswersDuringAFile", true, [](sim::EcatBus& bus, sim::EcatSlave&) { bus.SetAnswerFaults(50, true); },
     [](sim::EcatBus& bus, sim::EcatSlave& slave) {
         auto file = Pattern(1 << 20);
         EXPECT_GT(ec_FOEwrite(1, FoeFileName, FoePassword, 1 << 20, file.data(), MailboxWait), 0);
         EXPECT_TRUE(slave.Foe().Complete());
         EXPECT_TRUE(slave.Foe().File() == file);
         EXPECT_GT(bus.AnswersFaulted(), 100);
     }},
    {"LostAnswersDuringObjectAccess", false, [](sim::EcatBus& bus, sim::EcatSlave&) { bus.SetAnswerFaults(7, false); },
     [](sim::EcatBus& bus, sim::EcatSlave& slave) {
         slave.Coe().ClearWrites();
         // Twenty rounds of two writes each must leave exactly 40 writes at the slave; the block
         // length shrinks from 300 by one each round.
         for (int i = 0; i < 20; ++i) {
             SCOPED_TRACE(i);
             std::uint8_t value[2] = {static_cast<std::uint8_t>(i), 0x10};
             EXPECT_EQ(ec_SDOwrite(1, 0x2041, 0, false, 2, value, MailboxWait), 1);
             std::vector<std::uint8_t> back(2);
             EXPECT_EQ(ReadObject(0x2041, back, MailboxWait), 1);
             EXPECT_EQ(back, std::vector<std::uint8_t>(value, value + 2));
             auto block = Pattern(300 - i);
             EXPECT_EQ(ec_SDOwrite(1, 0x2F00, 0, false, 300 - i, block.data(), MailboxWait), 1);
             std::vector<std::uint8_t> blockBack(400);
             EXPECT_EQ(ReadObject(0x2F00, blockBack, MailboxWait), 1);
             EXPECT_EQ(blockBack, block);
         }
         EXPECT_EQ(slave.Coe().Writes().size(), 40u) << "every write taken once";
         EXPECT_GT(bus.AnswersFaulted(), 20);
     }},
};

class UnkindSlave : public ::testing::TestWithParam<UnkindCase> {
protected:
    void SetUp() override {
        // Zero pauses and short state timeouts keep failing cases quick.
        UseSettingsText("[EtherCAT]\nScanSettleMs=0\nStateTimeoutMs=50\nCloseWaitMs=0\nSdoRetryPauseMs=0\n"
                        "MailboxTimeoutMs=700\n");
        ec_clearerrors();
        slave_ = &link_.bus.AddSlave({});
        char message[128] = {};
        if (GetParam().boot) {
            ASSERT_EQ(ecmaster_boot(link_.Name().c_str(), message, sizeof message), 0) << message;
        } else {
            ASSERT_EQ(ec_init(link_.Name().c_str()), 1);
            ASSERT_EQ(ec_config_init(0), 1);
        }
    }
    void TearDown() override {
        // Switches the answer faults off before the master is closed.
        link_.bus.SetAnswerFaults(0, false);
        char message[128];
        ecmaster_close(message, sizeof message);
        ec_clearerrors();
        ReloadSettings();
    }
    SimBusLink link_;
    sim::EcatSlave* slave_ = nullptr;
};

TEST_P(UnkindSlave, ExchangesEndAsTheyShould) {
    GetParam().fault(link_.bus, *slave_);
    GetParam().run(link_.bus, *slave_);
}

INSTANTIATE_TEST_SUITE_P(Mailbox, UnkindSlave, ::testing::ValuesIn(unkindCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
