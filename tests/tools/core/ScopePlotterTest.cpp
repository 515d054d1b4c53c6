#include "tools/ScopePlotter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "HeadlessChart.h"
#include "RecordingDriveModel.h"
#include "RecordingSweep.h"
#include "ScopeTestRing.h"
#include "TempFolder.h"
#include "core/ProgramState.h"
#include "core/WavePollLog.h"
#include "tools/WaveChannelTable.h"

namespace {
struct RecordingEngine : ScopeEngine {
    ChartModel* chart = nullptr;
    ScopeRecordingState* state = nullptr;
    int stops = 0;
    int linkLost = 0;
    std::vector<std::pair<int, std::string>> readouts;
    std::vector<std::size_t> pointsAtStop; // per channel, as the window finds them when it turns idle
    void StopRecording() override {
        ++stops;
        pointsAtStop.clear();
        for (int c = 0; c < ScopeChannels; ++c)
            pointsAtStop.push_back(chart->Series(c)->GetPointsCount());
        state->PlotPaused = true;
        chart->SetRunState(ChartIdle);
    }
    void LinkLost() override { ++linkLost; }
    void ShowReadout(int channel, const std::string& text) override { readouts.emplace_back(channel, text); }
    std::vector<SamplesLostReadout> losses;
    void ShowSamplesLost(const SamplesLostReadout& readout) override { losses.push_back(readout); }
};

int RowNamed(const char* name) {
    for (int r = 0; r < WaveChannelTableRows; ++r)
        if (std::string(WaveChannelTable()[static_cast<std::size_t>(r)].name) == name)
            return r;
    return -1;
}

struct ScopePlotterTest : ::testing::Test {
    HeadlessChart chart;
    ScopeRecordingState state;
    RecordingEngine engine;
    std::unique_ptr<ScopePlotter> plotter;

    void SetUp() override {
        ResetProgramState();
        PortOpen = true;
        DriveOnline = true;
        ResetWaveRing();
        chart.SetRanges(0, 100, -10, 10);
        for (int i = 0; i < ScopeCurves; ++i) {
            CChartSerie* s = chart.CreateSeries(ChartLineSeries);
            s->SetMaxPoints(10000);
        }
        engine.chart = &chart;
        engine.state = &state;
        for (int c = 0; c < ScopeChannels; ++c) {
            state.ChannelChecked[static_cast<std::size_t>(c)] = c == 0;
            state.ChanDataSel[static_cast<std::size_t>(c)] = RowNamed("Actual Speed(r/min)");
        }
        state.WaveDecimation = 1;
        state.SampCycle = 1.0;
        state.CaptureLength = 0;
        chart.SetRunState(ChartLive);
        plotter = std::make_unique<ScopePlotter>(state, engine, chart);
    }
    void TearDown() override {
        plotter.reset();
        ResetWaveRing();
        ResetProgramState();
    }
    CChartSerie& Curve(int i) { return *chart.Series(i); }
    // Samples 1..count on every channel: channel c of sample k carries base[c] + k.
    static std::vector<ScopeSample> Ramp(int count, ScopeSample base = {0, 0, 0, 0}, int from = 1) {
        std::vector<ScopeSample> v;
        for (int k = from; k < from + count; ++k)
            v.push_back({base[0] + k, base[1] + k, base[2] + k, base[3] + k});
        return v;
    }
    // The modelled drive's answers, each with its timing, plotted as they come; every channel of
    // sample k carries k.
    void Replay(const RecordingDriveModel& drive, const std::vector<RecordingDriveModel::Poll>& polls) {
        const auto start = std::chrono::steady_clock::now();
        StartWaveSampleClock(drive.periodUs * 1e-6, true, {}, start);
        auto at = [&](double us) { return start + std::chrono::microseconds(static_cast<long long>(us)); };
        WaveDriveCommanded(true, at(drive.startWord.sentUs), at(drive.startWord.echoUs));
        for (const auto& p : polls) {
            std::vector<ScopeSample> samples;
            for (std::int32_t k : p.samples)
                samples.push_back({k, k, k, k});
            const WaveAnswerTiming timing{start + std::chrono::microseconds(static_cast<long long>(p.sentUs)),
                                          start + std::chrono::microseconds(static_cast<long long>(p.seenUs) + 1)};
            PushWaveSlot(samples, &timing);
            plotter->PlotWaveFrames();
        }
    }
};

TEST_F(ScopePlotterTest, FirstSlotAfterAStartIsDropped) {
    state.DiscardFirstSlot = true;
    ASSERT_TRUE(PushWaveSlot(Ramp(5, {}, 1)));
    ASSERT_TRUE(PushWaveSlot(Ramp(5, {}, 100)));
    plotter->PlotWaveFrames();
    ASSERT_EQ(Curve(0).GetPointsCount(), 5u);
    EXPECT_EQ(Curve(0).Points().front().y, 100);
    EXPECT_FALSE(state.DiscardFirstSlot);
    EXPECT_EQ(WaveRingCount(), 0);
}

TEST_F(ScopePlotterTest, DecimationKeepsEveryNthSampleFromXZero) {
    state.WaveDecimation = 4;
    state.SampCycle = 0.4;
    ASSERT_TRUE(PushWaveSlot(Ramp(13)));
    plotter->PlotWaveFrames();
    const auto& p = Curve(0).Points();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].y, 4);
    EXPECT_EQ(p[1].y, 8);
    EXPECT_EQ(p[2].y, 12);
    EXPECT_EQ(p[0].x, 0);
    EXPECT_DOUBLE_EQ(p[1].x, 0.4);
    EXPECT_EQ(state.ChannelSampleCounters[0], 1); // sample 13 counted, not kept
}

