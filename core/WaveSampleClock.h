#pragma once
// Where the samples the drive dropped from its recording memory went missing, found from when its
// answers came: the frames carry no sample number. The drive makes one sample per period from the
// start and hands out the oldest it holds, at most its answer's worth; a memory that overflows drops
// its oldest. An answer with fewer than the most emptied the memory: the samples made by the moment
// it was put together are exactly those received plus those lost. That moment lies somewhere
// between the request's send and the answer's first byte (a computer that stalls may have held
// either the request or the answer), so each such answer bounds the drive's start time; bounds that
// no longer meet, later by whole periods, tell how many samples were lost between them.
//
// Answers are placed on the time axis only once that is known: those after a loss wait until the
// answers that follow have bounded the loss to WaveLossTolerance samples, or SettleBounds of them
// have (the computer's quickest answers set how narrow a bound gets; the count is then where the
// answers before and after put the start as usual, corrected for the drive's clock running off
// the computer's), for at most MostWaitSeconds. Where the loss lies among them follows from the
// memory's size (the one that accounts for all of it) and each answer's backlog, read with the
// moments as usual and at each answer's extremes: an answer whose place differs between them
// stands off by up to half that, between two breaks.
#include <chrono>
#include <deque>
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
};

class WaveSampleClock {
public:
    using Clock = std::chrono::steady_clock;

    // A fresh start (everything forgotten but the drive's memory size) or a resume (the drive's
    // time stood still meanwhile: only the start time is learnt again). Answers still waiting are
    // placed first.
    void Start(double periodSeconds, bool fresh);
    // One answer: its request sent not before `sentAt` (taken before the write), its first byte
    // seen not after `firstByteAt`, `samples` samples, `emptied` when it held fewer than the
    // drive's most.
    void Answer(Clock::time_point sentAt, Clock::time_point firstByteAt, int samples, bool emptied, bool stored = true);
    // An answer whose timing is not known: everything waiting is placed as well as it can be, and
    // this one after it, with nothing counted.
    void Untimed(int samples, bool stored);
    // Places every waiting answer now, counting no more than is sure (a recording that pauses, an
    // answer that waited too long): they are said to be uncertain.
    void PlaceAll();
    // The oldest placed answer not yet taken.
    bool TakePlaced(WavePlacement& placement);
    std::size_t Waiting() const { return waiting_.size(); }
    bool Running() const { return running_; }
    // Samples the drive held, by the clock, when the last answer was put together (as usual), the
    // losses counted so far aside: where a memory overflowed, this was largest.
    double LastBacklog() const { return lastBacklog_; }
    // The drive's memory size, as the last loss placed for sure showed it (0: not seen yet).
    double MemorySize() const { return memory_; }

    // Answers wait at most this long (from the oldest one's send to the newest one's first byte),
    // and no more than so many.
    static constexpr double MostWaitSeconds = 2;
    static constexpr std::size_t MostWaiting = 256;

private:
    struct Bound {
        double after;    // the start lies after this (seconds on the clock's own scale)
        double notAfter; // and not after this
        double at;       // when the answer came (its send and first byte halfway)
        double usual;    // the start, by the answer's moment as usual
        bool narrow;     // as quick as the answers usually are
    };
    // How fast the drive's clock runs off the computer's: where the answers put the start, against
    // when they came, over the stretches between losses (each count may be a sample off).
    struct Drift {
        double n = 0, t = 0, y = 0, tt = 0, ty = 0, yy = 0, from = 0; // this stretch
        double sxx = 0, sxy = 0, syy = 0, points = 0, stretches = 0;  // the stretches before
        void Learn(const Bound& b);
        void NewStretch();
        // Seconds of start a second, 0 until known better than MostDrift; `error`: how far it may
        // be off.
        double Slope(double* error = nullptr) const;
    };
    // The farthest a drive's clock is taken to run off the computer's.
    static constexpr double MostDrift = 200e-6;
    struct Pending {
        double sent, seen, usual; // seconds: the send, the first byte, the moment as usual
        int samples;
        bool emptied;
        bool stored;
        long long receivedBefore;
    };
    struct Loss {
        long long least, most;
    };

    double Seconds(Clock::time_point t) const;
    static Bound Meet(const std::deque<Bound>& bounds);
    static double UsualStart(const std::deque<Bound>& bounds);
    static double UsualTime(const std::deque<Bound>& bounds);
    // Where the start lies as usual by the bounds, carried to `at` by the drift.
    double StartAt(const std::deque<Bound>& bounds, double at) const;
    Bound MeetAt(const std::deque<Bound>& bounds, double at) const; // where all meet, carried to `at`
    void Learn(const Bound& b);                                     // into bounds_, and the drift
    Bound BoundOf(const Pending& w) const;                          // an emptying answer's, counting what is counted
    Loss Between(const Bound& before, const Bound& after) const;
    static void Keep(std::deque<Bound>& bounds, const Bound& b);
    void Emptied(std::size_t index);
    void Settle(bool forced);
    void Place(std::size_t through, long long least, long long total, long long most, bool sure);
    // One reading of the waiting answers through `through`, their backlogs `backlog` by the moments
    // taken: the samples counted missing before each, as if the memory held `memory` (negative:
    // it is found, the smallest that accounts for no more than `total`), capped at `total`;
    // `toTotal`: the last emptied the memory, so `total` are missing before it. Returns the samples
    // missing that no overflow accounts for.
    double Shares(const std::vector<double>& backlog, std::size_t through, long long total, double memory,
                  std::vector<double>& out, double* fitted, bool toTotal) const;
    double Backlog(const Pending& w, double moment) const;

    double period_ = 0;
    Clock::time_point epoch_{};
    bool running_ = false;
    long long received_ = 0;
    long long lost_ = 0;    // counted into the time axis and sure
    long long unsure_ = 0;  // counted by PlaceAll beyond that: what a later loss found includes
    bool awaiting_ = false; // answers placed since stand off by what more than that was lost
    double lastBacklog_ = 0;
    double memory_ = 0;
    int mostSamples_ = 0; // the most any answer held since the fresh start
    // The last bounds only: a drive's clock runs a little off the computer's. A bound later by
    // fewer samples than LeastCounted is taken for that drift: a lost answer or an overflow
    // loses far more.
    static constexpr std::size_t KeptBounds = 16;
    static constexpr long long LeastCounted = 4;
    static constexpr std::size_t SettleBounds = 8;
    std::deque<Bound> bounds_; // the start, as the answers placed bound it
    Drift drift_;
    // After an answer whose bound may show a loss (waiting_[candidate_]): the bounds since, as
    // they came (nothing counted), through waiting_[afterLast_].
    std::ptrdiff_t candidate_ = -1;
    std::ptrdiff_t afterLast_ = -1;
    std::deque<Bound> after_;
    std::deque<Pending> waiting_;
    std::deque<WavePlacement> placed_;
    std::deque<double> widths_; // seconds from the last answers' sends to their first bytes
};
