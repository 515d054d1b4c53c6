#include "WaveFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <strings.h>

#include "WaveViewSettings.h"
#include "platform/FileText.h"
#include "platform/NumberFormat.h"
#include "platform/NumberText.h"

namespace {
std::string Stripped(const std::string& line) {
    std::string out;
    for (char c : line)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out.push_back(c);
    return out;
}

bool Same(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

bool Scan4(const std::string& v, std::array<int, 4>& out) {
    return ScanNumbers(v, "%d,%d,%d,%d", {&out[0], &out[1], &out[2], &out[3]});
}

// Point counts of the four curves: no curve holds more than the recorder keeps.
bool ScanCounts(const std::string& v, std::array<int, 4>& out) {
    std::array<int, 4> t{};
    if (!Scan4(v, t))
        return false;
    for (int n : t)
        if (n < 0 || n > WaveFileMaxPoints)
            return false;
    out = t;
    return true;
}

// No sample times the largest zoom factor, nor any time of a recording, comes near this; a
// larger number would only fill the axes with its digits.
bool Plausible(double v) {
    return std::fabs(v) <= WaveFileMaxValue;
}

// The file does not name the sampling period: it is the usual step of X, the median of the steps
// of all curves (gaps are few), 0 without any. A missing sample makes a step of two periods; the
// three decimals X is printed with move a step by a thousandth of a ms at most, and X of a period
// that is no whole number of servo periods steps evenly where P does not. So a step of more than
// one and a half periods is a gap.
template <typename Curves, typename XOf> double UsualStep(const Curves& curves, XOf x) {
    std::vector<double> steps;
    for (const auto& curve : curves)
        for (std::size_t i = 1; i < curve.size(); ++i)
            if (x(curve[i]) > x(curve[i - 1]))
                steps.push_back(x(curve[i]) - x(curve[i - 1]));
    if (steps.empty())
        return 0;
    const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return *middle;
}
constexpr double GapSteps = 1.5;
// A break the points do not step over is written this many periods after the point before.
constexpr double WrittenGapSteps = 2;

void FindGaps(const std::array<std::vector<double>, 4>& fileX, std::array<std::vector<std::size_t>, 4>& gaps) {
    const double limit = GapSteps * UsualStep(fileX, [](double x) { return x; });
    if (limit <= 0)
        return;
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t i = 1; i < fileX[c].size(); ++i)
            if (fileX[c][i] - fileX[c][i - 1] > limit)
                gaps[c].push_back(i);
}
} // namespace

void TakeWaveFileCurve(const CChartSerie& curve, std::vector<ChartPoint>& points, std::vector<std::size_t>& gaps) {
    points.assign(curve.Points().begin(), curve.Points().end());
    gaps.clear();
    for (double x : curve.Breaks())
        gaps.push_back(curve.LowerBoundX(x));
}

bool WriteWaveFile(const std::string& path, const WaveFileData& d) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    bool bad = false;
    auto put = [&](int n) { bad |= n < 0; };
    std::array<int, 4> counts{};
    for (std::size_t c = 0; c < 4; ++c)
        counts[c] = d.waveCheck[c] ? static_cast<int>(d.curves[c].size()) : 0;
    put(CFprintf(f, "Version = %s\n", WaveSettingsVersion));
    put(CFprintf(f, "SampPeriod = %d\n", d.sampPeriod));
    put(CFprintf(f, "SampMaxCount = %d, %d, %d, %d\n", d.maxCount[0], d.maxCount[1], d.maxCount[2], d.maxCount[3]));
    put(CFprintf(f, "SampPointNum = %d, %d, %d, %d\n", counts[0], counts[1], counts[2], counts[3]));
    put(CFprintf(f, "SampChanSel = %d, %d, %d, %d\n", d.chanSel[0], d.chanSel[1], d.chanSel[2], d.chanSel[3]));
    put(CFprintf(f, "sampWaveCheck = %d, %d, %d, %d\n", d.waveCheck[0], d.waveCheck[1], d.waveCheck[2],
                 d.waveCheck[3]));
    put(CFprintf(f, "ZoomData = %d, %d,%d, %.4f,%.4f, %.4f,%.4f\n", d.zoom.tag, d.zoom.xValid, d.zoom.yValid,
                 d.zoom.xMin, d.zoom.xMax, d.zoom.yMin, d.zoom.yMax));
    put(CFprintf(f, "\n[Data]\n"));
    const double periodMs = d.sampPeriod / 10000.0;
    const double step = UsualStep(d.curves, [](const ChartPoint& p) { return p.x; });
    for (std::size_t c = 0; c < 4; ++c) {
        if (c > 0)
            put(CFprintf(f, "\n"));
        if (!d.waveCheck[c])
            continue;
        auto gap = d.gaps[c].begin();
        double lastX = 0;
        for (std::size_t i = 0; i < d.curves[c].size(); ++i) {
            const ChartPoint& p = d.curves[c][i];
            const int count = periodMs > 0 ? static_cast<int>(std::lround(p.x / periodMs)) : 0;
            double x = p.x;
            while (gap != d.gaps[c].end() && *gap < i)
                ++gap;
            if (gap != d.gaps[c].end() && *gap == i && i > 0 && x - lastX <= GapSteps * step)
                x = lastX + WrittenGapSteps * step; // the reader breaks here; the point stands at its P
            put(CFprintf(f, "CHAN%d P%-10d X=%-10.3f Y=%-10.4f\n", static_cast<int>(c) + 1, count, x, p.y));
            lastX = x;
        }
    }
    bad |= std::fclose(f) != 0;
    return !bad;
}

