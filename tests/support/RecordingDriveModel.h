#pragma once
// A drive recording one sample a period into a memory of 4096 (or as set) that drops its oldest
// when full, answering at most 310 a poll, polled on a 30 ms grid (at once again after a full
// answer; the grid shaken when asked); each answer put together some time after its send and seen
// some time after that. Times are in microseconds from the model's start; sample k's value is k.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <random>
#include <vector>

struct RecordingDriveModel {
    double periodUs = 100;
    double driftPpm = 0;                // the drive's clock against the computer's
    int latencyUs = 40;                 // send to the drive's moment, and that to the first byte: up to
    std::vector<int> stallsAtPoll;      // a poll held up ...
    std::vector<int> stallMs;           // ... this long (the last entry for the rest)
    std::vector<int> lostAtPoll;        // answers lost on the line
    std::vector<int> seenLateAtPoll;    // answers seen this much later (a computer busy elsewhere) ...
    int seenLateMs = 0;                 // ... and the next poll as much later
    std::vector<int> reachedLateAtPoll; // requests that reach the drive this much later (a computer
    int reachedLateMs = 0;              // that stalled while the poll was on its way) ...
    int starvedFromPoll = -1;           // from this poll on, for so many polls, a program that gets
    int starvedPolls = 0;               // the processor only for ...
    int burstPolls = 0;                 // ... so many polls at a time ...
    int burstGapMs = 0;                 // ... and then not for this long (or for as long as drawn up
    int burstGapMostMs = 0;             // to this, when more)
    int busyPercent = 0;                // a loaded computer: so many answers in a hundred are seen up
    int busyMs = 0;                     // to this much later, and the next poll as much later
    double pauseMs = 0;                 // a pause at poll 100 (the drive's time stands still)
    int pairedEarlyFromPoll = -1;       // from this poll on, each answer timed from the send before its own
    int polls = 400;
    std::size_t memorySamples = 4096;
    int pollJitterUs = 0; // each poll's wait after the one before up to so much longer, drawn apart

    // A command word's write and its echo.
    struct Word {
        double sentUs = 0;
        double echoUs = 0;
    };
    // The start word, and when the drive takes it (a drive that makes its first sample as it
    // starts: one period before the moment it took the word). The first poll goes at 30 ms, or
    // once the word's echo is in: the link sends one request at a time.
    Word startWord{500, 1000};
    double driveStartUs = 700;
    struct Poll {
        double sentUs = 0;
        double seenUs = 0;
        std::vector<std::int32_t> samples; // sample numbers
        bool emptied = false;              // fewer than the most any answer held before
        bool lost = false;                 // never arrived
        bool resumed = false;              // the first after the pause ...
        Word pauseWord, resumeWord;        // ... with the words that paused and resumed the drive
    };

    std::vector<Poll> Run(std::uint32_t seed, long long& dropped) const {
        std::mt19937 random(seed);
        std::mt19937 shaken(seed ^ 0x51A4u); // a stream of its own: the draws above stay as they were
        std::uniform_int_distribution<int> latency(0, latencyUs);
        std::vector<Poll> out;
        double startUs = driveStartUs;
        long long made = 0;
        std::deque<std::int32_t> memory;
        int most = 0;
        double tUs = std::max(30000.0, startWord.echoUs + 50);
        double previousSendUs = 0;
        dropped = 0;
        for (int p = 0; p < polls; ++p) {
            Poll poll;
            const auto stall = std::find(stallsAtPoll.begin(), stallsAtPoll.end(), p);
            if (stall != stallsAtPoll.end() && !stallMs.empty())
                tUs += 1000.0 * stallMs[std::min<std::size_t>(static_cast<std::size_t>(stall - stallsAtPoll.begin()),
                                                              stallMs.size() - 1)];
            if (pauseMs > 0 && p == 100) {
                poll.pauseWord = {tUs - 200, tUs + 300};
                startUs += pauseMs * 1000;
                tUs += pauseMs * 1000;
                poll.resumeWord = {tUs - 200, tUs + 300};
                poll.resumed = true;
            }
            if (starvedFromPoll >= 0 && p > starvedFromPoll && p < starvedFromPoll + starvedPolls && burstPolls > 0 &&
                (p - starvedFromPoll) % burstPolls == 0)
                tUs += 1000.0 * (burstGapMostMs > burstGapMs
                                     ? std::uniform_int_distribution<int>(burstGapMs, burstGapMostMs)(random)
                                     : burstGapMs);
            if (pollJitterUs > 0)
                tUs += std::uniform_int_distribution<int>(0, pollJitterUs)(shaken);
            poll.sentUs = tUs;
            if (std::find(reachedLateAtPoll.begin(), reachedLateAtPoll.end(), p) != reachedLateAtPoll.end())
                tUs += 1000.0 * reachedLateMs;
            const double momentUs = tUs + latency(random);
            poll.seenUs = momentUs + latency(random) + 1;
            if (std::find(seenLateAtPoll.begin(), seenLateAtPoll.end(), p) != seenLateAtPoll.end()) {
                poll.seenUs += 1000.0 * seenLateMs;
                tUs += 1000.0 * seenLateMs;
            }
            if (busyPercent > 0 && std::uniform_int_distribution<int>(1, 100)(random) <= busyPercent) {
                const double late = std::uniform_real_distribution<double>(0, 1000.0 * busyMs)(random);
                poll.seenUs += late;
                tUs += late;
            }
            const auto due = static_cast<long long>((momentUs - startUs) * (1 + driftPpm * 1e-6) / periodUs);
            for (; made < due; ++made) {
                if (memory.size() == memorySamples) {
                    memory.pop_front();
                    ++dropped;
                }
                memory.push_back(static_cast<std::int32_t>(made));
            }
            const int n = static_cast<int>(std::min<std::size_t>(memory.size(), 310));
            for (int s = 0; s < n; ++s) {
                poll.samples.push_back(memory.front());
                memory.pop_front();
            }
            const double ownSendUs = poll.sentUs;
            if (pairedEarlyFromPoll >= 0 && p >= pairedEarlyFromPoll && p > 0)
                poll.sentUs = previousSendUs; // a link that took it for the earlier send's answer
            previousSendUs = ownSendUs;
            poll.emptied = n < most;
            poll.lost = std::find(lostAtPoll.begin(), lostAtPoll.end(), p) != lostAtPoll.end();
            const bool full = n >= most && n > 0;
            most = std::max(most, n);
            out.push_back(poll);
            tUs += full ? 1000 : 30000;
        }
        return out;
    }
};

