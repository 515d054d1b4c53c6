#include "core/WaveSampleClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>

#include "RecordedWaveAnswers.h"
#include "RecordingDriveModel.h"

namespace {
using Clock = WaveSampleClock::Clock;
using std::chrono::microseconds;

struct Outcome {
    long long dropped = 0; // by the drive, and in answers lost on the line
    PlacementJudge judge;
    long long unplaced = 0; // answers still waiting at the end
};

// The modelled drive's answers as they come; the start word's write and echo timed, as the window
// times them, once `toldAfter` answers have come (never: -1).
Outcome Record(const RecordingDriveModel& drive, std::uint32_t seed, double offLimit = 2 * WaveLossTolerance,
               int toldAfter = 0, PlacementJudge judge = {}, WaveDriveMemory memory = {}) {
    Outcome o;
    o.judge = judge;
    o.judge.offLimit = offLimit;
    const auto polls = drive.Run(seed, o.dropped);
    // The clock's start is the model's time origin, so no moment of the run depends on how long
    // this process waited between two lines.
    const Clock::time_point start = Clock::now();
    auto at = [&](double us) { return start + microseconds(static_cast<long long>(us)); };
    WaveSampleClock clock;
    clock.Remember(memory);
    clock.Start(drive.periodUs * 1e-6, true, start);
    auto told = [&](bool record, const RecordingDriveModel::Word& w) {
        clock.Commanded(record, at(w.sentUs), at(w.echoUs));
    };
    if (toldAfter == 0)
        told(true, drive.startWord);
    std::vector<const RecordingDriveModel::Poll*> answered;
    std::size_t placed = 0;
    for (const auto& p : polls) {
        if (p.resumed) {
            told(false, p.pauseWord);
            clock.Start(drive.periodUs * 1e-6, false, at(p.resumeWord.sentUs));
            told(true, p.resumeWord);
        }
        if (p.lost) {
            o.dropped += static_cast<long long>(p.samples.size());
            continue;
        }
        if (toldAfter > 0 && answered.size() == static_cast<std::size_t>(toldAfter))
            told(true, drive.startWord);
        answered.push_back(&p);
        clock.Answer(start + microseconds(static_cast<long long>(p.sentUs)),
                     start + microseconds(static_cast<long long>(p.seenUs) + 1), static_cast<int>(p.samples.size()),
                     p.emptied);
        WavePlacement w;
        while (clock.TakePlaced(w))
            o.judge.Take(answered[placed++]->samples, w.lost, w.least, w.most, w.breakBefore, w.about, w.uncertain,
                         w.shared);
    }
    o.unplaced = static_cast<long long>(clock.Waiting());
    clock.PlaceAll(); // as a stop leaves them
    WavePlacement w;
    while (clock.TakePlaced(w))
        o.judge.Take(answered[placed++]->samples, w.lost, w.least, w.most, w.breakBefore, w.about, w.uncertain,
                     w.shared);
    return o;
}

RecordingDriveModel Drive(double periodUs, double driftPpm = 0, int latencyUs = 40, std::vector<int> stalls = {},
                          int stallMs = 0, double pauseMs = 0) {
    RecordingDriveModel r;
    r.periodUs = periodUs;
    r.driftPpm = driftPpm;
    r.latencyUs = latencyUs;
    r.stallsAtPoll = std::move(stalls);
    r.stallMs = {stallMs};
    r.pauseMs = pauseMs;
    return r;
}

// A loaded computer: four answers in ten seen up to `ms` late, and the poll after each as late.
RecordingDriveModel Busy(RecordingDriveModel drive, int ms) {
    drive.busyPercent = 40;
    drive.busyMs = ms;
    return drive;
}

struct ClockCase {
    const char* what;
    RecordingDriveModel drive;
    long long tolerance; // between the samples counted lost and those dropped, and how far any answer may stand
                         // off (at least twice WaveLossTolerance)
};

// Every loss is counted where it happened: no curve joins across a loss, every answer not said
// to stand only about where it belongs stands within WaveLossTolerance samples of its place, and
// every count lies within what was said of it; a drive that dropped nothing has no gap.
TEST(WaveSampleClock, FindsWhatTheDrivesMemoryDroppedAndNothingElse) {
    const ClockCase cases[] = {
        {"steady, quick link", Drive(100), 0},
        {"steady, a link late by up to 400 us each way", Drive(100, 0, 400), 0},
        {"a drive clock 200 ppm fast", Drive(100, 200), 0},
        {"a drive clock 200 ppm slow", Drive(100, -200), 0},
        {"a pause of 2 s", Drive(100, 0, 40, {}, 0, 2000), 0},
        {"hold-ups of 300 ms: caught up, nothing dropped", Drive(100, 0, 40, {50, 60, 200}, 300), 0},
        {"a hold-up of 600 ms", Drive(100, 0, 10, {50}, 600), 0},
        {"three hold-ups of 800 ms", Drive(100, 0, 10, {50, 120, 300}, 800), 0},
        {"a hold-up of 600 ms, a link late by up to 300 us", Drive(100, 0, 300, {50}, 600), 4},
        {"1 kHz sampling, a hold-up of 5 s", Drive(1000, 0, 300, {50}, 5000), 0},
        // The usual answer time is a low one of the recent widths: answers seen late by a busy
        // computer do not move it, so a loss that may be none is none where it is as usual.
        {"hold-ups of 300 ms caught up, answers seen up to 5 ms late", Busy(Drive(100, 0, 40, {50, 60, 200}, 300), 5),
         0},
        {"hold-ups of 300 ms caught up, answers seen up to 2 ms late", Busy(Drive(100, 0, 40, {50, 60, 200}, 300), 2),
         0},
        // A capture that starts inside a stall: the drive's memory overflows before the answers
        // that empty it; the start word's timing (5 samples wide) bounds what was lost.
        {"a hold-up of 1 s before the first answer", Drive(100, 0, 40, {0}, 1000), 4},
        {"a hold-up of 1 s after the first answer", Drive(100, 0, 40, {1}, 1000), 4},
        {"a hold-up of 1.5 s after the third answer", Drive(100, 0, 40, {3}, 1500), 4},
        // Each count corrected for how far the drive's clock ran off over the hold-up.
        {"a drive clock 200 ppm fast, six hold-ups of 900 ms", Drive(100, 200, 40, {40, 90, 140, 190, 240, 290}, 900),
         8},
        {"a drive clock 200 ppm slow, six hold-ups of 900 ms", Drive(100, -200, 40, {40, 90, 140, 190, 240, 290}, 900),
         8},
        // The drift known less well: six counts add up to 12 samples at most.
        {"the same, a link late by up to 400 us", Drive(100, -200, 400, {40, 90, 140, 190, 240, 290}, 900), 12},
    };
    for (const ClockCase& c : cases) {
        for (std::uint32_t seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
            const Outcome o = Record(c.drive, seed); // unmarked answers within twice the tolerance, every row
            EXPECT_EQ(o.judge.joined, 0);
            EXPECT_EQ(o.judge.countedWrong, 0);
            EXPECT_EQ(o.judge.offThoughSure, 0);
            EXPECT_EQ(o.judge.outsideSaid, 0);
            EXPECT_EQ(o.judge.brokenSaidNone, 0);
            EXPECT_EQ(o.judge.brokenAtNothing, 0); // breaks only where samples are missing
            // Every moment known well enough: every place known, unless what the counts may be off
            // adds up to more than twice the tolerance.
            if (static_cast<double>(c.tolerance) <= 2 * WaveLossTolerance) {
                EXPECT_EQ(o.judge.uncertain, 0);
            }
            EXPECT_NEAR(static_cast<double>(o.judge.counted), static_cast<double>(o.dropped),
                        static_cast<double>(c.tolerance));
            EXPECT_LE(o.unplaced, 2);
            if (o.dropped == 0) {
                EXPECT_EQ(o.judge.breaks, 0);
            }
            if (c.drive.stallMs[0] > 450 * c.drive.periodUs / 100) {
                EXPECT_GT(o.dropped, 0); // the row drops what it says
            }
        }
    }
}
// A loaded computer: answers seen up to 10 ms late, now and then, around hold-ups of 250 to 400 ms
// that fill the drive's memory nearly or just past full, drawn from fixed seeds. Its usual answer
// time is a low one of the last widths, so the late ones do not move it: no break where nothing
// is missing, and every loss counted as it is.
TEST(WaveSampleClock, ALoadedComputersLateAnswersBreakNothingWhereNothingIsMissing) {
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto draw = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
        RecordingDriveModel drive;
        drive.latencyUs = draw(20, 100);
        for (int n = draw(1, 3); n > 0; --n) {
            drive.stallsAtPoll.push_back(draw(20, 380));
            drive.stallMs.push_back(draw(250, 400));
        }
        drive.busyPercent = draw(20, 60);
        drive.busyMs = draw(1, 10);
        const Outcome o = Record(drive, seed);
        EXPECT_EQ(o.judge.brokenAtNothing, 0);
        EXPECT_EQ(o.judge.joined, 0);
        EXPECT_EQ(o.judge.countedWrong, 0);
        EXPECT_EQ(o.judge.offThoughSure, 0);
        EXPECT_EQ(o.judge.outsideSaid, 0);
    }
}

