#pragma once
// The frequency-characteristic test without its window: the sampling period, the drive's FN7
// excitation run and the two recorded blocks, the four CSV files and the gain and phase of the
// first block over the second. The window (tools/ui/FrequencyCharacteristicDlg) runs these in
// order and shows their messages.
#include <cstdint>
#include <string>
#include <vector>

#include "Fft.h"
#include "core/FrequencyTestWords.h"

constexpr int FrequencyToolMode = 10;

// Waits of the FN7 handshake ("[Timing]"), with their defaults.
constexpr const char* FrequencyPollKey = "FrequencyTestPollMs";   // 200
constexpr const char* FrequencyLimitKey = "FrequencyTestLimitMs"; // 5000

constexpr const char* FrequencyFolderName = "Parameter";
constexpr const char* FrequencyWaitText = "The execution of";

// The register that holds the sampling period P: 0x5907 on drives with fewer than two axes,
// else parameter section 9's base plus 7.
std::uint16_t FrequencyPeriodRegisterAddress();

// fs = 10,000,000 / P in integer division; 0 for P = 0.
double SamplingFrequency(std::uint16_t period);
// f[k] = k * fs / 4096 for the 4096 bins.
std::vector<double> BinFrequencies(double samplingFrequency);

struct PeriodReading {
    bool ok = false;
    std::uint16_t period = 0;
    std::string message;   // shown when !ok
    bool plainBox = false; // the link-error texts go in a plain box, the others in a warning "Hint"
};
// Step 1 of the test: reads P once. Only a read that answered 0 with a P above 0 lets the
// test on; nothing is sent to the drive before this.
PeriodReading ReadSamplingPeriod();

enum class AcquireOutcome { Done, NotSent, InstructionFailed, TimedOut, FirstReadFailed, SecondReadFailed };

struct FrequencyBlocks {
    std::vector<std::int16_t> first;  // from 0x101D
    std::vector<std::int16_t> second; // from 0x101E
};

// Steps 4 to 8: starts FN7, waits for its result and reads both blocks with ToolMode 10 and
// BulkReadMode set only around the two reads (both restored on every way out). Runs on any
// thread; it shows nothing.
AcquireOutcome AcquireFrequencyBlocks(FrequencyBlocks& blocks);
// The message for an outcome other than Done ("Hint", warning).
std::string AcquireOutcomeText(AcquireOutcome outcome);

// Words 40 to 4135 of a block's answer as signed samples.
std::vector<std::int16_t> SamplesOfBlock(const std::vector<std::uint16_t>& words);

struct FrequencyCurves {
    std::vector<double> gain;  // dB
    std::vector<double> phase; // degrees
};

// gain[k] = 20 log10(|X1| / |X2|) (non-finite where either is 0).
std::vector<double> GainOf(const std::vector<FftComplex>& x1, const std::vector<FftComplex>& x2);
// The phase difference in degrees, wrapped: above 90 loses 360; then, above bin 120 only, a
// positive value loses 360.
std::vector<double> PhaseOf(const std::vector<FftComplex>& x1, const std::vector<FftComplex>& x2);
double WrapPhase(double degrees, int bin);

// The CSV files in folder (no trailing '/'): samples as "%d", spectra as "%f,%f,%f" of |X|,
// re, im; lines end with CR LF. false when the file could not be made.
bool WriteSampleCsv(const std::string& path, const std::vector<std::int16_t>& samples);
bool WriteSpectrumCsv(const std::string& path, const std::vector<FftComplex>& spectrum);

// Steps 9 to 13: the four files in folder and both curves. On a file that cannot be opened
// it stops there with the file's name in failedFile and answers false.
bool ProcessFrequencyBlocks(const FrequencyBlocks& blocks, const std::string& folder, FrequencyCurves& curves,
                            std::string& failedFile);
// "The %s file is already open. Please close the file first." with the name.
std::string FileBusyText(const std::string& fileName);
// The folder "Parameter" under the current directory.
std::string FrequencyFolder();

// The value range a curve's axis gets: [minimum - 10, maximum + 10] of its finite values;
// false when none is finite.
bool CurveValueRange(const std::vector<double>& values, double& lower, double& upper);
