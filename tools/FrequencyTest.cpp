/*
 * Runs the drive's frequency test from the host side. ReadSamplingPeriod reads the period
 * register, and AcquireFrequencyBlocks starts the test with a command/status handshake and then
 * reads two sample blocks. ProcessFrequencyBlocks takes those blocks, writes each one and its
 * spectrum to CSV files, then turns the two spectra into gain and phase curves. SamplingFrequency
 * and BinFrequencies give those curves' x values, and CurveValueRange gives their y range.
 */
#include "FrequencyTest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "core/DriveCommandHelper.h"
#include "core/DriveFamilies.h"
#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "platform/NumberFormat.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

namespace {
constexpr double DegreesPerRadian = 57.29577951308232;
constexpr int PeriodOffsetInSection = 7;

// A configured time is clamped to 0 to 600000 ms, so -5 gives 0.
int TimingMs(const char* key, int fallback) {
    return static_cast<int>(std::clamp<long long>(SettingInt("Timing", key, fallback), 0, 600000));
}

// ToolMode 10 pauses the link poller and BulkReadMode lets the master take the long answers;
// both go back to what they were on every way out of the reads.
class BulkReadScope {
public:
    // exchange saves each old value while setting the new one, and the destructor puts both back,
    // also on the early returns between the two reads.
    BulkReadScope() : toolMode_(ToolMode.exchange(FrequencyToolMode)), bulk_(BulkReadMode.exchange(true)) {}
    ~BulkReadScope() {
        BulkReadMode = bulk_;
        ToolMode = toolMode_;
    }
    BulkReadScope(const BulkReadScope&) = delete;
    BulkReadScope& operator=(const BulkReadScope&) = delete;

private:
    int toolMode_;
    bool bulk_;
};

bool ReadBlock(std::uint16_t address, std::vector<std::int16_t>& samples) {
    std::vector<std::uint16_t> words(FrequencyBlockWords, 0);
    if (ReadHoldingRegisters(0, address, FrequencyBlockWords, words.data()) != LinkDone)
        return false;
    samples = SamplesOfBlock(words);
    return true;
}

double Magnitude(const FftComplex& c) {
    return std::sqrt(c.re * c.re + c.im * c.im);
}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Each line is formatted by the callback into a 128-byte buffer; a negative count or one of 128 or
// more, which is how snprintf reports truncation, aborts the write. File closes the file on every
// return, and success also needs the final flush to succeed.
bool WriteLines(const std::string& path, std::size_t count,
                const std::function<int(std::size_t, char*, std::size_t)>& line) {
    File f(std::fopen(path.c_str(), "wb"));
    if (!f)
        return false;
    char buffer[128];
    for (std::size_t i = 0; i < count; ++i) {
        int n = line(i, buffer, sizeof buffer);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer)
            return false;
        if (std::fwrite(buffer, 1, static_cast<std::size_t>(n), f.get()) != static_cast<std::size_t>(n))
            return false;
    }
    return std::fflush(f.get()) == 0;
}
} // namespace

std::uint16_t FrequencyPeriodRegisterAddress() {
    // With one axis, the fixed register is used. With more, the period sits 7 words into the
    // wave-setting section, whose base comes from the section table.
    if (AxisCount.load() < 2)
        return FrequencyPeriodRegister;
    const auto bases = SectionBaseAddresses.Get();
    return static_cast<std::uint16_t>(bases[WaveSettingSectionEntry] + PeriodOffsetInSection);
}

double SamplingFrequency(std::uint16_t period) {
    // This is integer division: period 3 gives 3333333, not 3333333.33, and period 0 gives 0
    // rather than dividing by zero.
    if (period == 0)
        return 0.0;
    return static_cast<double>(10000000 / static_cast<int>(period));
}

std::vector<double> BinFrequencies(double samplingFrequency) {
    std::vector<double> f(FrequencySampleCount);
    for (int k = 0; k < FrequencySampleCount; ++k)
        f[static_cast<std::size_t>(k)] = k * samplingFrequency / FrequencySampleCount;
    return f;
}

