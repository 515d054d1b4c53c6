#include "tools/WaveFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TempFolder.h"

namespace {
WaveFileData Sample() {
    WaveFileData d;
    d.sampPeriod = 1000; // 0.1 ms
    d.maxCount = {10000, 10000, 10000, 10000};
    d.chanSel = {1, 2, 0, 3};
    d.waveCheck = {1, 1, 0, 1};
    d.zoom.xValid = d.zoom.yValid = 1;
    d.zoom.xMax = 0.3;
    d.zoom.yMin = -2;
    d.zoom.yMax = 2;
    d.curves[0] = {{0, 1.5}, {0.1, -1.25}, {0.2, 0.33333}};
    d.curves[1] = {{0, 500}};
    d.curves[2] = {{0, 9}}; // unchecked: not written
    d.curves[3] = {{0.2, 7}};
    return d;
}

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
    ASSERT_EQ(d.curves[0].size(), 3u);
    EXPECT_DOUBLE_EQ(d.curves[0][1].x, 0.1);
    EXPECT_DOUBLE_EQ(d.curves[0][2].y, 0.3333);
    EXPECT_TRUE(d.curves[2].empty());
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
    dir.Write("w.txt", "Version = v87\nSampPeriod = 1000\n[Data]\nCHAN2 P25 X=99 Y=3\n");
    WaveFileData d;
    WaveFileError e;
    ASSERT_EQ(ReadWaveFile(dir.File("w.txt"), 29, d, e), 0);
    ASSERT_EQ(d.curves[1].size(), 1u);
    EXPECT_DOUBLE_EQ(d.curves[1][0].x, 2.5);
}

struct BadCase {
    const char* name;
    const char* text;
    int code;
    const char* message;
};
class WaveFileErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(WaveFileErrors, Cases) {
    TempFolder dir;
    dir.Write("w.txt", GetParam().text);
    WaveFileData d;
    WaveFileError e;
    EXPECT_EQ(ReadWaveFile(dir.File("w.txt"), 29, d, e), GetParam().code);
    EXPECT_EQ(e.text, GetParam().message);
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
        BadCase{"PointInfinite", "[Data]\nCHAN1 P1 X=1 Y=-1e999\n", -7, "Wavefile data is wrong! (Line No=2)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WaveFile, DataErrorLeavesNoPoints) {
    TempFolder dir;
    dir.Write("w.txt", "[Data]\nCHAN1 P1 X=1 Y=1\nnonsense=1\n");
    WaveFileData d;
    WaveFileError e;
    EXPECT_EQ(ReadWaveFile(dir.File("w.txt"), 29, d, e), -7);
    EXPECT_TRUE(d.curves[0].empty());
}

TEST(WaveFile, MissingFileAndUnwritablePath) {
    TempFolder dir;
    WaveFileData d;
    WaveFileError e;
    EXPECT_EQ(ReadWaveFile(dir.File("none.txt"), 29, d, e), -1);
    EXPECT_EQ(e.text, "Cannot open wavefile!");
    EXPECT_FALSE(WriteWaveFile("/nonexistent-folder/w.txt", d));
}

// A directory, a FIFO without a writer and a file larger than any recording are refused before
// anything is read, with the load's text; a file is sized by its length, not by reading it.
TEST(WaveFile, WhatIsNoRecordingIsRefusedAtOnce) {
    TempFolder dir;
    const std::string fifo = dir.File("fifo.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir.File("huge.txt");
    ASSERT_EQ(::truncate((dir.Write("huge.txt", "[Header]\n"), huge.c_str()), 1LL << 30), 0);
    const std::string justOver = dir.File("over.txt");
    ASSERT_EQ(::truncate((dir.Write("over.txt", ""), justOver.c_str()), static_cast<off_t>(WaveFileMaxBytes + 1)), 0);
    for (const std::string& path : {dir.File(""), fifo, huge, justOver}) {
        WaveFileData d;
        d.curves[0] = {{0, 1}};
        WaveFileError e;
        EXPECT_EQ(ReadWaveFile(path, 29, d, e), -1) << path;
        EXPECT_EQ(e.text, "Cannot open wavefile!") << path;
        EXPECT_EQ(d.curves[0].size(), 1u) << "nothing replaced: " << path;
    }
    ASSERT_TRUE(WriteWaveFile(dir.File("w.txt"), Sample()));
    WaveFileData d;
    WaveFileError e;
    EXPECT_EQ(ReadWaveFile(dir.File("w.txt"), 29, d, e), 0) << e.text;
}
} // namespace
