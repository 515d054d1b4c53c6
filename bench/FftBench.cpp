// The frequency test's FFT beside FFTW on the same 4096 points (median and p95 of 2000 calls
// after a warm-up), the post-processing of one run (two FFTs, four CSV files, gain and phase)
// and a whole run against the simulated drive with the program's own waits.
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "platform/Settings.h"
#include "sim/FrequencyTestCommand.h"
#include "sim/SimDrive.h"
#include "sim/StandardDrive.h"
#include "tools/Fft.h"
#include "tools/FrequencyTest.h"

namespace {
using Clock = std::chrono::steady_clock;

// Median and 95th-percentile time of one call, in the unit the caller measured in (microseconds
// from Time).
struct Figures {
    double median;
    double p95;
};

// Runs f 100 times untimed as a warm-up, then times each of the calls runs on its own and sorts
// them. The median is element calls/2 and p95 is element calls*95/100, so 2000 calls give elements
// 1000 and 1900, and 200 calls give 100 and 190. calls must be at least 1.
Figures Time(int calls, const std::function<void()>& f) {
    for (int i = 0; i < 100; ++i)
        f();
    std::vector<double> us(static_cast<std::size_t>(calls));
    for (auto& t : us) {
        const auto start = Clock::now();
        f();
        t = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 95 / 100]};
}

void Print(const char* what, Figures f) {
    std::printf("%-34s median %9.1f us   p95 %9.1f us\n", what, f.median, f.p95);
}
} // namespace

int main() {
    constexpr int n = 4096;
    const auto block = sim::KnownResponseBlock();
    std::vector<FftComplex> in(n), out(n);
    // Both transforms get the same real input: the block's entries from index 40 on, each read as
    // a signed 16-bit value, with zero imaginary parts. The block therefore needs at least 4136
    // entries.
    for (int i = 0; i < n; ++i)
        in[static_cast<std::size_t>(i)] = {
            static_cast<double>(static_cast<std::int16_t>(block[40 + static_cast<std::size_t>(i)])), 0.0};

    fftw_complex* fin = fftw_alloc_complex(n);
    fftw_complex* fout = fftw_alloc_complex(n);
    // FFTW_MEASURE planning runs trial transforms that overwrite fin and fout, so fin is filled
    // only after the plan is made.
    fftw_plan plan = fftw_plan_dft_1d(n, fin, fout, FFTW_FORWARD, FFTW_MEASURE);
    for (int i = 0; i < n; ++i) {
        fin[i][0] = in[static_cast<std::size_t>(i)].re;
        fin[i][1] = 0;
    }
    const Figures own = Time(2000, [&] { ComputeFft(n, in.data(), out.data()); });
    const Figures fftw = Time(2000, [&] { fftw_execute(plan); });
    // Largest bin-by-bin distance in the complex plane between the two results. out holds the last
    // ComputeFft result and fout the last fftw_execute result, both from identical input.
    double worst = 0;
    for (int k = 0; k < n; ++k)
        worst = std::max(worst, std::hypot(out[static_cast<std::size_t>(k)].re - fout[k][0],
                                           out[static_cast<std::size_t>(k)].im - fout[k][1]));
    Print("ComputeFft(4096)", own);
    Print("FFTW dft_1d(4096), FFTW_MEASURE", fftw);
    // A ratio above 1 means ComputeFft is slower than FFTW.
    std::printf("ratio of medians %.2f, largest difference %.3g\n", own.median / fftw.median, worst);
    // The FFTW buffers are freed only after the comparison above has read fout.
    fftw_destroy_plan(plan);
    fftw_free(fin);
    fftw_free(fout);

    // The CSV files of every post-processing call land in this folder, which is deleted at the
    // end.
    const std::string folder = std::filesystem::temp_directory_path() / "velmora-fft-bench";
    std::filesystem::create_directories(folder);
    FrequencyBlocks blocks;
    blocks.first = SamplesOfBlock(sim::KnownResponseBlock());
    blocks.second = SamplesOfBlock(sim::KnownExcitationBlock());
    // Each call gets fresh curves and error text, so every timed call starts from empty outputs.
    // The result flag is not checked here, only in the whole runs below.
    const Figures post = Time(200, [&] {
        FrequencyCurves curves;
        std::string failed;
        ProcessFrequencyBlocks(blocks, folder, curves, failed);
    });
    Print("post-processing (2 FFTs, 4 CSV)", post);

    // A whole run on the simulated drive with the program's waits (200 ms polls, 65 ms bulk
    // reply wait); the drive's own FN7 takes a second.
    sim::SimDrive drive;
    sim::BuildStandardDrive(drive, 20);
    if (!drive.Start())
        return 1;
    UseSettingsText("[Ports]\nCOM12=" + drive.DevicePath() + "\n");
    if (OpenDriveLink(12) != 1)
        return 1;
    // Marks the link as an online single-axis family-20 drive, matching the simulated drive built
    // with 20 above.
    DriveOnline = true;
    DeviceFamily = 20;
    AxisCount = 1;
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        const PeriodReading period = ReadSamplingPeriod();
        FrequencyBlocks b;
        const AcquireOutcome outcome = AcquireFrequencyBlocks(b);
        FrequencyCurves curves;
        std::string failed;
        // Any failing step ends the bench with status 1 before anything of the whole runs is
        // printed.
        if (!period.ok || outcome != AcquireOutcome::Done || !ProcessFrequencyBlocks(b, folder, curves, failed))
            return 1;
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(runs.begin(), runs.end());
    // With three sorted runs, runs[1] is their median.
    std::printf("whole run on the simulated drive     median %9.1f ms (drive busy 1000 ms)\n", runs[1]);
    CloseDriveLink();
    drive.Stop();
    std::filesystem::remove_all(folder);
    return 0;
}