// Samples no slot holds (here the frame a full ring dropped, 7 samples) keep their place: the
// kept points after them stay in the decimation's phase and at their samples' time.
TEST_F(ScopePlotterTest, SamplesNoSlotHoldsKeepTheirPlaceOnTheTimeAxis) {
    state.WaveDecimation = 4;
    state.SampCycle = 0.4;
    for (int k = 1; k <= WaveRingSlots; ++k)
        ASSERT_TRUE(PushWaveSlot(Ramp(1, {}, k)));
    EXPECT_FALSE(PushWaveSlot(Ramp(7, {}, WaveRingSlots + 1))); // dropped
    while (WaveRingCount() > 0)
        plotter->PlotWaveFrames();
    ASSERT_TRUE(PushWaveSlot(Ramp(13, {}, WaveRingSlots + 8)));
    plotter->PlotWaveFrames();
    const auto& p = Curve(0).Points();
    ASSERT_EQ(p.size(), 504u); // 4, 8 ... 2000, then 2008 ... 2020
    for (const auto& point : p) {
        ASSERT_EQ(static_cast<int>(point.y) % 4, 0) << "sample " << point.y;
        ASSERT_NEAR(point.x, (point.y / 4 - 1) * 0.4, 1e-9) << "sample " << point.y;
    }
    EXPECT_EQ(WaveSamplesLost(), 7);
    // No curve joins across them, and the window is told how many, exactly.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(Curve(i).Breaks().size(), i == 0 ? 1u : 0u) << "curve " << i + 1; // the unchecked hold no points
    }
    EXPECT_DOUBLE_EQ(Curve(0).Breaks().front(), (2008 / 4 - 1) * 0.4);
    ASSERT_EQ(engine.losses.size(), 1u);
    EXPECT_EQ(engine.losses[0].lost, 7);
    EXPECT_FALSE(engine.losses[0].about);
    EXPECT_DOUBLE_EQ(engine.losses[0].atMs, (2008 / 4 - 1) * 0.4);
    EXPECT_EQ(engine.losses[0].total, 7);
    EXPECT_EQ(engine.losses[0].gaps, 1);
}

// A request held 700 ms on its way to the drive, whose memory overflowed meanwhile: its answer,
// full, may have been put together before the overflow or after it (the program cannot tell which
// way a stall went). Its points stand between two breaks, marked as standing only about where they
// belong, each gap told "about" so many with what it may be; the loss in all is exact, and every
// other point stands at its sample's time.
TEST_F(ScopePlotterTest, AnAnswerWhosePlaceIsNotKnownStandsBetweenTwoBreaks) {
    RecordingDriveModel drive;
    drive.latencyUs = 20;
    drive.reachedLateAtPoll = {50};
    drive.reachedLateMs = 700;
    drive.polls = 120;
    Curve(0).SetMaxPoints(100000); // the whole recording, the gap included
    long long dropped = 0;
    const auto polls = drive.Run(1, dropped);
    ASSERT_GT(dropped, 0);
    Replay(drive, polls);
    ASSERT_EQ(engine.losses.size(), 2u);
    for (const SamplesLostReadout& r : engine.losses) {
        EXPECT_TRUE(r.about);
        EXPECT_EQ(r.least, 0);
        EXPECT_GE(r.most, dropped - 4);
    }
    // The read-out names the capture's total, what it may be, and its largest gap.
    const SamplesLostReadout& said = engine.losses[1];
    EXPECT_EQ(said.total, dropped);
    EXPECT_EQ(said.gaps, 2);
    EXPECT_TRUE(said.totalAbout);
    EXPECT_LE(said.totalLeast, dropped);
    EXPECT_GE(said.totalMost, dropped);
    EXPECT_GE(2 * said.lost, said.total);
    EXPECT_EQ(said.uncertainPieces, 1);
    ASSERT_EQ(Curve(0).Breaks().size(), 2u);
    const double from = Curve(0).Breaks()[0], to = Curve(0).Breaks()[1];
    EXPECT_TRUE(said.atMs == from || said.atMs == to) << said.atMs;
    EXPECT_EQ(engine.losses[0].atMs, from);
    EXPECT_EQ(Curve(0).UncertainPieces(), std::vector<double>{from});
    int inside = 0;
    for (const ChartPoint& point : Curve(0).Points()) {
        if (point.x >= from && point.x < to) {
            ++inside;
            ASSERT_NEAR(point.x, point.y, static_cast<double>(dropped) / 2 + 4) << "sample " << point.y;
        } else {
            ASSERT_EQ(point.x, point.y) << "sample " << point.y;
        }
    }
    EXPECT_EQ(inside, 310); // the one answer's
}

