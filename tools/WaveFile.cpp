#include "WaveFile.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <strings.h>

#include "WaveViewSettings.h"
#include "platform/FileText.h"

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
    std::array<int, 4> t{};
    if (std::sscanf(v.c_str(), "%d,%d,%d,%d", &t[0], &t[1], &t[2], &t[3]) != 4)
        return false;
    out = t;
    return true;
}
} // namespace

bool WriteWaveFile(const std::string& path, const WaveFileData& d) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    bool bad = false;
    auto put = [&](int n) { bad |= n < 0; };
    std::array<int, 4> counts{};
    for (std::size_t c = 0; c < 4; ++c)
        counts[c] = d.waveCheck[c] ? static_cast<int>(d.curves[c].size()) : 0;
    put(std::fprintf(f, "Version = %s\n", WaveSettingsVersion));
    put(std::fprintf(f, "SampPeriod = %d\n", d.sampPeriod));
    put(std::fprintf(f, "SampMaxCount = %d, %d, %d, %d\n", d.maxCount[0], d.maxCount[1], d.maxCount[2], d.maxCount[3]));
    put(std::fprintf(f, "SampPointNum = %d, %d, %d, %d\n", counts[0], counts[1], counts[2], counts[3]));
    put(std::fprintf(f, "SampChanSel = %d, %d, %d, %d\n", d.chanSel[0], d.chanSel[1], d.chanSel[2], d.chanSel[3]));
    put(std::fprintf(f, "sampWaveCheck = %d, %d, %d, %d\n", d.waveCheck[0], d.waveCheck[1], d.waveCheck[2],
                     d.waveCheck[3]));
    put(std::fprintf(f, "ZoomData = %d, %d,%d, %.4f,%.4f, %.4f,%.4f\n", d.zoom.tag, d.zoom.xValid, d.zoom.yValid,
                     d.zoom.xMin, d.zoom.xMax, d.zoom.yMin, d.zoom.yMax));
    put(std::fprintf(f, "\n[Data]\n"));
    const double periodMs = d.sampPeriod / 10000.0;
    for (std::size_t c = 0; c < 4; ++c) {
        if (c > 0)
            put(std::fprintf(f, "\n"));
        if (!d.waveCheck[c])
            continue;
        for (const ChartPoint& p : d.curves[c]) {
            const int count = periodMs > 0 ? static_cast<int>(std::lround(p.x / periodMs)) : 0;
            put(std::fprintf(f, "CHAN%d P%-10d X=%-10.3f Y=%-10.4f\n", static_cast<int>(c) + 1, count, p.x, p.y));
        }
    }
    bad |= std::fclose(f) != 0;
    return !bad;
}

int ReadWaveFile(const std::string& path, int comboEntries, WaveFileData& d, WaveFileError& error) {
    error = {};
    // Not a FIFO or directory, nor more than the recorder can have written.
    auto text = ReadRegularFile(path, WaveFileMaxBytes);
    if (!text) {
        error.code = -1;
        error.text = "Cannot open wavefile!";
        return -1;
    }
    std::istringstream in(std::move(*text));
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
    int lineNo = 0;
    std::string raw;
    for (auto& curve : d.curves)
        curve.clear();
    bool anyRecord = false;
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string line = Stripped(raw);
        if (line.empty())
            continue; // also between the channels' data: the saver writes blank lines there
        anyRecord = true;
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
                    int g = std::atoi(value.c_str());
                    if (g <= 199 || g >= 30001) {
                        char text[128];
                        std::snprintf(text, sizeof text,
                                      "Waveform sampling period reading (%.1f us)\nexceeds valid range!", g / 10.0);
                        return fail(-4, lineNo, text);
                    }
                    d.sampPeriod = g;
                } else if (Same(key, "sampMaxCount")) {
                    std::array<int, 4> v{};
                    bool ok = Scan4(value, v);
                    for (int n : v)
                        ok = ok && n >= 0 && n <= WaveFileMaxPoints;
                    if (!ok)
                        return fail(-4, lineNo, "Wave recording length error!");
                    d.maxCount = v;
                } else if (Same(key, "sampPointNum")) {
                    if (!Scan4(value, d.pointNum))
                        return fail(-4, lineNo, "Wave file data point number error!");
                } else if (Same(key, "sampChanSel")) {
                    std::array<int, 4> v{};
                    bool ok = Scan4(value, v);
                    for (int n : v)
                        ok = ok && n >= 0 && n < comboEntries;
                    if (!ok)
                        return fail(-4, lineNo, "Wave file data channel error!");
                    d.chanSel = v;
                } else if (Same(key, "sampWaveCheck")) {
                    if (!Scan4(value, d.waveCheck))
                        return fail(-4, lineNo, "Waveform display error from wave file!");
                } else if (Same(key, "zoomData")) {
                    ChartRangeRecord r;
                    if (std::sscanf(value.c_str(), "%d,%d,%d,%lf,%lf,%lf,%lf", &r.tag, &r.xValid, &r.yValid, &r.xMin,
                                    &r.xMax, &r.yMin, &r.yMax) != 7 ||
                        !std::isfinite(r.xMin) || !std::isfinite(r.xMax) || !std::isfinite(r.yMin) ||
                        !std::isfinite(r.yMax))
                        return fail(-4, lineNo, "Wavefile zoom area error!");
                    d.zoom = r;
                } else {
                    return fail(-4, lineNo, "Text line parameter name format is wrong!");
                }
                continue;
            }
        }
        int channel = 0, count = 0;
        double x = 0, y = 0;
        // A value the chart cannot place (NaN, infinite) is as wrong as a missing one.
        if (std::sscanf(line.c_str(), "CHAN%dP%dX=%lfY=%lf", &channel, &count, &x, &y) != 4 || channel < 1 ||
            channel > 4 || !std::isfinite(y)) {
            for (auto& curve : d.curves)
                curve.clear();
            return fail(-7, lineNo, "Wavefile data is wrong!");
        }
        d.curves[static_cast<std::size_t>(channel - 1)].push_back({count * (d.sampPeriod / 10000.0), y});
    }
    if (!anyRecord) {
        // Nothing to load: the defaults would uncheck every channel and pass for a success.
        error.code = -1;
        error.text = "Cannot open wavefile!";
        return -1;
    }
    return 0;
}