// Hold-ups of every kind mixed, drawn from fixed seeds: hold-ups of the send, requests held on
// their way to the drive, answers seen late, links late by up to 400 us, drive clocks up to 200 ppm
// off. (An answer lost on the line while the poll catches up is counted where the backlog was
// largest: a limit the program states.) Whatever the clock cannot
// place, it says: no curve joins across a loss, no answer not said uncertain stands off its place,
// no count lies outside what was said of it.
TEST(WaveSampleClock, SaysWhatItCannotPlaceWhateverTheHoldUps) {
    long long uncertain = 0, dropped = 0;
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        std::mt19937 random(seed);
        auto draw = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
        RecordingDriveModel drive;
        drive.latencyUs = draw(10, 400);
        for (int n = draw(0, 3); n > 0; --n) {
            drive.stallsAtPoll.push_back(draw(20, 380));
            drive.stallMs.push_back(draw(100, 900));
        }
        for (int n = draw(0, 2); n > 0; --n)
            drive.reachedLateAtPoll.push_back(draw(20, 380));
        drive.reachedLateMs = draw(1, 900);
        for (int n = draw(0, 3); n > 0; --n)
            drive.seenLateAtPoll.push_back(draw(20, 380));
        drive.seenLateMs = draw(1, 40);
        drive.driftPpm = draw(-200, 200);
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Outcome o = Record(drive, seed);
        EXPECT_EQ(o.judge.joined, 0);
        EXPECT_EQ(o.judge.countedWrong, 0);
        EXPECT_EQ(o.judge.offThoughSure, 0);
        EXPECT_EQ(o.judge.outsideSaid, 0);
        EXPECT_NEAR(static_cast<double>(o.judge.counted), static_cast<double>(o.dropped), 2 * WaveLossTolerance);
        uncertain += o.judge.uncertain;
        dropped += o.dropped;
    }
    EXPECT_GT(uncertain, 0); // the table holds what cannot be placed
    EXPECT_GT(dropped, 0);
}
// The answers of a recorded capture as they came, after its start word.
PlacementJudge Replay(const RecordedCapture& capture) {
    const Clock::time_point origin = Clock::now();
    const Clock::time_point start = origin + std::chrono::seconds(5); // the excerpt's first send
    WaveSampleClock clock;
    clock.Start(1e-4, true, origin);
    auto at = [&](double ms) { return start + microseconds(std::llround(ms * 1000)); };
    clock.Commanded(true, at(capture.startWordMs), at(capture.startEchoMs));
    PlacementJudge judge;
    int most = 0;
    std::size_t placed = 0;
    auto take = [&] {
        WavePlacement w;
        while (clock.TakePlaced(w)) {
            const RecordedWaveAnswer& q = capture.answers[placed++];
            std::vector<std::int32_t> samples(static_cast<std::size_t>(q.samples));
            for (int i = 0; i < q.samples; ++i)
                samples[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(q.first + i);
            judge.Take(samples, w.lost, w.least, w.most, w.breakBefore, w.about, w.uncertain);
        }
    };
    for (std::size_t k = 0; k < capture.count; ++k) {
        const RecordedWaveAnswer& a = capture.answers[k];
        clock.Answer(at(a.sentMs), at(a.firstByteMs), a.samples, a.samples < most);
        most = std::max(most, a.samples);
        take();
    }
    clock.PlaceAll();
    take();
    return judge;
}

// A starved program: its poll held 1 to 3 s at a time while the drive records, as modelled (bursts
// of 4 polls that never catch up, and of 30 that do) and as the soak recorded it (a process at
// real-time priority taking the program's cores; the whole program stopped right after its start
// word). No loss is drawn joined, every count lies within what was said of it (none uncounted),
// and every answer that stands off its place by more than the tolerance is said to stand only
// about there.
TEST(WaveSampleClock, AStarvedProgramJoinsNoLossAndMarksWhatItCannotPlace) {
    for (int burst : {4, 30}) {
        for (std::uint32_t seed = 1; seed <= 2; ++seed) {
            SCOPED_TRACE("bursts of " + std::to_string(burst) + " polls, seed " + std::to_string(seed));
            RecordingDriveModel drive;
            drive.starvedFromPoll = 40;
            drive.starvedPolls = 160;
            drive.burstPolls = burst;
            drive.burstGapMs = 1000;
            drive.burstGapMostMs = 3000;
            drive.polls = 300;
            const Outcome o = Record(drive, seed);
            EXPECT_GT(o.dropped, 0);
            EXPECT_EQ(o.judge.joined, 0);
            EXPECT_EQ(o.judge.countedWrong, 0);
            EXPECT_EQ(o.judge.offThoughSure, 0);
            EXPECT_EQ(o.judge.outsideSaid, 0);
        }
    }
    // Starved in bursts of every length, with answers seen late and requests held on their way
    // (86 and 108 once left a count off by an answer's worth where PlaceAll had counted short).
    std::vector<std::uint32_t> seeds{86, 108};
    for (std::uint32_t seed = 1; seed <= 30; ++seed)
        seeds.push_back(seed);
    for (std::uint32_t seed : seeds) {
        SCOPED_TRACE("drawn from seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto draw = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
        RecordingDriveModel drive;
        drive.latencyUs = draw(10, 400);
        drive.starvedFromPoll = draw(10, 60);
        drive.starvedPolls = draw(40, 200);
        drive.burstPolls = draw(2, 12);
        drive.burstGapMs = draw(300, 1500);
        drive.burstGapMostMs = drive.burstGapMs + draw(0, 1500);
        for (int n = draw(0, 3); n > 0; --n)
            drive.seenLateAtPoll.push_back(draw(20, 300));
        drive.seenLateMs = draw(1, 200);
        for (int n = draw(0, 2); n > 0; --n)
            drive.reachedLateAtPoll.push_back(draw(20, 300));
        drive.reachedLateMs = draw(1, 300);
        drive.polls = 350;
        const Outcome o = Record(drive, static_cast<std::uint32_t>(seed));
        EXPECT_EQ(o.judge.brokenSaidNone, 0); // a break where none is counted says "up to"
        EXPECT_EQ(o.judge.joined, 0);
        EXPECT_EQ(o.judge.countedWrong, 0);
        EXPECT_EQ(o.judge.offThoughSure, 0);
        EXPECT_EQ(o.judge.outsideSaid, 0);
    }
    // Hold-ups that each leave their count a few samples unsure (a link late by up to 400 us): what
    // the counts may be off adds up, and past twice the tolerance the answers after are marked.
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE("four hold-ups of 900 ms, a link late by up to 400 us, seed " + std::to_string(seed));
        const Outcome o = Record(Drive(100, -200, 400, {40, 90, 140, 190}, 900), seed);
        EXPECT_EQ(o.judge.joined, 0);
        EXPECT_EQ(o.judge.offThoughSure, 0);
        EXPECT_EQ(o.judge.outsideSaid, 0);
    }
    // A hold-up of 1 s after the first answer: the start word's timing told only after the third
    // answer (the window's thread held after the write), or never. And the drive's time stood
    // still from its pause word to its resume word: a hold-up right after the resume is counted
    // from them.
    const struct {
        const char* what;
        RecordingDriveModel drive;
        int toldAfter;
    } held[] = {{"the start word's timing told after the third answer", Drive(100, 0, 40, {1}, 1000), 3},
                {"no start word's timing", Drive(100, 0, 40, {1}, 1000), -1},
                {"a pause of 2 s, a hold-up of 1 s after the resume", Drive(100, 0, 40, {101}, 1000, 2000), 0}};
    for (const auto& h : held)
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::string(h.what) + ", seed " + std::to_string(seed));
            const Outcome o = Record(h.drive, seed, 2 * WaveLossTolerance, h.toldAfter);
            EXPECT_GT(o.dropped, 0);
            EXPECT_EQ(o.judge.joined, 0);
            EXPECT_EQ(o.judge.countedWrong, 0);
            EXPECT_EQ(o.judge.offThoughSure, 0);
            EXPECT_EQ(o.judge.outsideSaid, 0);
            EXPECT_NEAR(static_cast<double>(o.judge.counted), static_cast<double>(o.dropped), 2 * WaveLossTolerance);
        }
    const struct {
        const char* what;
        const RecordedCapture& capture;
    } runs[] = {{"held in bursts", HeldInBurstsCapture},
                {"held in bursts again", HeldInBurstsAgainCapture},
                {"started inside a freeze", StartedInsideAFreezeCapture},
                {"a small overflow among hold-ups", SmallOverflowAmongHoldUpsCapture}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        const PlacementJudge judge = Replay(run.capture);
        EXPECT_EQ(judge.answers, static_cast<long long>(run.capture.count));
        EXPECT_GT(judge.breaks, 0);
        EXPECT_EQ(judge.brokenForNothing, 0); // a break where nothing is missing only by a marked piece
        EXPECT_EQ(judge.joined, 0);
        EXPECT_EQ(judge.countedWrong, 0);
        EXPECT_EQ(judge.offThoughSure, 0);
        EXPECT_EQ(judge.outsideSaid, 0);
    }
}

