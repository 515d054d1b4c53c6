#pragma once
// The drive link's rules swept over seeded worlds of the scripted line, instead of lines picked
// by hand: each seed draws a line (the drive's answer time, requests and answers lost, answers up
// to 250 ms late, copies 0-60 ms after some or all answers, the early or the fixed wait, a
// computer holding every answer back from 31 ms during some recordings) and a mix of reads,
// single-register and block writes (values, commands, writes sent once) and recordings whose polls
// carry queued writes; after every request it checks what the drive holds against what the link
// reported. It judges by what the line did (the copies and late answers it delivered, when the
// line was quiet), never by the link's own record. What the link cannot tell is counted under the
// name docs/drive-link.md gives it, and each such count is bounded at the rate that page states
// (SweepBound); anything else is a violation. The engine test runs the first seeds, and
// drive_link_line_bench many more.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ScriptedLink.h"
#include "core/DriveLinkTiming.h"

namespace scripted {

// One world of the sweep, drawn from its seed; the line's copies come whenever they do.
struct SweepWorld {
    Clock::duration turnaround{};
    int requestsLostPerMille = 0;
    int answersLostPerMille = 0;
    int latePerMille = 0;   // answers up to 200 ms late (a random draw picks how late)
    int copiedPerMille = 0; // answers that come again
    std::vector<int> copyMs;
    bool fixedWait = false;
    // Answers come in order, a late one holding back those after it (a drive busy with one request,
    // a computer holding the line's bytes); else each late answer comes on its own, as the scripted
    // lines of the engine's tests have them.
    bool inOrder = true;
    // Drawn apart (a world drawn before them stays as it was): late answers within a window of their
    // own, copies after an answer each in turn, one answer in seven slower, runs of block writes,
    // recordings during which the computer holds every answer back.
    int lateFromMs = 0;
    int lateToMs = 200;
    bool copiesInTurn = false;
    bool someSlower = false;
    bool blockRuns = false;
    int holdUpMs = 0; // during some recordings, every answer at least this long after its send
    // Drawn from a third stream (DrawWider), in half the worlds: a computer holding every answer
    // back from just past the polls' interval, and a mix that leans on one kind of request, on
    // a line whose late answers each come on their own.
    int wideHoldUpMs = 0;
    int recordingPercent = 15; // of the requests, recordings
    int writesPerRecording = 1;
    bool readsMostly = false;
    // Sends that carry a write lost, or answered just past the listen after them (60 to 70 ms) or
    // 40 to 250 ms late, with the send after it lost in half the cases.
    int carryingTroublePerMille = 0;
};

inline SweepWorld DrawWorld(std::mt19937& rng) {
    auto pick = [&rng](std::initializer_list<int> from) {
        return *(from.begin() + std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng));
    };
    SweepWorld w;
    w.turnaround = Us(std::uniform_int_distribution<int>(300, 10000)(rng));
    w.requestsLostPerMille = pick({0, 10, 40, 100});
    w.answersLostPerMille = pick({0, 10, 40});
    w.latePerMille = pick({0, 20, 50, 150});
    w.copiedPerMille = pick({0, 100, 500, 1000});
    if (w.copiedPerMille > 0)
        for (int n = pick({1, 1, 2}); n > 0; --n)
            w.copyMs.push_back(std::uniform_int_distribution<int>(0, 60)(rng));
    w.fixedWait = std::uniform_int_distribution<int>(0, 9)(rng) == 0;
    w.inOrder = std::uniform_int_distribution<int>(0, 1)(rng) == 0;
    return w;
}

// The later draws, from a generator of their own; in half the worlds none of them.
inline void DrawMore(SweepWorld& w, std::mt19937& rng) {
    auto one = [&rng](int in) { return std::uniform_int_distribution<int>(0, in - 1)(rng) == 0; };
    if (one(2))
        return;
    if (one(2)) {
        static const int windows[][2] = {{40, 50}, {60, 100}, {85, 95}, {100, 250}};
        const auto* window = windows[std::uniform_int_distribution<int>(0, 3)(rng)];
        w.lateFromMs = window[0];
        w.lateToMs = window[1];
    }
    w.copiesInTurn = w.copyMs.size() > 1 && one(2);
    w.someSlower = one(3);
    w.blockRuns = one(3);
    if (one(3))
        w.holdUpMs = std::uniform_int_distribution<int>(100, 250)(rng);
}

