/*
 * Tests how WaveViewSettings writes and reads its ini file, plus the file name and wave-count
 * helpers beside it. Each test works in a TempFolder and builds or inspects files through it. A
 * MessageBoxRecorder is told which message box text to expect, and then checks that each expected
 * box was shown. Two parameterised tables feed many small files to Load. One table checks the
 * return code and message for each file; the other checks whether a number is refused or stored
 * exactly.
 */
#include "tools/WaveViewSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "MessageBoxRecorder.h"
#include "TempFolder.h"
#include "tests/support/ReadableNumber.h"

namespace {
// The exact text Save writes for a default-constructed object: tab-indented keys, " = " separators
// and four-digit decimals. DefaultsAreWrittenByteExact compares against it byte for byte, so any
// change to a default or to the output format must be made here too.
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
    // Save returns 0 when the file is written.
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

// An editor may save the file with a UTF-8 byte-order mark, as the program's ini reader allows.
TEST(WaveViewSettings, AByteOrderMarkBeforeTheFirstLineIsNoPartOfIt) {
    TempFolder dir;
    // The default text is followed by a second SampCycle line. Its value 2.5 is the one that ends
    // up stored, so a later line for the same key replaces an earlier one.
    dir.Write("a.ini", std::string("\xEF\xBB\xBF") + DefaultFile + "\tSampCycle = 2.5\n");
    MessageBoxRecorder boxes;
    WaveViewSettings s;
    EXPECT_EQ(s.Load(dir.File("a.ini")), 0);
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_DOUBLE_EQ(s.SampCycle, 2.5);
    dir.Write("b.ini", "[App]\n\xEF\xBB\xBF[Wave]\n");
    boxes.Expect("文本行数据格式错误! (行号=2)");
    EXPECT_EQ(s.Load(dir.File("b.ini")), -3) << "only at the file's start";
    boxes.VerifyAllShown();
}

TEST(WaveViewSettings, AutoSaveOffWritesNothingAndMissingFileIsSilent) {
    TempFolder dir;
    WaveViewSettings s;
    s.AutoSaveOrNot = 0;
    EXPECT_EQ(s.Save(dir.File("a.ini")), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.ini")));
    // A missing file returns -1, and no box is expected for it.
    EXPECT_EQ(s.Load(dir.File("none.ini")), -1);
    s.AutoSaveOrNot = 1;
    // A path whose folder does not exist cannot be opened, so Save returns -1.
    EXPECT_EQ(s.Save("/nonexistent-folder/a.ini"), -1);
}

// One Load scenario: the file text, the expected return code and the expected message box text.
struct LoadCase {
    const char* name;
    const char* text;
    int result;
    const char* box; // expected message, or empty
};

// Lets gtest print a case by its name and expected code in failure output.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name << " -> " << c.result;
}

class WaveViewSettingsLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(WaveViewSettingsLoad, Cases) {
    const LoadCase c = GetParam();
    TempFolder dir;
    dir.Write("a.ini", c.text);
    MessageBoxRecorder boxes;
    // An empty box string means no box may appear, so VerifyAllShown also catches an unexpected
    // box.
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

// One number fed to Load. `taken` says whether Load accepts it. `stored` is the field value
// expected afterwards, which is the default (5 or 1000) when the number is refused.
struct NumberCase {
    const char* name;
    const char* key;
    const char* value;
    bool taken;
    double stored;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.name << ": " << c.key << "=\"" << c.value << "\" -> ";
    if (c.taken)
        *os << Readable(c.stored);
    else
        *os << "refused";
}

class WaveViewSettingsNumbers : public ::testing::TestWithParam<NumberCase> {};

// The sampling time and period are divided and counted in an int by the window: a value that
// is no number, not finite or beyond what the window can count stops the reading at its line.
TEST_P(WaveViewSettingsNumbers, RefusedOrTakenExactly) {
    const NumberCase c = GetParam();
    TempFolder dir;
    dir.Write("a.ini", std::string("[Wave]\n") + c.key + " = " + c.value + "\n");
    MessageBoxRecorder boxes;
    if (!c.taken)
        boxes.Expect("文本行数据错误! (行号=2)");
    WaveViewSettings s;
    EXPECT_EQ(s.Load(dir.File("a.ini")), c.taken ? 0 : -5);
    boxes.VerifyAllShown();
    // Only SampCycle and SampStopTime appear in the table, so any other key reads SampStopTime.
    const double field = std::string(c.key) == "SampCycle" ? s.SampCycle : s.SampStopTime;
    EXPECT_DOUBLE_EQ(field, c.stored);
}

// Boundaries are pinned on both sides: 3333.3333 is taken but 3333.34 is not, and 100000 is taken
// but 100000.0001 is not. A negative cycle raises no error yet leaves the default 5 standing,
// while a negative stop time is refused.
INSTANTIATE_TEST_SUITE_P(Table, WaveViewSettingsNumbers,
                         ::testing::Values(NumberCase{"CycleMinus", "SampCycle", "-", false, 5},
                                           NumberCase{"CycleDoubleMinus", "SampCycle", "--5", false, 5},
                                           NumberCase{"Cycle1e39", "SampCycle", "1e39", false, 5},
                                           NumberCase{"Cycle1e70", "SampCycle", "1e70", false, 5},
                                           NumberCase{"CycleNan", "SampCycle", "nan", false, 5},
                                           NumberCase{"CycleInf", "SampCycle", "inf", false, 5},
                                           NumberCase{"CycleHuge", "SampCycle", "99999999999999999999", false, 5},
                                           NumberCase{"CycleDenormal", "SampCycle", "5e-320", false, 5},
                                           NumberCase{"CycleTrailing", "SampCycle", "5ms", false, 5},
                                           NumberCase{"CycleSmallest", "SampCycle", "0.0001", true, 0.0001},
                                           NumberCase{"CycleLargest", "SampCycle", "3333.3333", true, 3333.3333},
                                           NumberCase{"CycleTooLongForThirtyPoints", "SampCycle", "3333.34", false, 5},
                                           NumberCase{"CycleNegative", "SampCycle", "-2", true, 5},
                                           NumberCase{"TimeMinus", "SampStopTime", "-", false, 1000},
                                           NumberCase{"Time1e39", "SampStopTime", "1e39", false, 1000},
                                           NumberCase{"Time1e300", "SampStopTime", "1e300", false, 1000},
                                           NumberCase{"TimeNan", "SampStopTime", "nan", false, 1000},
                                           NumberCase{"TimeInf", "SampStopTime", "inf", false, 1000},
                                           NumberCase{"TimeHuge", "SampStopTime", "99999999999999999999", false, 1000},
                                           NumberCase{"TimeNegative", "SampStopTime", "-100", false, 1000},
                                           NumberCase{"TimeLargest", "SampStopTime", "100000", true, 100000},
                                           NumberCase{"TimePastTheLargest", "SampStopTime", "100000.0001", false,
                                                      1000}),
                         [](const auto& info) { return std::string(info.param.name); });

// AutoLoadOrNot = 0 as the first line keeps that value and skips the later lines, yet Load still
// returns 0. SampCycle stays 5 and ChanDataSel[0] stays 1.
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

// A period of 0 and a count of -4 are accepted without error, but both fields fall back to their
// defaults.
TEST(WaveViewSettings, ZeroPeriodOrCountFallsBackToTheDefaults) {
    TempFolder dir;
    dir.Write("a.ini", "[Wave]\nSampCycle = 0\nSampMaxCount = -4\n");
    WaveViewSettings s;
    EXPECT_EQ(s.Load(dir.File("a.ini")), 0);
    EXPECT_DOUBLE_EQ(s.SampCycle, 5);
    EXPECT_EQ(s.SampMaxCount, 10000);
}

// A curve keeps no more points than a wave file brings back, whatever the file says; atoi's
// reading stays: what follows the digits does not count.
TEST(WaveViewSettings, PointCapIsBoundedByWhatAWaveFileHolds) {
    TempFolder dir;
    for (const auto& [text, cap] : std::vector<std::pair<std::string, int>>{
             {"1000000", 1000000}, {"1000001", 1000000}, {"99999999999999999999", 1000000}, {"30x", 30}}) {
        dir.Write("a.ini", "[Wave]\nSampMaxCount = " + text + "\n");
        WaveViewSettings s;
        EXPECT_EQ(s.Load(dir.File("a.ini")), 0) << text;
        EXPECT_EQ(s.SampMaxCount, cap) << text;
    }
}

// "%d" fields beyond an int, "%lf" fields that are no finite number, and a zoom range the view
// would refuse typed, are data errors, and leave the defaults standing.
TEST(WaveViewSettings, ListFieldsBeyondTheirTypeStopTheReading) {
    TempFolder dir;
    for (const char* line :
         {"ChanDataSel = 1,2,3,99999999999", "WaveCurveStyle = 0,0,0,-2147483649", "ChanZoomMultiple = 1,1,1,1e309",
          "ZoomRange = X(0,nan),Y(-1,1)", "ZoomRange = X(0,250),Y(-1e300,1e300)", "ZoomRange = X(0,2e15),Y(-1,1)",
          "ZoomRange = X(0,250),Y(5,5)"}) {
        dir.Write("a.ini", std::string("[Wave]\n") + line + "\n");
        MessageBoxRecorder boxes;
        boxes.Expect("文本行数据错误! (行号=2)");
        WaveViewSettings s;
        EXPECT_EQ(s.Load(dir.File("a.ini")), -5) << line;
        boxes.VerifyAllShown();
        EXPECT_EQ(s.ChanDataSel[3], 22) << line;
        EXPECT_EQ(s.WaveCurveStyle[3], 0) << line;
        EXPECT_EQ(s.YMin, -100) << line;
        EXPECT_EQ(s.YMax, 100) << line;
        EXPECT_EQ(s.XMax, 250) << line;
    }
}

TEST(WaveViewSettings, LongLinesAreReadWhole) {
    TempFolder dir;
    // The 200 spaces of padding check that a line longer than a small fixed buffer is still parsed
    // to its end.
    std::string line = "[Wave]\nChanDataSel = " + std::string(200, ' ') + "3,4,5,6\n";
    dir.Write("a.ini", line);
    WaveViewSettings s;
    EXPECT_EQ(s.Load(dir.File("a.ini")), 0);
    EXPECT_EQ(s.ChanDataSel[3], 6);
}

TEST(WaveViewSettings, FileNameFollowsTheProgram) {
    // The name matches this test executable's name with an .ini suffix.
    EXPECT_EQ(WaveSettingsFileName(), "tools_core_tests.ini");
}

TEST(WaveInfo, WaveCountDefaultAndClamp) {
    TempFolder dir;
    // With no WaveInfo.ini present the count is 10000. A stored 0 is raised to 30.
    EXPECT_EQ(ReadWaveCount(), 10000);
    dir.Write("WaveInfo.ini", "[WaveInfo]\nWaveCount=5000\n");
    EXPECT_EQ(ReadWaveCount(), 5000);
    dir.Write("WaveInfo.ini", "[WaveInfo]\nWaveCount=0\n");
    EXPECT_EQ(ReadWaveCount(), 30);
}
} // namespace