// The start word's echo 150 ms after its write (the computer stalled while the word went out): until
// an answer anchors the clock, the drive's start is known only within that window. A hold-up after
// the first answer overflows the drive's memory before any answer empties it. The drive takes the
// word anywhere in the window (at its write, making its first sample at once; in the middle; at the
// echo, its write held), and the loss is smaller than the window, larger, or none: the true count
// lies within what was said of it, to the sample, or the curves break there with "up to" as much;
// no loss is joined, and an answer that stands off by more than twice the tolerance is marked.
TEST(WaveSampleClock, AStartWordEchoedLateLeavesNoLossBeforeTheFirstEmptyingAnswerUnsaid) {
    const struct {
        const char* what;
        double startUs; // when the drive took the word (its first sample one period later)
        int stallMs;
        std::vector<int> lostAtPoll;
    } rows[] = {
        {"at the write, its first sample at once; a loss smaller than the window", 400, 360, {}},
        {"at the write, its first sample at once; a loss larger than the window", 400, 600, {}},
        // Soon after the word, so the drive's clock can have run off the computer's by a small part of
        // a sample only: the count's most rests on the drive starting one sample sooner.
        {"at the write, its first sample at once; an answer lost on the line", 400, 0, {2}},
        {"in the middle; a loss smaller than the window", 75500, 435, {}},
        {"in the middle; a loss larger than the window", 75500, 600, {}},
        {"at the echo; a loss smaller than the window", 150400, 480, {}},
        {"at the echo; nothing lost", 150400, 0, {}},
        {"at the write; nothing lost", 600, 0, {}},
    };
    for (const auto& row : rows)
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::string(row.what) + ", seed " + std::to_string(seed));
            RecordingDriveModel drive = Drive(100, 0, 40, {1}, row.stallMs);
            drive.startWord = {500, 150500};
            drive.driveStartUs = row.startUs;
            drive.lostAtPoll = row.lostAtPoll;
            drive.polls = 120;
            PlacementJudge strict;
            strict.tolerance = 0; // within what was said, to the sample
            const Outcome o = Record(drive, seed, 2 * WaveLossTolerance, 0, strict);
            EXPECT_EQ(o.dropped > 0, row.stallMs > 0 || !row.lostAtPoll.empty());
            // An answer lost on the line is counted where an overflow could have dropped its samples,
            // not found where it was (a limit docs/recording.md states): here before the first answer,
            // so every answer after the lost one stands early by its samples on the time axis.
            EXPECT_EQ(o.judge.joined, row.lostAtPoll.empty() ? 0 : 1);
            EXPECT_EQ(o.judge.outsideSaid, 0);
            EXPECT_EQ(o.judge.offThoughSure, row.lostAtPoll.empty() ? 0 : drive.polls - 1 - row.lostAtPoll[0]);
            EXPECT_EQ(o.judge.brokenSaidNone, 0);
            EXPECT_NEAR(static_cast<double>(o.judge.counted), static_cast<double>(o.dropped),
                        static_cast<double>(drive.startWord.echoUs - drive.startWord.sentUs) / drive.periodUs + 1);
        }
}

