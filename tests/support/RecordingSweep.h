#pragma once
// Seeded recordings of the modelled drive, each played as the oscilloscope plays one: its answers
// timed through the wave ring and the sample clock, drawn by the plot pass on a chart, the chart
// saved to a wave file and read back. Every recording is judged by the samples the drive made (each
// sample's value is its number): no loss joined beyond the few samples docs/recording.md allows,
// every loss counted within what was said of it or broken with "up to" as much, no point further than
// MostOffSamples from its time on the axis outside a dashed piece, no break where nothing can have
// been lost, the largest gap named where samples went missing (or its count said shared), and the
// file breaking where the chart broke with its points where the chart had them. What it excuses (a
// loss of a few samples joined, a break where nothing was missing) is counted, for the rates docs
// state. The tests play a range of seeds, bench/RecordingSweepBench many more.
#include <cstdint>
#include <string>

#include "RecordingDriveModel.h"

// One recording drawn from a seed: where its hold-ups come against the start word, the first answer
// and the drive's memory filling, how long, one or several.
struct SweepRecording {
    RecordingDriveModel drive;
    int decimation = 1;
    // No hold-up nor starving that can have overflowed the drive's memory, and a start word answered
    // at once: nothing breaks.
    bool quiet = false;
    // The same drive recorded before and showed the size of its memory, as in continuous sampling.
    bool memoryKnown = false;
    std::string what;
};

// `wider`: with the choices drawn later from a stream of their own (in half the worlds); without,
// the world as the first choices alone drew it.
SweepRecording DrawSweepRecording(std::uint32_t seed, bool wider = true);

// Points outside dashed pieces stand within so many samples of their time (docs/recording.md).
constexpr double MostOffSamples = 8;

struct SweepVerdict {
    long long dropped = 0;
    PlacementJudge judge;           // answer by answer, as the plot took them
    long long points = 0;           // on the chart
    long long dashedPoints = 0;     // ... in dashed pieces
    long long offUnmarked = 0;      // points outside dashed pieces more than MostOffSamples from their time
    double worstOffUnmarkedMs = 0;  // ... and the farthest of them
    double worstOffMarkedMs = 0;    // inside dashed pieces
    long long chartJoined = 0;      // points after a loss beyond the tolerance with no break before
    long long excusedJoined = 0;    // ... and after a loss within it (a few samples, taken for none)
    long long breaks = 0;           // on the chart
    long long breaksWhereQuiet = 0; // breaks of a quiet recording
    long long largestWhereNone = 0; // the largest gap named where nothing went missing, not said shared
    long long fileBreaksDiffer = 0; // breaks of the file read back not where the chart's are
    long long filePointsDiffer = 0; // points of the file read back not where the chart's are
    int fileError = 0;
    bool Sound() const {
        return judge.joined == 0 && judge.outsideSaid == 0 && judge.gapOutsideSaid == 0 && judge.offThoughSure == 0 &&
               judge.brokenSaidNone == 0 && offUnmarked == 0 && chartJoined == 0 && breaksWhereQuiet == 0 &&
               largestWhereNone == 0 && fileBreaksDiffer == 0 && filePointsDiffer == 0 && fileError == 0;
    }
};

// Plays one recording as the window does (a fresh start, a pause and its resume) and judges it; the
// wave file goes to `file`. The ring, the poll log and the program state are the process's own.
SweepVerdict PlaySweepRecording(const SweepRecording& r, std::uint32_t seed, const std::string& file);
