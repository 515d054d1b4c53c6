#pragma once
// How many samples the drive dropped from its recording memory, found from when its answers
// came: the frames carry no sample number. The drive makes one sample per period from the start
// and hands out the oldest it holds, at most its answer's worth. An answer with fewer than that
// emptied its memory: the samples made by the moment it was put together are exactly those
// received plus those lost. That moment lies between the request's send and the answer's first
// byte, so each such answer bounds the drive's start time; a bound that no longer meets the
// earlier ones, later by whole periods, counts as many samples lost.
#include <chrono>
#include <deque>

class WaveSampleClock {
public:
    using Clock = std::chrono::steady_clock;

    // A fresh start (everything forgotten) or a resume (the drive's time stood still meanwhile:
    // only the start time is learnt again).
    void Start(double periodSeconds, bool fresh);
    // One answer: its request sent not before `sentAt` (taken before the write), its first byte
    // seen not after `firstByteAt`, `samples` samples, `emptied` when it held fewer than the
    // drive's most. Returns the samples found lost before this answer's, 0 when none is certain.
    long long Answer(Clock::time_point sentAt, Clock::time_point firstByteAt, int samples, bool emptied);
    // Samples the drive held, by the clock, and had not handed out when the last answer was put
    // together, those found lost so far aside: where a memory overflowed, this was largest.
    double LastBacklog() const { return lastBacklog_; }
    // Of the last answer: the samples the drive made between its send and its first byte (how
    // far its moment is known), and how far the count of samples found lost before it may be off
    // (0 when none was found).
    double LastWidth() const { return lastWidth_; }
    long long LastSpread() const { return lastSpread_; }
    bool Running() const { return running_; }

private:
    struct Bound {
        double after;    // the start lies after this (seconds on the clock's own scale)
        double notAfter; // and not after this
    };
    double Seconds(Clock::time_point t) const;
    Bound Window() const; // where all kept bounds meet (bounds_ not empty)

    double period_ = 0;
    Clock::time_point epoch_{};
    bool running_ = false;
    long long received_ = 0;
    long long lost_ = 0;
    double lastBacklog_ = 0;
    double lastWidth_ = 0;
    long long lastSpread_ = 0;
    // The last bounds only: a drive's clock runs a little off the computer's. A bound later by
    // fewer samples than LeastCounted is taken for that drift: a lost answer or an overflow
    // loses far more.
    static constexpr std::size_t KeptBounds = 16;
    static constexpr long long LeastCounted = 4;
    std::deque<Bound> bounds_;
    std::deque<double> widths_; // seconds from the last answers' sends to their first bytes
};
