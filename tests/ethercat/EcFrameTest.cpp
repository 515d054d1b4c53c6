/*
 * Tests EcBuildFrame, which wraps one datagram in an EtherCAT Ethernet frame, and EcFindDatagram,
 * which checks a received frame and finds the datagram with a given index. The byte offsets follow
 * the frame layout: EtherType at 12, EtherCAT header at 14, datagram header from 16 and data from
 * 26.
 */
#include <gtest/gtest.h>

#include "ethercat/EcFrame.h"

namespace {

TEST(EcFrame, OneDatagramPaddedTo60Bytes) {
    std::uint8_t data[2] = {0x34, 0x12};
    // The address packs ADP in the low 16 bits and ADO in the high 16, here 0x1001 and 0x0120.
    EcBytes f = EcBuildFrame(7, EC_CMD_FPWR, 0x1001 | 0x0120u << 16, data, 2);
    ASSERT_EQ(f.size(), 60u);
    EXPECT_EQ(f[12], 0x88);
    EXPECT_EQ(f[13], 0xA4);
    // 14 = 10 datagram header bytes + 2 data bytes + 2 work counter bytes.
    EXPECT_EQ(f[14] | f[15] << 8, 0x1000 | 14) << "length 14, type 1";
    EXPECT_EQ(f[16], EC_CMD_FPWR);
    EXPECT_EQ(f[17], 7);
    EXPECT_EQ(f[18] | f[19] << 8, 0x1001);
    EXPECT_EQ(f[20] | f[21] << 8, 0x0120);
    EXPECT_EQ(f[22] | f[23] << 8, 2);
    EXPECT_EQ(f[26], 0x34);
    EcDatagramView v;
    ASSERT_TRUE(EcFindDatagram(f.data(), f.size(), 7, v));
    EXPECT_EQ(v.length, 2);
    EXPECT_EQ(v.data[1], 0x12);
    EXPECT_FALSE(EcFindDatagram(f.data(), f.size(), 8, v));
}

TEST(EcFrame, ShortOrForeignFramesAreIgnored) {
    EcBytes f = EcBuildFrame(1, EC_CMD_BRD, 0, nullptr, 2);
    EcDatagramView v;
    EXPECT_FALSE(EcFindDatagram(f.data(), 15, 1, v));
    EcBytes foreign = f;
    foreign[13] = 0x00;
    EXPECT_FALSE(EcFindDatagram(foreign.data(), foreign.size(), 1, v));
    EcBytes wrongType = f;
    wrongType[15] = 0x20;
    EXPECT_FALSE(EcFindDatagram(wrongType.data(), wrongType.size(), 1, v));
    // The header claims more than arrived.
    EcBytes longHeader = f;
    // 0x17FF gives type 1 and length 0x7FF = 2047, far beyond the 60 bytes present.
    longHeader[14] = 0xFF;
    longHeader[15] = 0x17;
    EXPECT_FALSE(EcFindDatagram(longHeader.data(), longHeader.size(), 1, v));
    // The datagram claims more than the header.
    EcBytes longDatagram = f;
    // 64 data bytes where the header leaves room for 2.
    longDatagram[22] = 0x40;
    EXPECT_FALSE(EcFindDatagram(longDatagram.data(), longDatagram.size(), 1, v));
    // A frame cut short after the header.
    EXPECT_FALSE(EcFindDatagram(f.data(), 20, 1, v));
}

TEST(EcFrame, SecondDatagramFoundThroughTheMoreBit) {
    EcBytes a = EcBuildFrame(1, EC_CMD_BRD, 0, nullptr, 2);
    // Two datagrams: the first with the "more" bit, then one with index 2.
    EcBytes f(a.begin(), a.begin() + 16);
    EcBytes d1(a.begin() + 16, a.begin() + 16 + 14);
    // Byte 7 is the high byte of the datagram's length word; 0x80 in it is the more bit.
    d1[7] |= 0x80;
    EcBytes d2 = d1;
    d2[1] = 2;
    d2[7] &= 0x7F;
    d2[10] = 0xAB;
    f.insert(f.end(), d1.begin(), d1.end());
    f.insert(f.end(), d2.begin(), d2.end());
    // A header length of 28 covers both 14-byte datagrams.
    f[14] = 28;
    f[15] = 0x10;
    EcDatagramView v;
    ASSERT_TRUE(EcFindDatagram(f.data(), f.size(), 2, v));
    EXPECT_EQ(v.data[0], 0xAB);
}

} // namespace