// The widest draws, from a stream of their own; in half the worlds none of them, so that a world
// drawn before them stays as it was. The others lean on one kind of request: recordings (with
// several writes each, 3 in 10 of the sends that carry one meeting trouble, half of them on a line
// that loses nothing else), reads, or block writes; half of them have late answers each come on
// their own.
inline void DrawWider(SweepWorld& w, std::mt19937& rng) {
    auto percent = [&rng](int p) { return std::uniform_int_distribution<int>(0, 99)(rng) < p; };
    if (!percent(50))
        return;
    if (std::uniform_int_distribution<int>(0, 1)(rng) == 0)
        w.wideHoldUpMs = std::uniform_int_distribution<int>(31, 250)(rng);
    const int focus = std::uniform_int_distribution<int>(0, 99)(rng);
    if (focus < 50) {
        w.recordingPercent = 60;
        w.writesPerRecording = std::uniform_int_distribution<int>(2, 4)(rng);
        w.carryingTroublePerMille = 300;
        if (percent(50)) {
            w.requestsLostPerMille = 0; // only what carries a write meets trouble
            w.answersLostPerMille = 0;
        }
    } else if (focus < 75) {
        w.readsMostly = true;
    } else {
        w.blockRuns = true;
    }
    if (percent(50)) {
        w.inOrder = false;
        w.latePerMille = std::max(w.latePerMille, 50);
    }
}

inline std::string Describe(const SweepWorld& w) {
    std::string s = "drive answering after " + std::to_string(w.turnaround.count() / 1000) + " us, " +
                    std::to_string(w.requestsLostPerMille) + " per mille of requests and " +
                    std::to_string(w.answersLostPerMille) + " of answers lost, " + std::to_string(w.latePerMille) +
                    " per mille late up to 200 ms, " + std::to_string(w.copiedPerMille) + " per mille copied";
    for (int c : w.copyMs)
        s += " " + std::to_string(c) + " ms";
    if (w.lateFromMs > 0)
        s += ", the late ones " + std::to_string(w.lateFromMs) + " to " + std::to_string(w.lateToMs) + " ms";
    return s + (w.inOrder ? "" : ", late answers each on their own") + (w.fixedWait ? ", fixed wait" : "") +
           (w.copiesInTurn ? ", copies in turn" : "") + (w.someSlower ? ", 1 answer in 7 slower" : "") +
           (w.blockRuns ? ", runs of block writes" : "") + (w.readsMostly ? ", reads mostly" : "") +
           (w.holdUpMs > 0 ? ", answers held " + std::to_string(w.holdUpMs) + " ms in some recordings" : "") +
           (w.wideHoldUpMs > 0 ? ", answers held " + std::to_string(w.wideHoldUpMs) + " ms in some recordings" : "") +
           (w.recordingPercent != 15 ? ", " + std::to_string(w.recordingPercent) + " % recordings with " +
                                           std::to_string(w.writesPerRecording) + " writes each"
                                     : "") +
           (w.carryingTroublePerMille > 0
                ? ", " + std::to_string(w.carryingTroublePerMille) + " per mille of carrying sends lost or late"
                : "");
}

// What a seed's requests came to. Counts under a name are what docs/drive-link.md says the link
// cannot tell; `violations` says what it promises and did not keep.
struct SweepCounts {
    int requests = 0;
    int reads = 0;
    int readsWrong = 0;
    int wrongBeforeSign = 0; // the line had delivered no copy or late answer within the 8 requests before
    int wrongNotHeard = 0;   // equal to no frame the line had delivered lately
    int wrongAfterQuiet = 0; // taken on a send after the line had been quiet for a reply wait
    // Of those, sooner than this drive answers: the link had learnt a shorter answer time than the
    // drive's (from a copy taken before the first sign).
    int wrongEarlyAfterQuiet = 0;
    int writes = 0; // plain writes (single-register and block)
    // Block writes reported done that the drive never got (every send of it lost), taken on a copy
    // of an alike write's echo: before the line showed a sign, or a copy later than the listen.
    int doneBeforeSign = 0;
    int doneOnLateCopy = 0;
    int valuesTwice = 0;      // value writes applied twice, each after a send the drive got met silence
    int commandsAgain = 0;    // commands applied twice, each after the answer to a send the drive got was
                              // lost or later than LateAnswerMs
    int commands = 0;         // commands and writes sent once, plain or carried
    int carried = 0;          // writes made during a recording
    int carriedAccepted = 0;  // 130
    int carriedUnsettled = 0; // 131
    int unsettledApplied = 0; // of those, applied by the drive
    int carriedTwice = 0;     // value writes carried twice, each after a carrying send met silence
    std::vector<std::string> violations;

    SweepCounts& operator+=(const SweepCounts& o) {
        requests += o.requests;
        reads += o.reads;
        readsWrong += o.readsWrong;
        wrongBeforeSign += o.wrongBeforeSign;
        wrongNotHeard += o.wrongNotHeard;
        wrongAfterQuiet += o.wrongAfterQuiet;
        wrongEarlyAfterQuiet += o.wrongEarlyAfterQuiet;
        writes += o.writes;
        doneBeforeSign += o.doneBeforeSign;
        doneOnLateCopy += o.doneOnLateCopy;
        valuesTwice += o.valuesTwice;
        commandsAgain += o.commandsAgain;
        commands += o.commands;
        carried += o.carried;
        carriedAccepted += o.carriedAccepted;
        carriedUnsettled += o.carriedUnsettled;
        unsettledApplied += o.unsettledApplied;
        carriedTwice += o.carriedTwice;
        violations.insert(violations.end(), o.violations.begin(), o.violations.end());
        return *this;
    }
};

