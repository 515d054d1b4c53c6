#include "RecordingSweep.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <random>
#include <vector>

#include "core/ProgramState.h"
#include "core/WavePollLog.h"
#include "core/WaveRing.h"
#include "tests/tools/core/HeadlessChart.h"
#include "tests/tools/core/ScopeTestRing.h"
#include "tools/ScopePlotter.h"
#include "tools/WaveChannelTable.h"
#include "tools/WaveFile.h"

namespace {
// What the plot pass told the window.
struct SweepEngine : ScopeEngine {
    void StopRecording() override {}
    void LinkLost() override {}
    void ShowReadout(int, const std::string&) override {}
    void ShowSamplesLost(const SamplesLostReadout& readout) override { said = readout; }
    SamplesLostReadout said;
};

} // namespace

namespace {
SweepRecording DrawFirstChoices(std::uint32_t seed) {
    std::mt19937 random(seed);
    auto draw = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    SweepRecording r;
    RecordingDriveModel& d = r.drive;
    d.polls = draw(150, 260);
    d.latencyUs = draw(10, 400);
    d.driftPpm = draw(0, 1) ? draw(-200, 200) : 0;
    r.decimation = draw(0, 2) ? 10 : 1; // sampled at 1 ms, or at every sample
    r.memoryKnown = draw(0, 2) == 0;
    auto stall = [&](int atPoll, int ms) {
        d.stallsAtPoll.push_back(atPoll);
        d.stallMs.push_back(ms);
    };
    // The start word held: its write (the drive starts late in the window) or its echo (early).
    auto holdStartWord = [&] {
        const int ms = draw(2, 300);
        d.startWord = {500, 500 + 1000.0 * ms};
        switch (draw(0, 3)) {
        case 0:
            d.driveStartUs = 400; // at the write, its first sample made at once
            break;
        case 1:
            d.driveStartUs = d.startWord.echoUs - draw(1, 99);
            break;
        default:
            d.driveStartUs = 500 + draw(0, 1000 * ms - 1);
        }
    };
    switch (draw(0, 9)) {
    case 0:
        r.what = "quiet";
        r.quiet = true;
        for (int n = draw(0, 2); n > 0; --n)
            stall(draw(5, d.polls - 20), draw(20, 250));
        return r;
    case 1:
        // Answers seen late now and then: where most of the last ones came late, the usual answer
        // time is late too, and a break may say "up to" what a reading so allows.
        r.what = "loaded";
        for (int n = draw(0, 2); n > 0; --n)
            stall(draw(5, d.polls - 20), draw(20, 250));
        d.busyPercent = draw(5, 40);
        d.busyMs = draw(1, 10);
        return r;
    case 2:
    case 3:
        // A loss the start word's window may hide: the memory overflows by about the window's worth
        // before the first answer that empties it.
        r.what = "start word held";
        holdStartWord();
        stall(draw(0, 3), draw(250, 700));
        if (draw(0, 3) == 0)
            stall(draw(4, d.polls - 20), draw(100, 1500));
        break;
    case 4:
    case 5:
        r.what = "hold-ups about as long as the memory lasts";
        for (int n = draw(1, 3); n > 0; --n)
            stall(draw(5, d.polls - 20), draw(330, 480));
        break;
    case 6:
        r.what = "a hold-up at the first answers";
        stall(draw(0, 2), draw(300, 3000));
        if (draw(0, 1))
            holdStartWord();
        break;
    case 7:
    case 8:
        r.what = "starved";
        d.starvedFromPoll = draw(0, 60);
        d.starvedPolls = draw(40, 200);
        d.burstPolls = draw(2, 12);
        d.burstGapMs = draw(300, 1500);
        d.burstGapMostMs = d.burstGapMs + draw(0, 1500);
        if (draw(0, 1)) {
            // Its answers seen late most of the time: the usual answer time is late too.
            d.busyPercent = draw(50, 100);
            d.busyMs = draw(2, 40);
        }
        if (draw(0, 2) == 0)
            holdStartWord();
        break;
    default:
        r.what = "mixed";
        for (int n = draw(0, 3); n > 0; --n)
            stall(draw(0, d.polls - 20), draw(50, 1500));
        d.driftPpm = draw(-200, 200);
        if (draw(0, 3) == 0)
            holdStartWord();
    }
    // Now and then, anywhere: a pause and its resume, requests held on their way (an answer whose
    // moment a hold-up hid), answers seen late.
    if (draw(0, 4) == 0)
        d.pauseMs = draw(100, 2000);
    if (draw(0, 3) == 0) {
        for (int n = draw(1, 2); n > 0; --n)
            d.reachedLateAtPoll.push_back(draw(5, d.polls - 20));
        d.reachedLateMs = draw(50, 900);
    }
    if (draw(0, 3) == 0) {
        for (int n = draw(1, 3); n > 0; --n)
            d.seenLateAtPoll.push_back(draw(5, d.polls - 20));
        d.seenLateMs = draw(1, 100);
    }
    return r;
}

// Choices drawn later, from a stream of their own so the worlds drawn before stay as they were; in
// half the worlds none. Each widens a kind of world where a rule once broke: a memory of another
// size (what the drive showed of it), polls off the steady grid (a slope learnt from rounded
// counts), a hold-up at the first answers about as long as the memory lasts or longer, with more
// before the memory first empties (a count split across the axis's first answer), requests held on
// their way among the first answers (a moment a stall hid, right after the start), and programs
// starved longer.
void DrawMore(SweepRecording& r, std::mt19937& random) {
    auto draw = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    if (draw(0, 1) == 0)
        return;
    RecordingDriveModel& d = r.drive;
    const bool mayOverflow = !r.quiet && r.what != "loaded";
    // Quiet and loaded worlds stay so: their memory no smaller than the hold-ups were drawn for.
    d.memorySamples = static_cast<std::size_t>(mayOverflow && draw(0, 1) ? draw(2048, 8192) : draw(4096, 8192));
    if (draw(0, 2) == 0)
        d.pollJitterUs = draw(100, 8000);
    if (!mayOverflow)
        return;
    const double memoryMs = static_cast<double>(d.memorySamples) * d.periodUs / 1000;
    switch (draw(0, 4)) {
    case 0:
        d.stallsAtPoll.push_back(draw(0, 3));
        d.stallMs.push_back(static_cast<int>(memoryMs) + draw(-60, 120));
        break;
    case 1:
        d.stallsAtPoll.push_back(draw(0, 2));
        d.stallMs.push_back(static_cast<int>(memoryMs) + draw(0, 2000));
        d.stallsAtPoll.push_back(draw(4, 20));
        d.stallMs.push_back(draw(100, 900));
        break;
    case 2:
        d.reachedLateAtPoll.push_back(draw(0, 30));
        d.reachedLateMs = draw(50, 1500);
        break;
    case 3:
        if (d.starvedFromPoll >= 0) {
            d.starvedPolls += draw(0, 300);
            d.polls = std::max(d.polls, d.starvedFromPoll + d.starvedPolls + draw(0, 40));
        }
        break;
    default:
        break;
    }
}
} // namespace