// A program that gets the processor for 4 polls every 200 ms, the drive's memory size not known
// yet: how many samples each hold-up lost is not known, so nothing is counted, yet the curve breaks
// before every burst of answers and the window says how many may be lost; those pieces are marked
// as standing only about where they belong. Once the program catches up, the loss in all is known.
TEST_F(ScopePlotterTest, LossesThatCannotBeCountedYetStillBreakTheCurves) {
    RecordingDriveModel drive;
    drive.latencyUs = 20;
    drive.starvedFromPoll = 50;
    drive.starvedPolls = 100;
    drive.burstPolls = 4;
    drive.burstGapMs = 200;
    drive.polls = 200;
    Curve(0).SetMaxPoints(1000000);
    long long dropped = 0;
    const auto polls = drive.Run(1, dropped);
    ASSERT_GT(dropped, 0);
    Replay(drive, polls);
    const auto upTo = std::count_if(engine.losses.begin(), engine.losses.end(),
                                    [](const SamplesLostReadout& r) { return r.about && r.lost == 0 && r.most > 0; });
    EXPECT_GT(upTo, 5);
    EXPECT_NEAR(static_cast<double>(engine.losses.back().total), static_cast<double>(dropped), WaveLossTolerance);
    // Every place where samples are missing is a break.
    const auto& points = Curve(0).Points();
    const auto& breaks = Curve(0).Breaks();
    int missing = 0;
    for (std::size_t k = 1; k < points.size(); ++k)
        if (points[k].y - points[k - 1].y > 4) {
            ++missing;
            EXPECT_TRUE(std::binary_search(breaks.begin(), breaks.end(), points[k].x)) << "sample " << points[k].y;
        }
    EXPECT_GT(missing, 5);
    EXPECT_FALSE(Curve(0).UncertainPieces().empty());
}

// Every slot the sample clock placed only about where it belongs, and only those, lies in a piece of
// curve marked so, whether a gap begins it or not: a program starved 1 to 3 s at a time, and one
// whose requests are held on their way now and then.
void ExpectMarksAsPlaced(ScopePlotterTest& t, const RecordingDriveModel& drive) {
    t.Curve(0).SetMaxPoints(1000000);
    StartWavePollLog(100000);
    long long dropped = 0;
    t.Replay(drive, drive.Run(2, dropped));
    const auto entries = WavePollLogEntries();
    StartWavePollLog(0);
    const auto& points = t.Curve(0).Points();
    int checked = 0, marked = 0;
    for (const WavePollEntry& e : entries) {
        if (e.kind != WavePollEntry::Placed || e.samples < 1)
            continue;
        const auto point =
            std::find_if(points.begin(), points.end(), [&](const ChartPoint& p) { return p.y == e.first[0]; });
        ASSERT_NE(point, points.end()) << "sample " << e.first[0];
        const bool uncertain = (e.value & 2) != 0;
        marked += uncertain;
        ++checked;
        ASSERT_EQ(t.Curve(0).InUncertainPiece(point->x), uncertain) << "sample " << e.first[0];
    }
    EXPECT_GT(checked, 100);
    EXPECT_GT(marked, 0);
}

struct StarvedCase {
    const char* name;
    void (*make)(RecordingDriveModel&);
};
struct EverySlotPlacedOnlyAbout : ScopePlotterTest, ::testing::WithParamInterface<StarvedCase> {};

TEST_P(EverySlotPlacedOnlyAbout, IsMarkedOnTheCurve) {
    RecordingDriveModel drive;
    GetParam().make(drive);
    ExpectMarksAsPlaced(*this, drive);
}

INSTANTIATE_TEST_SUITE_P(Of, EverySlotPlacedOnlyAbout,
                         ::testing::Values(StarvedCase{"AStarvedProgram",
                                                       [](RecordingDriveModel& d) {
                                                           d.starvedFromPoll = 30;
                                                           d.starvedPolls = 60;
                                                           d.burstPolls = 4;
                                                           d.burstGapMs = 1000;
                                                           d.burstGapMostMs = 3000;
                                                           d.polls = 150;
                                                       }},
                                           // After a hold-up, a program that polls only every 31 ms keeps the drive's
                                           // memory nearly full for seconds: what each poll may have lost stays below
                                           // what breaks the curves, and adds up.
                                           StarvedCase{"AProgramThatNeverCatchesUp",
                                                       [](RecordingDriveModel& d) {
                                                           d.stallsAtPoll = {20};
                                                           d.stallMs = {600};
                                                           d.starvedFromPoll = 20;
                                                           d.starvedPolls = 120;
                                                           d.burstPolls = 1;
                                                           d.burstGapMs = 30;
                                                           d.polls = 200;
                                                       }},
                                           StarvedCase{"RequestsHeldOnTheirWay",
                                                       [](RecordingDriveModel& d) {
                                                           d.stallsAtPoll = {40};
                                                           d.stallMs = {600};
                                                           d.reachedLateAtPoll = {80, 81};
                                                           d.reachedLateMs = 300;
                                                           d.polls = 150;
                                                       }}),
                         [](const auto& info) { return std::string(info.param.name); });

