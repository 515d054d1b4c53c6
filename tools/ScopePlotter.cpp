#include "ScopePlotter.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "WaveChannelTable.h"
#include "core/ProgramState.h"
#include "core/WaveRing.h"
#include "platform/NumberFormat.h"

int ReadoutInterval(int deviceFamily) {
    switch (deviceFamily) {
    case 80:
    case 81:
    case 82:
    case 96:
    case 103:
    case 112:
    case 120:
    case 121:
    case 2193:
    case 2194:
        return 20000;
    default:
        return 1600;
    }
}

ScopePlotter::ScopePlotter(ScopeRecordingState& state, ScopeEngine& engine, ChartModel& chart)
    : state_(state), engine_(engine), chart_(chart) {}

ScopePlotter::~ScopePlotter() {
    StopThread();
}

double ScopePlotter::ScaledValue(int channel, std::int32_t raw) const {
    double v = raw * state_.ZoomFactor[static_cast<std::size_t>(channel)].load();
    int row = state_.ChanDataSel[static_cast<std::size_t>(channel)].load();
    if (row >= 0 && row < WaveChannelTableRows) {
        std::uint16_t mask = WaveChannelTable()[static_cast<std::size_t>(row)].categoryMask;
        int p901 = state_.ScopeP901.load();
        if ((mask & WaveMaskCurrentLoop) && p901 != 0)
            v /= p901;
        if (mask & WaveMaskMotorCurrent)
            v /= 10;
    }
    return v;
}

// StopRecording writes to the drive and hands work to the GUI thread: the chart stays free
// meanwhile, so a paint or a range change on the GUI thread never waits for the link.
void ScopePlotter::StopFromPass(std::unique_lock<std::recursive_mutex>& chartLock) {
    chartLock.unlock();
    engine_.StopRecording();
    StopDoneEvent.Set();
    chartLock.lock();
}

// The dropped slot of a resume holds samples the drive recorded before the pause: they keep their
// place on the time axis, so the points after them show the gap instead of closing it.
// So do samples the drive made and no slot holds, however many: counted, not stepped through.
void ScopePlotter::CountUnplotted(long long count) {
    if (count < 1)
        return;
    const long long decimation = state_.WaveDecimation;
    for (std::size_t c = 0; c < ScopeChannels; ++c) {
        const long long counter = state_.ChannelSampleCounters[c];
        if (decimation < 1 || counter >= decimation)
            continue; // no count can meet the decimation again, as sample by sample
        const long long total = counter + count;
        state_.ChannelSampleCounters[c] = static_cast<int>(total % decimation);
        state_.PointIndex[c] += static_cast<int>(std::min<long long>(total / decimation, INT_MAX / 2));
    }
}

bool ScopePlotter::CaptureComplete() {
    const int n = state_.CaptureLength;
    if (n <= 0 || state_.ConditionEnabled)
        return false;
    std::lock_guard chartLock(chart_.Lock());
    for (int c = 0; c < ScopeChannels; ++c)
        if (const CChartSerie* curve = chart_.Series(c);
            curve && curve->GetPointsCount() >= static_cast<std::size_t>(n))
            return true;
    return false;
}

void ScopePlotter::ForgetLosses() {
    std::lock_guard plotLock(plotLock_);
    told_ = SamplesLostReadout{};
    marked_ = false;
}

// Samples counted lost before the slot about to be plotted, or possibly lost there: no curve joins
// across them. The slot's points, and those after, stand only about where they belong when so
// (drawn so). The window is told the capture's total and its largest gap (what each count may be,
// when not known to the sample), whenever a gap or such a piece begins.
void ScopePlotter::BreakCurves(const WaveSlotLoss& loss) {
    const bool gap = loss.breakBefore || loss.lost > 0;
    const bool newPiece = loss.uncertain && (!marked_ || gap);
    {
        std::lock_guard chartLock(chart_.Lock());
        for (int i = 0; i < ScopeCurves; ++i)
            if (CChartSerie* curve = chart_.Series(i)) {
                if (gap)
                    curve->BreakLine(loss.uncertain);
                else
                    curve->MarkNext(loss.uncertain);
            }
    }
    marked_ = loss.uncertain;
    if (!gap && !newPiece)
        return;
    told_.uncertainPieces += newPiece;
    if (gap) {
        const long long least = loss.breakBefore ? loss.least : loss.lost;
        const long long most = loss.breakBefore ? loss.most : loss.lost;
        told_.total += loss.lost;
        told_.totalLeast += least;
        told_.totalMost += most;
        ++told_.gaps;
        told_.totalAbout = told_.totalAbout || loss.about;
        if (told_.gaps == 1 || loss.lost > told_.lost || (loss.lost == told_.lost && most > told_.most)) {
            told_.lost = loss.lost;
            told_.least = least;
            told_.most = most;
            told_.about = loss.about;
            told_.shared = loss.shared;
            told_.atMs = state_.PointIndex[0] * state_.SampCycle.load();
        }
    }
    engine_.ShowSamplesLost(told_);
}

