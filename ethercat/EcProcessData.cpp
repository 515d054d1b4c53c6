/*
 * Sizes each slave's process data from its PDO assignment, places all outputs and then all inputs
 * in one image that the caller supplies, and programs SM2, SM3 and two FMMUs per slave to match.
 * ec_config_map must run first: it publishes the image base and length under exchangeMutex, and
 * ec_send_processdata then moves them in one LRW. The send keeps the work counter it got, and the
 * next receive hands it over once. ec_configdc is separate from the mapping and sets each DC
 * slave's offset so that its latched time reads as zero.
 */
#include "EcProcessData.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "EcBase.h"
#include "EcCoe.h"
#include "EcMailbox.h"
#include "EcSettings.h"

ec_groupt ec_group[1];

namespace {
std::mutex exchangeMutex;
// Published by ec_config_map. While it is null or the length is zero, a send does nothing and
// returns 0.
std::uint8_t* imageBase = nullptr;
std::uint32_t imageUsed = 0;
int lastWkc = -1;
// Set by each send and cleared by each receive, so each send pairs with one receive. A second
// receive returns -1.
bool sent = false;

void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, static_cast<std::uint16_t>(v));
    Put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

// Assembles up to four little-endian bytes. A failed SDO read sets ok to false and nothing sets it
// back, so a caller's chain of reads stops at the first failure.
std::uint32_t ReadUnsigned(std::uint16_t slave, std::uint16_t index, std::uint8_t sub, int size, bool& ok) {
    std::uint8_t buffer[4] = {};
    int got = size;
    if (ec_SDOread(slave, index, sub, false, &got, buffer, EcMailboxReceiveTimeoutUs()) <= 0) {
        ok = false;
        return 0;
    }
    return static_cast<std::uint32_t>(buffer[0] | buffer[1] << 8 | buffer[2] << 16) |
           static_cast<std::uint32_t>(buffer[3]) << 24;
}

// Bits mapped by one assignment object (0x1C12 or 0x1C13).
std::uint32_t MappedBits(std::uint16_t slave, std::uint16_t assign) {
    bool ok = true;
    std::uint32_t count = ReadUnsigned(slave, assign, 0, 1, ok) & 0xFF;
    std::uint32_t bits = 0;
    // Example: one assigned PDO with two entries whose low bytes are 0x10 and 0x20 gives 48 bits,
    // which ec_config_map rounds up to 6 bytes. Any failed read makes the whole result 0.
    for (std::uint32_t i = 1; ok && i <= count; ++i) {
        std::uint16_t pdo =
            static_cast<std::uint16_t>(ReadUnsigned(slave, assign, static_cast<std::uint8_t>(i), 2, ok));
        if (!ok || pdo == 0)
            continue;
        std::uint32_t entries = ReadUnsigned(slave, pdo, 0, 1, ok) & 0xFF;
        for (std::uint32_t j = 1; ok && j <= entries; ++j)
            bits += ReadUnsigned(slave, pdo, static_cast<std::uint8_t>(j), 4, ok) & 0xFF;
    }
    return ok ? bits : 0;
}

void WriteSyncManager(const ec_slavet& s, int sm, std::uint16_t start, std::uint32_t length, std::uint8_t control) {
    std::uint8_t reg[8] = {};
    Put16(reg, start);
    Put16(reg + 2, static_cast<std::uint16_t>(length));
    reg[4] = control;
    reg[6] = length ? 1 : 0;
    ec_FPWR(s.configadr, static_cast<std::uint16_t>(ECT_REG_SM0 + 8 * sm), sizeof reg, reg, EcFrameTimeoutUs());
}

void WriteFmmu(const ec_slavet& s, int fmmu, std::uint32_t logical, std::uint32_t length, std::uint16_t physical,
               std::uint8_t type) {
    std::uint8_t reg[16] = {};
    Put32(reg, logical);
    Put16(reg + 4, static_cast<std::uint16_t>(length));
    reg[6] = 0;
    reg[7] = 7;
    Put16(reg + 8, physical);
    reg[10] = 0;
    reg[11] = type;
    reg[12] = length ? 1 : 0;
    ec_FPWR(s.configadr, static_cast<std::uint16_t>(ECT_REG_FMMU0 + 16 * fmmu), sizeof reg, reg, EcFrameTimeoutUs());
}
} // namespace