// After a larger loss and then a smaller one, the window is told the capture's total and the larger
// one, where it lies.
TEST_F(ScopePlotterTest, TheReadOutNamesTheTotalAndTheLargestGap) {
    RecordingDriveModel drive;
    drive.stallsAtPoll = {40, 120};
    drive.stallMs = {900, 600};
    drive.polls = 200;
    Curve(0).SetMaxPoints(1000000);
    long long dropped = 0;
    Replay(drive, drive.Run(1, dropped));
    ASSERT_EQ(Curve(0).Breaks().size(), 2u);
    ASSERT_EQ(engine.losses.size(), 2u);
    const SamplesLostReadout &first = engine.losses[0], &said = engine.losses[1];
    EXPECT_FALSE(said.totalAbout);
    EXPECT_EQ(said.gaps, 2);
    EXPECT_NEAR(static_cast<double>(said.total), static_cast<double>(dropped), 2 * WaveLossTolerance);
    EXPECT_EQ(said.lost, first.lost);
    EXPECT_GT(2 * said.lost, said.total);
    EXPECT_EQ(said.atMs, Curve(0).Breaks()[0]);
}

struct ScaleCase {
    const char* row;
    std::int32_t raw;
    double zoom;
    double expected;
};

class ScopePlotterScaling : public ScopePlotterTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(ScopePlotterScaling, RawSamplesScaleByRowZoomAndP901) {
    const ScaleCase c = GetParam();
    state.ScopeP901 = 100;
    state.ChanDataSel[0] = RowNamed(c.row);
    state.ZoomFactor[0] = c.zoom;
    ASSERT_TRUE(PushWaveSlot({{c.raw, 0, 0, 0}}));
    plotter->PlotWaveFrames();
    ASSERT_EQ(Curve(0).GetPointsCount(), 1u);
    EXPECT_DOUBLE_EQ(Curve(0).Points()[0].y, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScopePlotterScaling,
                         ::testing::Values(ScaleCase{"Torque Current Feedback(A)", 1500, 1, 15},
                                           ScaleCase{"Motor Current(A)", 1500, 1, 150},
                                           ScaleCase{"Actual Speed(r/min)", 1500, 1, 1500},
                                           ScaleCase{"Actual Speed(r/min)", 1500, 0.5, 750},
                                           ScaleCase{"U Phase Current(A)", -300, 2, -6}));

TEST_F(ScopePlotterTest, FullCurveScrollsWhileTheMathCurveStops) {
    for (int i = 0; i < ScopeCurves; ++i)
        Curve(i).SetMaxPoints(10);
    for (int c : {0, 1, 4})
        state.ChannelChecked[static_cast<std::size_t>(c)] = true;
    for (int slot = 0; slot < 5; ++slot)
        ASSERT_TRUE(PushWaveSlot(Ramp(4, {0, 0, 0, 0}, 1 + slot * 4)));
    plotter->PlotWaveFrames();
    // At its cap each new point drops the oldest.
    EXPECT_EQ(Curve(0).GetPointsCount(), 10u);
    EXPECT_EQ(Curve(0).Points().back().y, 20);
    EXPECT_EQ(Curve(0).Points().front().y, 11);
    EXPECT_EQ(Curve(4).GetPointsCount(), 10u);
    EXPECT_EQ(Curve(4).Points().back().x, 9); // stopped growing at its cap
    EXPECT_EQ(engine.stops, 0);
}

TEST_F(ScopePlotterTest, SingleCaptureEndsAtN) {
    state.CaptureLength = 5;
    ASSERT_TRUE(PushWaveSlot(Ramp(12)));
    plotter->PlotWaveFrames();
    EXPECT_EQ(Curve(0).GetPointsCount(), 5u);
    EXPECT_EQ(engine.stops, 1);
    EXPECT_TRUE(plotter->StopDoneEvent.IsSet());
    EXPECT_FALSE(state.RestartRequested);
}

// The capture's N points end with a slot; the drive's memory overflows before the next, which
// only ends the capture. Nothing is drawn after the loss, so no gap is told: the read-out would
// name one the curves do not show.
TEST_F(ScopePlotterTest, ALossAfterTheCapturesLastPointIsNotTold) {
    state.WaveDecimation = 4;
    state.SampCycle = 0.4;
    state.CaptureLength = WaveRingSlots / 4;
    for (int k = 1; k <= WaveRingSlots; ++k)
        ASSERT_TRUE(PushWaveSlot(Ramp(1, {}, k)));
    EXPECT_FALSE(PushWaveSlot(Ramp(7, {}, WaveRingSlots + 1))); // dropped
    while (WaveRingCount() > 0)
        plotter->PlotWaveFrames();
    ASSERT_EQ(Curve(0).GetPointsCount(), static_cast<std::size_t>(state.CaptureLength));
    ASSERT_EQ(engine.stops, 0);
    ASSERT_TRUE(PushWaveSlot(Ramp(13, {}, WaveRingSlots + 8)));
    plotter->PlotWaveFrames();
    EXPECT_EQ(engine.stops, 1);
    EXPECT_EQ(Curve(0).GetPointsCount(), static_cast<std::size_t>(state.CaptureLength));
    EXPECT_TRUE(Curve(0).Breaks().empty());
    EXPECT_TRUE(engine.losses.empty());
}

// The window fits and reads the curves as soon as the chart is idle: by then every channel of the
// slot that ended the capture is plotted, not only the one that reached N.
TEST_F(ScopePlotterTest, EveryCurveIsCompleteWhenTheCaptureEnds) {
    for (auto& checked : state.ChannelChecked)
        checked = true;
    state.CaptureLength = 5;
    ASSERT_TRUE(PushWaveSlot(Ramp(12)));
    plotter->PlotWaveFrames();
    ASSERT_EQ(engine.stops, 1);
    EXPECT_EQ(engine.pointsAtStop, (std::vector<std::size_t>{5, 5, 5, 5}));
}

// Slots that do not end on a decimation boundary: the slot that ends the capture must still give
// every channel its points at the same samples.
TEST_F(ScopePlotterTest, LastSlotOfACaptureKeepsTheChannelsInStep) {
    for (auto& checked : state.ChannelChecked)
        checked = true;
    state.WaveDecimation = 4;
    state.SampCycle = 0.4;
    state.CaptureLength = 5;
    ASSERT_TRUE(PushWaveSlot(Ramp(6, {0, 1000, 2000, 3000}, 1)));
    ASSERT_TRUE(PushWaveSlot(Ramp(30, {0, 1000, 2000, 3000}, 7)));
    plotter->PlotWaveFrames();
    ASSERT_EQ(engine.stops, 1);
    for (int c = 0; c < ScopeChannels; ++c) {
        const auto& p = Curve(c).Points();
        ASSERT_EQ(p.size(), 5u) << "channel " << c;
        for (std::size_t k = 0; k < p.size(); ++k) {
            EXPECT_EQ(p[k].y, 1000 * c + 4 * static_cast<double>(k + 1)) << "channel " << c << " point " << k;
            EXPECT_DOUBLE_EQ(p[k].x, 0.4 * static_cast<double>(k));
        }
    }
}

// The slot a resume drops was recorded before the pause: the points after it lie where their
// samples were taken, in the decimation's step.
TEST_F(ScopePlotterTest, SlotDroppedAtAResumeKeepsItsPlaceInTime) {
    state.WaveDecimation = 4;
    state.SampCycle = 0.4;
    ASSERT_TRUE(PushWaveSlot(Ramp(10, {}, 1)));
    plotter->PlotWaveFrames(); // samples 4 and 8
    state.CountDiscardedSlot = true;
    state.DiscardFirstSlot = true;
    ASSERT_TRUE(PushWaveSlot(Ramp(7, {}, 11)));
    ASSERT_TRUE(PushWaveSlot(Ramp(8, {}, 18)));
    plotter->PlotWaveFrames();
    const auto& p = Curve(0).Points();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[2].y, 20);
    EXPECT_EQ(p[3].y, 24);
    for (std::size_t k = 0; k < p.size(); ++k)
        EXPECT_DOUBLE_EQ(p[k].x, 0.1 * (p[k].y - 4)) << "point " << k;
    EXPECT_FALSE(state.CountDiscardedSlot);
}