// Each count docs/drive-link.md names, with the rate that page states for it over seeds 1 to
// 200,000 (drive_link_line_bench --sweep-only --sweep-seeds 200000): a seed's mean count and its
// standard deviation.
struct ExcusedCount {
    const char* name;
    int SweepCounts::*count;
    double mean;
    double sd;
};

inline const ExcusedCount ExcusedCounts[] = {
    {"reads wrong before a sign", &SweepCounts::wrongBeforeSign, 0.010860, 0.108775},
    {"reads wrong on a frame not heard lately", &SweepCounts::wrongNotHeard, 0.000285, 0.016880},
    {"reads wrong after a quiet line", &SweepCounts::wrongAfterQuiet, 0.002560, 0.052187},
    {"reads wrong after a quiet line, sooner than the drive answers", &SweepCounts::wrongEarlyAfterQuiet, 0.000230,
     0.017887},
    {"block writes done before a sign", &SweepCounts::doneBeforeSign, 0.020660, 0.162767},
    {"block writes done on a copy after the listen", &SweepCounts::doneOnLateCopy, 0.035660, 0.276674},
    {"value writes applied twice", &SweepCounts::valuesTwice, 0.739250, 1.321786},
    {"commands acted again", &SweepCounts::commandsAgain, 0.109390, 0.366816},
    {"recording writes unsettled", &SweepCounts::carriedUnsettled, 6.752830, 2.572691},
    {"recording writes unsettled and applied", &SweepCounts::unsettledApplied, 4.394265, 2.417155},
    {"recording values applied twice", &SweepCounts::carriedTwice, 0.017860, 0.133195},
};

// The most a count may reach over `seeds` seeds: the stated mean, and four standard deviations of
// the spread of a sum of that many seeds' counts.
inline double SweepBound(const ExcusedCount& c, unsigned seeds) {
    return seeds * c.mean + 4 * std::sqrt(static_cast<double>(seeds)) * c.sd;
}

// One seed's world and its requests.
class Sweep {
public:
    explicit Sweep(unsigned seed)
        : seed_(seed), rng_(seed), line_(seed ^ 0x5EEDu), more_(seed ^ 0xA11Du), wide_(seed ^ 0x31D3u),
          world_(DrawWorld(rng_)), link_(world_.fixedWait ? "FixedReplyWait=1\n" : "") {
        DrawMore(world_, more_);
        DrawWider(world_, wide_);
        LongFrameFamily = 1; // recordings' polls may carry writes
        link_.drive.reply = [this](int) { return Fate(); };
    }

    const SweepWorld& World() const { return world_; }

    SweepCounts Run(int requests) {
        while (counts_.requests < requests) {
            int op = std::uniform_int_distribution<int>(0, 99)(rng_);
            if (op >= 100 - world_.recordingPercent) {
                Recording();
                continue;
            }
            op = op * 85 / (100 - world_.recordingPercent); // the rest as in any world
            if (world_.blockRuns && op < 65)
                op = op < 15 ? 0 : 70; // mostly block writes, a read now and then
            if (world_.readsMostly)
                op = op < 75 ? 0 : op < 80 ? 50 : 70; // reads, among a few writes
            if (op < 45)
                Read();
            else if (op < 65)
                WriteOne(DrawKind());
            else
                WriteBlock(Draw(300) ? WriteKind::Command : WriteKind::Value);
        }
        return counts_;
    }

private:
    static constexpr std::uint16_t ReadArea = 0x1000;   // never written
    static constexpr std::uint16_t ValueArea = 0x2000;  // single-register value writes
    static constexpr std::uint16_t CommandReg = 0x1100; // command words, each a value of its own
    static constexpr std::uint16_t BlockArea = 0x30;    // block writes, their echoes all alike
    static constexpr std::uint16_t CarriedArea = 0x2650;
    // docs/drive-link.md: after a sign copies are watched for during the next 8 requests.
    static constexpr int WatchedRequests = 8;
    const Clock::duration replyWait = Ms(DefaultReplyWaitMs);
    const Clock::duration lateAnswer = Ms(DefaultLateAnswerMs);

    // What the drive does with one request, and what reached the link of it.
    struct Sent {
        Clock::time_point at;
        Bytes frame;
        bool lost = false;
        bool answerLost = false;
        Clock::duration turnaround{};
        bool held = false; // its answer held back by the computer's hold-up
    };

    // A frame that reached the link: an answer to a send (`send`), or the line's copy of one.
    struct Heard {
        Bytes frame;
        bool copy = false;
        std::size_t send = 0;
        bool poll = false;
    };

