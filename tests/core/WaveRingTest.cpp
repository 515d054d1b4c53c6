#include "core/WaveRing.h"

#include <gtest/gtest.h>

#include "RecordingDriveModel.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {
using Bytes = std::vector<std::uint8_t>;

// The PDU of a wave answer: 03, data length, then `header` bytes and the values low byte first.
Bytes WaveFrame(const std::vector<std::int32_t>& values, std::size_t header = 0, std::size_t extraBytes = 0) {
    std::size_t length = header + values.size() * 4 + extraBytes;
    Bytes pdu{3, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)};
    pdu.insert(pdu.end(), header, 0xEE);
    for (std::int32_t v : values)
        for (int b = 0; b < 4; ++b)
            pdu.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * b)));
    pdu.insert(pdu.end(), extraBytes, 0x11);
    return pdu;
}

std::vector<std::int32_t> Values(int n, int first = 0) {
    std::vector<std::int32_t> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = first + i * (i % 2 ? -1 : 1) * 1000;
    return v;
}

// The modelled drive's answer, its sample numbers on channel 1, stored with its timing.
void StoreAnswer(const RecordingDriveModel::Poll& p, std::chrono::steady_clock::time_point start) {
    std::vector<std::int32_t> values;
    for (std::int32_t k : p.samples)
        values.insert(values.end(), {k, 0, 0, 0});
    const Bytes pdu = WaveFrame(values);
    const WaveAnswerTiming timing{start + std::chrono::microseconds(static_cast<long long>(p.sentUs)),
                                  start + std::chrono::microseconds(static_cast<long long>(p.seenUs) + 1)};
    StoreWaveFrame(pdu.data(), pdu.size(), true, &timing);
}

// The oldest slot judged as the plot takes it, then released.
void JudgeOldestSlot(const std::int32_t* slot, PlacementJudge& judge) {
    const WaveSlotLoss loss = WaveSlotLossBefore();
    std::vector<std::int32_t> samples;
    for (int k = 0; k < slot[0]; ++k)
        samples.push_back(slot[1 + 4 * k]);
    judge.Take(samples, loss.lost, loss.least, loss.most, loss.breakBefore, loss.about, loss.uncertain);
    TakeWaveSlot(0);
}

class WaveRing : public ::testing::Test {
protected:
    void SetUp() override { ResetWaveRing(); }
    void TearDown() override { ResetWaveRing(); }
};

struct StoreCase {
    const char* what;
    Bytes pdu;
    bool longFrame;
    int result;
    int samples; // -1: nothing stored
};

TEST_F(WaveRing, StoresWholeSamplesOfUsableFrames) {
    const StoreCase cases[] = {
        {"long-frame, 16 bytes", WaveFrame(Values(4)), true, WaveFrameTaken, 1},
        {"long-frame, 12 bytes", WaveFrame(Values(3)), true, WaveFrameTaken, -1},
        {"other family, header and 64 bytes", WaveFrame(Values(16), 80), false, WaveFrameTaken, 4},
        {"other family, header and 12 bytes", WaveFrame(Values(3), 80), false, WaveFrameTaken, -1},
        {"values not a whole sample", WaveFrame(Values(6), 0, 3), true, WaveFrameTaken, 1},
        {"1550 values", WaveFrame(Values(1550)), true, WaveFrameTaken, 387},
        {"1551 values", WaveFrame(Values(1551)), true, WaveFrameUnusable, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetWaveRing();
        EXPECT_EQ(StoreWaveFrame(c.pdu.data(), c.pdu.size(), c.longFrame), c.result);
        const std::int32_t* slot = TakeWaveSlot(1);
        if (c.samples < 0) {
            EXPECT_EQ(slot, nullptr);
            continue;
        }
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot[0], c.samples);
        std::size_t header = c.longFrame ? 0 : 80;
        std::vector<std::int32_t> expected = Values(static_cast<int>((c.pdu.size() - 3 - header) / 4));
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(slot[1 + i], expected[i]) << i;
    }
}

TEST_F(WaveRing, ALengthBeyondWhatArrivedIsNotStored) {
    Bytes pdu = WaveFrame(Values(8));
    pdu[2] = static_cast<std::uint8_t>(pdu[2] + 4); // claims one value more than was received
    EXPECT_EQ(StoreWaveFrame(pdu.data(), pdu.size(), true), WaveFrameUnusable);
    EXPECT_EQ(StoreWaveFrame(pdu.data(), 2, true), WaveFrameUnusable);
    EXPECT_EQ(WaveRingCount(), 0);
}

