#pragma once
// The oscilloscope's wave files: channels 1 to 4 with their display settings, a point stored as
// a count of servo periods and as its time in ms. Reading parses the whole file first, line by
// line, and stops at the first bad line; the window applies the result.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "ChartModel.h"

struct WaveFileData {
    int sampPeriod = 1000; // recording servo period, 0.1 us
    std::array<int, 4> maxCount{10000, 10000, 10000, 10000};
    std::array<int, 4> pointNum{};
    std::array<int, 4> chanSel{};
    std::array<int, 4> waveCheck{};
    ChartRangeRecord zoom;
    std::array<std::vector<ChartPoint>, 4> curves; // x in ms, plotted y
    // The index of each point of a curve that begins a new piece (rising). No line of the file
    // names them: its X steps there by more than one and a half sampling periods. Writing makes
    // such a step before each, where the points themselves do not (a break where samples may be
    // missing though none were counted, or fewer than a period): that point's X stands two
    // periods after the one before, its P at its time, which loading takes.
    std::array<std::vector<std::size_t>, 4> gaps;
};

struct WaveFileError {
    int code = 0;
    int line = 0;
    std::string text; // the message, line suffix included
};

// The most points a curve keeps (the settings' point cap is bounded by it).
constexpr int WaveFileMaxPoints = 1000000;
// The saver's longest line is under 100 characters; the rest is room for blanks added by hand.
constexpr std::size_t WaveFileMaxLine = 1024;
// Samples times the largest zoom factor stay below 2^31 * 10000; times of a recording far below.
constexpr double WaveFileMaxValue = 1e15;
// Four channels of the longest recording at a generous line length, and the header: a larger
// file is none the recorder wrote, and is refused before it is read.
constexpr std::size_t WaveFileMaxBytes = 4u * WaveFileMaxPoints * 64u + 4096u;

// A curve of the chart as the file keeps it: its points and where its line breaks.
void TakeWaveFileCurve(const CChartSerie& curve, std::vector<ChartPoint>& points, std::vector<std::size_t>& gaps);

// Writes the file; false when it cannot be created, written or closed. Channels whose
// waveCheck is 0 are saved with no points; `gaps` are kept as steps of X.
bool WriteWaveFile(const std::string& path, const WaveFileData& data);

// 0, or the error: -1 the file cannot be opened or holds no data section, -2 to -4 header
// errors, -7 a bad data line or fewer lines than "SampPointNum" gives. `data` changes only on
// success: the whole file is read before anything is taken.
// `comboEntries` is the number of entries of the quantity combos (the limit of "sampChanSel").
// Fields of `data` the file does not name keep their values.
int ReadWaveFile(const std::string& path, int comboEntries, WaveFileData& data, WaveFileError& error);
