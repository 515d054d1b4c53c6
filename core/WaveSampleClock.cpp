#include "WaveSampleClock.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {
constexpr long long Unbounded = 1LL << 50;
// How far the memory's size, as a loss showed it, may be off: where no answer since shows a loss
// bounded, counts rest on it.
constexpr double MemoryMargin = 4 * WaveLossTolerance;
} // namespace

void WaveSampleClock::Start(double periodSeconds, bool fresh) {
    PlaceAll();
    period_ = periodSeconds;
    running_ = periodSeconds > 0;
    bounds_.clear();
    after_.clear();
    candidate_ = afterLast_ = -1;
    widths_.clear();
    drift_.NewStretch(); // the start is learnt afresh; the drive's clock keeps its rate
    // What PlaceAll counted can no longer be checked against a start time learnt afresh.
    lost_ += unsure_;
    unsure_ = 0;
    awaiting_ = false;
    if (fresh) {
        drift_ = Drift{};
        epoch_ = Clock::now();
        received_ = 0;
        lost_ = 0;
        mostSamples_ = 0;
    }
}

double WaveSampleClock::Seconds(Clock::time_point t) const {
    return std::chrono::duration<double>(t - epoch_).count();
}

WaveSampleClock::Bound WaveSampleClock::Meet(const std::deque<Bound>& bounds) {
    Bound w = bounds.front();
    for (const Bound& k : bounds) {
        w.after = std::max(w.after, k.after);
        w.notAfter = std::min(w.notAfter, k.notAfter);
    }
    return w;
}