PeriodReading ReadSamplingPeriod() {
    PeriodReading reading;
    std::uint16_t value = 0;
    const LinkResult r = ReadHoldingRegisters(0, FrequencyPeriodRegisterAddress(), 1, &value);
    // Link failures get a short message in a plain box. ok stays false in every failing branch.
    if (IsLinkFailure(r)) {
        reading.message = r == LinkTimeout ? "通讯超时" : r == LinkReadError ? "读取异常" : "写入异常";
        reading.plainBox = true;
        return reading;
    }
    if (r != LinkDone) {
        // The drive answered with something unusable or the link was busy: no period was read.
        reading.message = "The sampling period could not be read from the drive; the test was not started.";
        return reading;
    }
    if (value == 0) {
        reading.message = "The drive reports a sampling period of 0; the test was not started.";
        return reading;
    }
    reading.ok = true;
    reading.period = value;
    return reading;
}

AcquireOutcome AcquireFrequencyBlocks(FrequencyBlocks& blocks) {
    FunctionHandshake h;
    h.commandRegister = FrequencyCommandRegister;
    h.statusRegister = FrequencyStatusRegister;
    h.command = FrequencyCommand;
    h.done = FrequencyDone;
    h.failed = FrequencyFailed;
    h.pollMs = TimingMs(FrequencyPollKey, 200);
    h.limitMs = TimingMs(FrequencyLimitKey, 5000);
    h.limitInclusive = true;
    DriveCommandHelper helper;
    switch (helper.RunFunction(h)) {
    case FunctionOutcome::NotSent:
        return AcquireOutcome::NotSent;
    case FunctionOutcome::Failed:
        return AcquireOutcome::InstructionFailed;
    case FunctionOutcome::TimedOut:
        return AcquireOutcome::TimedOut;
    case FunctionOutcome::Done:
        break;
    }
    // The scope opens only after the handshake, so the command runs under the usual modes and both
    // reads run under bulk mode. A failed first read skips the second and leaves blocks.second as
    // it was.
    BulkReadScope scope;
    if (!ReadBlock(FrequencyFirstBlock, blocks.first))
        return AcquireOutcome::FirstReadFailed;
    if (!ReadBlock(FrequencySecondBlock, blocks.second))
        return AcquireOutcome::SecondReadFailed;
    return AcquireOutcome::Done;
}

std::string AcquireOutcomeText(AcquireOutcome outcome) {
    switch (outcome) {
    case AcquireOutcome::NotSent:
        return "Send instruction failed.";
    case AcquireOutcome::InstructionFailed:
        return "The instruction failed to execute.";
    case AcquireOutcome::TimedOut:
        return "Failed to get result timeout.";
    case AcquireOutcome::FirstReadFailed:
        return "Failed to read FN7 address 0x101D data.";
    case AcquireOutcome::SecondReadFailed:
        return "Failed to read FN7 address 0x101E data.";
    case AcquireOutcome::Done:
        break;
    }
    return {};
}

std::vector<std::int16_t> SamplesOfBlock(const std::vector<std::uint16_t>& words) {
    // The header words are skipped, and a short block leaves the remaining samples at 0. Each word
    // is reinterpreted as signed, so 0xFFFF becomes -1.
    std::vector<std::int16_t> samples(FrequencySampleCount, 0);
    for (int n = 0; n < FrequencySampleCount; ++n) {
        const std::size_t i = static_cast<std::size_t>(FrequencyBlockHeaderWords + n);
        if (i < words.size())
            samples[static_cast<std::size_t>(n)] = static_cast<std::int16_t>(words[i]);
    }
    return samples;
}

std::vector<double> GainOf(const std::vector<FftComplex>& x1, const std::vector<FftComplex>& x2) {
    const std::size_t n = std::min(x1.size(), x2.size());
    std::vector<double> gain(n);
    // This is the gain in dB of the first spectrum over the second for each bin of the shorter
    // one; magnitudes 10 and 1 give 20 dB. A zero magnitude gives an infinite or NaN value, which
    // CurveValueRange skips.
    for (std::size_t k = 0; k < n; ++k)
        gain[k] = 20.0 * std::log10(Magnitude(x1[k]) / Magnitude(x2[k]));
    return gain;
}

