/*
 * Keeps the oscilloscope window's settings in a two-section ini file named after the program, and
 * reads the recorded wave count from another ini file. Load strips all blanks from each line,
 * takes Version, HideToTray and AutoConnect only under [App] and the other keys only under [Wave],
 * and stops at the first bad line with a warning box. Save writes the same keys in the same
 * sections, so its output reads back. Keys the file lacks keep whatever the object held, such as
 * SetDefaults' values, and ScopeSettings holds the one shared instance.
 */
#include "WaveViewSettings.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <strings.h>

#include "platform/FileText.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/NumberFormat.h"
#include "platform/NumberText.h"
#include "tools/WaveFile.h"

namespace {
// Key and section names match without regard to case, so "[wave]" and "sampcycle" are accepted.
bool Same(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// Removes every blank, inside values too, so "X(0, 250)" becomes "X(0,250)" and matches formats
// written without spaces; a trailing '\r' goes as well.
std::string Stripped(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    for (char c : line)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out.push_back(c);
    return out;
}

// atoi's reading without its undefined overflow: digits past the range stop at the int's end.
int LeadingInt(const std::string& v) {
    // Text with no leading number gives 0; "99999999999" gives INT_MAX instead of overflowing.
    return static_cast<int>(
        std::clamp<long long>(ReadNumber<long long>(v, StrtollReading).value_or(0), INT_MIN, INT_MAX));
}

// The file keeps the period with four decimals.
constexpr double MinSampCycle = 0.0001;

// Fills the four channel values from a comma-separated list such as "1,4,6,22".
bool Scan4(const std::string& v, std::array<int, 4>& out) {
    return ScanNumbers(v, "%d,%d,%d,%d", {&out[0], &out[1], &out[2], &out[3]});
}
} // namespace

// ChanDataSel values are rows of the recordable quantities table; SampCycle 5 is also what Load
// falls back to for a period of 0 or less.
void WaveViewSettings::SetDefaults() {
    HideToTray = 0;
    AutoConnect = 1;
    AutoLoadOrNot = 1;
    AutoSaveOrNot = 1;
    SelectedCtrlMode = 'A';
    ChanDataSel = {1, 4, 6, 22};
    ChanVisible = {1, 1, 1, 1};
    ChanAxis = {1, 1, 1, 1};
    ChanZoomMultiple = {1.0, 1.0, 1.0, 1.0};
    XMin = 0;
    XMax = 250;
    YMin = -100;
    YMax = 100;
    SampStopTime = 1000;
    SampCycle = 5;
    SampMaxCount = 10000;
    ClearOnContinue = 1;
    ContinueSampledMode = 0;
    WaveParamNo = 0;
    WaveParamVal = 0;
    WaveCurveStyle = {0, 0, 0, 0};
}

// One instance for the whole program, created on first call; every caller gets the same object, so
// windows see each other's changes.
WaveViewSettings& ScopeSettings() {
    static WaveViewSettings settings;
    return settings;
}

// Takes the first command-line argument from /proc, drops its directory and last extension and
// adds ".ini": "/opt/tool/scope.bin" gives "scope.ini", a path relative to the working directory.
std::string WaveSettingsFileName() {
    std::string argv0;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::getline(cmdline, argv0, '\0');
    std::size_t slash = argv0.find_last_of('/');
    std::string name = slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
    std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name + ".ini";
}

int WaveViewSettings::Load(const std::string& path) {
    // An empty path means the default file; when ReadRegularFile returns nothing the result is -1
    // with no message box.
    auto text = ReadRegularFile(path.empty() ? WaveSettingsFileName() : path, MaxIniFileBytes);
    if (!text)
        return -1;
    // Saved by an editor, the file may start with a byte-order mark, as the program's ini files may.
    std::istringstream in{std::string(WithoutByteOrderMark(*text))};
    // Lines before any section header count as [App].
    enum { App, Wave } section = App;
    int lineNo = 0;
    int error = 0;
    std::string message;
    std::string raw;
    // Whole lines: a long line is one line, not two.
    while (error == 0 && std::getline(in, raw)) {
        std::string line = Stripped(raw);
        ++lineNo;
        if (line.empty())
            continue;
        if (Same(line, "[App]")) {
            section = App;
            continue;
        }
        if (Same(line, "[Wave]")) {
            section = Wave;
            continue;
        }
        // Any other bracketed line is an unknown section: -2.
        if (line[0] == '[') {
            error = -2;
            message = "未定义的数据区!";
            break;
        }
        std::size_t eq = line.find('=');
        // A line without '=' or with nothing after it is -3; this check also makes value
        // non-empty, which SelectedCtrlMode's value[0] relies on.
        if (eq == std::string::npos || eq + 1 >= line.size()) {
            error = -3;
            message = "文本行数据格式错误!";
            break;
        }
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        // Any other key here, a [Wave] key included, is -4.
        if (section == App) {
            if (Same(key, "Version")) {
                if (!Same(value, WaveSettingsVersion)) {
                    char text[256];
                    std::snprintf(text, sizeof text, "ini文件版本不匹配(当前%s, 文件:%s)!", WaveSettingsVersion,
                                  value.c_str());
                    error = -4;
                    message = text;
                }
            } else if (Same(key, "HideToTray")) {
                HideToTray = LeadingInt(value);
            } else if (Same(key, "AutoConnect")) {
                AutoConnect = LeadingInt(value);
            } else {
                error = -4;
                message = "文本行参数名格式错误!";
            }
            continue;
        }
        bool scanned = true;
        if (Same(key, "AutoSaveOrNot")) {
            AutoSaveOrNot = LeadingInt(value);
        } else if (Same(key, "AutoLoadOrNot")) {
            AutoLoadOrNot = LeadingInt(value);
            // Turning automatic loading off stops at this line with success: keys after it are
            // ignored, those before it stay applied.
            if (AutoLoadOrNot == 0)
                break;
        } else if (Same(key, "SelectedCtrlMode")) {
            SelectedCtrlMode = value[0];
        } else if (Same(key, "ChanDataSel")) {
            scanned = Scan4(value, ChanDataSel);
        } else if (Same(key, "ChanVisible")) {
            scanned = Scan4(value, ChanVisible);
        } else if (Same(key, "ChanZoomMultiple")) {
            auto& z = ChanZoomMultiple;
            scanned = ScanNumbers(value, "%lf,%lf,%lf,%lf", {&z[0], &z[1], &z[2], &z[3]});
        } else if (Same(key, "ZoomRange")) {
            // The view's rule for a typed range: ends past what a wave file holds draw only labels
            // of hundreds of digits.
            double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
            // The tolerance lets a height of 0.0010, written with four decimals, pass despite
            // rounding; the X ends are not ordered, and the four members change only when the
            // whole line is accepted.
            scanned = ScanNumbers(value, "X(%lf,%lf),Y(%lf,%lf)", {&x0, &x1, &y0, &y1}) && y1 - y0 >= 0.001 - 1e-12 &&
                      std::max({std::fabs(x0), std::fabs(x1), std::fabs(y0), std::fabs(y1)}) <= WaveFileMaxValue;
            if (scanned) {
                XMin = x0;
                XMax = x1;
                YMin = y0;
                YMax = y1;
            }
        } else if (Same(key, "SampStopTime")) {
            const auto v = WholeDouble(value);
            // A stop time that cannot be read or lies outside 0 to WaveMaxSampTime is -5 and
            // leaves SampStopTime unchanged.
            scanned = v && *v >= 0 && *v <= WaveMaxSampTime;
            if (scanned)
                SampStopTime = *v;
        } else if (Same(key, "SampCycle")) {
            const auto v = WholeDouble(value);
            // Example: 0.00005 is refused as finer than the file's four decimals; 0 or a negative
            // value is accepted and stored as 5.
            scanned = v && *v <= WaveMaxSampCycle && (*v <= 0 || *v >= MinSampCycle);
            if (scanned)
                SampCycle = *v > 0 ? *v : 5; // a period of 0 would divide by zero later
        } else if (Same(key, "SampMaxCount")) {
            // No curve keeps more points than a wave file can bring back.
            const int v = LeadingInt(value);
            // Never an error: 0, a negative or an unreadable value gives 10000, and 2000000 is cut
            // to 1000000.
            SampMaxCount = v > 0 ? std::min(v, WaveFileMaxPoints) : 10000;
        } else if (Same(key, "ClearOnContinue")) {
            ClearOnContinue = LeadingInt(value);
        } else if (Same(key, "ContinueSampledMode")) {
            ContinueSampledMode = LeadingInt(value);
        } else if (Same(key, "WaveParamNo")) {
            WaveParamNo = LeadingInt(value);
        } else if (Same(key, "WaveParamVal")) {
            WaveParamVal = LeadingInt(value);
        } else if (Same(key, "WaveCurveStyle")) {
            scanned = Scan4(value, WaveCurveStyle);
        } else {
            // Any unknown key under [Wave], the [App] keys included, is -5.
            error = -5;
            message = "文本行参数名格式错误!";
            break;
        }
        // Unlike an unknown key this does not break; the loop condition ends reading before the
        // next line.
        if (!scanned) {
            error = -5;
            message = "文本行数据错误!";
        }
    }
    if (error != 0) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, " (行号=%d)", lineNo);
        // The box shows the stored message with the bad line's number; the return code tells the
        // caller which check failed.
        ShowMessageBox(message + suffix, ApplicationTitle, MbIcon::Warning);
    }
    return error;
}

