// Random-input driver for the program's text readers: mutates seed inputs for a bounded time
// per reader and feeds them to it, in the sanitizer build. It stops at the first report of a
// sanitizer (they abort) and otherwise prints the inputs tried per reader.
//   bin/reader_fuzz [SECONDS_PER_READER] [READER]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/XmlDocument.h"
#include "motor/MotorTemplate.h"
#include "parameters/DictionaryRules.h"
#include "parameters/DictionaryXmlFile.h"
#include "parameters/ParameterWrite.h"
#include "parameters/ParameterXmlFile.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/NumberText.h"
#include "tools/WaveFile.h"
#include "tools/WaveViewSettings.h"

namespace {

// Feeds mutated text to each of the program's readers for a fixed time, so that a sanitizer abort
// marks any input that breaks one. Readers() builds named readers, each with seed inputs and a run
// callback. main runs every seed once unchanged, then keeps picking a random seed and passing
// Mutator::Mutate's output to run until the reader's deadline. Readers that take a path all share
// the one temp file from WriteTemp, which is rewritten for each input, so runs must stay one at a
// time. Tokens holds the fragments Mutate inserts: numeric edge cases and separator characters.
const char* const Tokens[] = {"-",      "--5",   "1e39", "1e70", "nan",  "inf",     "99999999999999999999",
                              "5e-320", "1e300", "0",    ".",    "..",   "-0",      "32767",
                              "65535",  "\t",    "\n",   "=",    "[",    "]",       ",",
                              "<",      ">",     "/",    "X(",   "),Y(", "CHAN1 P", " X=",
                              " Y="};

class Mutator {
public:
    // A given seed yields the same input sequence every run; only how many of them get tried
    // depends on the time allowed.
    explicit Mutator(unsigned seed) : random_(seed) {}
    std::string Mutate(std::string s) {
        // Each call applies 1 to 8 edits to a copy of the seed, so mutations never build up across
        // calls.
        const int steps = 1 + Pick(8);
        for (int i = 0; i < steps; ++i) {
            // at ranges from 0 to size inclusive, so inserts can append. The edits that need an
            // existing character check at < size themselves.
            const std::size_t at = s.empty() ? 0 : static_cast<std::size_t>(Pick(static_cast<int>(s.size()) + 1));
            // There are five edit kinds: overwrite one byte with any value, insert a token, erase
            // up to 16 characters, copy up to 64 characters to a random spot, or insert one number
            // character.
            switch (Pick(5)) {
            case 0:
                if (!s.empty() && at < s.size())
                    s[at] = static_cast<char>(Pick(256));
                break;
            case 1:
                s.insert(at, Tokens[Pick(static_cast<int>(std::size(Tokens)))]);
                break;
            case 2:
                if (at < s.size())
                    s.erase(at, static_cast<std::size_t>(1 + Pick(16)));
                break;
            case 3:
                if (at < s.size()) {
                    // substr clamps the same way. For example, with at = 8 in a 10-character
                    // string, at most 2 characters are copied.
                    const std::string part = s.substr(at, static_cast<std::size_t>(1 + Pick(64)));
                    s.insert(static_cast<std::size_t>(Pick(static_cast<int>(s.size()) + 1)), part);
                }
                break;
            default:
                // The literal holds 15 characters, so Pick(15) yields 0 to 14 and never picks the
                // terminating null.
                s.insert(at, 1, "-.0123456789eE+"[Pick(15)]);
                break;
            }
        }
        // The 65536-byte cap keeps any single input bounded in size.
        if (s.size() > 65536)
            s.resize(65536);
        return s;
    }
    // The result lies in 0 to n-1. n must be positive, because n = 0 would make this a modulo by
    // zero.
    int Pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

private:
    std::mt19937 random_;
};

// The path is made once, on the first call, by mkstemp; every call truncates and rewrites that
// same file and returns its path. WriteTemp("") is how callers get the path while leaving the file
// empty.
std::string WriteTemp(const std::string& text) {
    static const std::string path = [] {
        char pattern[] = "/tmp/velmora-fuzz-XXXXXX";
        // mkstemp fills in the XXXXXX of pattern in place. The descriptor is closed at once and
        // only the name is kept.
        const int fd = mkstemp(pattern);
        if (fd >= 0)
            close(fd);
        return std::string(pattern);
    }();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

// name is what the READER argument is matched against. seeds must not be empty, since main picks
// among them. run must take any text.
struct Reader {
    const char* name;
    std::vector<std::string> seeds;
    std::function<void(const std::string&)> run;
};

std::string SampleWaveFile() {
    WaveFileData d;
    d.sampPeriod = 1000;
    d.maxCount = {10, 10, 10, 10};
    d.waveCheck = {1, 1, 0, 1};
    d.curves[0] = {{0, 1.5}, {0.1, -1.25}};
    d.curves[1] = {{0, 500}};
    WriteWaveFile(WriteTemp(""), d);
    std::ifstream in(WriteTemp(""), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<Reader> Readers() {
    // These plain number seeds are shared by the three value readers below.
    const std::vector<std::string> numbers = {"12.5", "-100", "6000", "0.125", "-.5", "300.0"};
    std::vector<Reader> readers;
    readers.push_back(
        {"numbers", numbers, [](const std::string& t) {
             (void)WholeDouble(t);
             (void)WholeFloat(t, std::chars_format::fixed);
             (void)WholeInteger(t);
             // d = 0 is the only one of these values that is even, so the last argument is true
             // only for 0.
             for (int d : {0, 1, 3, 7})
                 (void)CheckValueText(t, d, "-6000", "6000", d % 2 == 0);
             double v = 0;
             (void)ParseMotorNumber(t, v);
             std::size_t used = 0;
             // The same text is read under each of the four NumberRules as double, float, long
             // long and int. used is written but not checked.
             for (const NumberRules& rules : {StrtodReading, StrtollReading, ScanfReading, TypedReading}) {
                 (void)ReadNumber<double>(t, rules, &used);
                 (void)ReadNumber<float>(t, rules, &used);
                 (void)ReadNumber<long long>(t, rules, &used);
                 (void)ReadNumber<int>(t, rules, &used);
             }
         }});
    readers.push_back({"parameter-import-value", numbers, [](const std::string& t) {
                           for (int d : {0, 1, 2, 9})
                               (void)CheckImportValue(t, d, "-6000", "6000", d != 2, {});
                       }});
    readers.push_back({"dictionary-import-value", numbers, [](const std::string& t) {
                           std::uint16_t hi = 0;
                           std::uint16_t lo = 0;
                           for (int d : {0, 1, 3, 5})
                               (void)CheckImportValue(t, "-6000-6000", hi, lo, d);
                           (void)CheckImportValue(t, "0-4294967295", hi, lo, 0);
                           (void)ObjectWords(t, 0, lo, hi);
                           DictionaryValueCell cell;
                           (void)CommittedCell(DictionaryTable::Objects2000h, t, 0, "-6000-6000", true, cell);
                           (void)CommittedCell(DictionaryTable::Objects6000h, t, 0, "0-4294967295", false, cell);
                           (void)CommittedCell(DictionaryTable::Profinet, t, 2, "-100-100", true, cell);
                       }});
    readers.push_back(
        {"motor-template", {DefaultTemplateText(), DefaultTemplateText({}, "\r\n")}, [](const std::string& t) {
             MotorTemplateRows rows;
             (void)ParseTemplateText(t, "M", rows);
         }});
    readers.push_back(
        {"xml",
         {"<?xml version=\"1.0\"?>\r\n<T><Axis_A_Section_0 Length=\"2\"><P000>1</P000></Axis_A_Section_0></T>"},
         [](const std::string& t) {
             XmlDocument doc;
             // The tree is walked only when the file loads and a root element is found. Each
             // IntoElem is paired with an OutOfElem, so the outer loop resumes at the right level.
             if (doc.Load(WriteTemp(t)) && doc.FindElem()) {
                 (void)doc.GetTagName();
                 while (doc.FindChildElem()) {
                     doc.IntoElem();
                     (void)doc.GetAttribName(0);
                     while (doc.FindChildElem())
                         (void)doc.GetChildData();
                     doc.OutOfElem();
                 }
             }
         }});
    readers.push_back({"ini", {"[A]\nk=1\nx=2.5\n[B]\nk=0x1F\n"}, [](const std::string& t) {
                           IniFile ini;
                           ini.Load(WriteTemp(t));
                           for (const std::string& s : ini.Sections())
                               for (const auto& kv : ini.Entries(s)) {
                                   (void)ini.GetInt(s, kv.first, 0);
                                   (void)ini.GetDouble(s, kv.first, 0);
                               }
                       }});
    std::string settings;
    {
        WaveViewSettings s;
        s.Save(WriteTemp(""));
        std::ifstream in(WriteTemp(""), std::ios::binary);
        settings.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    readers.push_back({"scope-settings", {settings}, [](const std::string& t) {
                           WaveViewSettings s;
                           s.Load(WriteTemp(t));
                           (void)ReadWaveCount(WriteTemp("[WaveInfo]\nWaveCount=" + t.substr(0, 40) + "\n"));
                       }});
    readers.push_back({"wave-file", {SampleWaveFile()}, [](const std::string& t) {
                           WaveFileData d;
                           WaveFileError e;
                           (void)ReadWaveFile(WriteTemp(t), 29, d, e);
                       }});
    return readers;
}

} // namespace

int main(int argc, char** argv) {
    // A given time is at least 1 second, and a non-numeric argument reads as 0 and so becomes 1.
    // The default is 60.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    // An empty name runs every reader. An unknown name runs none and prints nothing.
    const std::string only = argc > 2 ? argv[2] : "";
    // Every message box is answered IDOK, so no reader blocks waiting on a dialog.
    SetMessageBoxHandler([](const MessageBoxRequest&) { return IDOK; });
    Mutator mutator(12345);
    for (const Reader& reader : Readers()) {
        if (!only.empty() && only != reader.name)
            continue;
        // The deadline is set before the seeds run, so their time counts against it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        long long inputs = 0;
        for (const std::string& seed : reader.seeds) {
            reader.run(seed);
            ++inputs;
        }
        while (std::chrono::steady_clock::now() < end) {
            const std::string& seed =
                reader.seeds[static_cast<std::size_t>(mutator.Pick(static_cast<int>(reader.seeds.size())))];
            reader.run(mutator.Mutate(seed));
            ++inputs;
        }
        // Reaching this line means no sanitizer aborted on any input to this reader.
        std::printf("%-24s %lld inputs in %d s, no report\n", reader.name, inputs, seconds);
        std::fflush(stdout);
    }
    // WriteTemp("") returns the shared path so the file can be removed.
    unlink(WriteTemp("").c_str());
    return 0;
}
