/*
 * Tests the wave recorder by handing it request frames directly, without starting the drive.
 * Write16 and Frame build Modbus frames, a 0x8801 write per channel configures four signals, and
 * the words 0x8803, 0x8804 and 0x8805 start, hold and stop recording. Poll's read answer is split
 * back into samples by Samples. The checks follow the sample index in channel 2 across polls to
 * show that nothing is lost or repeated, and read the recorder's stats for produced samples and
 * FIFO overflow. Samples are made in time while recording, so the tests sleep before polling.
 */
#include "sim/WaveRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {
using sim::Request;

Request Frame(std::uint8_t station, std::vector<std::uint8_t> pdu) {
    Request r;
    r.frame.assign(pdu.size() + 3, 0); // the check bytes stay 0: they are not looked at here
    r.frame[0] = station;
    std::copy(pdu.begin(), pdu.end(), r.frame.begin() + 1);
    r.station = station;
    r.function = pdu[0];
    return r;
}

Request Write16(std::uint16_t address, std::vector<std::uint16_t> words) {
    // A function-16 frame: address high then low, quantity as two bytes with the high one 0, byte
    // count twice the quantity, then each word high byte first; {0x8803} at 0x1100 gives 16 11 00
    // 00 01 02 88 03.
    std::vector<std::uint8_t> pdu{
        16, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address),
        0,  static_cast<std::uint8_t>(words.size()), static_cast<std::uint8_t>(words.size() * 2)};
    for (std::uint16_t w : words) {
        pdu.push_back(static_cast<std::uint8_t>(w >> 8));
        pdu.push_back(static_cast<std::uint8_t>(w));
    }
    return Frame(0, pdu);
}

Request Poll() {
    // A function-3 read of 0x0FA0 (4000) registers from 0x1300, the request the recorder answers
    // with its samples.
    return Frame(0, {3, 0x13, 0x00, 0x0F, 0xA0});
}