// A program that empties the drive's memory for seconds at a time counts what each hold-up lost no
// more than is sure and says up to what it may be: both from where the start may lie, not from
// where it stands as usual. A start word whose write was held 150 ms (the drive started at its
// echo) with the memory's size known from an earlier capture, and answers seen late most of the
// time (the usual answer time late as well); the drive's clock slow by as much as it may run off the
// computer's: each gap's own count lies within what was said of it.
TEST(WaveSampleClock, AStarvedProgramSaysWhatEachHoldUpMayHaveLostFromTheStartsWindow) {
    const struct {
        const char* what;
        bool heldWrite;
        int busyPercent;
        WaveDriveMemory memory;
        double driftPpm;
    } rows[] = {
        {"the start word's write held, the memory known", true, 0, {4096, 4096}, 0},
        {"answers seen late most of the time", false, 100, {}, 0},
        {"both", true, 100, {4096, 4096}, 0},
        {"the drive's clock slow", false, 0, {4096, 4096}, -200},
    };
    for (const auto& row : rows)
        for (std::uint32_t seed : {1u, 2u, 3u, 16u}) { // 16: the usual start late, the most said short of it
            SCOPED_TRACE(std::string(row.what) + ", seed " + std::to_string(seed));
            RecordingDriveModel drive;
            if (row.heldWrite) {
                drive.startWord = {500, 150500};
                drive.driveStartUs = 150400;
            }
            drive.busyPercent = row.busyPercent;
            drive.driftPpm = row.driftPpm;
            drive.busyMs = 20;
            drive.starvedFromPoll = 2;
            drive.starvedPolls = 120;
            drive.burstPolls = 4;
            drive.burstGapMs = 1000;
            drive.burstGapMostMs = 3000;
            drive.polls = 200;
            const Outcome o = Record(drive, seed, 2 * WaveLossTolerance, 0, {}, row.memory);
            EXPECT_GT(o.dropped, 0);
            EXPECT_EQ(o.judge.joined, 0);
            EXPECT_EQ(o.judge.gapOutsideSaid, 0);
            EXPECT_EQ(o.judge.outsideSaid, 0);
            EXPECT_EQ(o.judge.offThoughSure, 0);
        }
}

