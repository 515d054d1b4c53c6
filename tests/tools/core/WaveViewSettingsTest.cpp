#include "tools/WaveViewSettings.h"

#include <gtest/gtest.h>

#include "MessageBoxRecorder.h"
#include "TempFolder.h"

namespace {
const char* const DefaultFile = "[App]\n"
                                "\tVersion = v87\n"
                                "\tHideToTray = 0\n"
                                "\tAutoConnect = 1\n"
                                "[Wave]\n"
                                "\tAutoSaveOrNot = 1\n"
                                "\tAutoLoadOrNot = 1\n"
                                "\tSelectedCtrlMode = A\n"
                                "\tChanDataSel =  1, 4, 6, 22\n"
                                "\tChanVisible = 1, 1, 1, 1\n"
                                "\tChanZoomMultiple = 1.0000, 1.0000, 1.0000, 1.0000\n"
                                "\tZoomRange = X(0.0000, 250.0000), Y(-100.0000, 100.0000)\n"
                                "\tSampStopTime = 1000.0000\n"
                                "\tSampCycle = 5.0000\n"
                                "\tSampMaxCount = 10000\n"
                                "\tClearOnContinue = 1\n"
                                "\tContinueSampledMode = 0\n"
                                "\tWaveParamNo = 0\n"
                                "\tWaveParamVal = 0\n"
                                "\tWaveCurveStyle =  0, 0, 0, 0\n";

TEST(WaveViewSettings, DefaultsAreWrittenByteExact) {
    TempFolder dir;
    WaveViewSettings s;
    EXPECT_EQ(s.Save(dir.File("a.ini")), 0);
    EXPECT_EQ(dir.Read("a.ini"), DefaultFile);
}

TEST(WaveViewSettings, SavedFileReadsBack) {
    TempFolder dir;
    WaveViewSettings s;
    s.ChanDataSel = {3, 4, 10, 22};
    s.XMax = 123.5;
    s.SampCycle = 0.4;
    s.SelectedCtrlMode = 'S';
    ASSERT_EQ(s.Save(dir.File("a.ini")), 0);
    WaveViewSettings t;
    EXPECT_EQ(t.Load(dir.File("a.ini")), 0);
    EXPECT_EQ(t.ChanDataSel, s.ChanDataSel);
    EXPECT_DOUBLE_EQ(t.XMax, 123.5);
    EXPECT_DOUBLE_EQ(t.SampCycle, 0.4);
    EXPECT_EQ(t.SelectedCtrlMode, 'S');
}

TEST(WaveViewSettings, AutoSaveOffWritesNothingAndMissingFileIsSilent) {
    TempFolder dir;
    WaveViewSettings s;
    s.AutoSaveOrNot = 0;
    EXPECT_EQ(s.Save(dir.File("a.ini")), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.ini")));
    EXPECT_EQ(s.Load(dir.File("none.ini")), -1);
    s.AutoSaveOrNot = 1;
    EXPECT_EQ(s.Save("/nonexistent-folder/a.ini"), -1);
}

struct LoadCase {
    const char* name;
    const char* text;
    int result;
    const char* box; // expected message, or empty
};

class WaveViewSettingsLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(WaveViewSettingsLoad, Cases) {
    const LoadCase c = GetParam();
    TempFolder dir;
    dir.Write("a.ini", c.text);
    MessageBoxRecorder boxes;
    if (*c.box)
        boxes.Expect(c.box);
    WaveViewSettings s;
    EXPECT_EQ(s.Load(dir.File("a.ini")), c.result);
    boxes.VerifyAllShown();
}

INSTANTIATE_TEST_SUITE_P(
    Files, WaveViewSettingsLoad,
    ::testing::Values(
        LoadCase{"NoVersion", "[App]\nHideToTray=1\n[Wave]\nSampCycle=2\n", 0, ""},
        LoadCase{"KeyBeforeHeaderIsApp", "AutoConnect = 0\n", 0, ""},
        LoadCase{"WaveKeyBeforeHeader", "SampCycle = 2\n", -4, "文本行参数名格式错误! (行号=1)"},
        LoadCase{"BadSampCycle", "[App]\n\n[Wave]\nSampCycle = abc\nSampMaxCount=5\n", -5, "文本行数据错误! (行号=4)"},
        LoadCase{"UnknownWaveKey", "[Wave]\nColour = 3\n", -5, "文本行参数名格式错误! (行号=2)"},
        LoadCase{"OldVersion", "[App]\nVersion = v86\n", -4, "ini文件版本不匹配(当前v87, 文件:v86)! (行号=2)"},
        LoadCase{"VersionAnyCase", "[APP]\nVersion = V87\n", 0, ""},
        LoadCase{"UnknownSection", "[Other]\n", -2, "未定义的数据区! (行号=1)"},
        LoadCase{"NoValue", "[Wave]\nSampCycle =\n", -3, "文本行数据格式错误! (行号=2)"},
        LoadCase{"CrLf", "[App]\r\n\tVersion = v87\r\n[Wave]\r\n\tChanDataSel =  1, 2, 3, 4\r\n", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WaveViewSettings, AutoLoadOffFirstKeepsTheRest) {
    TempFolder dir;
    dir.Write("a.ini", "[Wave]\nAutoLoadOrNot = 0\nSampCycle = 2\nChanDataSel = 9,9,9,9\n");
    WaveViewSettings s;
    EXPECT_EQ(s.Load(dir.File("a.ini")), 0);
    EXPECT_EQ(s.AutoLoadOrNot, 0);
    EXPECT_DOUBLE_EQ(s.SampCycle, 5);
    EXPECT_EQ(s.ChanDataSel[0], 1);
}

TEST(WaveViewSettings, ErrorKeepsEarlierFieldsAndStopsReading) {
    TempFolder dir;
    dir.Write("a.ini", "[Wave]\nSampCycle = 2\nSampCycle = x\nSampStopTime = 7\n");
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    WaveViewSettings s;
    EXPECT_EQ(s.Load(dir.File("a.ini")), -5);
    EXPECT_DOUBLE_EQ(s.SampCycle, 2);
    EXPECT_DOUBLE_EQ(s.SampStopTime, 1000);
}

TEST(WaveViewSettings, ZeroPeriodOrCountFallsBackToTheDefaults) {
    TempFolder dir;
    dir.Write("a.ini", "[Wave]\nSampCycle = 0\nSampMaxCount = -4\n");
    WaveViewSettings s;
    EXPECT_EQ(s.Load(dir.File("a.ini")), 0);
    EXPECT_DOUBLE_EQ(s.SampCycle, 5);
    EXPECT_EQ(s.SampMaxCount, 10000);
}

TEST(WaveViewSettings, LongLinesAreReadWhole) {
    TempFolder dir;
    std::string line = "[Wave]\nChanDataSel = " + std::string(200, ' ') + "3,4,5,6\n";
    dir.Write("a.ini", line);
    WaveViewSettings s;
    EXPECT_EQ(s.Load(dir.File("a.ini")), 0);
    EXPECT_EQ(s.ChanDataSel[3], 6);
}

TEST(WaveViewSettings, FileNameFollowsTheProgram) {
    EXPECT_EQ(WaveSettingsFileName(), "tools_core_tests.ini");
}

TEST(WaveInfo, WaveCountDefaultAndClamp) {
    TempFolder dir;
    EXPECT_EQ(ReadWaveCount(), 10000);
    dir.Write("WaveInfo.ini", "[WaveInfo]\nWaveCount=5000\n");
    EXPECT_EQ(ReadWaveCount(), 5000);
    dir.Write("WaveInfo.ini", "[WaveInfo]\nWaveCount=0\n");
    EXPECT_EQ(ReadWaveCount(), 30);
}
} // namespace