TEST_F(WaveRing, DropsFramesWhenFullAndWrapsItsIndexes) {
    for (int i = 0; i < WaveRingSlots; ++i) {
        Bytes pdu = WaveFrame(Values(4, i));
        ASSERT_EQ(StoreWaveFrame(pdu.data(), pdu.size(), true), WaveFrameTaken);
    }
    Bytes extra = WaveFrame(Values(4, 99999));
    EXPECT_EQ(StoreWaveFrame(extra.data(), extra.size(), true), WaveFrameDropped);
    EXPECT_EQ(WaveRingCount(), WaveRingSlots);
    EXPECT_EQ(TakeWaveSlot(1)[1], 0);
    EXPECT_EQ(TakeWaveSlot(0), nullptr);
    // One released slot makes room; the write index has wrapped onto slot 0.
    EXPECT_EQ(StoreWaveFrame(extra.data(), extra.size(), true), WaveFrameTaken);
    for (int i = 1; i < WaveRingSlots; ++i) {
        ASSERT_EQ(TakeWaveSlot(1)[1], i);
        TakeWaveSlot(0);
    }
    EXPECT_EQ(TakeWaveSlot(1)[1], 99999);
    TakeWaveSlot(0);
    EXPECT_EQ(TakeWaveSlot(1), nullptr);
    TakeWaveSlot(0); // releasing an empty ring changes nothing
    EXPECT_EQ(WaveRingCount(), 0);
}

struct PlacementCase {
    const char* what;
    std::vector<int> stallsAtPoll = {};
    std::vector<int> stallMs = {};
    std::vector<int> lostAtPoll = {};
    std::vector<int> seenLateAtPoll = {};
    int seenLateMs = 0;
    std::vector<int> reachedLateAtPoll = {};
    int reachedLateMs = 0;
    int starvedFromPoll = -1; // then 4 polls every 200 ms, for 100 polls
    int pairedEarlyFromPoll = -1;
    long long worst = 4; // samples any answer may stand off its place (-1: what was said)
    int uncertain = 0;   // answers that may be said to stand only about where they belong (-1: any)
};