int ReadWaveFile(const std::string& path, int comboEntries, WaveFileData& d, WaveFileError& error) {
    error = {};
    auto cannotOpen = [&] {
        error.code = -1;
        error.text = "Cannot open wavefile!";
        return -1;
    };
    // Not a FIFO or directory, nor more than the recorder can have written.
    RegularFileLines in;
    if (!in.Open(path, WaveFileMaxBytes))
        return cannotOpen();
    WaveFileData read = d;
    for (auto& curve : read.curves)
        curve.clear();
    for (auto& gaps : read.gaps)
        gaps.clear();
    std::array<std::vector<double>, 4> fileX;
    auto fail = [&](int code, int line, const std::string& text) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, " (Line No=%d)", line);
        error.code = code;
        error.line = line;
        error.text = text + suffix;
        return code;
    };
    bool dataSection = false;
    bool dataPhase = false;
    bool pointNumRead = false;
    int lineNo = 0;
    std::string raw;
    for (;;) {
        const RegularFileLines::Next next = in.Read(raw, WaveFileMaxLine);
        if (next == RegularFileLines::Next::End)
            break;
        ++lineNo;
        if (next == RegularFileLines::Next::Failed)
            return cannotOpen();
        if (next == RegularFileLines::Next::TooLong)
            return dataSection ? fail(-7, lineNo, "Wavefile data is wrong!")
                               : fail(-3, lineNo, "Text number wrong data format!");
        std::string line = Stripped(raw);
        if (line.empty())
            continue; // also between the channels' data: the saver writes blank lines there
        if (!dataPhase) {
            if (Same(line, "[Header]")) {
                dataSection = false;
                continue;
            }
            if (Same(line, "[Data]")) {
                dataSection = true;
                continue;
            }
            if (line[0] == '[')
                return fail(-2, lineNo, "Undefined data field!");
            std::size_t eq = line.find('=');
            if (eq == std::string::npos || eq + 1 >= line.size())
                return fail(-3, lineNo, "Text number wrong data format!");
            if (dataSection) {
                dataPhase = true;
            } else {
                std::string key = line.substr(0, eq), value = line.substr(eq + 1);
                if (Same(key, "Version")) {
                    if (!Same(value, WaveSettingsVersion)) {
                        char text[256];
                        std::snprintf(text, sizeof text, "Wavefile version is incompatible(Current%s, File:%s)!",
                                      WaveSettingsVersion, value.c_str());
                        return fail(-4, lineNo, text);
                    }
                } else if (Same(key, "sampPeriod")) {
                    // atoi's reading: what follows the digits does not count.
                    const long long g = ReadNumber<long long>(value, StrtollReading).value_or(0);
                    if (g <= 199 || g >= 30001) {
                        return fail(-4, lineNo,
                                    CFormat("Waveform sampling period reading (%.1f us)\nexceeds valid range!",
                                            static_cast<double>(g) / 10.0));
                    }
                    read.sampPeriod = static_cast<int>(g);
                } else if (Same(key, "sampMaxCount")) {
                    if (!ScanCounts(value, read.maxCount))
                        return fail(-4, lineNo, "Wave recording length error!");
                } else if (Same(key, "sampPointNum")) {
                    if (!ScanCounts(value, read.pointNum))
                        return fail(-4, lineNo, "Wave file data point number error!");
                    pointNumRead = true;
                } else if (Same(key, "sampChanSel")) {
                    std::array<int, 4> v{};
                    bool ok = Scan4(value, v);
                    for (int n : v)
                        ok = ok && n >= 0 && n < comboEntries;
                    if (!ok)
                        return fail(-4, lineNo, "Wave file data channel error!");
                    read.chanSel = v;
                } else if (Same(key, "sampWaveCheck")) {
                    if (!Scan4(value, read.waveCheck))
                        return fail(-4, lineNo, "Waveform display error from wave file!");
                } else if (Same(key, "zoomData")) {
                    ChartRangeRecord r;
                    if (!ScanNumbers(value, "%d,%d,%d,%lf,%lf,%lf,%lf",
                                     {&r.tag, &r.xValid, &r.yValid, &r.xMin, &r.xMax, &r.yMin, &r.yMax}) ||
                        !Plausible(r.xMin) || !Plausible(r.xMax) || !Plausible(r.yMin) || !Plausible(r.yMax))
                        return fail(-4, lineNo, "Wavefile zoom area error!");
                    read.zoom = r;
                } else {
                    return fail(-4, lineNo, "Text line parameter name format is wrong!");
                }
                continue;
            }
        }
        int channel = 0, count = 0;
        double x = 0, y = 0;
        // The saver writes a point's servo periods from 0 on; a value the chart cannot place,
        // or more points than the header gives, is as wrong as a missing one.
        if (!ScanNumbers(line, "CHAN%dP%dX=%lfY=%lf", {&channel, &count, &x, &y}) || channel < 1 || channel > 4 ||
            count < 0 || !Plausible(x) || !Plausible(y))
            return fail(-7, lineNo, "Wavefile data is wrong!");
        const auto c = static_cast<std::size_t>(channel - 1);
        const std::size_t limit = pointNumRead ? static_cast<std::size_t>(read.pointNum[c]) : WaveFileMaxPoints;
        if (read.curves[c].size() >= limit)
            return fail(-7, lineNo, "Wavefile data is wrong!");
        read.curves[c].push_back({count * (read.sampPeriod / 10000.0), y});
        fileX[c].push_back(x);
    }
    // A file cut before its data would uncheck every channel and pass for a success.
    if (!dataSection)
        return cannotOpen();
    if (pointNumRead)
        for (std::size_t c = 0; c < 4; ++c)
            if (read.curves[c].size() != static_cast<std::size_t>(read.pointNum[c]))
                return fail(-7, lineNo, "Wavefile data is wrong!");
    FindGaps(fileX, read.gaps);
    d = std::move(read);
    return 0;
}
