// The oscilloscope's plot pass and chart redraws: ring drain rate, time per pass and per redraw,
// box-zoom and undo redraws, and how late a 10 ms GUI timer fires while the plot thread runs.
// Run offscreen: bin/plot_pass_bench. With --show SECONDS the chart is shown, fed by the plot
// thread from a ring holding a sine and a step (for a look under a real display).
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "core/ProgramState.h"
#include "core/WaveRing.h"
#include "tools/ScopePlotter.h"
#include "tools/ui/ChartCtrl.h"
#include "tools/ui/ScopeCursors.h"

namespace {
using Clock = std::chrono::steady_clock;

// Converts a steady_clock duration to fractional milliseconds.
double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Stats {
    double median, p95, max;
};
// Sorts a copy. The median is the upper middle value for an even count, and p95 is the value at
// index size × 95 / 100, capped at the last index. With 20 values that index is 19, the maximum;
// with 100 values it is 95. An empty input gives all zeros.
Stats Of(std::vector<double> v) {
    if (v.empty())
        return {0, 0, 0};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)], v.back()};
}

// Recording stops by setting the chart idle, and the other callbacks do nothing; chart must be set
// before use, which Rig does at 481.
struct BenchEngine : ScopeEngine {
    ChartModel* chart = nullptr;
    void StopRecording() override { chart->SetRunState(ChartIdle); }
    void LinkLost() override {}
    void ShowReadout(int, const std::string&) override {}
};

// Builds a frame with first byte 3, then the payload byte count high byte first, then each value
// in 4 bytes low byte first. For 1240 values the count is 4960, so the frame has bytes 0x13 and
// 0x60. Returns true only when the store reports the frame taken.
bool PushSlot(const std::vector<std::int32_t>& values) {
    std::vector<std::uint8_t> pdu(3 + values.size() * 4);
    const std::size_t bytes = values.size() * 4;
    pdu[0] = 3;
    pdu[1] = static_cast<std::uint8_t>(bytes >> 8);
    pdu[2] = static_cast<std::uint8_t>(bytes);
    for (std::size_t i = 0; i < values.size(); ++i)
        for (int b = 0; b < 4; ++b)
            pdu[3 + i * 4 + static_cast<std::size_t>(b)] =
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(values[i]) >> (8 * b));
    return StoreWaveFrame(pdu.data(), pdu.size(), true) == WaveFrameTaken;
}

// Sample k at 10 kHz: a 50 Hz sine of amplitude 1000, a step 0 -> 500 at 100 ms, the index, 1500.
void FillRing(int slotCount, std::int64_t& k) {
    // One slot holds 310 samples of 4 channels, interleaved by sample.
    std::vector<std::int32_t> v(310 * 4);
    for (int s = 0; s < slotCount; ++s) {
        for (int i = 0; i < 310; ++i, ++k) {
            double t = static_cast<double>(k) / 10000.0;
            v[static_cast<std::size_t>(i * 4)] =
                static_cast<std::int32_t>(std::lround(1000 * std::sin(2 * M_PI * 50 * t)));
            // At 10 kHz, k = 1000 is 100 ms, and the step repeats every 4000 samples (400 ms),
            // sitting at 0 for the first 100 ms of each period.
            v[static_cast<std::size_t>(i * 4 + 1)] = (k % 4000) >= 1000 ? 500 : 0;
            v[static_cast<std::size_t>(i * 4 + 2)] = static_cast<std::int32_t>(k);
            v[static_cast<std::size_t>(i * 4 + 3)] = 1500;
        }
        // Stops at the first slot the ring refuses; k has already moved on past that slot's
        // samples.
        if (!PushSlot(v))
            break;
    }
}