SweepRecording DrawSweepRecording(std::uint32_t seed, bool wider) {
    SweepRecording r = DrawFirstChoices(seed);
    if (wider) {
        std::mt19937 more(seed ^ 0xD7A3u);
        DrawMore(r, more);
    }
    return r;
}

SweepVerdict PlaySweepRecording(const SweepRecording& r, std::uint32_t seed, const std::string& file) {
    SweepVerdict v;
    // A loss the computer's delays leave possibly none, within the tolerance as usual, is taken for
    // none: a real one of 5 samples may be (a limit docs/recording.md states).
    v.judge.tolerance = WaveLossTolerance + 1;
    const RecordingDriveModel& drive = r.drive;
    const auto polls = drive.Run(seed, v.dropped);
    ResetProgramState();
    PortOpen = true;
    DriveOnline = true;
    ResetWaveRing();
    StartWaveSampleClock(drive.periodUs * 1e-6, true); // no drive known from an earlier recording
    ResetWaveRing();
    StartWavePollLog(100000);
    HeadlessChart chart;
    chart.SetRanges(0, 100, -10, 10);
    for (int i = 0; i < ScopeCurves; ++i)
        chart.CreateSeries(ChartLineSeries)->SetMaxPoints(1000000);
    ScopeRecordingState state;
    for (int c = 0; c < ScopeChannels; ++c) {
        state.ChannelChecked[static_cast<std::size_t>(c)] = c < 2;
        state.ChanDataSel[static_cast<std::size_t>(c)] = 4; // "Actual Speed(r/min)": plotted as it is
    }
    const double periodMs = drive.periodUs / 1000;
    state.WaveDecimation = r.decimation;
    state.SampCycle = r.decimation * periodMs;
    state.DiscardFirstSlot = true;
    chart.SetRunState(ChartLive);
    SweepEngine engine;
    ScopePlotter plotter(state, engine, chart);
    auto start = std::chrono::steady_clock::now();
    auto at = [&](double us) { return start + std::chrono::microseconds(static_cast<long long>(us)); };
    auto store = [&](const RecordingDriveModel::Poll& p) {
        std::vector<ScopeSample> samples;
        for (std::int32_t k : p.samples)
            samples.push_back({k, k, k, k});
        const WaveAnswerTiming timing{at(p.sentUs), at(p.seenUs + 1)};
        PushWaveSlot(samples, &timing);
    };
    const std::string driveName = r.memoryKnown ? "the drive" : "";
    if (r.memoryKnown) {
        // An earlier capture whose hold-up of 600 ms (at a memory of 4096, and as much longer as a
        // larger memory lasts) overflowed the memory showed its size.
        RecordingDriveModel before;
        before.memorySamples = drive.memorySamples;
        before.stallsAtPoll = {20};
        const double longerMs = (static_cast<double>(drive.memorySamples) - 4096) * drive.periodUs / 1000;
        before.stallMs = {600 + static_cast<int>(std::lround(longerMs))};
        before.polls = 60;
        long long dropped = 0;
        StartWaveSampleClock(before.periodUs * 1e-6, true, driveName, start);
        WaveDriveCommanded(true, at(before.startWord.sentUs), at(before.startWord.echoUs));
        for (const auto& p : before.Run(seed, dropped)) {
            store(p);
            while (TakeWaveSlot(1))
                TakeWaveSlot(0);
        }
        ResetWaveRing();
        StartWavePollLog(100000);
        start += std::chrono::seconds(10);
    }
    StartWaveSampleClock(drive.periodUs * 1e-6, true, driveName, start);
    WaveDriveCommanded(true, at(drive.startWord.sentUs), at(drive.startWord.echoUs));
    for (const auto& p : polls) {
        if (p.resumed) {
            plotter.PlotWaveFrames();
            WaveDriveCommanded(false, at(p.pauseWord.sentUs), at(p.pauseWord.echoUs));
            StartWaveSampleClock(drive.periodUs * 1e-6, false, {}, at(p.resumeWord.sentUs));
            state.CountDiscardedSlot = true;
            state.DiscardFirstSlot = true;
            WaveDriveCommanded(true, at(p.resumeWord.sentUs), at(p.resumeWord.echoUs));
        }
        if (p.lost)
            continue;
        store(p);
        plotter.PlotWaveFrames();
    }
    plotter.PlotWaveFrames();

    // Answer by answer, as the plot took them. The time axis begins where the drive's first answer
    // that brought samples (the slot the plot drops) ends: its point 0 is the sample a sampling
    // period after that answer's last.
    double origin = -1;
    for (const auto& p : polls)
        if (!p.lost && !p.samples.empty()) {
            origin = p.samples.back() + r.decimation;
            break;
        }
    for (const WavePollEntry& e : WavePollLogEntries()) {
        if (e.kind != WavePollEntry::Placed)
            continue;
        std::vector<std::int32_t> samples(static_cast<std::size_t>(std::max(e.samples, 0)));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = e.first[0] + static_cast<std::int32_t>(i);
        v.judge.Take(samples, e.lost, e.least, e.most, (e.value & 4) != 0, (e.value & 1) != 0, (e.value & 2) != 0,
                     (e.value & 8) != 0);
    }
    StartWavePollLog(0);

    // Point by point: each stands at its sample's time.
    const CChartSerie& curve = *chart.Series(0);
    const auto& points = curve.Points();
    const auto& breaks = curve.Breaks();
    v.points = static_cast<long long>(points.size());
    v.breaks = static_cast<long long>(breaks.size());
    auto broken = [&](double x) { return std::binary_search(breaks.begin(), breaks.end(), x); };
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double off = std::fabs(points[i].x - (points[i].y - origin) * periodMs);
        if (curve.InUncertainPiece(points[i].x)) {
            ++v.dashedPoints;
            v.worstOffMarkedMs = std::max(v.worstOffMarkedMs, off);
        } else {
            v.offUnmarked += off > MostOffSamples * periodMs + 1e-9;
            v.worstOffUnmarkedMs = std::max(v.worstOffUnmarkedMs, off);
        }
        if (i == 0 || broken(points[i].x))
            continue;
        const double missing = points[i].y - points[i - 1].y - r.decimation;
        v.chartJoined += missing > v.judge.tolerance;
        v.excusedJoined += missing > 0 && missing <= v.judge.tolerance;
    }
    if (r.quiet)
        v.breaksWhereQuiet = v.breaks;
    // The largest gap named: samples went missing there, or its count is said to be shared.
    const SamplesLostReadout& said = engine.said;
    if (said.gaps > 1 && said.lost > 0 && !said.shared) {
        const std::size_t i = curve.LowerBoundX(said.atMs);
        if (i > 0 && i < points.size() && points[i].x == said.atMs && points[i].y - points[i - 1].y - r.decimation <= 0)
            ++v.largestWhereNone;
    }

    // Saved and read back: the same breaks, the same points.
    WaveFileData d;
    d.sampPeriod = static_cast<int>(std::lround(drive.periodUs * 10));
    d.waveCheck = {1, 0, 0, 0}; // every curve breaks alike
    TakeWaveFileCurve(curve, d.curves[0], d.gaps[0]);
    WaveFileData back;
    WaveFileError error;
    if (!WriteWaveFile(file, d) || (v.fileError = ReadWaveFile(file, WaveChannelTableRows, back, error)) != 0) {
        v.fileError = v.fileError ? v.fileError : -1;
        return v;
    }
    for (std::size_t c = 0; c < 1; ++c) {
        const std::vector<std::size_t>& want = d.gaps[c];
        const std::vector<std::size_t>& got = back.gaps[c];
        std::vector<std::size_t> differ;
        std::set_symmetric_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(differ));
        v.fileBreaksDiffer += static_cast<long long>(differ.size());
        if (back.curves[c].size() != d.curves[c].size()) {
            v.filePointsDiffer += 1;
            continue;
        }
        for (std::size_t i = 0; i < d.curves[c].size(); ++i)
            v.filePointsDiffer += std::fabs(back.curves[c][i].x - d.curves[c][i].x) > 1e-6 ||
                                  std::fabs(back.curves[c][i].y - d.curves[c][i].y) > 1e-9;
    }
    return v;
}
