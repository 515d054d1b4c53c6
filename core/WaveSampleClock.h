#pragma once
// Where the samples the drive dropped from its recording memory went missing, found from when its
// answers came: the frames carry no sample number. The drive makes one sample per period from the
// moment it is told to start and hands out the oldest it holds, at most its answer's worth; a
// memory that overflows drops its oldest. An answer with fewer than the most emptied the memory:
// the samples made by the moment it was put together are exactly those received plus those lost.
// That moment lies somewhere between the request's send and the answer's first byte (a computer
// that stalls may have held either), so each such answer bounds the drive's start time, as the
// start word's write and echo bound it first; bounds that no longer meet, later by whole periods,
// tell how many samples were lost between them.
//
// Answers are placed on the time axis only once that is known (for at most MostWaitSeconds); what
// the clock cannot place to WaveLossTolerance samples it says: a break with a count said "about"
// or "up to", and answers marked as standing only about where they belong. docs/recording.md
// gives the model with a worked timeline.
#include <chrono>
#include <deque>
#include <optional>
#include <vector>

// A count or a place known to within so many samples is taken as exact.
constexpr double WaveLossTolerance = 4;

// Where an answer's samples stand, once the clock knows.
struct WavePlacement {
    bool stored = true; // as given to Answer: false for an answer whose samples no slot holds
    int samples = 0;
    long long lost = 0;       // samples counted missing just before this answer's first
    long long least = 0;      // what that count may truly be, at least ...
    long long most = 0;       // ... and at most
    bool breakBefore = false; // samples may be missing here: no curve joins across
    bool about = false;       // the count may be off by more than WaveLossTolerance
    bool uncertain = false;   // this answer's samples may stand further than that from their time
    bool shared = false;      // what it counts may have gone missing at other breaks instead
};

// What a drive's answers showed of it; the same drive's next recordings start from it.
struct WaveDriveMemory {
    double size = 0;    // samples its memory holds, as a loss placed for sure showed it (0: not seen)
    double atLeast = 0; // it held so many at once with nothing lost
};

class WaveSampleClock {
public:
    using Clock = std::chrono::steady_clock;

    // A fresh start (everything forgotten but what is known of the drive's memory) or a resume (the
    // drive's time stood still from its pause word to its resume word). Answers still waiting are
    // placed first. Timed answers then wait for the start word's timing (Commanded), or
    // MostWaitSeconds. `now`: when the drive is about to be told.
    void Start(double periodSeconds, bool fresh, Clock::time_point now = Clock::now());
    // The drive was told to record (`record`) or to pause: the word's write began not before
    // `sentAt` and its echo was in by `echoAt`.
    void Commanded(bool record, Clock::time_point sentAt, Clock::time_point echoAt);
    // One answer: its request sent not before `sentAt` (taken before the write), its first byte
    // seen not after `firstByteAt`, `samples` samples, `emptied` when it held fewer than the
    // drive's most.
    void Answer(Clock::time_point sentAt, Clock::time_point firstByteAt, int samples, bool emptied, bool stored = true);
    // An answer whose timing is not known: everything waiting is placed as well as it can be, and
    // this one after it, with nothing counted.
    void Untimed(int samples, bool stored);
    // Places every waiting answer now, counting no more than is sure (a recording that pauses, an
    // answer that waited too long): each hold-up among them that may have lost samples breaks the
    // curves, and the answers that may stand off by more than the tolerance are said uncertain.
    void PlaceAll();
    // The oldest placed answer not yet taken.
    bool TakePlaced(WavePlacement& placement);
    std::size_t Waiting() const { return waiting_.size(); }
    bool Running() const { return running_; }
    // Samples the drive held, by the clock, when the last answer was put together (as usual), the
    // losses counted so far aside: where a memory overflowed, this was largest.
    double LastBacklog() const { return lastBacklog_; }
    const WaveDriveMemory& Memory() const { return memory_; }
    void Remember(const WaveDriveMemory& memory) { memory_ = memory; }

