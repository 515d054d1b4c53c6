#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "sim/EcatSlave.h"

namespace {

void Request(sim::EcatSlave& slave, std::uint16_t control) {
    std::uint8_t bytes[2] = {static_cast<std::uint8_t>(control), static_cast<std::uint8_t>(control >> 8)};
    slave.Write(0x0120, bytes, 2);
}

TEST(EcatSlave, StateRules) {
    struct Step {
        std::uint16_t request;
        std::uint16_t status;
    };
    const Step steps[] = {
        {0x02, 0x02}, {0x04, 0x04}, {0x08, 0x08}, {0x08, 0x08}, // up to OP, OP again
        {0x02, 0x02},                                           // OP -> PRE-OP
        {0x08, 0x12},                                           // PRE-OP -> OP skips SAFE-OP: refused
        {0x12, 0x02},                                           // acknowledged
        {0x03, 0x12},                                           // PRE-OP -> BOOT refused
        {0x01, 0x11},                                           // INIT, error still flagged
        {0x11, 0x01}, {0x03, 0x03}, {0x02, 0x13},               // BOOT, then BOOT -> PRE-OP refused
        {0x12, 0x13},                                           // acknowledge does not make it allowed
        {0x11, 0x01}, {0x05, 0x11},                             // no such state
    };
    sim::EcatSlave slave({});
    for (const Step& s : steps) {
        SCOPED_TRACE(s.request);
        Request(slave, s.request);
        EXPECT_EQ(slave.AlStatus(), s.status);
    }
    EXPECT_EQ(slave.AlStatusCode(), 0x0011);
    EXPECT_EQ(slave.Requests(3), 2);
}

TEST(EcatSlave, ReadOnlyRegistersStay) {
    sim::EcatSlave slave({});
    std::uint8_t zeros[16] = {};
    slave.Write(0x0000, zeros, 16);
    slave.Write(0x0130, zeros, 6);
    std::uint8_t type = 0;
    slave.Read(0x0000, &type, 1);
    EXPECT_EQ(type, 0x11);
    EXPECT_EQ(slave.AlStatus(), 1);
}

TEST(EcatSlave, EepromReadsTwoWords) {
    sim::EcatSlave slave({.vendor = 0x11223344, .product = 3});
    std::uint8_t command[6] = {0x00, 0x01, 0x08, 0x00, 0x00, 0x00};
    slave.Write(0x0502, command, sizeof command);
    std::uint8_t data[4] = {};
    slave.Read(0x0508, data, 4);
    EXPECT_EQ(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24, 0x11223344);
    std::uint8_t status[2] = {0xFF, 0xFF};
    slave.Read(0x0502, status, 2);
    EXPECT_EQ(status[1] & 0x80, 0) << "not busy";
}

TEST(EcatSlave, SlowStateChangeShowsLate) {
    sim::EcatSlave slave({});
    slave.SetStateDelay(std::chrono::milliseconds(30));
    Request(slave, 0x02);
    EXPECT_EQ(slave.AlStatus(), 1);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (slave.AlStatus() != 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(slave.AlStatus(), 2);
}

} // namespace
