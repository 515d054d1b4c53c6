#pragma once
// What the oscilloscope's recording engine, its window and its plot pass share. The window
// writes the settings on the GUI thread, the plot thread reads them while it drains the ring,
// so every field is atomic.
#include <array>
#include <atomic>
#include <string>

enum ScopeConditionKind { ConditionAtLeast = 0, ConditionEqual = 1, ConditionAtMost = 2 };
enum ScopeMathKind { MathMinus = 0, MathPlus = 1 };

constexpr int ScopeChannels = 4;
constexpr int ScopeCurves = 5;
constexpr int WaveSlotMaxSamples = 310;

struct ScopeRecordingState {
    // Flags of the plot thread and the recording.
    std::atomic<bool> PlotThreadRun{false};
    std::atomic<bool> PlotPaused{true};
    std::atomic<bool> DiscardFirstSlot{false};
    // The dropped first slot still counts towards the time axis (a resume: its samples follow the
    // points already plotted).
    std::atomic<bool> CountDiscardedSlot{false};
    std::atomic<bool> RestartRequested{false};
    std::atomic<bool> ContinuousArmed{false};
    std::atomic<bool> StopRequested{false};
    std::array<std::atomic<bool>, ScopeChannels> ConditionHit{};

    // Counters of the plot pass (plot thread; the window resets them while the thread is paused).
    std::array<std::atomic<int>, ScopeCurves> PointIndex{};
    std::array<std::atomic<int>, ScopeChannels> ReadoutCountdown{};
    std::array<std::atomic<int>, ScopeChannels> ChannelSampleCounters{};

    // Settings taken from the window's controls.
    std::array<std::atomic<bool>, ScopeCurves> ChannelChecked{}; // "Chan-1" to "Chan-5"
    std::array<std::atomic<int>, ScopeChannels> ChanDataSel{};   // row of the quantity table
    std::array<std::atomic<double>, ScopeChannels> ZoomFactor{};
    std::atomic<bool> ConditionEnabled{false}; // "Boot condition"
    std::atomic<int> ConditionChannel{0};      // 0 to 3
    std::atomic<int> ConditionKind{ConditionAtLeast};
    std::atomic<double> StopValue{-1.0};
    std::atomic<bool> Continuous{false}; // "Continous" selected, else "Single Sampling"
    std::atomic<int> MathKind{MathMinus};
    std::atomic<double> SampCycle{1.0}; // ms between kept points: WaveDecimation servo periods
    std::atomic<int> CaptureLength{0};  // N
    std::atomic<int> WaveDecimation{1};
    std::atomic<int> ScopeP901{100};
    std::atomic<int> DeviceFamily{0}; // picks the read-out interval

    ScopeRecordingState() {
        for (auto& z : ZoomFactor)
            z = 1.0;
    }
};

// The read-out interval in samples for a drive family.
int ReadoutInterval(int deviceFamily);

// What the capture lost so far: `total` samples in `gaps` gaps, truly `totalLeast` to `totalMost`
// (`totalAbout` when any gap's count may be off); its largest gap, `lost` samples (truly `least` to
// `most`, `about` so when that may be off) before the point at `atMs`; and how many pieces of
// curve stand only about where they belong (drawn dashed).
struct SamplesLostReadout {
    long long lost = 0;
    long long least = 0;
    long long most = 0;
    bool about = false;
    bool shared = false; // the largest gap's count may have gone missing at other gaps instead
    double atMs = 0;
    long long total = 0;
    long long totalLeast = 0;
    long long totalMost = 0;
    int gaps = 0;
    bool totalAbout = false;
    int uncertainPieces = 0;
};

// What the plot pass asks of the recording engine (the oscilloscope window).
class ScopeEngine {
public:
    virtual ~ScopeEngine() = default;
    // Ends the recording; may run on the plot thread.
    virtual void StopRecording() = 0;
    // The link is gone during a pass: stop the window's timer, tell the main view and close the
    // window, all posted (the close waits for the plot thread).
    virtual void LinkLost() = 0;
    // The "Samp Value" read-out of channel 0 to 3; shown on the GUI thread.
    virtual void ShowReadout(int channel, const std::string& text) = 0;
    // Samples the drive made were never received (the curves are broken there), or a piece of curve
    // begins that stands only about where it belongs.
    virtual void ShowSamplesLost(const SamplesLostReadout& readout) { (void)readout; }
};