    // The requests are drawn from the seed's own sequence, what the line does with them from
    // another, so that a change in how many sends the link makes leaves the requests as they were.
    bool Draw(int perMille) { return std::uniform_int_distribution<int>(0, 999)(rng_) < perMille; }
    bool LineDraw(int perMille) { return std::uniform_int_distribution<int>(0, 999)(line_) < perMille; }

    WriteKind DrawKind() {
        const int k = std::uniform_int_distribution<int>(0, 99)(rng_);
        return k < 50 ? WriteKind::Value : k < 85 ? WriteKind::Command : WriteKind::Once;
    }

    Reply Fate() {
        const Bytes& frame = link_.drive.request;
        Reply r;
        r.lost = LineDraw(world_.requestsLostPerMille);
        r.answerLost = !r.lost && LineDraw(world_.answersLostPerMille);
        r.turnaround = world_.turnaround;
        if (LineDraw(world_.latePerMille))
            r.turnaround +=
                Us(std::uniform_int_distribution<int>(world_.lateFromMs * 1000, world_.lateToMs * 1000)(line_));
        if (world_.someSlower && LineDraw(143))
            r.turnaround += 2 * world_.turnaround;
        if (loseNext_) {
            r.lost = true;
            r.answerLost = false;
            loseNext_ = false;
        } else if (world_.carryingTroublePerMille > 0 && CarriesWrite(frame) &&
                   std::uniform_int_distribution<int>(0, 999)(wide_) < world_.carryingTroublePerMille) {
            const int trouble = std::uniform_int_distribution<int>(0, 2)(wide_);
            if (trouble == 0) {
                r.lost = true;
                r.answerLost = false;
            } else if (trouble == 1) { // just past the listen after the send
                r.turnaround = Us(std::uniform_int_distribution<int>(60000, 70000)(wide_));
            } else {
                r.turnaround += Us(std::uniform_int_distribution<int>(40000, 250000)(wide_));
            }
            loseNext_ = std::uniform_int_distribution<int>(0, 1)(wide_) == 0; // a burst: the send after it too
        }
        if (holdUp_)
            r.turnaround = std::max(r.turnaround, *holdUp_);
        // In order, one answer after another, however late one is.
        const Clock::time_point now = link_.line.Now();
        if (!r.lost && world_.inOrder) {
            r.turnaround = std::max(r.turnaround, lastAnswerAt_ + Us(100) - now);
            lastAnswerAt_ = now + r.turnaround;
        }
        if (LineDraw(world_.copiedPerMille)) {
            if (world_.copiesInTurn)
                r.copies.push_back(Ms(world_.copyMs[copiesMade_++ % world_.copyMs.size()]));
            else
                for (int c : world_.copyMs)
                    r.copies.push_back(Ms(c));
        }
        const bool poll = IsPoll(frame);
        if (poll)
            r.answer = WaveFrame(pollAnswers_++);
        sends_.push_back({now, frame, r.lost, r.answerLost, r.turnaround, holdUp_.has_value()});
        if (!r.lost && !r.answerLost) {
            const Bytes answer = poll ? *r.answer : link_.drive.AnswerTo(frame);
            const std::size_t send = sends_.size() - 1;
            heard_.emplace(now + r.turnaround, Heard{answer, false, send, poll});
            for (Clock::duration c : r.copies)
                heard_.emplace(now + r.turnaround + c, Heard{answer, true, send, poll});
        }
        return r;
    }

    std::uint16_t NextValue() { return ++value_; }

    std::string Where() const {
        return "seed " + std::to_string(seed_) + " (" + Describe(world_) + "), request " +
               std::to_string(counts_.requests) + ": ";
    }

    // The link's record of the last requests and what the drive did with their sends since
    // `from`, for the one who reads a violation.
    std::string Trace(std::size_t from) const {
        static const char* const kinds[] = {"sent", "taken", "early", "copy", "heard", "owed", "silent", "bad"};
        const Clock::time_point t0 = from < sends_.size() ? sends_[from].at : Clock::time_point{};
        auto ms = [t0](Clock::time_point t) {
            return std::to_string(std::chrono::duration_cast<Us>(t - t0).count() / 1000.0).substr(0, 7);
        };
        std::string s = "\n  link:";
        for (const auto& request : recent_) {
            for (const LinkEvent& e : request)
                s += std::string(" ") + kinds[e.kind] + (e.afterQuietLine ? "(quiet)" : "") + "@" + ms(e.at);
            s += " |";
        }
        s += "\n  drive:";
        for (std::size_t i = from; i < sends_.size(); ++i) {
            const Sent& d = sends_[i];
            s += " [" + ms(d.at) + " code " + std::to_string(d.frame[1]) + (CarriesWrite(d.frame) ? "+write" : "") +
                 (d.lost         ? " lost"
                  : d.answerLost ? " answer lost"
                                 : " answered after " + ms(t0 + d.turnaround)) +
                 "]";
        }
        return s;
    }