double WrapPhase(double degrees, int bin) {
    // A difference of two atan2 angles lies between -360 and 360 degrees. Anything above 90 moves
    // down one turn, so 100 becomes -260. Above bin 120, any positive value moves down too, so at
    // bin 130, 30 becomes -330.
    if (degrees > 90)
        degrees -= 360;
    if (bin > 120 && degrees > 0)
        degrees -= 360;
    return degrees;
}

std::vector<double> PhaseOf(const std::vector<FftComplex>& x1, const std::vector<FftComplex>& x2) {
    const std::size_t n = std::min(x1.size(), x2.size());
    std::vector<double> phase(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double d = (std::atan2(x1[k].im, x1[k].re) - std::atan2(x2[k].im, x2[k].re)) * DegreesPerRadian;
        phase[k] = WrapPhase(d, static_cast<int>(k));
    }
    return phase;
}

bool WriteSampleCsv(const std::string& path, const std::vector<std::int16_t>& samples) {
    return WriteLines(path, samples.size(), [&](std::size_t i, char* buffer, std::size_t size) {
        return std::snprintf(buffer, size, "%d\r\n", static_cast<int>(samples[i]));
    });
}

bool WriteSpectrumCsv(const std::string& path, const std::vector<FftComplex>& spectrum) {
    return WriteLines(path, spectrum.size(), [&](std::size_t i, char* buffer, std::size_t size) {
        const FftComplex& c = spectrum[i];
        // Commas part the fields: the numbers keep the point in every locale.
        const std::string line = CFormat("%f,%f,%f\r\n", Magnitude(c), c.re, c.im);
        // When the text does not fit, nothing is copied but the full length is still returned, so
        // WriteLines sees n >= size and fails rather than writing a cut line.
        if (line.size() < size)
            line.copy(buffer, line.size());
        return static_cast<int>(line.size());
    });
}

std::string FileBusyText(const std::string& fileName) {
    return "The " + fileName + " file is already open. Please close the file first.";
}

std::string FrequencyFolder() {
    return GetWorkingDirectory() + "/" + FrequencyFolderName;
}

bool ProcessFrequencyBlocks(const FrequencyBlocks& blocks, const std::string& folder, FrequencyCurves& curves,
                            std::string& failedFile) {
    // A sample count that is not a power of two gives an empty spectrum, and so empty gain and
    // phase curves.
    auto spectrumOf = [](const std::vector<std::int16_t>& samples) {
        std::vector<double> x(samples.begin(), samples.end());
        return ComputeFftOfSamples(x);
    };
    struct Step {
        const std::vector<std::int16_t>& samples;
        const char* sampleFile;
        const char* spectrumFile;
    };
    const Step steps[] = {{blocks.first, "0x101D.csv", "0x101D_2.csv"}, {blocks.second, "0x101E.csv", "0x101E_2.csv"}};
    std::vector<FftComplex> spectra[2];
    // For each block: the sample file, then the spectrum, then the spectrum file. The first file
    // that cannot be written stops everything, puts its name in failedFile and leaves curves
    // untouched.
    for (int i = 0; i < 2; ++i) {
        if (!WriteSampleCsv(folder + "/" + steps[i].sampleFile, steps[i].samples)) {
            failedFile = steps[i].sampleFile;
            return false;
        }
        spectra[i] = spectrumOf(steps[i].samples);
        if (!WriteSpectrumCsv(folder + "/" + steps[i].spectrumFile, spectra[i])) {
            failedFile = steps[i].spectrumFile;
            return false;
        }
    }
    curves.gain = GainOf(spectra[0], spectra[1]);
    curves.phase = PhaseOf(spectra[0], spectra[1]);
    return true;
}

bool CurveValueRange(const std::vector<double>& values, double& lower, double& upper) {
    // Non-finite values are skipped, and the range is padded by 10 on each side: -3, inf and 5
    // give -13 and 15. With no finite value the answer is false, and lower and upper stay as they
    // were.
    bool any = false;
    double lo = 0, hi = 0;
    for (double v : values) {
        if (!std::isfinite(v))
            continue;
        if (!any) {
            lo = hi = v;
            any = true;
        } else {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    if (!any)
        return false;
    lower = lo - 10;
    upper = hi + 10;
    return true;
}