// Members are built in declaration order, so state, engine and chart exist before the plotter
// takes references to them.
struct Rig {
    CChartCtrl chart;
    ScopeRecordingState state;
    BenchEngine engine;
    ScopePlotter plotter{state, engine, chart};
    Rig() {
        engine.chart = &chart;
        chart.resize(1600, 500);
        LoadScopeCursors(chart);
        chart.SetBackgroundColour(ChartRgb(0, 0, 0));
        chart.SetPlotAreaColour(ChartRgb(0, 64, 128));
        for (int i = 0; i < ScopeCurves; ++i) {
            CChartSerie* s = chart.CreateSeries(ChartLineSeries);
            s->SetName("Chan-" + std::to_string(i + 1));
        }
        for (auto& c : state.ChannelChecked)
            c = true;
        state.ChanDataSel[0] = 4; // Actual Speed
        state.ChanDataSel[1] = 3; // Command Speed
        state.ChanDataSel[2] = 0;
        state.ChanDataSel[3] = 22;
        state.ScopeP901 = 100;
    }
    // Clears every series and its counters before a run. It sets the point cap, decimation and
    // sample cycle, and sets base ranges of x up to 1000 and y ±1200 around the sine's amplitude
    // of 1000.
    void Erase(std::size_t cap, int decimation, double cycle) {
        for (int i = 0; i < ScopeCurves; ++i) {
            chart.Series(i)->ClearSerie();
            chart.Series(i)->SetMaxPoints(cap);
        }
        for (auto& p : state.PointIndex)
            p = 0;
        for (auto& c : state.ChannelSampleCounters)
            c = 0;
        state.WaveDecimation = decimation;
        state.SampCycle = cycle;
        ChartRangeRecord r;
        r.xValid = r.yValid = 1;
        r.xMax = 1000;
        r.yMin = -1200;
        r.yMax = 1200;
        chart.SetBaseRanges(r);
    }
    // Replaces the points under the chart's lock. Each series is a sine over k / 50 with its own
    // phase offset of i radians.
    void FillSeries(std::size_t points) {
        std::lock_guard lock(chart.Lock());
        for (int i = 0; i < ScopeCurves; ++i) {
            CChartSerie* s = chart.Series(i);
            s->ClearSerie();
            s->SetMaxPoints(points);
            for (std::size_t k = 0; k < points; ++k)
                s->AddPoint(static_cast<double>(k), 1000 * std::sin(k / 50.0 + i));
        }
        ChartRangeRecord r;
        r.xValid = r.yValid = 1;
        r.xMax = static_cast<double>(points);
        r.yMin = -1200;
        r.yMax = 1200;
        chart.SetBaseRanges(r);
    }
};

// Six runs of 2000 slots, the first taken as warm-up. Each run calls the plot pass on this thread
// until the ring is empty. The rate is 2000 divided by the median drain time, so a 500 ms median
// gives 4000 slots/s.
void DrainRuns(Rig& rig, int decimation) {
    std::vector<double> drains, passes;
    for (int run = 0; run < 6; ++run) {
        ResetWaveRing();
        std::int64_t k = 0;
        FillRing(2000, k);
        rig.Erase(10000, decimation, 0.1 * decimation);
        rig.chart.SetRunState(ChartLive);
        auto start = Clock::now();
        std::vector<double> runPasses;
        while (WaveRingCount() > 0) {
            auto p0 = Clock::now();
            rig.plotter.PlotWaveFrames();
            runPasses.push_back(Ms(Clock::now() - p0));
        }
        double drain = Ms(Clock::now() - start);
        rig.chart.SetRunState(ChartIdle);
        if (run == 0)
            continue; // warm-up
        drains.push_back(drain);
        passes.insert(passes.end(), runPasses.begin(), runPasses.end());
    }
    Stats d = Of(drains), p = Of(passes);
    std::printf("drain of 2000 slots x 310 samples x 4 channels, decimation %d, cap 10000, math on:\n", decimation);
    std::printf("  drain   median %8.1f ms  p95 %8.1f ms  -> %.0f slots/s (production 33/s)\n", d.median, d.p95,
                2000.0 / (d.median / 1000.0));
    std::printf("  pass    median %8.2f ms  p95 %8.2f ms  max %8.2f ms (%zu passes)\n", p.median, p.p95, p.max,
                passes.size());
}

// Runs 21 rounds with the first discarded, so p95 of 20 samples is index 19, the maximum. The zoom
// time covers only the button-up that applies the box, and the undo time covers the undo plus a
// redraw.
void RedrawRuns(Rig& rig, std::size_t points) {
    rig.FillSeries(points);
    std::vector<double> redraw, zoom, undo;
    rig.chart.SetPointerMode(BoxZoom);
    for (int run = 0; run < 21; ++run) {
        auto t0 = Clock::now();
        rig.chart.Redraw();
        double r = Ms(Clock::now() - t0);
        const ChartRect& p = rig.chart.PlotRect();
        // The drag box runs from a quarter of the plot area to its horizontal middle and
        // three-quarter height.
        int x0 = p.left + p.Width() / 4, y0 = p.top + p.Height() / 4;
        int x1 = p.left + p.Width() / 2, y1 = p.top + 3 * p.Height() / 4;
        rig.chart.OnLeftButtonDown(x0, y0);
        rig.chart.OnMouseMove(x1, y1, ChartKeyLeftButton);
        auto t1 = Clock::now();
        rig.chart.OnLeftButtonUp(x1, y1);
        double z = Ms(Clock::now() - t1);
        auto t2 = Clock::now();
        rig.chart.UndoRanges();
        rig.chart.Redraw();
        double u = Ms(Clock::now() - t2);
        if (run == 0)
            continue;
        redraw.push_back(r);
        zoom.push_back(z);
        undo.push_back(u);
    }
    Stats r = Of(redraw), z = Of(zoom), u = Of(undo);
    std::printf("redraw of 5 x %zu points on 1600 x 500:\n", points);
    std::printf("  redraw  median %6.2f ms  p95 %6.2f ms\n", r.median, r.p95);
    std::printf("  box zoom median %6.2f ms  p95 %6.2f ms\n", z.median, z.p95);
    std::printf("  undo    median %6.2f ms  p95 %6.2f ms\n", u.median, u.p95);
}