    // Answers wait at most this long (from the oldest one's send to the newest one's first byte),
    // and no more than so many.
    static constexpr double MostWaitSeconds = 2;
    static constexpr std::size_t MostWaiting = 256;

private:
    // Where the drive's start lies, by one emptied answer (or the start word): after `after` and
    // not after `notAfter`, seconds on the clock's own scale.
    struct Bound {
        double after;
        double notAfter;
        double at;    // when it was learnt (its send and first byte halfway)
        double usual; // by the moment as usual
        bool narrow;  // as quick as the answers usually are
    };
    // How fast the drive's clock runs off the computer's: where the answers put the start, against
    // when they came, over the stretches between losses (each count may be a sample off).
    struct Drift {
        double n = 0, t = 0, y = 0, tt = 0, ty = 0, yy = 0, from = 0; // this stretch
        double sxx = 0, sxy = 0, syy = 0, points = 0, stretches = 0;  // the stretches before
        double period = 0;                                            // seconds a sample
        void Learn(const Bound& b);
        void NewStretch();
        // Seconds of start a second, 0 until known better than MostDrift; `error`: how far it may
        // be off.
        double Slope(double* error = nullptr) const;
    };
    // The farthest a drive's clock is taken to run off the computer's.
    static constexpr double MostDrift = 200e-6;
    // An answer not placed yet (seconds: its send, its first byte, its moment as usual).
    struct Pending {
        double sent, seen, usual;
        int samples;
        bool emptied;
        bool stored;
        long long receivedBefore;
    };
    // Samples lost between two bounds of the start, at least and at most.
    struct Loss {
        long long least, most;
    };
    // Samples the drive held at each waiting answer's moment, the losses counted so far aside: by
    // its send (the earliest it may have been put together), its first byte (the latest) and its
    // moment as usual.
    struct Backlogs {
        std::vector<double> early, late, usual;
    };
    // One way the waiting answers may have met a loss: the moment each was put together at, and
    // the memory's size (the size an earlier loss showed, or the smallest that accounts for the
    // count). Between its extremes an answer's place is read with every answer through `split`
    // late and every one after early, and the reverse.
    struct Reading {
        enum Moments { AsUsual, LateThroughSplit, EarlyThroughSplit, AllLate, AllEarly } moments;
        std::ptrdiff_t split;
        bool knownMemory;
    };
    static std::vector<Reading> Readings(std::size_t answers, bool memoryKnown);
    static void BacklogOf(const Reading& r, const Backlogs& b, std::vector<double>& out);
    // What the readings say of each waiting answer: the samples missing before it in all, as usual
    // and at least and most (of the readings of the count placed), and what its own gap may be
    // (of the readings of every count it may be).
    struct Spread {
        std::vector<double> usual, lo, hi, leastShare, mostShare;
        double fitted = 0; // the memory's size as usual
        // From the axis's first answer, where it is among them: of each answer, by the readings
        // that give its range; of the last, by every count.
        std::vector<double> axisLo, axisHi;
        double axisEndLo = 0, axisEndHi = 0;
    };
    // A loss the bounds since an emptied answer measure (nothing counted yet): those bounds, and
    // the last waiting answer they cover.
    struct OpenLoss {
        std::deque<Bound> after;
        std::size_t at = 0; // the answer whose bound showed it: the loss lies before it
        std::size_t through = 0;
    };
    // Samples counted into the time axis: for sure, and beyond that by PlaceAll, which the next
    // bound checks; until then the answers placed stand off by whatever more was lost (owed). Every
    // answer stands off by what the counts before it known no better than "about" may be off
    // (mayBeOff), counted from the drive's start; beyond twice the tolerance (vague) what the
    // answers show of the memory is not learnt. A fresh start only ends that.
    struct Counted {
        long long sure = 0;
        long long unchecked = 0;
        bool owed = false;
        long long uncounted = 0; // while owed: what PlaceAll may have left uncounted, at the most
        long long mayBeOff = 0;
        bool vague = false;
        // The same on the time axis, which begins at the capture's first answer that brought
        // samples: what a count before it may be off moves nothing there. Beyond twice the
        // tolerance the answers are marked.
        long long axisOff = 0;
        bool axisVague = false;
        long long All() const { return sure + unchecked; }
    };