    // After each request: whether the line showed it out of step, and the link's record of it (kept
    // only for the trace).
    std::vector<LinkEvent> Done(std::optional<std::vector<LinkEvent>> taken = std::nullopt) {
        ++counts_.requests;
        const Clock::time_point began = EndBefore(0);
        const Clock::time_point now = link_.line.Now();
        const Clock::time_point firstSend = requestFirstSend_ < sends_.size() ? sends_[requestFirstSend_].at : now;
        requestSigns_.push_back(FramesBetween(began, firstSend) > 0 || FramesBetween(began, now + Us(1)) > 1);
        requestEnds_.push_back(now);
        requestFirstSend_ = sends_.size();
        std::vector<LinkEvent> events = taken ? *taken : link_.engine.TakeEvents();
        recent_.push_back(events);
        if (recent_.size() > 6)
            recent_.pop_front();
        return events;
    }

    // When the request before the last `n` (counted back from the one in hand) ended.
    Clock::time_point EndBefore(int n) const {
        const std::size_t done = requestEnds_.size();
        return done > static_cast<std::size_t>(n) ? requestEnds_[done - 1 - static_cast<std::size_t>(n)]
                                                  : Clock::time_point{};
    }

    // The late answer of an earlier send: it came after the link had sent something else (another
    // send of its request, or another request).
    bool LateForItsSend(const Heard& h, Clock::time_point at) const {
        return !h.copy && h.send + 1 < sends_.size() && sends_[h.send + 1].at < at;
    }

    // Frames other than recording answers that reached the link in (from, to).
    int FramesBetween(Clock::time_point from, Clock::time_point to) const {
        int n = 0;
        for (auto it = heard_.upper_bound(from); it != heard_.end() && it->first < to; ++it)
            n += !it->second.poll;
        return n;
    }

    // Frames of any kind that reached the link in (from, to).
    int FramesOrAnswersBetween(Clock::time_point from, Clock::time_point to) const {
        int n = 0;
        for (auto it = heard_.upper_bound(from); it != heard_.end() && it->first < to; ++it)
            ++n;
        return n;
    }

    // The line showed itself out of step within the 8 requests before the one in hand, or in the
    // one in hand before `to`: in a request, a frame before its first send or a frame beside the
    // one it took (a copy, or a late answer, that meets a request whose own answer is lost is the
    // only frame of it, and shows nothing). Copies are watched for then.
    bool Watched(Clock::time_point to) const {
        for (std::size_t k = requestSigns_.size() > WatchedRequests ? requestSigns_.size() - WatchedRequests : 0;
             k < requestSigns_.size(); ++k)
            if (requestSigns_[k])
                return true;
        return FramesBetween(EndBefore(0), to) > 0;
    }

    // The line delivered nothing in the reply wait before `at`.
    bool QuietBefore(Clock::time_point at) const {
        auto it = heard_.upper_bound(at - replyWait);
        return it == heard_.end() || it->first >= at;
    }

    // The latest send before `at`.
    Clock::time_point SendBefore(Clock::time_point at) const {
        Clock::time_point s{};
        for (auto it = sends_.rbegin(); it != sends_.rend(); ++it)
            if (it->at < at) {
                s = it->at;
                break;
            }
        return s;
    }

    // When the link took the answer it reports: its first byte's time in the link's record (a time
    // the line's deliveries show).
    static std::optional<Clock::time_point> TakenAt(const std::vector<LinkEvent>& events) {
        std::optional<Clock::time_point> at;
        for (const LinkEvent& e : events)
            if (e.kind == LinkEvent::Taken)
                at = e.at;
        return at;
    }

    // A frame equal to `frame` reached the link before `at`, within LateAnswerMs, among the last 8
    // frames it heard (what the link keeps to tell copies by).
    bool HeardBefore(const Bytes& frame, Clock::time_point at) const {
        int later = 0;
        for (auto it = std::make_reverse_iterator(heard_.lower_bound(at)); it != heard_.rend() && later < 8; ++it) {
            if (it->second.poll)
                continue;
            if (at - it->first > lateAnswer)
                return false;
            if (it->second.frame == frame)
                return true;
            ++later;
        }
        return false;
    }

    // A send since `from` that `is` the write's, which the drive got and whose answer did not reach
    // the link within the write's listen after it (two reply waits; a command's, LateAnswerMs): the
    // only sends after which a write goes again.
    template <class Is> bool MetSilenceAfterTheDriveGotIt(std::size_t from, WriteKind kind, Is is) const {
        const Clock::duration listen = kind == WriteKind::Command ? lateAnswer : 2 * replyWait;
        for (std::size_t i = from; i < sends_.size(); ++i)
            if (is(sends_[i].frame) && !sends_[i].lost && (sends_[i].answerLost || sends_[i].turnaround >= listen))
                return true;
        return false;
    }