// Loaded runs whose drive's memory never filled: nothing lost, nothing breaks and nothing is
// marked. A first capture that begins with answers seen 12 to 22 ms after their sends, the first of
// them fewer than the most an answer holds; and a capture whose answers nearly all come 4 ms after
// their sends, its memory's size not known.
TEST(WaveSampleClock, LoadedRunsWhoseMemoryNeverFilledBreakNothing) {
    for (const RecordedCapture* capture : {&LoadedStartCapture, &SeenLateThroughoutCapture}) {
        const PlacementJudge judge = Replay(*capture);
        EXPECT_EQ(judge.answers, static_cast<long long>(capture->count));
        EXPECT_EQ(judge.next - judge.received, 0); // nothing lost indeed
        EXPECT_EQ(judge.breaks, 0);
        EXPECT_EQ(judge.uncertain, 0);
    }
}

// Answers as two loaded soak runs took them (the times the computer's delays gave): what the
// clock cannot bound it says, and no count said exact is off.
TEST(WaveSampleClock, RecordedAnswersOfLoadedRunsAreToldAsTheyMayBe) {
    struct Run {
        const char* what;
        const RecordedWaveAnswer* answers;
        std::size_t count;
    } runs[] = {{"an answer thrown away, every later one timed from the send before its own", LineLossThenPairedEarly,
                 std::size(LineLossThenPairedEarly)},
                {"a freeze of 700 ms, its loss bounded better by the answers after", FreezeCountedInTwo,
                 std::size(FreezeCountedInTwo)}};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        // The excerpt begins with the capture's first send: its start word went before, and the
        // drive had started by the first answer.
        const Clock::time_point origin = Clock::now();
        const Clock::time_point start = origin + std::chrono::milliseconds(100);
        WaveSampleClock clock;
        clock.Start(1e-4, true, origin);
        clock.Commanded(true, start - std::chrono::milliseconds(100),
                        start + microseconds(std::llround(run.answers[0].firstByteMs * 1000)));
        PlacementJudge judge;
        judge.next = judge.received = run.answers[0].first;
        int most = 0;
        std::size_t placed = 0;
        for (std::size_t k = 0; k < run.count; ++k) {
            const RecordedWaveAnswer& a = run.answers[k];
            clock.Answer(start + microseconds(std::llround(a.sentMs * 1000)),
                         start + microseconds(std::llround(a.firstByteMs * 1000)), a.samples, a.samples < most);
            most = std::max(most, a.samples);
            WavePlacement w;
            while (clock.TakePlaced(w)) {
                const RecordedWaveAnswer& q = run.answers[placed++];
                std::vector<std::int32_t> samples(static_cast<std::size_t>(q.samples));
                for (int i = 0; i < q.samples; ++i)
                    samples[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(q.first + i);
                judge.Take(samples, w.lost, w.least, w.most, w.breakBefore, w.about, w.uncertain);
            }
        }
        EXPECT_GT(placed, run.count - 10);
        EXPECT_GT(judge.breaks, 0);
        EXPECT_EQ(judge.joined, 0);
        EXPECT_EQ(judge.countedWrong, 0);
        EXPECT_EQ(judge.offThoughSure, 0);
        EXPECT_EQ(judge.outsideSaid, 0);
    }
}
} // namespace