TEST_F(ScopePlotterTest, SlotDroppedAtAFreshStartIsNotCounted) {
    state.WaveDecimation = 2;
    state.SampCycle = 0.2;
    state.DiscardFirstSlot = true;
    ASSERT_TRUE(PushWaveSlot(Ramp(5, {}, 1)));
    ASSERT_TRUE(PushWaveSlot(Ramp(4, {}, 6)));
    plotter->PlotWaveFrames();
    const auto& p = Curve(0).Points();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].y, 7);
    EXPECT_EQ(p[0].x, 0);
}

struct ConditionCase {
    std::int32_t raw;
    int kind;
    double stopValue;
    bool met;
};
class ScopePlotterCondition : public ScopePlotterTest, public ::testing::WithParamInterface<ConditionCase> {};

// The condition compares the magnitude: a negative sample meets ">=" by its size and fails "<=".
TEST_P(ScopePlotterCondition, ComparesTheMagnitude) {
    const ConditionCase c = GetParam();
    state.ConditionEnabled = true;
    state.ConditionChannel = 0;
    state.ConditionKind = c.kind;
    state.StopValue = c.stopValue;
    state.CaptureLength = 1000;
    ASSERT_TRUE(PushWaveSlot({{c.raw, 0, 0, 0}}));
    plotter->PlotWaveFrames();
    EXPECT_EQ(state.ConditionHit[0].load(), c.met);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScopePlotterCondition,
                         ::testing::Values(ConditionCase{-1500, ConditionAtLeast, 1000, true},
                                           ConditionCase{1500, ConditionAtLeast, 1000, true},
                                           ConditionCase{-500, ConditionAtLeast, 1000, false},
                                           ConditionCase{-1500, ConditionAtMost, 100, false},
                                           ConditionCase{-50, ConditionAtMost, 100, true},
                                           ConditionCase{-50, ConditionEqual, 50, true},
                                           ConditionCase{50, ConditionEqual, -50, false}));

TEST_F(ScopePlotterTest, ConditionCaptureEndsWithTheOtherChannelsPlotted) {
    for (auto& checked : state.ChannelChecked)
        checked = true;
    state.ConditionEnabled = true;
    state.ConditionChannel = 0;
    state.ConditionKind = ConditionAtLeast;
    state.StopValue = 3;
    state.CaptureLength = 6;
    ASSERT_TRUE(PushWaveSlot(Ramp(10)));
    plotter->PlotWaveFrames();
    ASSERT_EQ(engine.stops, 1);
    // Channel 0 is the condition (counted, not drawn) and ends at point 5; the others take the slot.
    EXPECT_EQ(engine.pointsAtStop, (std::vector<std::size_t>{0, 10, 10, 10}));
}