    // Sooner than this drive ever answers, less the link's margin for a wake-up's jitter: on its way
    // before the request.
    bool SoonerThanTheDriveAnswers(Clock::duration took) const {
        return took + std::max<Clock::duration>(world_.turnaround / 4, Us(100)) < world_.turnaround;
    }

    void Read() {
        const auto address = static_cast<std::uint16_t>(ReadArea + 3 * std::uniform_int_distribution<int>(0, 40)(rng_));
        const auto count = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(1, 3)(rng_));
        const std::size_t from = sends_.size();
        const ScriptedLink::ReadResult r = link_.Read(address, count);
        const Clock::time_point ended = link_.line.Now();
        const std::vector<LinkEvent> events = link_.engine.TakeEvents();
        const std::optional<Clock::time_point> takenAt = TakenAt(events);
        const bool watched = Watched(takenAt.value_or(ended));
        Done(events);
        ++counts_.reads;
        if (!r.Wrong(address))
            return;
        ++counts_.readsWrong;
        const Clock::time_point send = SendBefore(takenAt.value_or(ended));
        const Bytes taken = ReadAnswer(r.values);
        if (!watched)
            ++counts_.wrongBeforeSign;
        else if (!HeardBefore(taken, sends_[from].at))
            ++counts_.wrongNotHeard;
        else if (QuietBefore(send) && !SoonerThanTheDriveAnswers(takenAt.value_or(ended) - send))
            ++counts_.wrongAfterQuiet;
        else if (QuietBefore(send))
            ++counts_.wrongEarlyAfterQuiet;
        else
            counts_.violations.push_back(Where() + "a read took a frame heard lately for another request" +
                                         Trace(from));
    }

    // A plain write of one register (`kind`) or of two (a block write, whose echo is alike to every
    // other block write's).
    void WriteOne(WriteKind kind) {
        const std::uint16_t reg =
            kind == WriteKind::Value ? static_cast<std::uint16_t>(ValueArea + value_ % 4) : CommandReg;
        const std::uint16_t value = NextValue();
        const std::size_t from = sends_.size();
        const LinkResult r = link_.engine.WriteSingleRegister(0, reg, value, kind);
        JudgeWrite(kind, reg, value, r, from, false);
    }

    void WriteBlock(WriteKind kind) {
        const std::uint16_t value = NextValue();
        ModbusRequestRecord record;
        std::vector<std::uint16_t> values{value, static_cast<std::uint16_t>(value + 1)};
        record.writeAddress = BlockArea;
        record.writeQuantity = 2;
        record.values = values.data();
        const std::size_t from = sends_.size();
        const LinkResult r = link_.engine.Request(0, 16, record, kind);
        JudgeWrite(kind, BlockArea, value, r, from, true);
    }

    // The listen after a block write's echo taken at `takenAt`, by what the line delivered in it: at
    // least the drive's answer time from the echo (a reply wait after a sign, which the sweep does
    // not tell), and, after sends of the write that met silence, a reply wait from each late echo of
    // one of them, or copy, in it (its own copy may follow). An earlier write's late echo may have
    // been counted off already by a copy of its alike echo: the listen is not judged longer for it.
    void NoteBlockEcho(std::size_t from, Clock::time_point takenAt) {
        bool silentSends = false;
        for (std::size_t i = from; i < sends_.size(); ++i)
            silentSends = silentSends || sends_[i].lost || sends_[i].answerLost || sends_[i].turnaround > replyWait;
        Clock::time_point end = takenAt + world_.turnaround + InterFrameQuiet;
        for (auto it = heard_.upper_bound(takenAt); it != heard_.end() && it->first <= end; ++it)
            if (!it->second.poll && silentSends &&
                (it->second.copy || (it->second.send >= from && LateForItsSend(it->second, it->first))))
                end = std::max(end, it->first + replyWait + InterFrameQuiet);
        blockListenEnd_ = end;
    }

    void JudgeWrite(WriteKind kind, std::uint16_t reg, std::uint16_t value, LinkResult r, std::size_t from,
                    bool block) {
        const std::vector<LinkEvent> events = link_.engine.TakeEvents();
        const std::optional<Clock::time_point> takenAt = TakenAt(events);
        const bool watched = Watched(takenAt.value_or(link_.line.Now()));
        Done(events);
        ++counts_.writes;
        counts_.commands += kind != WriteKind::Value;
        const int applied = link_.drive.Applied(reg, value);
        if (r == LinkDone && applied == 0) {
            // Copies not watched for when this write went, or when the write whose echo it took a
            // copy of did (its listen was then no longer than the drive's answer time).
            if (block && (!watched || !blockEchoWatched_))
                ++counts_.doneBeforeSign;
            else if (block && blockListenEnd_ && takenAt && *takenAt > *blockListenEnd_)
                ++counts_.doneOnLateCopy;
            else
                counts_.violations.push_back(Where() + "a write reported done, never applied" + Trace(from));
        }
        if (block && r == LinkDone && takenAt) {
            NoteBlockEcho(from, *takenAt);
            blockEchoWatched_ = watched;
        }
        if (applied <= 1)
            return;
        const Bytes frame = sends_.back().frame;
        if (kind != WriteKind::Once &&
            MetSilenceAfterTheDriveGotIt(from, kind, [&frame](const Bytes& f) { return f == frame; }))
            ++(kind == WriteKind::Value ? counts_.valuesTwice : counts_.commandsAgain);
        else
            counts_.violations.push_back(Where() +
                                         (kind == WriteKind::Value     ? "a value write"
                                          : kind == WriteKind::Command ? "a command"
                                                                       : "a write sent once") +
                                         " applied " + std::to_string(applied) + " times, no send it got met silence" +
                                         Trace(from));
    }

    // A poll on the recording's 30 ms grid.
    void Poll() {
        link_.PollOnGrid();
        Done();
    }

    // A recording: a few polls, then writes queued for them one after another (a value, a command
    // or a write sent once), each polled for until the link settles it, then a few more polls.
    void Recording() {
        link_.Record();
        if (world_.holdUpMs > 0 && std::uniform_int_distribution<int>(0, 1)(more_) == 0)
            holdUp_ = Ms(world_.holdUpMs);
        else if (world_.wideHoldUpMs > 0 && std::uniform_int_distribution<int>(0, 1)(wide_) == 0)
            holdUp_ = Ms(world_.wideHoldUpMs);
        for (int n = std::uniform_int_distribution<int>(1, 4)(rng_); n > 0; --n)
            Poll();
        for (int w = 0; w < world_.writesPerRecording; ++w)
            CarriedWrite();
        WaveRecordState = -1;
        holdUp_.reset();
    }

    void CarriedWrite() {
        reported_ = false;
        const WriteKind kind = DrawKind();
        const std::uint16_t reg = static_cast<std::uint16_t>(CarriedArea + value_ % 4);
        const std::uint16_t value = NextValue();
        const std::size_t from = sends_.size();
        ++counts_.carried;
        counts_.commands += kind != WriteKind::Value;
        if (!link_.engine.QueueWrite(reg, value, kind)) {
            counts_.violations.push_back(Where() + "a write could not be queued");
            return;
        }
        std::optional<LinkResult> result;
        for (int n = 0; n < 80 && !result; ++n) {
            Poll();
            result = link_.engine.QueuedWriteResult();
            CheckCarried(kind, reg, value, from, std::nullopt);
        }
        for (int n = std::uniform_int_distribution<int>(2, 20)(rng_); n > 0; --n) {
            Poll();
            CheckCarried(kind, reg, value, from, std::nullopt);
        }
        if (!result)
            counts_.violations.push_back(Where() + "a recording's write not settled after 80 polls" + Trace(from));
        CheckCarried(kind, reg, value, from, result);
    }

    static bool IsPoll(const Bytes& frame) { return frame.size() >= 2 && frame[0] == 1 && frame[1] == 3; }

    // When the poll send at `i`'s answer reached the link; none when it was lost either way, or
    // when it is no poll.
    std::optional<Clock::time_point> ArrivalOf(std::size_t i) const {
        if (!IsPoll(sends_[i].frame) || sends_[i].lost || sends_[i].answerLost)
            return std::nullopt;
        return sends_[i].at + sends_[i].turnaround;
    }

    // Where docs/drive-link.md names a recording's value applied twice: the answer to the first
    // carrying send the drive got was lost, or came later than LateAnswerMs, or the first answer
    // to reach the link after that send came at the drive's usual answer time after a later send
    // (the time from a send to the first answer after it, the shortest over the five polls before),
    // as that send's own would.
    bool CarriedAgainWhereNamed(std::size_t from) const {
        std::size_t c = from;
        while (c < sends_.size() && !(CarriesWrite(sends_[c].frame) && !sends_[c].lost))
            ++c;
        if (c == sends_.size())
            return true;
        if (sends_[c].answerLost || sends_[c].turnaround >= lateAnswer)
            return true;
        // The first recording answer after it, and the latest poll send before that answer.
        auto firstAnswerAfter = [this](Clock::time_point t) {
            std::optional<Clock::time_point> first;
            for (std::size_t i = 0; i < sends_.size(); ++i)
                if (const auto at = ArrivalOf(i); at && *at > t && (!first || *at < *first))
                    first = at;
            return first;
        };
        const std::optional<Clock::time_point> answer = firstAnswerAfter(sends_[c].at);
        if (!answer)
            return true;
        std::size_t latest = c;
        for (std::size_t i = c + 1; i < sends_.size() && sends_[i].at < *answer; ++i)
            if (IsPoll(sends_[i].frame))
                latest = i;
        if (latest == c)
            return false;
        // What the link may have learnt: the longest of those times, leaving out answers sooner than
        // the drive answers (set aside as earlier sends'); and the shortest ever, from polls sent in
        // step (a frame came in the wait of the send before them) by the first frame after each, a
        // copy too (a late answer or a copy that came right after a later send teaches a shorter
        // one than the drive's).
        std::optional<Clock::duration> usual;
        int polls = 0;
        for (std::size_t i = latest; i-- > 0 && polls < 5;) {
            if (!IsPoll(sends_[i].frame))
                continue;
            ++polls;
            if (const auto next = firstAnswerAfter(sends_[i].at);
                next && !SoonerThanTheDriveAnswers(*next - sends_[i].at))
                usual = std::max(usual.value_or(Clock::duration{}), *next - sends_[i].at);
        }
        std::size_t again = c + 1; // the send that carried it again, when the link judged
        while (again < sends_.size() && !CarriesWrite(sends_[again].frame))
            ++again;
        const Clock::time_point judged = again < sends_.size() ? sends_[again].at : sends_.back().at;
        Clock::duration shortest = world_.turnaround;
        for (std::size_t i = 1; i < sends_.size() && sends_[i].at < judged; ++i) {
            if (!IsPoll(sends_[i].frame) || FramesOrAnswersBetween(sends_[i - 1].at, sends_[i].at) == 0)
                continue;
            const auto next = heard_.upper_bound(sends_[i].at);
            if (next != heard_.end() && next->second.poll && next->first < judged && next->first != *answer)
                shortest = std::min(shortest, next->first - sends_[i].at);
        }
        const Clock::duration took = *answer - sends_[latest].at;
        const bool sooner = took + std::max<Clock::duration>(shortest / 4, Us(100)) < shortest;
        // And it went again only once no earlier poll's answer was on its way.
        for (std::size_t i = 0; i < again && again < sends_.size(); ++i)
            if (const auto at = ArrivalOf(i); at && *at > sends_[again].at && sends_[i].turnaround < lateAnswer)
                return false;
        return usual && !sooner && took <= *usual + InterFrameQuiet + Us(500);
    }

    void CheckCarried(WriteKind kind, std::uint16_t reg, std::uint16_t value, std::size_t from,
                      std::optional<LinkResult> result) {
        const int applied = link_.drive.Applied(reg, value);
        if (result) {
            if (*result == LinkIdle) {
                ++counts_.carriedAccepted;
                if (applied == 0)
                    counts_.violations.push_back(Where() + "a recording's write accepted, never applied (" +
                                                 std::to_string(reg) + ", " + std::to_string(value) + ")" +
                                                 Trace(from));
            } else if (*result == LinkTimeout) {
                ++counts_.carriedUnsettled;
                counts_.unsettledApplied += applied > 0;
            } else {
                counts_.violations.push_back(Where() + "a recording's write ended " + std::to_string(*result));
            }
            if (applied > 1)
                ++(kind == WriteKind::Value ? counts_.carriedTwice : counts_.commandsAgain);
        }
        if (applied <= 1 || reported_)
            return;
        if (kind == WriteKind::Once ||
            !MetSilenceAfterTheDriveGotIt(from, kind, [](const Bytes& f) { return CarriesWrite(f); }) ||
            (kind == WriteKind::Value && !CarriedAgainWhereNamed(from))) {
            counts_.violations.push_back(Where() + "a recording's " +
                                         (kind == WriteKind::Value     ? "value write"
                                          : kind == WriteKind::Command ? "command"
                                                                       : "write sent once") +
                                         " applied " + std::to_string(applied) +
                                         " times where docs/drive-link.md names it not" + Trace(from));
            reported_ = true;
        }
    }

    unsigned seed_;
    std::mt19937 rng_;
    std::mt19937 line_;
    std::mt19937 more_;
    std::mt19937 wide_;
    SweepWorld world_;
    ScriptedLink link_;
    SweepCounts counts_;
    std::vector<Sent> sends_;
    std::multimap<Clock::time_point, Heard> heard_; // every frame that reached the link, by when
    std::vector<Clock::time_point> requestEnds_;
    std::vector<bool> requestSigns_; // each request: the line showed itself out of step in it
    std::size_t requestFirstSend_ = 0;
    std::deque<std::vector<LinkEvent>> recent_;
    std::uint16_t value_ = 0;
    Clock::time_point lastAnswerAt_{};
    std::optional<Clock::time_point> blockListenEnd_;
    bool blockEchoWatched_ = false;
    int pollAnswers_ = 0;
    std::size_t copiesMade_ = 0;
    std::optional<Clock::duration> holdUp_;
    bool reported_ = false;
    bool loseNext_ = false;
};

inline SweepCounts RunSweep(unsigned seed, int requests) {
    return Sweep(seed).Run(requests);
}
} // namespace scripted