void ScopePlotter::PlotWaveFrames() {
    std::lock_guard plotLock(plotLock_);
    if (chart_.RunState() != ChartLive)
        return;
    if (!PortOpen || !DriveOnline) {
        // Once per loss: the chart stays live until the window's close runs on the GUI thread.
        if (!linkLossTold_) {
            linkLossTold_ = true;
            engine_.LinkLost();
        }
        return;
    }
    linkLossTold_ = false;
    chart_.AllowRedraw(false);
    bool passPlotted = false;
    const int interval = ReadoutInterval(state_.DeviceFamily);
    double math1[WaveSlotMaxSamples];
    double math2[WaveSlotMaxSamples];
    CChartSerie* curves[ScopeCurves];
    for (int i = 0; i < ScopeCurves; ++i)
        curves[i] = chart_.Series(i);
    CChartSerie* mathCurve = curves[4];

    for (int pass = 0; pass < SlotsPerPass; ++pass) {
        const std::int32_t* slot = TakeWaveSlot(1);
        if (!slot)
            break;
        const WaveSlotLoss loss = WaveSlotLossBefore();
        if (state_.DiscardFirstSlot.exchange(false)) {
            if (state_.CountDiscardedSlot.exchange(false)) {
                CountUnplotted(loss.lost);
                BreakCurves(loss);
                if (slot[0] >= 1 && slot[0] <= WaveSlotMaxSamples) {
                    CountUnplotted(slot[0]);
                    // Its samples are not drawn: no curve joins across them.
                    std::lock_guard chartLock(chart_.Lock());
                    for (int i = 0; i < ScopeCurves; ++i)
                        if (CChartSerie* curve = chart_.Series(i))
                            curve->BreakLine(marked_);
                }
            }
            TakeWaveSlot(0);
            continue;
        }
        // A slot after the capture's last point only ends the capture: no curve goes on past it,
        // so a loss before it is neither broken nor told.
        if (!CaptureComplete()) {
            CountUnplotted(loss.lost);
            BreakCurves(loss);
        }
        int count = slot[0];
        if (count < 1 || count > WaveSlotMaxSamples) {
            TakeWaveSlot(0);
            continue;
        }
        for (int s = 0; s < count; ++s)
            math1[s] = math2[s] = 0;

        std::unique_lock chartLock(chart_.Lock());
        // A capture ends after the whole slot is plotted: the channels after the one that ended it
        // still take their samples, and the chart turns idle only with every curve complete.
        bool lengthReached = false;
        int conditionEnded = -1;
        const bool conditionOn = state_.ConditionEnabled;
        const int conditionChannel = state_.ConditionChannel;
        bool checked[ScopeCurves];
        for (int i = 0; i < ScopeCurves; ++i)
            checked[i] = state_.ChannelChecked[static_cast<std::size_t>(i)];
        for (int c = 0; c < ScopeChannels; ++c) {
            CChartSerie* curve = curves[c];
            if (!curve)
                continue;
            const std::size_t cu = static_cast<std::size_t>(c);
            for (int s = 0; s < count; ++s) {
                ++state_.ChannelSampleCounters[cu];
                int countdown = ++state_.ReadoutCountdown[cu];
                const std::int32_t raw = slot[1 + s * ScopeChannels + c];
                // >= and a reset in every case: a channel unchecked while its countdown passed the
                // interval shows read-outs again once it is checked.
                if (countdown >= interval && checked[c]) {
                    state_.ReadoutCountdown[cu] = 0;
                    engine_.ShowReadout(c, CFormat("%.4f", ScaledValue(c, raw)));
                }
                if (state_.ChannelSampleCounters[cu] != state_.WaveDecimation)
                    continue;
                state_.ChannelSampleCounters[cu] = 0;
                const double x = state_.PointIndex[cu] * state_.SampCycle.load();
                const double y = ScaledValue(c, raw);
                const int n = state_.CaptureLength;

                // The counters stay: the channels after this one take their last points of the slot in
                // step with it; the next start resets them.
                if (n > 0 && curve->GetPointsCount() >= static_cast<std::size_t>(n) && !conditionOn) {
                    lengthReached = true;
                    break;
                }
                // Full means at the cap, point by point: counting the slot's raw samples against
                // the cap would keep a curve below N for good, so a capture of N = cap never ends.
                if (curve->GetPointsCount() >= curve->GetMaxPoints())
                    curve->RemovePointsFromBegin(1);
                const bool isCondition = conditionOn && c == conditionChannel;
                if (isCondition && checked[c] && !state_.ConditionHit[cu]) {
                    const double a = std::fabs(y);
                    const double v = state_.StopValue;
                    bool met = false;
                    switch (state_.ConditionKind.load()) {
                    case ConditionAtLeast:
                        met = a >= v;
                        break;
                    case ConditionEqual:
                        met = a == v;
                        break;
                    case ConditionAtMost:
                        met = a <= v;
                        break;
                    }
                    if (met)
                        state_.ConditionHit[cu] = true;
                }
                if (state_.PointIndex[cu] >= n - 1 && isCondition && checked[c]) {
                    conditionEnded = c;
                    break;
                }
                const bool drawn = checked[c] && !isCondition;
                if (drawn) {
                    curve->AddPoint(x, y);
                    if (c == 0 && checked[0] && checked[4])
                        math1[s] = y;
                    if (c == 1 && checked[1] && checked[4]) {
                        math2[s] = y;
                        if (checked[0] && mathCurve) {
                            double m = state_.MathKind == MathPlus ? math1[s] + math2[s] : math1[s] - math2[s];
                            mathCurve->AddPoint(x, m); // refused once full: curve 5 does not scroll
                        }
                    }
                }
                passPlotted = true;
                ++state_.PointIndex[cu];
            }
        }
        if ((lengthReached || conditionEnded >= 0) && chart_.RunState() == ChartLive)
            StopFromPass(chartLock);
        if (lengthReached && state_.Continuous && chart_.RunState() == ChartIdle)
            state_.RestartRequested = true;
        if (conditionEnded >= 0) {
            const bool hit = state_.ConditionHit[static_cast<std::size_t>(conditionEnded)];
            if (state_.Continuous && chart_.RunState() == ChartIdle && !hit)
                state_.RestartRequested = true;
            else if (hit)
                state_.RestartRequested = false;
        }
        chartLock.unlock();
        TakeWaveSlot(0);
    }

    if (passPlotted) {
        {
            std::lock_guard chartLock(chart_.Lock());
            CChartAxis* bottom = chart_.BottomAxis();
            double min, max;
            bottom->GetMinMax(min, max);
            const double t = bottom->TickIncrement();
            const double last = state_.PointIndex[0] * state_.SampCycle.load();
            if (t > 0 && last - max >= t) {
                const double k = std::ceil((last - max) / t);
                bottom->SetMinMax(min + k * t, max + k * t);
            }
        }
        chart_.Redraw();
    }
    if (!DriveOnline)
        engine_.StopRecording();
    chart_.AllowRedraw(true);
}

void ScopePlotter::SetPaused(bool paused) {
    {
        std::lock_guard lock(threadMutex_);
        state_.PlotPaused = paused;
    }
    threadCv_.notify_all();
}

void ScopePlotter::StartThread() {
    if (thread_.joinable())
        return;
    state_.PlotThreadRun = true;
    thread_ = std::thread([this] { PlotThreadProc(); });
}

void ScopePlotter::StopThread() {
    {
        std::lock_guard lock(threadMutex_);
        state_.PlotThreadRun = false;
    }
    threadCv_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

int ScopePlotter::PlotThreadProc() {
    for (;;) {
        {
            std::unique_lock lock(threadMutex_);
            threadCv_.wait(lock, [this] { return !state_.PlotThreadRun || !state_.PlotPaused; });
            if (!state_.PlotThreadRun)
                break;
        }
        PlotWaveFrames();
        PlotPassEvent.Set();
        std::unique_lock lock(threadMutex_);
        if (threadCv_.wait_for(lock, std::chrono::milliseconds(PassPauseMs),
                               [this] { return !state_.PlotThreadRun.load(); }))
            break;
    }
    return 1;
}