// Judges where the program put each answer of a recording against the sample numbers it holds:
// answers in the order placed, each with the samples counted missing before it, what that count
// may truly be, whether the curves break there, whether the count was said to be "about" and
// whether the answer was said to stand only about where it belongs. A count said exact is within
// the tolerance; where several such counts add up, an answer not said uncertain within `offLimit`
// of its place on the time axis, which begins at the first answer that brought samples.
struct PlacementJudge {
    double tolerance = 4;
    double offLimit = 8;
    long long received = 0; // samples of the answers before
    long long next = 0;     // the sample number after the last answer's
    long long counted = 0;  // counted missing so far
    long long least = 0;    // what the counts so far may truly be
    long long most = 0;
    long long answers = 0;
    long long joined = 0;         // answers after a loss beyond the tolerance with no break before them
    long long countedWrong = 0;   // counts said exact, yet off by more than the tolerance
    long long offThoughSure = 0;  // answers not said uncertain, yet further than offLimit off
    long long outsideSaid = 0;    // answers whose loss before them lies outside what the gaps said
    long long gapOutsideSaid = 0; // gaps whose own loss lies outside what was said of them, the count not shared
    long long uncertain = 0;
    long long breaks = 0;
    long long brokenForNothing = 0; // breaks before an answer not said uncertain, nothing missing there
    long long brokenSaidNone = 0;   // breaks where nothing is counted and no more is said to be possible
    long long brokenAtNothing = 0;  // breaks before an answer with nothing missing there, marked or not
    long long worstOff = 0;         // samples, of any answer
    // How far the first answer that brought samples stands off.
    std::optional<long long> axisOff;

    void Take(const std::vector<std::int32_t>& samples, long long lost, long long leastLost, long long mostLost,
              bool breakBefore, bool about, bool uncertainPlace, bool shared = false) {
        ++answers;
        brokenSaidNone += breakBefore && lost == 0 && !about;
        counted += lost;
        least += breakBefore ? leastLost : lost;
        most += breakBefore ? mostLost : lost;
        breaks += breakBefore;
        uncertain += uncertainPlace;
        if (samples.empty())
            return;
        const long long missing = samples.front() - next;
        const long long trulyLost = samples.front() - received;
        if (breakBefore && missing == 0 && answers > 1) {
            ++brokenAtNothing;
            brokenForNothing += !uncertainPlace;
        }
        const long long off = counted - trulyLost;
        if (missing > tolerance && !breakBefore)
            ++joined;
        if (breakBefore && !about && !uncertainPlace && std::llabs(lost - missing) > tolerance)
            ++countedWrong;
        if (!axisOff)
            axisOff = off;
        if (!uncertainPlace && static_cast<double>(std::llabs(off - *axisOff)) > offLimit)
            ++offThoughSure;
        if (trulyLost < least - tolerance || trulyLost > most + tolerance)
            ++outsideSaid;
        const long long saidLeast = breakBefore ? leastLost : lost, saidMost = breakBefore ? mostLost : lost;
        if (!shared && answers > 1 && (missing < saidLeast - tolerance || missing > saidMost + tolerance))
            ++gapOutsideSaid;
        worstOff = std::max(worstOff, std::llabs(off));
        received += static_cast<long long>(samples.size());
        next = samples.back() + 1;
    }
};
