#pragma once
// The oscilloscope's plot pass and plot thread: drains the wave ring, keeps every
// WaveDecimation-th sample of each channel, scales it, adds it to the chart's curves (series 0 to
// 3, the math channel series 4), updates the read-outs, ends a capture by length or by the stop
// condition and scrolls the time axis. Qt-free: the chart is its model and the window is reached
// through ScopeEngine.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "AutoResetEvent.h"
#include "ChartModel.h"
#include "ScopeRecordingState.h"
#include "core/WaveRing.h"

class ScopePlotter {
public:
    ScopePlotter(ScopeRecordingState& state, ScopeEngine& engine, ChartModel& chart);
    ~ScopePlotter(); // stops and joins the thread
    ScopePlotter(const ScopePlotter&) = delete;
    ScopePlotter& operator=(const ScopePlotter&) = delete;

    // One pass over at most 100 slots of the ring.
    void PlotWaveFrames();

    // The plot thread: starts paused or not as PlotPaused says; a paused thread sleeps on a
    // condition, it does not poll.
    void StartThread();
    void StopThread();
    bool ThreadRunning() const { return thread_.joinable(); }
    // PlotPaused with a wake-up for the thread.
    void SetPaused(bool paused);

    // The scaled value of a raw sample of channel 0 to 3.
    double ScaledValue(int channel, std::int32_t raw) const;
    // A fresh recording: no gap seen yet.
    void ForgetLosses();

    AutoResetEvent StopDoneEvent;
    AutoResetEvent PlotPassEvent;
    // Milliseconds the thread sleeps after each pass.
    static constexpr int PassPauseMs = 3;
    static constexpr int SlotsPerPass = 100;

private:
    int PlotThreadProc();
    void StopFromPass(std::unique_lock<std::recursive_mutex>& chartLock);
    void CountUnplotted(long long count);
    // Breaks and marks the curves before the slot about to be plotted, as the loss before it says.
    void BreakCurves(const WaveSlotLoss& loss);
    // The capture holds its N points: what comes after is not drawn.
    bool CaptureComplete();

    ScopeRecordingState& state_;
    ScopeEngine& engine_;
    ChartModel& chart_;
    std::mutex plotLock_;
    bool linkLossTold_ = false; // under plotLock_
    SamplesLostReadout told_;   // under plotLock_, since the recording began
    bool marked_ = false;       // the last slot plotted stands only about where it belongs
    std::mutex threadMutex_;
    std::condition_variable threadCv_;
    std::thread thread_;
};
