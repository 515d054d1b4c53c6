// The oscilloscope's recording sweep over many more seeds than the tests play: seeded recordings of
// the modelled drive with hold-ups of every kind, each played through the wave ring, the sample
// clock, the plot pass and a wave file read back (tests/support/RecordingSweep.h). Prints, by kind of
// recording, how many failed each check and their seeds, then samples lost and counted, breaks,
// dashed points, how far points stood from their time and what the sweep excuses (losses of a few
// samples joined, breaks where nothing was missing). --first-choices plays each seed's world as its
// first choices alone drew it (tests/support/RecordingSweep.h).
// bin/recording_sweep_bench [SEEDS] [FIRST_SEED] [--first-choices]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <unistd.h>
#include <vector>

#include "RecordingSweep.h"

namespace {
struct Tally {
    long long recordings = 0, unsound = 0, dropped = 0, counted = 0, breaks = 0, points = 0;
    long long joined = 0, outsideSaid = 0, gapOutsideSaid = 0, offThoughSure = 0, offUnmarked = 0, brokenSaidNone = 0;
    long long breaksWhereQuiet = 0, brokenAtNothing = 0, largestWhereNone = 0, fileBreaksDiffer = 0;
    long long filePointsDiffer = 0, uncertain = 0, excusedJoined = 0, dashedPoints = 0;
    double worstOffUnmarkedMs = 0, worstOffMarkedMs = 0;
    std::vector<std::uint32_t> seeds;
    void Add(const SweepVerdict& v, std::uint32_t seed) {
        ++recordings;
        dropped += v.dropped;
        counted += v.judge.counted;
        breaks += v.breaks;
        points += v.points;
        joined += v.judge.joined + v.chartJoined;
        outsideSaid += v.judge.outsideSaid;
        gapOutsideSaid += v.judge.gapOutsideSaid;
        offThoughSure += v.judge.offThoughSure;
        offUnmarked += v.offUnmarked;
        brokenSaidNone += v.judge.brokenSaidNone;
        breaksWhereQuiet += v.breaksWhereQuiet;
        brokenAtNothing += v.judge.brokenAtNothing;
        largestWhereNone += v.largestWhereNone;
        fileBreaksDiffer += v.fileBreaksDiffer + (v.fileError != 0);
        filePointsDiffer += v.filePointsDiffer;
        uncertain += v.judge.uncertain;
        excusedJoined += v.excusedJoined;
        dashedPoints += v.dashedPoints;
        worstOffUnmarkedMs = std::max(worstOffUnmarkedMs, v.worstOffUnmarkedMs);
        worstOffMarkedMs = std::max(worstOffMarkedMs, v.worstOffMarkedMs);
        if (!v.Sound()) {
            ++unsound;
            seeds.push_back(seed);
        }
    }
    void Print(const char* what) const {
        std::printf("%-44s %6lld recordings, %lld broke a rule\n", what, recordings, unsound);
        std::printf("  lost %lld, counted %lld; breaks %lld (%lld where nothing was missing); %lld points (%lld "
                    "dashed), %lld answers placed only about\n",
                    dropped, counted, breaks, brokenAtNothing, points, dashedPoints, uncertain);
        std::printf("  joined %lld (and %lld losses of a few samples, as docs allow); outside what was said %lld (a "
                    "gap's own, not shared: %lld); off though said exact %lld; points more than %.0f samples off "
                    "outside a dashed piece %lld (worst %.2f ms; inside %.1f ms)\n",
                    joined, excusedJoined, outsideSaid, gapOutsideSaid, offThoughSure, MostOffSamples, offUnmarked,
                    worstOffUnmarkedMs, worstOffMarkedMs);
        std::printf("  breaks saying nothing %lld; breaks in quiet recordings %lld; largest gap named where none "
                    "was %lld; file breaks not the chart's %lld, points not the chart's %lld\n",
                    brokenSaidNone, breaksWhereQuiet, largestWhereNone, fileBreaksDiffer, filePointsDiffer);
        if (!seeds.empty()) {
            std::printf("  seeds:");
            for (std::size_t i = 0; i < seeds.size() && i < 40; ++i)
                std::printf(" %u", seeds[i]);
            std::printf("%s\n", seeds.size() > 40 ? " ..." : "");
        }
    }
};
} // namespace

int main(int argc, char** argv) {
    const std::uint32_t seeds = argc > 1 ? static_cast<std::uint32_t>(std::atol(argv[1])) : 2000;
    const std::uint32_t first = argc > 2 ? static_cast<std::uint32_t>(std::atol(argv[2])) : 1;
    const bool wider = !(argc > 3 && std::strcmp(argv[3], "--first-choices") == 0);
    const auto file = std::filesystem::temp_directory_path() / ("recording-sweep-" + std::to_string(getpid()) + ".txt");
    std::map<std::string, Tally> byKind;
    Tally all;
    for (std::uint32_t seed = first; seed < first + seeds; ++seed) {
        const SweepRecording r = DrawSweepRecording(seed, wider);
        const SweepVerdict v = PlaySweepRecording(r, seed, file.string());
        byKind[r.what].Add(v, seed);
        all.Add(v, seed);
    }
    std::filesystem::remove(file);
    for (const auto& [what, tally] : byKind)
        tally.Print(what.c_str());
    all.Print("all");
    return all.unsound == 0 ? 0 : 1;
}