namespace {
template <typename Bounds, typename F> double Median(const Bounds& bounds, F of) {
    std::array<double, 16> v{};
    std::size_t n = 0;
    for (const auto& b : bounds)
        if (n < v.size())
            v[n++] = of(b);
    std::sort(v.begin(), v.begin() + static_cast<long>(n));
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
} // namespace

// Where answers put the start, as usual: the median by their moments as usual (each answer put
// together about as long after its send as answers usually are; one seen late aside).
double WaveSampleClock::UsualStart(const std::deque<Bound>& bounds) {
    return Median(bounds, [](const Bound& b) { return b.usual; });
}

double WaveSampleClock::UsualTime(const std::deque<Bound>& bounds) {
    return Median(bounds, [](const Bound& b) { return b.at; });
}

double WaveSampleClock::StartAt(const std::deque<Bound>& bounds, double at) const {
    return UsualStart(bounds) + drift_.Slope() * (at - UsualTime(bounds));
}

// Carried by the drift as far as it is known, and widened by what it may be beyond that.
WaveSampleClock::Bound WaveSampleClock::MeetAt(const std::deque<Bound>& bounds, double at) const {
    Bound w = Meet(bounds);
    double error = 0;
    const double dt = at - UsualTime(bounds), moved = drift_.Slope(&error) * dt;
    w.after += moved - error * std::fabs(dt);
    w.notAfter += moved + error * std::fabs(dt);
    return w;
}

void WaveSampleClock::Drift::Learn(const Bound& b) {
    if (!b.narrow)
        return; // its middle tells more of the computer's delay than of the drive's clock
    if (n == 0)
        from = b.at;
    const double dt = b.at - from, middle = b.usual;
    n += 1;
    t += dt;
    y += middle;
    tt += dt * dt;
    ty += dt * middle;
    yy += middle * middle;
}

void WaveSampleClock::Drift::NewStretch() {
    if (n > 1) {
        sxx += tt - t * t / n;
        sxy += ty - t * y / n;
        syy += yy - y * y / n;
        points += n;
        stretches += 1;
    }
    n = t = y = tt = ty = yy = 0;
}

double WaveSampleClock::Drift::Slope(double* error) const {
    const bool open = n > 1;
    const double xx = sxx + (open ? tt - t * t / n : 0), xy = sxy + (open ? ty - t * y / n : 0),
                 yy2 = syy + (open ? yy - y * y / n : 0);
    const double freedom = points + (open ? n : 0) - stretches - (open ? 1 : 0) - 1;
    if (error)
        *error = MostDrift;
    if (freedom < 8 || xx <= 0)
        return 0;
    const double slope = xy / xx;
    const double spread = std::sqrt(std::max(0.0, yy2 - slope * xy) / freedom / xx);
    if (3 * spread >= MostDrift)
        return 0;
    if (error)
        *error = 3 * spread;
    return std::clamp(slope, -MostDrift, MostDrift);
}

void WaveSampleClock::Learn(const Bound& b) {
    Keep(bounds_, b);
    drift_.Learn(b);
}

// floor((moment - start) / period) = made, the moment between the send and the first byte.
WaveSampleClock::Bound WaveSampleClock::BoundOf(const Pending& w) const {
    const double made = static_cast<double>(w.receivedBefore + w.samples + lost_);
    return {w.sent - (made + 1) * period_, w.seen - made * period_, (w.sent + w.seen) / 2,
            w.usual - (made + 0.5) * period_, w.usual >= w.seen};
}

// Samples lost between two bounds of the start (the later counting none of them).
WaveSampleClock::Loss WaveSampleClock::Between(const Bound& before, const Bound& later) const {
    return {static_cast<long long>(std::floor((later.after - before.notAfter) / period_)) + 1,
            static_cast<long long>(std::ceil((later.notAfter - before.after) / period_)) - 1};
}

// A bound that no longer meets the others tells of a drive clock running off the computer's by a
// sample or so: the start is learnt afresh.
void WaveSampleClock::Keep(std::deque<Bound>& bounds, const Bound& b) {
    if (!bounds.empty()) {
        const Bound w = Meet(bounds);
        if (b.after >= w.notAfter || b.notAfter <= w.after)
            bounds.clear();
    }
    bounds.push_back(b);
    if (bounds.size() > KeptBounds)
        bounds.pop_front();
}

double WaveSampleClock::Backlog(const Pending& w, double moment) const {
    // Made by the moment, on average half a sample less than this.
    return (moment - StartAt(bounds_, moment)) / period_ - 0.5 - static_cast<double>(w.receivedBefore) -
           static_cast<double>(lost_ + unsure_);
}

void WaveSampleClock::Answer(Clock::time_point sentAt, Clock::time_point firstByteAt, int samples, bool emptied,
                             bool stored) {
    samples = std::max(samples, 0);
    if (!running_) {
        Untimed(samples, stored);
        return;
    }
    // How long after its send an answer's first byte usually shows: the moment as usual lies that
    // long after the send, or at the first byte when that came sooner. A busy computer only ever
    // makes an answer look slower, so the usual is a low one of the last widths (the lowest of
    // the few a capture starts with).
    const double width = std::chrono::duration<double>(firstByteAt - sentAt).count();
    widths_.push_back(width);
    if (widths_.size() > KeptBounds)
        widths_.pop_front();
    std::array<double, KeptBounds> sorted{};
    std::copy(widths_.begin(), widths_.end(), sorted.begin());
    const auto low = sorted.begin() + static_cast<long>((widths_.size() - 1) / 4);
    std::nth_element(sorted.begin(), low, sorted.begin() + static_cast<long>(widths_.size()));
    const Pending w{
        Seconds(sentAt), Seconds(firstByteAt), Seconds(sentAt) + std::min(width, *low), samples, emptied, stored,
        received_};
    received_ += samples;
    mostSamples_ = std::max(mostSamples_, samples);
    lastBacklog_ = bounds_.empty() ? 0 : Backlog(w, w.usual);
    waiting_.push_back(w);
    if (emptied)
        Emptied(waiting_.size() - 1);
    if (!waiting_.empty() && (waiting_.size() >= MostWaiting || w.seen - waiting_.front().sent > MostWaitSeconds))
        PlaceAll();
}

void WaveSampleClock::Untimed(int samples, bool stored) {
    PlaceAll();
    received_ += std::max(samples, 0);
    WavePlacement p;
    p.stored = stored;
    p.samples = std::max(samples, 0);
    placed_.push_back(p);
}

bool WaveSampleClock::TakePlaced(WavePlacement& placement) {
    if (placed_.empty())
        return false;
    placement = placed_.front();
    placed_.pop_front();
    return true;
}

// An answer that emptied the drive's memory: its bound against the start as placed tells whether
// samples went missing since; after such a loss, its bound joins those that measure the loss.
void WaveSampleClock::Emptied(std::size_t index) {
    const Bound b = BoundOf(waiting_[index]);
    if (bounds_.empty()) {
        Learn(b); // the first: nothing to compare with
        Place(index, 0, 0, 0, true);
        awaiting_ = false;
        return;
    }
    if (candidate_ < 0) {
        const Loss l = Between(MeetAt(bounds_, b.at), b);
        if (l.most < LeastCounted) {
            // No loss: what PlaceAll counted, if anything, stays on the time axis. Earlier by
            // whole samples: a drive clock that runs slow, or a count too high before.
            if (l.most <= -LeastCounted)
                bounds_.clear();
            Learn(b);
            Place(index, 0, 0, 0, true);
            unsure_ = 0;
            awaiting_ = false;
            return;
        }
        candidate_ = afterLast_ = static_cast<std::ptrdiff_t>(index);
        after_.assign(1, b);
    } else {
        const Loss l = Between(Meet(after_), b);
        bool fullBetween = false; // a memory that overflowed before it may have lost more
        for (std::size_t i = static_cast<std::size_t>(afterLast_) + 1; i < index; ++i)
            fullBetween = fullBetween || !waiting_[i].emptied;
        if (l.least >= LeastCounted || fullBetween) {
            // Another loss since, or maybe: the first is placed with what its bounds know.
            const auto through = static_cast<std::size_t>(afterLast_);
            Settle(true);
            Emptied(index - through - 1);
            return;
        }
        // Emptied right after: a loss it may hide, on the line, shows in its own place's range.
        Keep(after_, b);
        afterLast_ = static_cast<std::ptrdiff_t>(index);
    }
    Settle(false);
}

// The loss measured between the start as placed and the bounds since. The computer's delays keep
// each window of the start about as wide as the quickest answers around it allow: the count is
// the difference of where the answers before and after put the start as usual, and lies for sure
// within what the windows allow. Placed once that is known to WaveLossTolerance samples, or the
// bounds since have had SettleBounds answers to narrow, or, forced, with what is known.
void WaveSampleClock::Settle(bool forced) {
    if (candidate_ < 0)
        return;
    const Loss l = Between(MeetAt(bounds_, UsualTime(after_)), Meet(after_));
    if (!forced && static_cast<double>(l.most - l.least) > 2 * WaveLossTolerance && after_.size() < SettleBounds)
        return;
    const double usual = (UsualStart(after_) - StartAt(bounds_, UsualTime(after_))) / period_;
    const long long least = std::max(l.least, 0LL), most = std::max(l.most, 0LL);
    long long total = std::clamp(std::llround(usual), least, most);
    // A loss that may be none, or fewer than LeastCounted (a drive clock running off the
    // computer's), within the computer's delays, is taken for none.
    if (l.least < LeastCounted)
        total = 0;
    const auto through = static_cast<std::size_t>(afterLast_);
    // One that may be none and is none as usual is taken for none as well. Bounded less well
    // than twice the tolerance, the count as usual stands, said "about" with what it may be; the
    // answers placed with it are said uncertain, and those after stand off by what it may be off.
    const bool none = l.least < LeastCounted && usual <= 2 * WaveLossTolerance;
    const bool sure = none || static_cast<double>(std::max(total - least, most - total)) <= 2 * WaveLossTolerance;
    Place(through, none ? 0 : std::max(0LL, least - unsure_), std::max(0LL, total - unsure_),
          none ? 0 : std::max(0LL, most - unsure_), sure);
    awaiting_ = false;
    if (total > 0) {
        bounds_.clear();
        drift_.NewStretch();
    }
    for (Bound b : after_) {
        const double counted = static_cast<double>(total) * period_;
        b.after -= counted;
        b.notAfter -= counted;
        b.usual -= counted;
        Learn(b);
    }
    lost_ += total;
    unsure_ = 0;
    candidate_ = afterLast_ = -1;
    after_.clear();
}

double WaveSampleClock::Shares(const std::vector<double>& backlog, std::size_t through, long long total, double memory,
                               std::vector<double>& out, double* fitted, bool toTotal) const {
    out.assign(through + 1, 0);
    if (memory < 0) {
        // The smallest memory that accounts for no more than was lost: each answer after an
        // overflow found it full.
        memory = mostSamples_;
        for (std::size_t i = 0; i <= through; ++i)
            if (!waiting_[i].emptied)
                memory = std::max(memory, backlog[i] - static_cast<double>(total));
    }
    if (fitted)
        *fitted = memory;
    const double cap = static_cast<double>(total);
    double c = 0, unexplained = 0;
    for (std::size_t i = 0; i <= through; ++i) {
        const Pending& w = waiting_[i];
        const double before = c;
        if (w.emptied || (toTotal && i == through)) {
            // Emptied: what it holds and its moment say how many are missing before it; what the
            // overflows before did not account for went missing on the line.
            c = toTotal && i == through ? cap : std::clamp(backlog[i] - w.samples, c, std::max(c, cap));
            unexplained += c - before;
        } else {
            c = std::min(cap, std::max(c, backlog[i] - memory));
        }
        out[i] = c;
    }
    return unexplained;
}

// Places the waiting answers through `through` (the last of them emptied the drive's memory):
// `total` samples lost among them, the count known to `spread`. An answer's place is read with
// the moments as usual, and between its extremes: every answer through it as late as it can be
// and every one after as early (the most lost before it), and the other way round. A reading with
// the memory's size an earlier loss showed is kept only where it leaves no more samples missing
// that no overflow accounts for (lost on the line) than those readings do.
void WaveSampleClock::Place(std::size_t through, long long least, long long total, long long most, bool sure) {
    const std::size_t n = through + 1;
    std::vector<double> early(n), late(n), usual(n), moments(n), out;
    for (std::size_t i = 0; i < n; ++i) {
        early[i] = Backlog(waiting_[i], waiting_[i].sent);
        late[i] = Backlog(waiting_[i], waiting_[i].seen);
        usual[i] = Backlog(waiting_[i], waiting_[i].usual);
    }
    // Readings: 0 as usual; then late through each split and early after, and the reverse; with
    // an earlier loss's memory size, all late, all early and as usual with it.
    const std::size_t splits = n + 1, fixed = memory_ > 0 ? 3 : 0, count = 1 + 2 * splits + fixed;
    long long sum = total;
    auto read = [&](std::size_t r, double* fitted) {
        if (r == 0 || (fixed > 0 && r == count - 1)) {
            moments = usual;
        } else if (r < 1 + 2 * splits) {
            const auto split = static_cast<std::ptrdiff_t>((r - 1) / 2) - 1;
            const bool lateThrough = (r - 1) % 2 == 0;
            for (std::size_t i = 0; i < n; ++i)
                moments[i] = (static_cast<std::ptrdiff_t>(i) <= split) == lateThrough ? late[i] : early[i];
        } else {
            moments = r == count - 3 ? late : early;
        }
        const bool known = fixed > 0 && r >= count - fixed;
        return Shares(moments, through, sum, known ? memory_ : -1, out, fitted, true);
    };
    // Where each answer stands, by the readings of the count placed; what each gap may be, by
    // those of the least and the most the count may be too, where it is not sure.
    std::vector<double> lo(n), hi(n), leastShare(n), mostShare(n), usualPlace(n);
    double fitted = 0;
    bool any = false;
    const long long totals[3] = {total, least, most};
    for (std::size_t k = 0; k < 3; ++k) {
        const long long t = totals[k];
        if (k > 0 && (sure || t == total || (k == 2 && t == least)))
            continue;
        sum = t;
        double fewest = 0;
        std::vector<double> unexplained(count);
        for (std::size_t r = 0; r < count; ++r) {
            unexplained[r] = read(r, r == 0 && k == 0 ? &fitted : nullptr);
            if (r < count - fixed)
                fewest = r == 0 ? unexplained[r] : std::min(fewest, unexplained[r]);
        }
        for (std::size_t r = 0; r < count; ++r) {
            const bool plausible = r < count - fixed || unexplained[r] <= fewest + WaveLossTolerance;
            if (r > 0 && !plausible)
                continue;
            read(r, nullptr);
            if (r == 0 && k == 0)
                usualPlace = out;
            if (!plausible)
                continue;
            for (std::size_t i = 0; i < n; ++i) {
                const double share = out[i] - (i > 0 ? out[i - 1] : 0);
                if (k == 0) {
                    lo[i] = any ? std::min(lo[i], out[i]) : out[i];
                    hi[i] = any ? std::max(hi[i], out[i]) : out[i];
                }
                leastShare[i] = any ? std::min(leastShare[i], share) : share;
                mostShare[i] = any ? std::max(mostShare[i], share) : share;
            }
            any = true;
        }
    }
    long long before = 0;
    bool placedSure = true, remainder = awaiting_;
    for (std::size_t i = 0; i < n; ++i) {
        // Known to the sample: as usual; otherwise the middle, so that it stands off by no more than
        // half of what it may.
        const double at =
            hi[i] - lo[i] <= 2 * WaveLossTolerance ? std::clamp(usualPlace[i], lo[i], hi[i]) : (lo[i] + hi[i]) / 2;
        long long here = i == through ? total : std::llround(at);
        here = std::clamp(here, before, total);
        // Its place relative to the loss (how far the count itself may be off, the gap says).
        const double off = std::max(static_cast<double>(here) - lo[i], hi[i] - static_cast<double>(here));
        WavePlacement p;
        p.stored = waiting_[i].stored;
        p.samples = waiting_[i].samples;
        p.lost = here - before;
        // A sure count may be off by its spread, where samples are missing.
        const long long spread = sure && mostShare[i] >= 0.5 ? std::max(total - least, most - total) : 0;
        p.least = std::min(p.lost, std::max(0LL, std::llround(leastShare[i]) - spread));
        p.most = std::max(p.lost, std::llround(mostShare[i]) + spread);
        // Answers placed on a count not bounded well stand off by what it may be off, until the
        // rest of it is placed.
        p.uncertain = off > WaveLossTolerance || !sure || (awaiting_ && here < total);
        p.breakBefore = p.lost > 0 || p.most >= LeastCounted;
        if (remainder && p.lost > 0) {
            // What a count not bounded well left over: it may have gone missing at that gap.
            p.least = 0;
            remainder = false;
        }
        p.about = static_cast<double>(p.lost - p.least) > WaveLossTolerance ||
                  static_cast<double>(p.most - p.lost) > WaveLossTolerance;
        placedSure = placedSure && !(p.uncertain && p.lost > 0);
        placed_.push_back(p);
        before = here;
    }
    if (total >= LeastCounted && placedSure && sure)
        memory_ = fitted;
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(through + 1));
}