TEST_F(ScopePlotterTest, CaptureOfNEqualToTheCapEnds) {
    for (int i = 0; i < ScopeCurves; ++i)
        Curve(i).SetMaxPoints(10);
    state.CaptureLength = 10;
    for (int slot = 0; slot < 5; ++slot)
        ASSERT_TRUE(PushWaveSlot(Ramp(4, {}, 1 + slot * 4)));
    plotter->PlotWaveFrames();
    EXPECT_EQ(Curve(0).GetPointsCount(), 10u);
    EXPECT_EQ(engine.stops, 1);
}

TEST_F(ScopePlotterTest, ContinuousCaptureAsksForTheNext) {
    state.CaptureLength = 5;
    state.Continuous = true;
    ASSERT_TRUE(PushWaveSlot(Ramp(12)));
    plotter->PlotWaveFrames();
    EXPECT_EQ(engine.stops, 1);
    EXPECT_TRUE(state.RestartRequested);
}

TEST_F(ScopePlotterTest, NAboveTheCapNeverEndsByLength) {
    for (int i = 0; i < ScopeCurves; ++i)
        Curve(i).SetMaxPoints(10);
    state.CaptureLength = 20;
    for (int slot = 0; slot < 10; ++slot)
        ASSERT_TRUE(PushWaveSlot(Ramp(5, {}, 1 + slot * 5)));
    plotter->PlotWaveFrames();
    EXPECT_EQ(engine.stops, 0);
    EXPECT_EQ(chart.RunState(), ChartLive);
    EXPECT_EQ(Curve(0).Points().back().y, 50);
}

TEST_F(ScopePlotterTest, AtLeastMinusOneIsMetByTheFirstSample) {
    state.ConditionEnabled = true;
    state.ConditionChannel = 0;
    state.ConditionKind = ConditionAtLeast;
    state.StopValue = -1;
    state.CaptureLength = 1000;
    state.ChannelChecked[1] = true;
    ASSERT_TRUE(PushWaveSlot({{0, 7, 0, 0}}));
    plotter->PlotWaveFrames();
    EXPECT_TRUE(state.ConditionHit[0]);
    EXPECT_EQ(Curve(0).GetPointsCount(), 0u); // the condition channel is counted, not drawn
    EXPECT_EQ(state.PointIndex[0], 1);
    EXPECT_EQ(Curve(1).GetPointsCount(), 1u);
}

TEST_F(ScopePlotterTest, ConditionCaptureEndsAtPointNMinusOne) {
    state.ConditionEnabled = true;
    state.ConditionChannel = 0;
    state.ConditionKind = ConditionEqual;
    state.StopValue = 3;
    state.CaptureLength = 6;
    state.Continuous = true;
    ASSERT_TRUE(PushWaveSlot(Ramp(10)));
    plotter->PlotWaveFrames();
    EXPECT_TRUE(state.ConditionHit[0]);
    EXPECT_EQ(engine.stops, 1);
    EXPECT_FALSE(state.RestartRequested); // met: the cycle ends and stays on screen
}

TEST_F(ScopePlotterTest, ChannelCheckedAgainStillGetsReadouts) {
    state.ChannelChecked[0] = false;
    ASSERT_TRUE(PushWaveSlot(Ramp(300)));
    for (int slot = 1; slot < 7; ++slot)
        ASSERT_TRUE(PushWaveSlot(Ramp(300, {}, 1 + slot * 300)));
    plotter->PlotWaveFrames(); // 2100 samples, past the 1600 interval, unchecked
    EXPECT_TRUE(engine.readouts.empty());
    state.ChannelChecked[0] = true;
    ASSERT_TRUE(PushWaveSlot(Ramp(1, {}, 5000)));
    plotter->PlotWaveFrames();
    ASSERT_EQ(engine.readouts.size(), 1u);
    EXPECT_EQ(engine.readouts[0].first, 0);
    EXPECT_EQ(engine.readouts[0].second, "5000.0000");
}

TEST_F(ScopePlotterTest, ReadoutIntervalByFamily) {
    EXPECT_EQ(ReadoutInterval(80), 20000);
    EXPECT_EQ(ReadoutInterval(2194), 20000);
    EXPECT_EQ(ReadoutInterval(20), 1600);
    state.DeviceFamily = 20;
    for (int slot = 0; slot < 6; ++slot)
        ASSERT_TRUE(PushWaveSlot(Ramp(300, {}, 1 + slot * 300)));
    plotter->PlotWaveFrames();
    ASSERT_EQ(engine.readouts.size(), 1u);
    EXPECT_EQ(engine.readouts[0].second, "1600.0000");
}

struct MathCase {
    int kind;
    double expected;
};
class ScopePlotterMath : public ScopePlotterTest, public ::testing::WithParamInterface<MathCase> {};

TEST_P(ScopePlotterMath, MathChannelOnChannelTwosX) {
    for (int c : {0, 1, 4})
        state.ChannelChecked[static_cast<std::size_t>(c)] = true;
    state.MathKind = GetParam().kind;
    ASSERT_TRUE(PushWaveSlot({{10, 3, 0, 0}, {20, 6, 0, 0}}));
    plotter->PlotWaveFrames();
    ASSERT_EQ(Curve(4).GetPointsCount(), 2u);
    EXPECT_EQ(Curve(4).Points()[0].y, GetParam().expected);
    EXPECT_EQ(Curve(4).Points()[1].x, Curve(1).Points()[1].x);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScopePlotterMath, ::testing::Values(MathCase{MathMinus, 7}, MathCase{MathPlus, 13}));