int ec_config_map(void* image, int imageSize) {
    ec_groupt& g = ec_group[0];
    g.Obytes = g.Ibytes = 0;
    g.outputsWKC = g.inputsWKC = g.expectedWKC = 0;
    ec_statecheck(0, EC_STATE_PRE_OP, EcStateTimeoutMs() * 1000);
    for (int n = 1; n <= ec_slavecount; ++n)
        if (ec_slave[n].PO2SOconfig)
            ec_slave[n].PO2SOconfig(static_cast<std::uint16_t>(n));
    std::uint32_t total = 0;
    for (int n = 1; n <= ec_slavecount; ++n) {
        ec_slavet& s = ec_slave[n];
        s.Obytes = s.Ibytes = 0;
        s.outputs = s.inputs = nullptr;
        // Slaves without CoE get no process data.
        if (!(s.mbx_proto & ECT_MBXPROT_COE))
            continue;
        s.Obytes = (MappedBits(static_cast<std::uint16_t>(n), 0x1C12) + 7) / 8;
        s.Ibytes = (MappedBits(static_cast<std::uint16_t>(n), 0x1C13) + 7) / 8;
        total += s.Obytes + s.Ibytes;
    }
    // When the total exceeds the buffer or EC_MAX_DATA, nothing is laid out: every size returns to
    // 0 and the pushed error carries the byte total.
    if (!image || total > static_cast<std::uint32_t>(std::max(imageSize, 0)) || total > EC_MAX_DATA) {
        for (int n = 1; n <= ec_slavecount; ++n)
            ec_slave[n].Obytes = ec_slave[n].Ibytes = 0;
        ec_pusherror({0, 0, 0, 0, EC_ERR_TYPE_CONFIG_ERROR, static_cast<std::int32_t>(total)});
        return 0;
    }
    auto* base = static_cast<std::uint8_t*>(image);
    std::memset(base, 0, total);
    // Logical addresses equal offsets into the image. Outputs start at 0, and inputs start right
    // after the last output.
    std::uint32_t offset = 0;
    for (int n = 1; n <= ec_slavecount; ++n) {
        ec_slavet& s = ec_slave[n];
        if (!s.Obytes)
            continue;
        s.outputs = base + offset;
        // When the low byte of the slave's SM flags is zero, a fixed control byte is used instead.
        std::uint8_t control = (s.SM[2].SMflags & 0xFF) ? static_cast<std::uint8_t>(s.SM[2].SMflags) : 0x64;
        WriteSyncManager(s, 2, s.SM[2].StartAddr, s.Obytes, control);
        WriteFmmu(s, 0, offset, s.Obytes, s.SM[2].StartAddr, 2);
        offset += s.Obytes;
        ++g.outputsWKC;
    }
    g.Obytes = offset;
    for (int n = 1; n <= ec_slavecount; ++n) {
        ec_slavet& s = ec_slave[n];
        if (!s.Ibytes)
            continue;
        s.inputs = base + offset;
        std::uint8_t control = (s.SM[3].SMflags & 0xFF) ? static_cast<std::uint8_t>(s.SM[3].SMflags) : 0x20;
        WriteSyncManager(s, 3, s.SM[3].StartAddr, s.Ibytes, control);
        WriteFmmu(s, 1, offset, s.Ibytes, s.SM[3].StartAddr, 1);
        offset += s.Ibytes;
        ++g.inputsWKC;
    }
    g.Ibytes = offset - g.Obytes;
    // An LRW counts 2 for each written area and 1 for each read one. Example: three slaves with
    // both outputs and inputs expect 3 x 2 + 3 = 9.
    g.expectedWKC = static_cast<std::uint16_t>(g.outputsWKC * 2 + g.inputsWKC);
    std::lock_guard lock(exchangeMutex);
    imageBase = base;
    imageUsed = offset;
    // Reset after publishing so that a receive before the first send of the new image returns -1.
    sent = false;
    lastWkc = -1;
    return static_cast<int>(offset);
}

bool ec_configdc() {
    ec_group[0].hasdc = false;
    int timeout = EcFrameTimeoutUs();
    std::uint8_t latch[4] = {};
    bool any = false;
    for (int n = 1; n <= ec_slavecount; ++n)
        any |= ec_slave[n].hasdc;
    if (!any)
        return false;
    // Latch the port receive times, then start every clock at the master's zero.
    ec_BWR(0, 0x0900, sizeof latch, latch, timeout);
    for (int n = 1; n <= ec_slavecount; ++n) {
        const ec_slavet& s = ec_slave[n];
        if (!s.hasdc)
            continue;
        std::uint8_t local[8] = {};
        // A slave whose time can't be read keeps its offset, yet hasdc is still set below.
        if (ec_FPRD(s.configadr, 0x0918, sizeof local, local, timeout) <= 0)
            continue;
        std::uint64_t t = 0;
        // The local time is read little-endian. The offset is its two's complement, so local time
        // plus offset wraps to 0; a time of 1000 gives an offset of 2^64 - 1000.
        for (int i = 7; i >= 0; --i)
            t = t << 8 | local[i];
        std::uint64_t offsetValue = 0 - t;
        std::uint8_t out[8];
        for (int i = 0; i < 8; ++i)
            out[i] = static_cast<std::uint8_t>(offsetValue >> (8 * i));
        ec_FPWR(s.configadr, 0x0920, sizeof out, out, timeout);
    }
    ec_group[0].hasdc = true;
    return true;
}

int ec_send_processdata() {
    std::lock_guard lock(exchangeMutex);
    if (!imageBase || imageUsed == 0) {
        sent = false;
        return 0;
    }
    // The answer is taken here; the receive hands over its work counter.
    int wkc = ec_LRW(0, static_cast<std::uint16_t>(imageUsed), imageBase, EcFrameTimeoutUs());
    // A failed LRW counts as 0, which the receive then reports as a short exchange.
    lastWkc = wkc > 0 ? wkc : 0;
    sent = true;
    return 1;
}

int ec_receive_processdata(int) {
    std::lock_guard lock(exchangeMutex);
    if (!sent)
        return -1;
    sent = false;
    // A short counter raises docheckstate; a full counter leaves it as it was.
    if (lastWkc < ec_group[0].expectedWKC)
        ec_group[0].docheckstate = true;
    return lastWkc;
}
