// The master against an independent Modbus implementation: a libmodbus RTU server on the far
// end of a pseudo-terminal answers standard frames (at most 254 covered bytes) from its own
// register tables.
#include <gtest/gtest.h>
#include <modbus.h>

#include <atomic>
#include <thread>
#include <vector>

#include "LinkTestDrive.h"
#include "PtyPair.h"
#include "core/ModbusFrames.h"

namespace {
// libmodbus treats station 0 as a broadcast and never answers it; the drives do.
constexpr std::uint8_t PeerStation = 1;

class LibmodbusServer {
public:
    explicit LibmodbusServer(int fd) {
        ctx_ = modbus_new_rtu("/dev/null", 2000000, 'N', 8, 1); // never connected: it serves `fd`
        modbus_set_socket(ctx_, fd);
        modbus_set_slave(ctx_, PeerStation);
        modbus_set_indication_timeout(ctx_, 0, 50000);
        map_ = modbus_mapping_new(0, 0, 200, 200);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LibmodbusServer() {
        stop_ = true;
        thread_.join();
        modbus_mapping_free(map_);
        modbus_free(ctx_); // the descriptor belongs to the pseudo-terminal pair
    }
    // Only while the master is idle: the server thread reads the tables while it answers.
    modbus_mapping_t* Tables() { return map_; }

private:
    void Serve() {
        std::uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!stop_) {
            int n = modbus_receive(ctx_, query);
            if (n > 0)
                modbus_reply(ctx_, query, n, map_);
        }
    }
    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* map_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class ModbusPeer : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        UseSettingsText(ShortTimings() + "[Ports]\nCOM" + std::to_string(TestComPort) + "=" + pty.Path() + "\n");
        for (int i = 0; i < 200; ++i) {
            server.Tables()->tab_registers[i] = static_cast<std::uint16_t>(1000 + i);
            server.Tables()->tab_input_registers[i] = static_cast<std::uint16_t>(0xC000 + i * 3);
        }
        ASSERT_EQ(OpenDriveLink(TestComPort), 1);
    }
    void TearDown() override {
        CloseDriveLink();
        ResetProgramState();
    }
    PtyPair pty;
    LibmodbusServer server{pty.Far()};
};

TEST_F(ModbusPeer, AnswersTheMastersReadsWithTheValuesItHolds) {
    std::vector<std::uint16_t> v(125);
    ASSERT_EQ(ReadHoldingRegisters(PeerStation, 10, 5, v.data()), LinkDone);
    EXPECT_EQ(std::vector<std::uint16_t>(v.begin(), v.begin() + 5),
              (std::vector<std::uint16_t>{1010, 1011, 1012, 1013, 1014}));
    // 125 registers: the largest standard answer, 253 covered bytes.
    ASSERT_EQ(ReadHoldingRegisters(PeerStation, 50, 125, v.data()), LinkDone);
    for (int i = 0; i < 125; ++i)
        ASSERT_EQ(v[i], 1050 + i) << i;
    ASSERT_EQ(ReadInputRegisters(PeerStation, 7, 3, v.data()), LinkDone);
    EXPECT_EQ(v[0], 0xC000 + 21);
    EXPECT_EQ(v[2], 0xC000 + 27);
}

TEST_F(ModbusPeer, TakesTheMastersWrites) {
    ASSERT_EQ(WriteSingleRegister(PeerStation, 20, 0xBEEF), LinkDone);
    std::vector<std::uint16_t> block(100);
    for (int i = 0; i < 100; ++i)
        block[i] = static_cast<std::uint16_t>(0x5A00 + i);
    // 100 registers: 207 covered bytes, the whole frame under the CRC.
    ASSERT_EQ(WriteMultipleRegisters(PeerStation, 60, 100, block.data()), LinkDone);
    EXPECT_EQ(server.Tables()->tab_registers[20], 0xBEEF);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(server.Tables()->tab_registers[60 + i], 0x5A00 + i) << i;
    std::uint16_t back[2] = {};
    ASSERT_EQ(ReadHoldingRegisters(PeerStation, 20, 1, back), LinkDone);
    EXPECT_EQ(back[0], 0xBEEF);
}

TEST_F(ModbusPeer, ItsExceptionAnswersAreDecoded) {
    std::uint16_t v[5];
    EXPECT_EQ(ReadHoldingRegisters(PeerStation, 198, 5, v), LinkReadError); // illegal data address (2)
    ModbusRequestRecord r;
    r.readAddress = 0;
    r.readQuantity = 8;
    std::uint16_t bits[1];
    r.values = bits;
    EXPECT_EQ(ModbusRequest(PeerStation, 1, r), LinkReadError); // no coils at all: address 2 again
    EXPECT_EQ(ReadHoldingRegisters(PeerStation, 0, 1, v), LinkDone);
}

} // namespace