    double Seconds(Clock::time_point t) const;
    double UsualWidth() const;
    static Bound Meet(const std::deque<Bound>& bounds);
    static double UsualStart(const std::deque<Bound>& bounds);
    static double UsualTime(const std::deque<Bound>& bounds);
    // Where the start lies as usual by the bounds, carried to `at` by the drift.
    double StartAt(const std::deque<Bound>& bounds, double at) const;
    // Where all meet, carried to `at` by the drift as far as it is known, and widened by what it may
    // be beyond that (`widened`).
    Bound MeetAt(const std::deque<Bound>& bounds, double at, bool widened = true) const;
    void Learn(const Bound& b);            // into bounds_, and the drift
    Bound BoundOf(const Pending& w) const; // an emptied answer's, counting what is counted
    Loss Between(const Bound& before, const Bound& after) const;
    static void Keep(std::deque<Bound>& bounds, const Bound& b);
    double Backlog(const Pending& w, double moment) const;
    // Samples the drive held when an answer was put together, the losses counted so far aside, at
    // the most and at the fewest the bounds of the start allow, as far as the drive's clock may
    // have run off since; `said`: for what a count says, within the tolerance as usual.
    double MostHeld(const Pending& w, bool said = false) const;
    double FewestHeld(const Pending& w, bool said = false) const;
    // The smallest the drive's memory may be, by what is known of it.
    double SmallestMemory() const;
    // The most an overflow of the drive's memory can have dropped before the waiting answers
    // through `through`: none where no answer among them came full.
    double MostOverflow(std::size_t from, std::size_t through) const;
    double OverflowAsUsual(std::size_t through) const;
    // The most a hold-up can have dropped between waiting answer `i` and the answer before it.
    double MostBetween(std::size_t i) const;
    void LearnHeld(std::size_t through);

    // The drive's start, bounded by its start word (`sent`, `echo`): the answers that waited for
    // it are taken in order.
    void Seed(double sent, double echo);
    // Its moment as usual: an answer's usual width after its write, or at its echo if that came
    // sooner (at its echo while no answer's width is known).
    double UsualMoment(double sent, double echo) const;
    void RefreshWordUsual();
    void Take(const Pending& w);
    bool MayHaveLost(const Bound& before, const Bound& b, std::size_t from, std::size_t index) const;
    void Emptied(std::size_t index);
    void Settle(bool forced);

    Backlogs BacklogsThrough(std::size_t through) const;
    // The samples missing in all before each answer through `through` by one reading, capped at
    // `total`; `toTotal`: the last emptied the memory, so `total` are missing before it. Returns
    // the samples missing that no overflow accounts for (lost on the line), `fitted` the memory.
    double Cumulative(const std::vector<double>& backlog, std::size_t through, long long total, double memory,
                      std::vector<double>& out, double* fitted, bool toTotal) const;
    Spread SpreadOf(std::size_t through, long long least, long long total, long long most, bool sure,
                    std::size_t axis) const;
    // `countOff`: how far the count may be off; `asUsual`: the count as usual lies within what the
    // bounds allow.
    void Place(std::size_t through, long long least, long long total, long long most, bool sure, long long countOff,
               bool asUsual);
    void PlaceNone(std::size_t through);
    void BeginAxis(int samples);

    double period_ = 0;
    Clock::time_point epoch_{};
    bool running_ = false;
    long long received_ = 0;
    Counted counted_;
    double lastBacklog_ = 0;
    WaveDriveMemory memory_;
    int mostSamples_ = 0; // the most any answer held since the fresh start
    // An answer that brought samples is placed: the time axis has begun.
    bool axisBegun_ = false;
    // What the drive was told: timed answers wait for the start word's timing from `asked` on;
    // the pause word's, for the resume.
    // The start word's write and echo, while its bound is the only one: its moment as usual is an
    // answer's usual width after the write, known once answers come.
    struct Word {
        double sent, echo;
    };
    struct Told {
        bool awaiting = false;
        bool fresh = false;
        double asked = 0;
        std::optional<Bound> pause;
        std::optional<Word> word;
    } told_;
    // The last bounds only: a drive's clock runs a little off the computer's. A bound later by
    // fewer samples than LeastCounted is taken for that drift: a lost answer or an overflow
    // loses far more.
    static constexpr std::size_t KeptBounds = 16;
    static constexpr long long LeastCounted = 4;
    static constexpr std::size_t SettleBounds = 8;
    std::deque<Bound> bounds_; // the start, as the answers placed bound it
    Drift drift_;
    std::optional<OpenLoss> open_;
    std::deque<Pending> waiting_;
    std::optional<Pending> lastPlaced_; // of this capture
    std::deque<WavePlacement> placed_;
    std::deque<double> widths_; // seconds from the last answers' sends to their first bytes
};