// The samples of a non-long-frame answer: (station, 3, len hi, len lo, 80-byte header, data).
std::vector<std::array<std::int32_t, 4>> Samples(const sim::Answer& a) {
    std::vector<std::array<std::int32_t, 4>> out;
    // The first 84 bytes are the four-byte prefix and the 80-byte header; each sample after them
    // is 16 bytes, and a trailing part shorter than 16 is ignored.
    const std::size_t first = 4 + 80;
    for (std::size_t i = first; i + 16 <= a.body.size(); i += 16) {
        std::array<std::int32_t, 4> s{};
        for (int c = 0; c < 4; ++c) {
            std::uint32_t v = 0;
            // Each channel is a little-endian 32-bit value: bytes 9C FF FF FF give -100 after the
            // cast.
            for (int b = 0; b < 4; ++b)
                v |= static_cast<std::uint32_t>(a.body[i + static_cast<std::size_t>(c * 4 + b)]) << (8 * b);
            s[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(v);
        }
        out.push_back(s);
    }
    return out;
}

struct WaveRecorderTest : ::testing::Test {
    sim::SimDrive drive; // not started: requests go straight to the behaviour
    sim::WaveRecorder recorder{20};
    void SetUp() override { sim::WaveRecorder::ApplyDefaults(drive, 20); }
    void Configure() {
        // Actual Speed, Command Speed, Command Position, Motor Current by item number
        const std::uint16_t items[] = {0, 14, 3, 11};
        for (std::uint16_t c = 0; c < 4; ++c)
            ASSERT_TRUE(recorder.Handle(drive, Write16(0x1100, {0x8801, c, items[c], 2, 1})));
    }
};

TEST_F(WaveRecorderTest, RecordsAreKeptOutOfRegisterMemory) {
    Configure();
    // The configuring writes are consumed by the recorder: register 0x1100 stays 0 while the
    // channels keep them.
    EXPECT_EQ(drive.Register(0x1100), 0);
    auto ch = recorder.Channels();
    EXPECT_TRUE(ch[2].enabled);
    EXPECT_EQ(ch[2].source, 3);
    EXPECT_EQ(ch[0].address, 0x1100);
    // A code-6 write is not the recorder's
    EXPECT_FALSE(recorder.Handle(drive, Frame(0, {6, 0x11, 0x00, 0x88, 0x03})));
    EXPECT_TRUE(recorder.Commands().empty());
}

TEST_F(WaveRecorderTest, SignalsAfterAStartAndNoGapsAcrossPolls) {
    Configure();
    ASSERT_TRUE(recorder.Handle(drive, Write16(0x1100, {0x8803})));
    std::vector<std::array<std::int32_t, 4>> all;
    while (all.size() < 1200) {
        // About 150 samples are made per 15 ms, under the 310 one answer may hold, so the FIFO
        // never overflows.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        auto a = recorder.Handle(drive, Poll());
        ASSERT_TRUE(a);
        auto s = Samples(*a);
        EXPECT_LE(s.size(), 310u);
        all.insert(all.end(), s.begin(), s.end());
    }
    // Samples are 1e-4 s apart, so sample k is at t = k·1e-4: channel 0 a 50 Hz sine of amplitude
    // 1000, channel 1 a step to 500 from k = 1000 (t = 0.1), channel 3 fixed at 1500; the 1e-12
    // keeps k = 1000 on the step despite rounding in k·1e-4.
    for (std::size_t k = 0; k < all.size(); ++k) {
        EXPECT_EQ(all[k][2], static_cast<std::int32_t>(k)); // the index, no gap
        const double t = k * 1e-4;
        EXPECT_EQ(all[k][0], static_cast<std::int32_t>(std::lround(1000 * std::sin(2 * M_PI * 50 * t))));
        EXPECT_EQ(all[k][1], t >= 0.1 - 1e-12 ? 500 : 0);
        EXPECT_EQ(all[k][3], 1500);
    }
    auto stats = recorder.Stats();
    EXPECT_EQ(stats.overflow, 0);
    EXPECT_GE(stats.produced, 1200);
}

TEST_F(WaveRecorderTest, HoldKeepsTheIndexAndStopClears) {
    Configure();
    recorder.Handle(drive, Write16(0x1100, {0x8803}));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    recorder.Handle(drive, Write16(0x1100, {0x8804}));
    const long long held = recorder.Stats().produced;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(recorder.Stats().produced, held);
    EXPECT_FALSE(recorder.Recording());
    recorder.Handle(drive, Write16(0x1100, {0x8803})); // resume
    EXPECT_TRUE(recorder.Recording());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto s = Samples(*recorder.Handle(drive, Poll()));
    ASSERT_FALSE(s.empty());
    // Nothing was polled before the hold, so the first answer starts from index 0.
    EXPECT_EQ(s.front()[2], 0);
    recorder.Handle(drive, Write16(0x1100, {0x8805}));
    // After 0x8805 the recorder has no samples left to answer with.
    EXPECT_TRUE(Samples(*recorder.Handle(drive, Poll())).empty());
    EXPECT_EQ(recorder.Commands(), (std::vector<std::uint16_t>{0x8803, 0x8804, 0x8803, 0x8805}));
}

// Answers cut at the limit, the rest kept in order for the next polls.
TEST_F(WaveRecorderTest, AnswerLimitCutsTheAnswersAndLosesNothing) {
    Configure();
    recorder.SetAnswerLimit(37);
    recorder.Handle(drive, Write16(0x1100, {0x8803}));
    std::vector<std::array<std::int32_t, 4>> all;
    bool cut = false;
    while (all.size() < 400) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // 100 samples made a poll
        auto s = Samples(*recorder.Handle(drive, Poll()));
        ASSERT_LE(s.size(), 37u);
        // Records that at least one answer reached the 37-sample limit, which the check below
        // requires.
        cut = cut || s.size() == 37u;
        all.insert(all.end(), s.begin(), s.end());
    }
    EXPECT_TRUE(cut);
    // Indexes still run without a gap across the cut answers, so the samples left over were kept
    // for later polls.
    for (std::size_t k = 0; k < all.size(); ++k)
        ASSERT_EQ(all[k][2], static_cast<std::int32_t>(k));
}

TEST_F(WaveRecorderTest, FullFifoCountsItsOverflow) {
    Configure();
    recorder.Handle(drive, Write16(0x1100, {0x8803}));
    std::this_thread::sleep_for(std::chrono::milliseconds(600)); // 6000 samples, 4096 kept
    auto s = Samples(*recorder.Handle(drive, Poll()));
    // One answer holds at most 310 samples, so a full FIFO gives exactly that many; the high-water
    // mark reaches the FIFO's size.
    EXPECT_EQ(s.size(), 310u);
    auto stats = recorder.Stats();
    EXPECT_GT(stats.overflow, 0);
    EXPECT_EQ(stats.fifoHighWater, sim::WaveFifoSamples);
}

TEST(WaveRecorderSources, AllLayoutsReduceToTheItem) {
    // Sources in each layout, with their axis offsets, reduce to the same item numbers Configure
    // uses.
    EXPECT_EQ(sim::WaveRecorder::ItemOfSource(14), 14);
    EXPECT_EQ(sim::WaveRecorder::ItemOfSource(0x2E40), 0);          // long frame, axis 2
    EXPECT_EQ(sim::WaveRecorder::ItemOfSource(0x2708 + 0x1000), 0); // multi-axis, axis 3
    EXPECT_EQ(sim::WaveRecorder::ItemOfSource(0x2716 + 0x800), 14);
    EXPECT_EQ(sim::WaveRecorder::ItemOfSource(0x2640 + 3), 3);
}
} // namespace
