/*
 * Checks that WriteWaveFile saves oscilloscope curves in a text format pinned down by a golden
 * file, and that ReadWaveFile reads them back. Reading rebuilds each X from the point's P index
 * times the sampling period, and starts a new piece of a curve wherever X steps further than the
 * local sampling step. Each refused file is named by a negative code and a message with its line
 * number, and leaves the caller's data untouched. Every test runs inside a TempFolder.
 */
#include "tools/WaveFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <utility>

#include "TempFolder.h"
#include "tests/support/BytesRead.h"

namespace {
WaveFileData Sample() {
    WaveFileData d;
    d.sampPeriod = 1000; // 0.1 ms
    d.maxCount = {10000, 10000, 10000, 10000};
    d.chanSel = {1, 2, 0, 3};
    // Curve 3 is unchecked: its points are neither counted in SampPointNum nor written, though its
    // channel selection still is.
    d.waveCheck = {1, 1, 0, 1};
    d.zoom.xValid = d.zoom.yValid = 1;
    d.zoom.xMax = 0.3;
    d.zoom.yMin = -2;
    d.zoom.yMax = 2;
    // Y 0.33333 is written with four decimals and comes back as 0.3333.
    d.curves[0] = {{0, 1.5}, {0.1, -1.25}, {0.2, 0.33333}};
    d.curves[1] = {{0, 500}};
    d.curves[2] = {{0, 9}}; // unchecked: not written
    d.curves[3] = {{0.2, 7}};
    return d;
}

// Each checked point is one line with P = X / period (0.2 ms / 0.1 ms gives P2 for CHAN4), X with
// three decimals and Y with four, in fixed-width columns. A blank line separates the curves'
// blocks, so the unchecked CHAN3 leaves an empty block between two of them.
const char* const Golden = "Version = v87\n"
                           "SampPeriod = 1000\n"
                           "SampMaxCount = 10000, 10000, 10000, 10000\n"
                           "SampPointNum = 3, 1, 0, 1\n"
                           "SampChanSel = 1, 2, 0, 3\n"
                           "sampWaveCheck = 1, 1, 0, 1\n"
                           "ZoomData = 0, 1,1, 0.0000,0.3000, -2.0000,2.0000\n"
                           "\n[Data]\n"
                           "CHAN1 P0          X=0.000      Y=1.5000    \n"
                           "CHAN1 P1          X=0.100      Y=-1.2500   \n"
                           "CHAN1 P2          X=0.200      Y=0.3333    \n"
                           "\n"
                           "CHAN2 P0          X=0.000      Y=500.0000  \n"
                           "\n"
                           "\n"
                           "CHAN4 P2          X=0.200      Y=7.0000    \n";

TEST(WaveFile, GoldenFile) {
    TempFolder dir;
    ASSERT_TRUE(WriteWaveFile(dir.File("w.txt"), Sample()));
    EXPECT_EQ(dir.Read("w.txt"), Golden);
}

TEST(WaveFile, RoundTripRebuildsXFromP) {
    TempFolder dir;
    ASSERT_TRUE(WriteWaveFile(dir.File("w.txt"), Sample()));
    WaveFileData d;
    WaveFileError e;
    ASSERT_EQ(ReadWaveFile(dir.File("w.txt"), 29, d, e), 0) << e.text;
    EXPECT_EQ(d.sampPeriod, 1000);
    EXPECT_EQ(d.chanSel, (std::array<int, 4>{1, 2, 0, 3}));
    // Only points found in the file come back, so the unwritten curve 3 reads empty.
    ASSERT_EQ(d.curves[0].size(), 3u);
    EXPECT_DOUBLE_EQ(d.curves[0][1].x, 0.1);
    EXPECT_DOUBLE_EQ(d.curves[0][2].y, 0.3333);
    EXPECT_TRUE(d.curves[2].empty());
    // Writing what was read and reading it again must give the same points, so the digits lost in
    // the first save are lost only once.
    ASSERT_TRUE(WriteWaveFile(dir.File("w2.txt"), d));
    WaveFileData d2;
    ASSERT_EQ(ReadWaveFile(dir.File("w2.txt"), 29, d2, e), 0);
    EXPECT_EQ(d2.sampPeriod, d.sampPeriod);
    for (std::size_t c = 0; c < 4; ++c) {
        ASSERT_EQ(d2.curves[c].size(), d.curves[c].size());
        for (std::size_t i = 0; i < d.curves[c].size(); ++i) {
            EXPECT_DOUBLE_EQ(d2.curves[c][i].x, d.curves[c][i].x);
            EXPECT_DOUBLE_EQ(d2.curves[c][i].y, d.curves[c][i].y);
        }
    }
}

TEST(WaveFile, PointAtPTimesThePeriod) {
    TempFolder dir;
    // X=99 is ignored: the point lands at P25 × 0.1 ms = 2.5 ms.
    dir.Write("w.txt", "Version = v87\nSampPeriod = 1000\n[Data]\nCHAN2 P25 X=99 Y=3\n");
    WaveFileData d;
    WaveFileError e;
    ASSERT_EQ(ReadWaveFile(dir.File("w.txt"), 29, d, e), 0);
    ASSERT_EQ(d.curves[1].size(), 1u);
    EXPECT_DOUBLE_EQ(d.curves[1][0].x, 2.5);
}

// Points every `step` ms from `from` on.
std::vector<ChartPoint> Run(double from, double step, int count) {
    // Y cycles through 0..6, so the points are not all equal.
    std::vector<ChartPoint> points;
    for (int k = 0; k < count; ++k)
        points.push_back({from + k * step, static_cast<double>(k % 7)});
    return points;
}

std::vector<ChartPoint> Joined(std::vector<ChartPoint> a, const std::vector<ChartPoint>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One gap case: the points given to WriteWaveFile, the chart's breaks handed in with them, and the
// gap indices ReadWaveFile must report per curve, each index being the first point of a new piece.
struct GapCase {
    const char* name;
    int sampPeriod;
    std::array<std::vector<ChartPoint>, 4> curves;
    std::array<std::vector<std::size_t>, 4> gaps;   // read back
    std::array<std::vector<std::size_t>, 4> breaks; // the chart's, saved
};

void PrintTo(const GapCase& c, std::ostream* os) {
    *os << c.name;
}

class WaveFileGaps : public ::testing::TestWithParam<GapCase> {};

// A saved capture that lost samples holds a step of X longer than the sampling period there, which
// the file does not name: read back, the point after the step begins a new piece of the curve. The
// step of a period printed with three decimals, or one that is no whole number of servo periods
// (P steps unevenly), is no gap. A break of the chart where the points step by a period (samples
// possibly missing, none counted) is saved as such a step of X, the point at its time by P: read
// back, it breaks there, and the points stand where they stood.
TEST_P(WaveFileGaps, AStepOfMoreThanTheSamplingPeriodIsAGap) {
    const GapCase& c = GetParam();
    TempFolder dir;
    WaveFileData saved;
    saved.sampPeriod = c.sampPeriod;
    saved.waveCheck = {1, 1, 1, 1};
    saved.curves = c.curves;
    // The chart's breaks go in as gaps; WriteWaveFile must turn them into steps of X for the
    // reader to find.
    saved.gaps = c.breaks;
    ASSERT_TRUE(WriteWaveFile(dir.File("w.txt"), saved));
    WaveFileData d;
    d.gaps[2] = {1}; // what a read before left
    WaveFileError e;
    // The read must replace the stale gaps of curve 3 set above, so cases that expect none there
    // fail if the read only appends.
    ASSERT_EQ(ReadWaveFile(dir.File("w.txt"), 29, d, e), 0) << e.text;
    for (std::size_t ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(d.gaps[ch], c.gaps[ch]) << "curve " << ch + 1;
        ASSERT_EQ(d.curves[ch].size(), c.curves[ch].size()) << "curve " << ch + 1;
        // A period of 1000 is 0.1 ms. X is rebuilt as P × period, so each point is expected at its
        // X rounded to the nearest period.
        const double periodMs = c.sampPeriod / 10000.0;
        for (std::size_t i = 0; i < c.curves[ch].size(); ++i)
            ASSERT_NEAR(d.curves[ch][i].x, std::round(c.curves[ch][i].x / periodMs) * periodMs, 1e-9)
                << "curve " << ch + 1 << " point " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, WaveFileGaps,
    ::testing::Values(GapCase{"NoGap", 1000, {Run(0, 0.1, 500), Run(0, 0.1, 500), {}, Run(0, 0.1, 1)}, {}, {}},
                      GapCase{"A556MsGapOnEveryCurve",
                              1000,
                              {Joined(Run(0, 0.1, 3000), Run(856, 0.1, 300)),
                               Joined(Run(0, 0.1, 3000), Run(856, 0.1, 300)),
                               Joined(Run(0, 0.1, 3000), Run(856, 0.1, 300)), Run(0, 0.1, 1)},
                              {{{3000}, {3000}, {3000}, {}}},
                              {{{3000}, {3000}, {3000}, {}}}},
                      GapCase{"OneSampleMissing", 1000, {Joined(Run(0, 1, 10), Run(11, 1, 10))}, {{{10}}}, {{{10}}}},
                      GapCase{"GapsOfDecimatedPoints",
                              1000,
                              {Joined(Joined(Run(0, 0.5, 40), Run(20.5, 0.5, 40)), Run(60.5, 0.5, 5))},
                              {{{40, 80}}},
                              {{{40, 80}}}},
                      GapCase{"PrintedRoundingIsNoGap", 333, {Run(0, 0.0333, 3000), Run(0, 0.0333, 3000)}, {}, {}},
                      GapCase{"PeriodOfNoWholeServoPeriods",
                              1000,
                              {Run(0, 0.35, 1000), Joined(Run(0, 0.35, 100), Run(35.35, 0.35, 100))},
                              {{{}, {100}}},
                              {{{}, {100}}}},
                      GapCase{"BreaksWhereThePointsStepAPeriod",
                              1000,
                              {Run(0, 0.1, 100), Joined(Run(0, 0.1, 50), Run(5.2, 0.1, 50)), Run(0, 0.1, 40)},
                              {{{30, 31, 60}, {25, 50}, {10}}},
                              {{{30, 31, 60}, {25, 50}, {10}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// One refused file: its text, the code ReadWaveFile must return and the exact message.
struct BadCase {
    const char* name;
    const char* text;
    int code;
    const char* message;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name << " -> " << c.code;
}

class WaveFileErrors : public ::testing::TestWithParam<BadCase> {};

// Nothing of a refused file is taken: the data stays as it was.
TEST_P(WaveFileErrors, Cases) {
    TempFolder dir;
    dir.Write("w.txt", GetParam().text);
    WaveFileData d;
    // Values that a refused read must leave as they are.
    d.sampPeriod = 777;
    d.curves[0] = {{0, 1}};
    WaveFileError e;
    EXPECT_EQ(ReadWaveFile(dir.File("w.txt"), 29, d, e), GetParam().code);
    EXPECT_EQ(e.text, GetParam().message);
    EXPECT_EQ(d.sampPeriod, 777);
    EXPECT_EQ(d.curves[0].size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, WaveFileErrors,
    ::testing::Values(
        BadCase{"Period199", "Version = v87\nSampPeriod = 199\n", -4,
                "Waveform sampling period reading (19.9 us)\nexceeds valid range! (Line No=2)"},
        BadCase{"Period30001", "SampPeriod = 30001\n", -4,
                "Waveform sampling period reading (3000.1 us)\nexceeds valid range! (Line No=1)"},
        BadCase{"Channel0", "[Data]\nCHAN0 P1 X=1 Y=1\n", -7, "Wavefile data is wrong! (Line No=2)"},
        BadCase{"Channel5", "[Data]\nCHAN1 P1 X=1 Y=1\n\nCHAN5 P1 X=1 Y=1\n", -7,
                "Wavefile data is wrong! (Line No=4)"},
        BadCase{"Version", "Version = v86\n", -4,
                "Wavefile version is incompatible(Currentv87, File:v86)! (Line No=1)"},
        BadCase{"Section", "[Other]\n", -2, "Undefined data field! (Line No=1)"},
        BadCase{"Empty", "", -1, "Cannot open wavefile!"},
        BadCase{"BlankLinesOnly", "\n  \n\t\n", -1, "Cannot open wavefile!"},
        BadCase{"NoEquals", "SampPeriod\n", -3, "Text number wrong data format! (Line No=1)"},
        BadCase{"Key", "Colour = 1\n", -4, "Text line parameter name format is wrong! (Line No=1)"},
        BadCase{"MaxCountTooLarge", "SampMaxCount = 10, 10, 2000000, 10\n", -4,
                "Wave recording length error! (Line No=1)"},
        BadCase{"ChanSelOutside", "SampChanSel = 0, 1, 29, 2\n", -4, "Wave file data channel error! (Line No=1)"},
        BadCase{"Zoom", "ZoomData = 0,1,1,2\n", -4, "Wavefile zoom area error! (Line No=1)"},
        BadCase{"ZoomInfinite", "ZoomData = 0,1,1,0,inf,-1,1\n", -4, "Wavefile zoom area error! (Line No=1)"},
        BadCase{"ZoomNan", "ZoomData = 0,1,1,0,250,nan,1\n", -4, "Wavefile zoom area error! (Line No=1)"},
        BadCase{"PointNan", "[Data]\nCHAN1 P1 X=1 Y=nan\n", -7, "Wavefile data is wrong! (Line No=2)"},
        BadCase{"PointInfinite", "[Data]\nCHAN1 P1 X=1 Y=-1e999\n", -7, "Wavefile data is wrong! (Line No=2)"},
        BadCase{"HeaderOnly", "Version = v87\nSampPeriod = 1000\nSampMaxCount = 10000, 10000, 10000, 10000\n", -1,
                "Cannot open wavefile!"},
        BadCase{"FewerLinesThanCounted", "SampPointNum = 2,0,0,1\n[Data]\nCHAN1 P0 X=0 Y=1\nCHAN1 P1 X=0.1 Y=1\n", -7,
                "Wavefile data is wrong! (Line No=4)"},
        BadCase{"MoreLinesThanCounted",
                "SampPointNum = 1,0,0,0\n[Data]\nCHAN1 P0 X=0 Y=1\nCHAN1 P1 X=0.1 Y=1\nCHAN1 P2 X=0.2 Y=1\n", -7,
                "Wavefile data is wrong! (Line No=4)"},
        BadCase{"PointNumTooLarge", "SampPointNum = 0,0,0,1000001\n", -4,
                "Wave file data point number error! (Line No=1)"},
        BadCase{"PBeyondInt", "[Data]\nCHAN1 P99999999999 X=0 Y=1\n", -7, "Wavefile data is wrong! (Line No=2)"},
        BadCase{"PNegative", "[Data]\nCHAN1 P-1 X=0 Y=1\n", -7, "Wavefile data is wrong! (Line No=2)"},
        BadCase{"Y1e300", "[Data]\nCHAN1 P0 X=0 Y=1e300\n", -7, "Wavefile data is wrong! (Line No=2)"},
        BadCase{"Y1e39", "[Data]\nCHAN1 P0 X=0 Y=-1e39\n", -7, "Wavefile data is wrong! (Line No=2)"},
        BadCase{"X1e308", "[Data]\nCHAN1 P0 X=1e308 Y=1\n", -7, "Wavefile data is wrong! (Line No=2)"},
        BadCase{"ZoomHuge", "ZoomData = 0,1,1,0,1e300,-1,1\n", -4, "Wavefile zoom area error! (Line No=1)"},
        BadCase{"ChanSelBeyondInt", "SampChanSel = 0,1,2,4294967296\n", -4,
                "Wave file data channel error! (Line No=1)"},
        BadCase{"PeriodBeyondInt", "SampPeriod = 99999999999\n", -4,
                "Waveform sampling period reading (9999999999.9 us)\nexceeds valid range! (Line No=1)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file of one 255 MB line, or a 10 MB data line, is refused at that line, with the text of
// its part of the file, having read a few chunks of it and never the rest.
TEST(WaveFile, AnOverlongLineIsRefusedWithoutReadingOn) {
    // Each file is read with BytesRead checked before and after. Less than 1 MiB may be read, so
    // the reader must refuse a line once it grows too long instead of reading on to its end.
    TempFolder dir;
    const std::string oneLine = dir.File("one-line.txt");
    dir.Write("one-line.txt", "Version");
    ASSERT_EQ(::truncate(oneLine.c_str(), 255000000LL), 0);
    std::string tenMb = "Version = v87\n[Data]\nCHAN1 P0 X=0 Y=" + std::string(10u << 20, '1') + "\n";
    tenMb += "CHAN1 P1 X=0 Y=1\n";
    dir.Write("ten-mb.txt", tenMb);
    const std::pair<std::string, std::string> cases[] = {
        {oneLine, "Text number wrong data format! (Line No=1)"},
        {dir.File("ten-mb.txt"), "Wavefile data is wrong! (Line No=3)"}};
    for (const auto& [path, text] : cases) {
        WaveFileData d;
        WaveFileError e;
        const long long before = BytesRead();
        EXPECT_NE(ReadWaveFile(path, 29, d, e), 0) << path;
        EXPECT_LT(BytesRead() - before, 1LL << 20) << path;
        EXPECT_EQ(e.text, text);
    }
}

TEST(WaveFile, MissingFileAndUnwritablePath) {
    TempFolder dir;
    WaveFileData d;
    WaveFileError e;
    // A missing file gives the same -1 and message as an empty one.
    EXPECT_EQ(ReadWaveFile(dir.File("none.txt"), 29, d, e), -1);
    EXPECT_EQ(e.text, "Cannot open wavefile!");
    // The write returns false when the folder does not exist.
    EXPECT_FALSE(WriteWaveFile("/nonexistent-folder/w.txt", d));
}

} // namespace