void WaveSampleClock::PlaceAll() {
    while (candidate_ >= 0)
        Settle(true);
    if (waiting_.empty())
        return;
    const std::size_t last = waiting_.size() - 1;
    if (bounds_.empty()) {
        // No answer has bounded the start yet: nothing is known of what these lost.
        for (const Pending& w : waiting_) {
            WavePlacement p;
            p.stored = w.stored;
            p.samples = w.samples;
            p.uncertain = true;
            placed_.push_back(p);
        }
        waiting_.clear();
        return;
    }
    // No loss measured: counted no more than is sure (the memory as large as it may be, the
    // answers as early); that it may be more shows as the most.
    std::vector<double> early(waiting_.size()), late(waiting_.size()), least, most;
    for (std::size_t i = 0; i <= last; ++i) {
        early[i] = Backlog(waiting_[i], waiting_[i].sent);
        late[i] = Backlog(waiting_[i], waiting_[i].seen);
    }
    Shares(early, last, Unbounded, memory_ > 0 ? memory_ + MemoryMargin : static_cast<double>(Unbounded), least,
           nullptr, false);
    Shares(late, last, Unbounded, memory_ > 0 ? std::max(memory_ - MemoryMargin, 1.0 * mostSamples_) : mostSamples_,
           most, nullptr, false);
    long long before = 0;
    double mostBefore = 0;
    for (std::size_t i = 0; i <= last; ++i) {
        const long long here = std::max(before, std::llround(std::max(least[i], 0.0)));
        WavePlacement p;
        p.stored = waiting_[i].stored;
        p.samples = waiting_[i].samples;
        p.lost = here - before;
        p.least = p.lost;
        p.most = std::max(p.lost, std::llround(most[i] - mostBefore));
        p.breakBefore = p.lost > 0 || p.most >= LeastCounted;
        p.about = static_cast<double>(p.most - p.lost) > WaveLossTolerance;
        p.uncertain = true;
        placed_.push_back(p);
        before = here;
        mostBefore = most[i];
    }
    unsure_ += before;
    awaiting_ = true;
    waiting_.clear();
}