TEST_F(ScopePlotterTest, MathNeedsChannelOneChecked) {
    for (int c : {1, 4})
        state.ChannelChecked[static_cast<std::size_t>(c)] = true;
    state.ChannelChecked[0] = false;
    ASSERT_TRUE(PushWaveSlot({{10, 3, 0, 0}}));
    plotter->PlotWaveFrames();
    EXPECT_EQ(Curve(4).GetPointsCount(), 0u);
}

TEST_F(ScopePlotterTest, SlotCountOutsideTheRangeIsReleasedUnread) {
    ASSERT_TRUE(PushWaveSlot(Ramp(311)));
    ASSERT_TRUE(PushWaveSlot(Ramp(2)));
    plotter->PlotWaveFrames();
    EXPECT_EQ(Curve(0).GetPointsCount(), 2u);
    EXPECT_EQ(WaveRingCount(), 0);
}

TEST_F(ScopePlotterTest, AtMostHundredSlotsAPass) {
    for (int slot = 0; slot < 130; ++slot)
        ASSERT_TRUE(PushWaveSlot(Ramp(1, {}, slot + 1)));
    int before = chart.rebuilds;
    plotter->PlotWaveFrames();
    EXPECT_EQ(Curve(0).GetPointsCount(), 100u);
    EXPECT_EQ(WaveRingCount(), 30);
    EXPECT_EQ(chart.rebuilds, before + 1); // one redraw per pass
}

TEST_F(ScopePlotterTest, XAxisScrollsByTheTickStep) {
    ASSERT_TRUE(PushWaveSlot(Ramp(250)));
    plotter->PlotWaveFrames();
    double a, b;
    chart.BottomAxis()->GetMinMax(a, b);
    EXPECT_GE(b, 250);
    EXPECT_NEAR(b - a, 100, 1e-9);
}

TEST_F(ScopePlotterTest, LinkGoneTellsTheEngineAndPlotsNothing) {
    DriveOnline = false;
    ASSERT_TRUE(PushWaveSlot(Ramp(5)));
    plotter->PlotWaveFrames();
    EXPECT_EQ(engine.linkLost, 1);
    EXPECT_EQ(Curve(0).GetPointsCount(), 0u);
}

TEST_F(ScopePlotterTest, LinkGoneIsToldOncePerLoss) {
    DriveOnline = false;
    for (int pass = 0; pass < 5; ++pass)
        plotter->PlotWaveFrames(); // the chart stays live until the window's close runs
    EXPECT_EQ(engine.linkLost, 1);
    DriveOnline = true;
    plotter->PlotWaveFrames();
    PortOpen = false;
    plotter->PlotWaveFrames();
    plotter->PlotWaveFrames();
    EXPECT_EQ(engine.linkLost, 2) << "a new loss is told again";
}

TEST_F(ScopePlotterTest, NotLiveDoesNothing) {
    chart.SetRunState(ChartPaused);
    ASSERT_TRUE(PushWaveSlot(Ramp(5)));
    plotter->PlotWaveFrames();
    EXPECT_EQ(WaveRingCount(), 1);
}
} // namespace

