#pragma once
// The oscilloscope's settings, kept from one opening to the next: one program-wide record,
// read from "<program>.ini" in the current directory when an oscilloscope window is built and
// written back when it goes. Also the ratio limit read from "WaveInfo.ini".
#include <array>
#include <string>

class CWaveView;

constexpr const char* WaveSettingsVersion = "v87";

struct WaveViewSettings {
    int HideToTray;
    int AutoConnect;
    int AutoLoadOrNot;
    int AutoSaveOrNot;
    char SelectedCtrlMode;
    std::array<int, 4> ChanDataSel;
    std::array<int, 4> ChanVisible;
    std::array<int, 4> ChanAxis; // not in the file: kept for the run only
    std::array<double, 4> ChanZoomMultiple;
    double XMin, XMax, YMin, YMax;
    double SampStopTime;
    double SampCycle;
    int SampMaxCount;
    int ClearOnContinue;
    int ContinueSampledMode;
    int WaveParamNo;
    int WaveParamVal;
    std::array<int, 4> WaveCurveStyle;

    WaveViewSettings() { SetDefaults(); }
    void SetDefaults();
    // 0; -1 when the file cannot be opened (silent); -2 to -5 for a bad line, after a box with
    // the error and its line number. An empty path reads the settings file.
    int Load(const std::string& path = {});
    // 0, also when auto save is off (nothing written); -1 when the file cannot be written.
    int Save(const std::string& path = {}) const;
    // The window side: controls from the record, and back.
    void ApplyToView(CWaveView& view) const;
    void GatherFromView(const CWaveView& view);
};

// The one record of the program, with its defaults until a window loads the file.
WaveViewSettings& ScopeSettings();

// The program's file name without folder and last extension, with ".ini" appended.
std::string WaveSettingsFileName();

// "WaveCount" of section "WaveInfo" of "WaveInfo.ini" (default 10000). Values below the ratio's
// lower bound 30 are raised to 30: the window divides by it.
int ReadWaveCount(const std::string& path = "WaveInfo.ini");
constexpr int WaveRatioMinimum = 30;
// The longest sampling time the file keeps, in ms, and the longest period that still gives the
// ratio's 30 points within it: the window accepts no more, so what it saves reads back.
constexpr double WaveMaxSampTime = 100000.0;
constexpr double WaveMaxSampCycle = WaveMaxSampTime / WaveRatioMinimum;