int WaveViewSettings::Save(const std::string& path) const {
    // With automatic saving off nothing is written and 0 is returned, as for success.
    if (!AutoSaveOrNot)
        return 0;
    std::FILE* f = std::fopen((path.empty() ? WaveSettingsFileName() : path).c_str(), "w");
    if (!f)
        return -1;
    int bad = 0;
    // A failed write does not stop the rest: every line is attempted, the file is closed, and any
    // failure makes the result -1.
    auto put = [&](int written) { bad |= written < 0; };
    put(CFprintf(f, "[App]\n"));
    // Written first, so a load that finds another version stops before taking any key.
    put(CFprintf(f, "\tVersion = %s\n", WaveSettingsVersion));
    put(CFprintf(f, "\tHideToTray = %d\n", HideToTray));
    put(CFprintf(f, "\tAutoConnect = %d\n", AutoConnect));
    put(CFprintf(f, "[Wave]\n"));
    put(CFprintf(f, "\tAutoSaveOrNot = %d\n", AutoSaveOrNot));
    put(CFprintf(f, "\tAutoLoadOrNot = %d\n", AutoLoadOrNot));
    // The tabs and the spaces around '=' and after commas are removed again by Load's stripping.
    put(CFprintf(f, "\tSelectedCtrlMode = %c\n", SelectedCtrlMode));
    put(CFprintf(f, "\tChanDataSel =  %d, %d, %d, %d\n", ChanDataSel[0], ChanDataSel[1], ChanDataSel[2],
                 ChanDataSel[3]));
    put(CFprintf(f, "\tChanVisible = %d, %d, %d, %d\n", ChanVisible[0], ChanVisible[1], ChanVisible[2],
                 ChanVisible[3]));
    put(CFprintf(f, "\tChanZoomMultiple = %.4f, %.4f, %.4f, %.4f\n", ChanZoomMultiple[0], ChanZoomMultiple[1],
                 ChanZoomMultiple[2], ChanZoomMultiple[3]));
    // This "X(a, b), Y(c, d)" form is what Load's ZoomRange format matches once its blanks are
    // stripped.
    put(CFprintf(f, "\tZoomRange = X(%.4f, %.4f), Y(%.4f, %.4f)\n", XMin, XMax, YMin, YMax));
    put(CFprintf(f, "\tSampStopTime = %.4f\n", SampStopTime));
    put(CFprintf(f, "\tSampCycle = %.4f\n", SampCycle));
    put(CFprintf(f, "\tSampMaxCount = %d\n", SampMaxCount));
    put(CFprintf(f, "\tClearOnContinue = %d\n", ClearOnContinue));
    put(CFprintf(f, "\tContinueSampledMode = %d\n", ContinueSampledMode));
    put(CFprintf(f, "\tWaveParamNo = %d\n", WaveParamNo));
    put(CFprintf(f, "\tWaveParamVal = %d\n", WaveParamVal));
    put(CFprintf(f, "\tWaveCurveStyle =  %d, %d, %d, %d\n", WaveCurveStyle[0], WaveCurveStyle[1], WaveCurveStyle[2],
                 WaveCurveStyle[3]));
    bad |= std::fclose(f) != 0;
    return bad ? -1 : 0;
}

int ReadWaveCount(const std::string& path) {
    // The load result is not checked; GetString's third argument is the text used when the key is
    // not found.
    IniFile ini;
    ini.Load(path);
    std::string text = ini.GetString("WaveInfo", "WaveCount", "10000");
    // Only the first 260 characters are read as the number.
    if (text.size() > 260)
        text.resize(260);
    int count = LeadingInt(text);
    // Any count below WaveRatioMinimum, 0 for text with no number included, is raised to it.
    return std::max(count, WaveRatioMinimum);
}