namespace {
void ExpectSound(const SweepVerdict& v) {
    EXPECT_EQ(v.judge.joined, 0);
    EXPECT_EQ(v.chartJoined, 0);
    EXPECT_EQ(v.judge.outsideSaid, 0);
    EXPECT_EQ(v.judge.gapOutsideSaid, 0);
    EXPECT_EQ(v.judge.offThoughSure, 0);
    EXPECT_EQ(v.offUnmarked, 0) << "worst " << v.worstOffUnmarkedMs << " ms";
    EXPECT_EQ(v.judge.brokenSaidNone, 0);
    EXPECT_EQ(v.breaksWhereQuiet, 0);
    EXPECT_EQ(v.largestWhereNone, 0);
    EXPECT_EQ(v.fileError, 0);
    EXPECT_EQ(v.fileBreaksDiffer, 0);
    EXPECT_EQ(v.filePointsDiffer, 0);
    EXPECT_TRUE(v.Sound());
    EXPECT_GT(v.points, 1000);
}

// Seeded recordings of every kind of hold-up, each played as the window plays one and saved to a
// wave file read back (tests/support/RecordingSweep.h says what is judged), the worlds drawn wider
// by the later choices. The range is seeds 1 to SweepSeeds: as many as the test command affords
// (about 25 s in the sanitizer build on a loaded machine), not chosen by what they find. What the
// sweep excuses stays within the rates docs/recording.md states: losses of a few samples drawn
// joined, at most one in ExcusedJoinedPer recordings; breaks where nothing was missing, at most
// one in NothingMissingPer breaks. More seeds: bin/recording_sweep_bench.
constexpr std::uint32_t SweepSeeds = 100;
constexpr long long ExcusedJoinedPer = 500;
constexpr long long NothingMissingPer = 3;

TEST(ScopePlotterSweep, EveryRecordingIsToldAsItMayBeAndSavedAsDrawn) {
    TempFolder dir;
    long long recordings = 0, excusedJoined = 0, breaks = 0, brokenAtNothing = 0;
    for (std::uint32_t seed = 1; seed <= SweepSeeds; ++seed) {
        const SweepRecording r = DrawSweepRecording(seed);
        SCOPED_TRACE(r.what + ", seed " + std::to_string(seed));
        const SweepVerdict v = PlaySweepRecording(r, seed, dir.File("sweep.txt"));
        ExpectSound(v);
        ++recordings;
        excusedJoined += v.excusedJoined;
        breaks += v.judge.breaks;
        brokenAtNothing += v.judge.brokenAtNothing;
    }
    EXPECT_LE(excusedJoined * ExcusedJoinedPer, recordings);
    EXPECT_LE(brokenAtNothing * NothingMissingPer, breaks);
    ResetWaveRing();
    ResetProgramState();
}

// Worlds where a rule once broke, beside the range above: as their first choices drew them, or
// drawn wider.
struct SweepRow {
    const char* name;
    std::uint32_t seed;
    bool wider = false;
};
struct ScopePlotterSweepRow : ::testing::TestWithParam<SweepRow> {};

TEST_P(ScopePlotterSweepRow, IsToldAsItMayBeAndSavedAsDrawn) {
    TempFolder dir;
    const SweepRecording r = DrawSweepRecording(GetParam().seed, GetParam().wider);
    SCOPED_TRACE(r.what + ", seed " + std::to_string(GetParam().seed));
    ExpectSound(PlaySweepRecording(r, GetParam().seed, dir.File("sweep.txt")));
    ResetWaveRing();
    ResetProgramState();
}

INSTANTIATE_TEST_SUITE_P(Seeds, ScopePlotterSweepRow,
                         ::testing::Values(SweepRow{"ALossALateStartWordsEchoHid", 23},
                                           SweepRow{"ACountLeftOwedAcrossAPause", 46},
                                           SweepRow{"AStarvedProgramsLossSaidFromWhereTheStartMayLie", 60},
                                           SweepRow{"AStarvedProgramsLossSaidFromWhereTheStartMayLieAgain", 266},
                                           SweepRow{"ACountSharedAroundAnAnswerAHoldUpHid", 306},
                                           SweepRow{"AStarvedProgramsCountThatMayBelongToTheGapsBefore", 37},
                                           SweepRow{"AStarvedProgramsCountThatMayBelongToTheGapsBeforeAgain", 977},
                                           SweepRow{"ACountSplitBetweenTheGapBeforeTheAxisAndALaterOne", 11611},
                                           SweepRow{"ADriveClockRateLearntFromRoundedCountsOnASteadyGrid", 5056},
                                           SweepRow{"AFewSamplesOverflowedWithinAHeldStartWordsWindow", 5281},
                                           SweepRow{"AMemorySizeLearntFromAStartTakenLateInItsWindow", 9136},
                                           SweepRow{"WhatAStarvedProgramLeftUncountedStaysMissing", 10511},
                                           SweepRow{"AMemorySizeFittedToACountThatMayLieAtOtherGaps", 1996, true},
                                           SweepRow{"AMemorySizeFittedToACountItsBoundsHadToTakeIn", 1859, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The drive's memory dropped a few samples before the capture's first answer, the start word's
// window too wide to say how many: the count there is said "up to" so many, but it moves no point on
// the time axis, which begins at that answer. Every point stands at its sample's time, and none is
// dashed.
struct FewLostBeforeTheFirstAnswer {
    int holdUpMs; // before the first poll, which goes at 30 ms
    int echoMs;   // the start word's echo, after its write
    int decimation;
};
struct ScopePlotterExactStart : ::testing::TestWithParam<FewLostBeforeTheFirstAnswer> {};

TEST_P(ScopePlotterExactStart, IsDrawnSolid) {
    TempFolder dir;
    SweepRecording r;
    r.what = "a few samples lost before the first answer";
    r.decimation = GetParam().decimation;
    RecordingDriveModel& d = r.drive;
    d.polls = 200;
    d.startWord = {500, 500 + 1000.0 * GetParam().echoMs};
    d.driveStartUs = 400; // as it took the word
    d.stallsAtPoll = {0};
    d.stallMs = {GetParam().holdUpMs};
    d.busyPercent = 30; // answers seen up to 10 ms late now and then
    d.busyMs = 10;
    const SweepVerdict v = PlaySweepRecording(r, 1, dir.File("exact.txt"));
    ASSERT_GE(v.dropped, 4);
    ASSERT_LE(v.dropped, 60);
    EXPECT_GE(v.judge.breaks, 1) << "the gap before the first answer is said";
    EXPECT_EQ(v.judge.uncertain, 0);
    EXPECT_EQ(v.dashedPoints, 0);
    EXPECT_EQ(v.worstOffUnmarkedMs, 0);
    ExpectSound(v);
    ResetWaveRing();
    ResetProgramState();
}

INSTANTIATE_TEST_SUITE_P(Of, ScopePlotterExactStart,
                         ::testing::Values(FewLostBeforeTheFirstAnswer{381, 5, 10},
                                           FewLostBeforeTheFirstAnswer{381, 29, 1},
                                           FewLostBeforeTheFirstAnswer{385, 20, 10}));
} // namespace