// The plot thread drains the ring while the GUI loop runs for at most 5 ms per call. Each 10 ms
// tick records how far past its expected time it fired, then expects the next tick 10 ms after the
// current time. A tick at 23 ms against 10 expected is 13 ms late, and the next is then expected
// at 33 ms.
void ProbeRun(QApplication& app, Rig& rig) {
    std::vector<double> lateness;
    for (int run = 0; run < 6; ++run) {
        ResetWaveRing();
        std::int64_t k = 0;
        FillRing(2000, k);
        rig.Erase(10000, 1, 0.1);
        rig.chart.SetRunState(ChartLive);
        // The paused flag is set before the thread starts and cleared through SetPaused only
        // after, so the thread is started paused.
        rig.state.PlotPaused = true;
        rig.plotter.StartThread();
        rig.plotter.SetPaused(false);
        QElapsedTimer clock;
        clock.start();
        qint64 expected = 10;
        std::vector<double> late;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            late.push_back(static_cast<double>(std::max<qint64>(0, clock.elapsed() - expected)));
            expected = clock.elapsed() + 10;
        });
        probe.start(10);
        while (WaveRingCount() > 0)
            app.processEvents(QEventLoop::AllEvents, 5);
        probe.stop();
        rig.plotter.StopThread();
        rig.chart.SetRunState(ChartIdle);
        if (run > 0)
            lateness.insert(lateness.end(), late.begin(), late.end());
    }
    Stats s = Of(lateness);
    std::printf("10 ms GUI probe while the plot thread drains 2000 slots: late median %.1f ms  p95 %.1f ms  max %.1f "
                "ms (%zu ticks)\n",
                s.median, s.p95, s.max, lateness.size());
}

// Every 30 ms the feed timer pushes one slot until k reaches 30000, which is 3 s of samples, or 97
// slots. Once the ring is empty it idles the chart, fits y to the visible series with 100 of
// margin and switches to box zoom. The app quits after the given seconds.
int Show(QApplication& app, Rig& rig, int seconds) {
    rig.Erase(10000, 1, 0.1);
    rig.state.ChannelChecked[2] = false; // the sine, the step and their difference
    rig.state.ChannelChecked[3] = false;
    rig.chart.setWindowTitle("Oscilloscope chart");
    rig.chart.show();
    ResetWaveRing();
    rig.chart.SetRunState(ChartLive);
    rig.state.PlotPaused = true;
    rig.plotter.StartThread();
    rig.plotter.SetPaused(false);
    std::int64_t k = 0;
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, [&] {
        if (k < 10000 * 3)
            FillRing(1, k);
        else if (rig.chart.RunState() == ChartLive && WaveRingCount() == 0) {
            rig.chart.SetRunState(ChartIdle);
            rig.chart.SetPointerMode(BoxZoom);
            ChartRangeRecord r;
            double a, b;
            rig.chart.VisibleSeriesYRange(a, b);
            r.yValid = 1;
            r.yMin = a - 100;
            r.yMax = b + 100;
            rig.chart.ApplyRanges(r);
            rig.chart.Redraw();
        }
    });
    feed.start(30);
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    int rc = app.exec();
    rig.plotter.StopThread();
    return rc;
}
} // namespace

// --show is honoured only with a following value; without it the platform is forced offscreen. The
// chart is shown and events are processed once before the measurements.
int main(int argc, char** argv) {
    int showSeconds = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--show") == 0)
            showSeconds = std::atoi(argv[i + 1]);
    if (!showSeconds)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PortOpen = true;
    DriveOnline = true;
    Rig rig;
    if (showSeconds)
        return Show(app, rig, showSeconds);
    rig.chart.show();
    app.processEvents();
    DrainRuns(rig, 1);
    DrainRuns(rig, 50);
    RedrawRuns(rig, 10000);
    RedrawRuns(rig, 100000);
    ProbeRun(app, rig);
    return 0;
}