// Samples the drive made and no answer brought (its memory overflowed, an answer was lost on the
// line) are counted before the very slot they were missing from, and no curve joins across them.
// Where a computer's stall hid an answer's moment (the request held on its way to the drive, or
// its answer held on the way back, the two alike to the program), the curves break on both sides
// of it and it is said to stand only about where it belongs; every other slot stands within
// WaveLossTolerance samples of its place, and every count lies within what was said of it.
TEST_F(WaveRing, SamplesNeverReceivedAreCountedWhereTheyWentMissing) {
    const PlacementCase cases[] = {
        {.what = "one hold-up of 600 ms", .stallsAtPoll = {50}, .stallMs = {600}},
        {.what = "a hold-up of 300 ms, one answer, then 400 ms more", .stallsAtPoll = {50, 51}, .stallMs = {300, 400}},
        {.what = "three hold-ups of 700 ms", .stallsAtPoll = {50, 120, 300}, .stallMs = {700}},
        {.what = "an answer lost on the line", .lostAtPoll = {80}},
        {.what = "answers lost on the line, 200 ms apart", .lostAtPoll = {80, 87, 94}},
        // Seen late after a hold-up of the send: the moment lies after the hold-up however late.
        {.what = "a hold-up of 600 ms, the first answer after it seen 25 ms late",
         .stallsAtPoll = {50},
         .stallMs = {600},
         .seenLateAtPoll = {50},
         .seenLateMs = 25},
        {.what = "a hold-up of 600 ms, the first answer after it seen 3 ms late",
         .stallsAtPoll = {50},
         .stallMs = {600},
         .seenLateAtPoll = {50},
         .seenLateMs = 3},
        {.what = "a hold-up of 600 ms, the answers catching up after it seen 25 ms late",
         .stallsAtPoll = {50},
         .stallMs = {600},
         .seenLateAtPoll = {51, 52, 53},
         .seenLateMs = 25},
        // The program asleep after a send: the drive answered at once, then its memory overflowed
        // before the next send; the answer, full, seen 700 ms late, could as well have been put
        // together after the overflow.
        {.what = "a full answer seen 700 ms late, the drive's memory overflowing meanwhile",
         .stallsAtPoll = {50},
         .stallMs = {100},
         .seenLateAtPoll = {50},
         .seenLateMs = 700,
         .worst = 3904 / 2 + 4,
         .uncertain = 1},
        // The request held 700 ms on its way: the drive's memory overflowed before the answer.
        {.what = "a request that reached the drive 700 ms late",
         .reachedLateAtPoll = {50},
         .reachedLateMs = 700,
         .worst = 3204 / 2 + 4,
         .uncertain = 1},
        {.what = "a request that reached the drive 700 ms late, catching up",
         .stallsAtPoll = {50},
         .stallMs = {100},
         .reachedLateAtPoll = {50},
         .reachedLateMs = 700,
         .worst = 4204 / 2 + 4,
         .uncertain = 1},
        {.what = "two requests in a row that reached the drive 700 ms late",
         .reachedLateAtPoll = {50, 51},
         .reachedLateMs = 700,
         .worst = -1,
         .uncertain = 2},
        // The drive's memory size known from the hold-up before: only the held answer is uncertain.
        {.what = "a hold-up of 600 ms, then a request that reached the drive 700 ms late",
         .stallsAtPoll = {30},
         .stallMs = {600},
         .reachedLateAtPoll = {100},
         .reachedLateMs = 700,
         .worst = -1,
         .uncertain = 1},
        // A link that loses an answer and takes each answer after for the send before its own: every
        // bound after is a poll period wide on its send's side, the loss not bounded better.
        {.what = "an answer lost, every later one timed from the send before its own",
         .lostAtPoll = {80},
         .pairedEarlyFromPoll = 81,
         .worst = -1,
         .uncertain = -1},
        // Counted no more than is sure, the drive's memory size not known yet: what more may be
        // lost is said.
        {.what = "a program that gets the processor for 4 polls every 200 ms",
         .starvedFromPoll = 50,
         .worst = -1,
         .uncertain = -1},
        // Counted as the memory's size shows, to within what that size may be off.
        {.what = "the same after a hold-up that showed the memory's size",
         .stallsAtPoll = {30},
         .stallMs = {600},
         .starvedFromPoll = 80,
         .worst = 20,
         .uncertain = -1},
    };
    for (const PlacementCase& c : cases) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
            ResetWaveRing();
            RecordingDriveModel drive;
            drive.latencyUs = 20;
            drive.stallsAtPoll = c.stallsAtPoll;
            drive.stallMs = c.stallMs;
            drive.lostAtPoll = c.lostAtPoll;
            drive.seenLateAtPoll = c.seenLateAtPoll;
            drive.seenLateMs = c.seenLateMs;
            drive.reachedLateAtPoll = c.reachedLateAtPoll;
            drive.reachedLateMs = c.reachedLateMs;
            drive.starvedFromPoll = c.starvedFromPoll;
            drive.pairedEarlyFromPoll = c.pairedEarlyFromPoll;
            drive.starvedPolls = 100;
            drive.burstPolls = 4;
            drive.burstGapMs = 200;
            long long dropped = 0;
            const auto polls = drive.Run(seed, dropped);
            const auto start = std::chrono::steady_clock::now();
            StartWaveSampleClock(drive.periodUs * 1e-6, true, {}, start);
            WaveDriveCommanded(true, start + std::chrono::microseconds(static_cast<long long>(drive.startWord.sentUs)),
                               start + std::chrono::microseconds(static_cast<long long>(drive.startWord.echoUs)));
            PlacementJudge judge;
            double latestSeenUs = 0, longestWaitUs = 0; // from an answer's first byte to its slot's publishing
            std::size_t published = 0;
            for (const auto& p : polls) {
                if (p.lost)
                    continue;
                StoreAnswer(p, start);
                latestSeenUs = p.seenUs;
                while (const std::int32_t* slot = TakeWaveSlot(1)) {
                    while (polls[published].lost)
                        ++published;
                    longestWaitUs = std::max(longestWaitUs, latestSeenUs - polls[published++].seenUs);
                    JudgeOldestSlot(slot, judge);
                }
            }
            EXPECT_GT(judge.answers, 300);
            EXPECT_EQ(judge.joined, 0);
            EXPECT_EQ(judge.countedWrong, 0);
            EXPECT_EQ(judge.offThoughSure, 0);
            EXPECT_EQ(judge.outsideSaid, 0);
            if (c.worst >= 0) {
                EXPECT_LE(judge.worstOff, c.worst);
            }
            // No answer waits much longer than the clock waits for a count (a starved program's
            // answers come in bursts 200 ms apart).
            EXPECT_LT(longestWaitUs, 1e6 * WaveSampleClock::MostWaitSeconds + 300000);
            if (c.uncertain >= 0) {
                EXPECT_EQ(judge.uncertain, c.uncertain);
            } else {
                EXPECT_GT(judge.uncertain, 0);
            }
            EXPECT_EQ(WaveSamplesLost(), judge.counted);
        }
    }
}

