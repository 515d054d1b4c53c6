// The plot thread drains the ring and rebuilds the chart's image while another thread stores
// frames and a third "paints" (copies the image under the chart's lock). Run under the thread
// sanitizer by name.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ScopeTestRing.h"
#include "core/ProgramState.h"
#include "tools/ScopePlotter.h"

namespace {
// A chart whose image is a buffer of values: rebuilding reads every point of every series.
class BufferChart : public ChartModel {
public:
    BufferChart() : ChartModel(ChartRgb(192, 192, 0)) { SetPlotRect({0, 0, 800, 400}); }
    std::vector<double> image;
    std::atomic<int> rebuilds{0};
    std::vector<double> Paint() {
        std::lock_guard lock(Lock());
        return image;
    }

protected:
    void RebuildImage() override {
        image.clear();
        for (int i = 0; i < SeriesCount(); ++i)
            for (const ChartPoint& p : Series(i)->Points())
                image.push_back(p.y);
        SetPlotRect({0, 0, 800, 400});
        ++rebuilds;
    }
};

struct StoppingEngine : ScopeEngine {
    ChartModel* chart = nullptr;
    std::atomic<int> stops{0};
    std::atomic<int> readouts{0};
    void StopRecording() override {
        ++stops;
        chart->SetRunState(ChartIdle);
    }
    void LinkLost() override {}
    void ShowReadout(int, const std::string&) override { ++readouts; }
};

TEST(ScopePlotterThreads, PlotThreadRebuildsWhileThePainterCopies) {
    ResetProgramState();
    PortOpen = true;
    DriveOnline = true;
    ResetWaveRing();
    BufferChart chart;
    for (int i = 0; i < ScopeCurves; ++i)
        chart.CreateSeries(ChartLineSeries)->SetMaxPoints(2000);
    ScopeRecordingState state;
    for (auto& c : state.ChannelChecked)
        c = true;
    StoppingEngine engine;
    engine.chart = &chart;
    ScopePlotter plotter(state, engine, chart);
    chart.SetRunState(ChartLive);
    state.PlotPaused = true;
    plotter.StartThread();
    plotter.SetPaused(false);

    std::atomic<bool> producing{true};
    std::thread producer([&] {
        std::int32_t k = 0;
        for (int round = 0; round < 400 && producing; ++round) {
            std::vector<ScopeSample> samples;
            for (int s = 0; s < 50; ++s, ++k)
                samples.push_back({k, -k, k / 2, 3});
            PushWaveSlot(samples);
            if (round % 50 == 0) { // pause and resume the thread on the way
                plotter.SetPaused(true);
                plotter.SetPaused(false);
            }
            std::this_thread::yield();
        }
    });
    std::size_t painted = 0;
    for (int round = 0; round < 2000; ++round) {
        painted = std::max(painted, chart.Paint().size());
        if (round % 100 == 0)
            chart.Redraw(); // the GUI thread redraws too (resize, zoom)
        std::this_thread::yield();
    }
    producer.join();
    // wait until the ring is drained, then stop
    for (int i = 0; i < 20000 && WaveRingCount() > 0; ++i)
        plotter.PlotPassEvent.WaitFor(std::chrono::milliseconds(5));
    plotter.StopThread();
    EXPECT_FALSE(plotter.ThreadRunning() && state.PlotThreadRun);
    EXPECT_EQ(WaveRingCount(), 0);
    EXPECT_GT(chart.rebuilds.load(), 0);
    EXPECT_EQ(chart.Series(0)->Points().back().y, 400 * 50 - 1);
    ResetWaveRing();
    ResetProgramState();
}

TEST(ScopePlotterThreads, PausedThreadSleepsAndStopsPromptly) {
    ResetWaveRing();
    BufferChart chart;
    ScopeRecordingState state;
    StoppingEngine engine;
    engine.chart = &chart;
    ScopePlotter plotter(state, engine, chart);
    state.PlotPaused = true;
    plotter.StartThread();
    EXPECT_FALSE(plotter.PlotPassEvent.WaitFor(std::chrono::milliseconds(50))); // no pass while paused
    plotter.SetPaused(false);
    EXPECT_TRUE(plotter.PlotPassEvent.WaitFor(std::chrono::seconds(30)));
    plotter.StopThread();
    plotter.StopThread(); // twice is harmless
}
} // namespace