// One capture of the modelled drive on the drive named `drive`, every slot judged as the plot
// takes it.
PlacementJudge Capture(const RecordingDriveModel& drive, const std::string& name, long long& dropped) {
    ResetWaveRing();
    const auto polls = drive.Run(1, dropped);
    const auto start = std::chrono::steady_clock::now();
    StartWaveSampleClock(drive.periodUs * 1e-6, true, name, start);
    auto at = [&](double us) { return start + std::chrono::microseconds(static_cast<long long>(us)); };
    WaveDriveCommanded(true, at(drive.startWord.sentUs), at(drive.startWord.echoUs));
    PlacementJudge judge;
    for (const auto& p : polls) {
        StoreAnswer(p, start);
        while (const std::int32_t* slot = TakeWaveSlot(1))
            JudgeOldestSlot(slot, judge);
    }
    return judge;
}

// What a drive's answers showed of its memory (here by a hold-up that overflowed it) is kept for
// its next captures: a capture in which the program never catches up counts its losses by that
// size from the start, where a drive not seen before leaves them all "up to". Another drive
// forgets it.
TEST_F(WaveRing, WhatADriveShowedOfItsMemoryIsKeptForItsNextCaptures) {
    RecordingDriveModel learn;
    learn.stallsAtPoll = {30};
    learn.stallMs = {600};
    learn.polls = 100;
    RecordingDriveModel starved;
    starved.starvedFromPoll = 20;
    starved.starvedPolls = 100;
    starved.burstPolls = 4;
    starved.burstGapMs = 200;
    starved.polls = 120;
    long long dropped = 0;
    Capture(learn, "drive A", dropped);
    ASSERT_GT(dropped, 0);
    const struct {
        const char* drive;
        bool counted;
    } cases[] = {{"drive A", true}, {"drive B", false}, {"drive A", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drive);
        const PlacementJudge judge = Capture(starved, c.drive, dropped);
        ASSERT_GT(dropped, 0);
        EXPECT_EQ(judge.joined, 0);
        EXPECT_EQ(judge.outsideSaid, 0);
        const long long missing = judge.next - judge.received; // before the last slot taken
        ASSERT_GT(missing, 0);
        if (c.counted) {
            EXPECT_NEAR(static_cast<double>(judge.counted), static_cast<double>(missing),
                        static_cast<double>(judge.breaks) * WaveLossTolerance);
        } else {
            EXPECT_LT(static_cast<double>(judge.counted), 0.1 * static_cast<double>(missing));
        }
    }
}

TEST(WaveRingThreads, OneProducerAndOneConsumerPassEveryFrameInOrder) {
    ResetWaveRing();
    constexpr int Frames = 6000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 0; i < Frames;) {
            Bytes pdu = WaveFrame(Values(8, i));
            if (StoreWaveFrame(pdu.data(), pdu.size(), true) == WaveFrameTaken)
                ++i;
            else
                std::this_thread::yield(); // full: the frame would be lost, so the test offers it again
        }
        done = true;
    });
    int next = 0;
    bool inOrder = true;
    while (next < Frames) {
        if (const std::int32_t* slot = TakeWaveSlot(1)) {
            inOrder = inOrder && slot[0] == 2 && slot[1] == next && slot[8] == Values(8, next)[7];
            TakeWaveSlot(0);
            ++next;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(done.load());
    EXPECT_EQ(WaveRingCount(), 0);
}

} // namespace
