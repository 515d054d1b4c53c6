#include "WaveSampleClock.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {
constexpr long long Unbounded = 1LL << 50;
constexpr double Endless = std::numeric_limits<double>::infinity();
// How far the memory's size, as a loss showed it, may be off: where no answer since shows a loss
// bounded, counts rest on it.
constexpr double MemoryMargin = 4 * WaveLossTolerance;
} // namespace

void WaveSampleClock::Start(double periodSeconds, bool fresh, Clock::time_point now) {
    PlaceAll();
    period_ = periodSeconds;
    running_ = periodSeconds > 0;
    open_.reset();
    drift_.NewStretch(); // the start is learnt afresh; the drive's clock keeps its rate
    if (fresh) {
        drift_ = Drift{};
        epoch_ = now;
        received_ = 0;
        counted_ = Counted{};
        mostSamples_ = 0;
        axisBegun_ = false;
        bounds_.clear();
        told_.pause.reset();
        lastPlaced_.reset();
    }
    drift_.period = period_;
    // The drive starts once it is told, after this.
    told_.word.reset();
    told_.awaiting = running_;
    told_.fresh = fresh;
    told_.asked = Seconds(now);
}

void WaveSampleClock::Commanded(bool record, Clock::time_point sentAt, Clock::time_point echoAt) {
    if (!running_)
        return;
    const double sent = Seconds(sentAt), echo = std::max(sent, Seconds(echoAt));
    if (!record) {
        told_.pause = Bound{sent, echo, (sent + echo) / 2, UsualMoment(sent, echo), false};
        return;
    }
    if (told_.awaiting)
        Seed(sent, echo);
}

double WaveSampleClock::UsualMoment(double sent, double echo) const {
    return sent + std::min(echo - sent, UsualWidth());
}

void WaveSampleClock::Seed(double sent, double echo) {
    told_.awaiting = false;
    // As an answer's bound. A drive that makes its first sample as it takes the word starts, as
    // the clock counts, one sample sooner: allowed for.
    const Bound word{sent - period_, echo, (sent + echo) / 2, UsualMoment(sent, echo), false};
    if (told_.fresh) {
        bounds_.assign(1, word);
        // Until an answer bounds the start, the word's moment as usual follows what the answers'
        // widths show: a word whose echo came late was most likely taken as quickly as usual.
        told_.word = Word{sent, echo};
    } else if (told_.pause && !bounds_.empty()) {
        // The drive's time stood still from its pause word to its resume word: the start moved on
        // by that hold. What PlaceAll left uncounted before the pause shows against it.
        const Bound& pause = *told_.pause;
        const Bound w = MeetAt(bounds_, pause.at);
        const double usual = StartAt(bounds_, pause.at) + word.usual - pause.usual;
        bounds_.assign(1,
                       Bound{w.after + sent - pause.notAfter, w.notAfter + echo - pause.after, word.at, usual, false});
    } else {
        bounds_.clear(); // the first answer that empties the memory sets the start
        // What PlaceAll counted can no longer be checked against a start learnt afresh.
        counted_.sure += counted_.unchecked;
        counted_.unchecked = 0;
        counted_.owed = false;
        counted_.uncounted = 0;
    }
    told_.pause.reset();
    drift_.NewStretch();
    std::deque<Pending> came;
    came.swap(waiting_);
    for (const Pending& w : came)
        Take(w);
}

double WaveSampleClock::Seconds(Clock::time_point t) const {
    return std::chrono::duration<double>(t - epoch_).count();
}

// How long after its send an answer's first byte usually shows. A busy computer only ever makes an
// answer look slower, so this is a low one of the last widths (the lowest of the few a capture
// starts with); endless before the first.
double WaveSampleClock::UsualWidth() const {
    if (widths_.empty())
        return Endless;
    std::array<double, KeptBounds> sorted{};
    std::copy(widths_.begin(), widths_.end(), sorted.begin());
    const auto low = sorted.begin() + static_cast<long>((widths_.size() - 1) / 4);
    std::nth_element(sorted.begin(), low, sorted.begin() + static_cast<long>(widths_.size()));
    return *low;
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
WaveSampleClock::Bound WaveSampleClock::MeetAt(const std::deque<Bound>& bounds, double at, bool widened) const {
    Bound w = Meet(bounds);
    double error = 0;
    const double dt = at - UsualTime(bounds), moved = drift_.Slope(&error) * dt;
    if (!widened)
        error = 0;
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
    const double all = points + (open ? n : 0);
    const double freedom = all - stretches - (open ? 1 : 0) - 1;
    if (error)
        *error = MostDrift;
    if (freedom < 8 || xx <= 0)
        return 0;
    const double slope = xy / xx;
    const double spread = std::sqrt(std::max(0.0, yy2 - slope * xy) / freedom / xx);
    if (3 * spread >= MostDrift)
        return 0;
    // Each middle is off by up to half a sample where the count of samples made rounds down, and
    // polls on a steady grid round alike, so that error does not average out: the slope may be off
    // by as much as such errors can tilt the line, however well the middles fit.
    const double rounding = period / 2 * std::sqrt(all / xx);
    if (error)
        *error = std::min(3 * spread + rounding, MostDrift + std::fabs(slope));
    return std::clamp(slope, -MostDrift, MostDrift);
}

void WaveSampleClock::RefreshWordUsual() {
    if (told_.word && bounds_.size() == 1)
        bounds_.front().usual = UsualMoment(told_.word->sent, told_.word->echo);
}

void WaveSampleClock::Learn(const Bound& b) {
    told_.word.reset();
    Keep(bounds_, b);
    drift_.Learn(b);
}

// floor((moment - start) / period) = made, the moment between the send and the first byte.
WaveSampleClock::Bound WaveSampleClock::BoundOf(const Pending& w) const {
    const double made = static_cast<double>(w.receivedBefore + w.samples + counted_.sure);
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
           static_cast<double>(counted_.All());
}

// At the most: by its first byte, from the earliest start the bounds allow. At the fewest: by its
// send, from the latest. For what a count says, a start within the tolerance of where it stands as
// usual is taken as that, as a drive's clock running off the computer's is.
double WaveSampleClock::MostHeld(const Pending& w, bool said) const {
    const double start =
        said ? std::min(StartAt(bounds_, w.seen), MeetAt(bounds_, w.seen, false).after + WaveLossTolerance * period_)
             : MeetAt(bounds_, w.seen).after;
    // The drive made floor((seen - start) / period) by then; how far an overflow may reach takes one more.
    const double made = (w.seen - start) / period_;
    return (said ? std::floor(made) : std::ceil(made)) - static_cast<double>(w.receivedBefore + counted_.All());
}

double WaveSampleClock::FewestHeld(const Pending& w, bool said) const {
    const double start =
        said ? std::max(StartAt(bounds_, w.sent), MeetAt(bounds_, w.sent, false).notAfter - WaveLossTolerance * period_)
             : MeetAt(bounds_, w.sent).notAfter;
    return std::floor((w.sent - start) / period_) - static_cast<double>(w.receivedBefore + counted_.All());
}

double WaveSampleClock::SmallestMemory() const {
    return std::max({memory_.size - MemoryMargin, memory_.atLeast, static_cast<double>(mostSamples_)});
}

// A memory overflows only where it held more than its size: at an answer that came full, by what it
// held at the most, less the smallest the memory may be.
double WaveSampleClock::MostOverflow(std::size_t from, std::size_t through) const {
    if (bounds_.empty())
        return Endless;
    const double smallest = SmallestMemory();
    double most = 0;
    for (std::size_t i = from; i <= through && i < waiting_.size(); ++i) {
        // Full as far as any answer since showed: one that held fewer emptied the memory.
        const Pending& w = waiting_[i];
        if (w.emptied || w.samples < mostSamples_)
            continue;
        most = std::max(most, MostHeld(w) - smallest);
    }
    return most;
}

// As usual, the memory overflowed only where an answer that came full found it holding more than it
// can be known to.
double WaveSampleClock::OverflowAsUsual(std::size_t through) const {
    double most = 0;
    for (std::size_t i = 0; i <= through && i < waiting_.size(); ++i)
        if (!waiting_[i].emptied && waiting_[i].samples >= mostSamples_)
            most = std::max(most, Backlog(waiting_[i], waiting_[i].usual) - SmallestMemory());
    return most;
}

// No more than were made from the one's send to the other's first byte can be dropped between two
// answers, less the room the first left: its own samples, or the whole memory when it emptied it.
double WaveSampleClock::MostBetween(std::size_t i) const {
    if (i >= waiting_.size() || (i == 0 && !lastPlaced_))
        return Endless;
    const Pending &before = i > 0 ? waiting_[i - 1] : *lastPlaced_, &w = waiting_[i];
    const double made = (w.seen - before.sent) / period_ * (1 + MostDrift) + 1;
    const double room = before.emptied ? SmallestMemory() : static_cast<double>(before.samples);
    return std::max(0.0, std::ceil(made - room));
}

// Answers placed with nothing lost: the memory held at least what each held at the fewest.
void WaveSampleClock::LearnHeld(std::size_t through) {
    if (bounds_.empty() || counted_.vague || counted_.owed)
        return; // the counts before may be off: so would what the memory held
    for (std::size_t i = 0; i <= through && i < waiting_.size(); ++i)
        memory_.atLeast = std::max(memory_.atLeast, FewestHeld(waiting_[i]));
}

void WaveSampleClock::Answer(Clock::time_point sentAt, Clock::time_point firstByteAt, int samples, bool emptied,
                             bool stored) {
    samples = std::max(samples, 0);
    if (!running_) {
        Untimed(samples, stored);
        return;
    }
    const double sent = Seconds(sentAt), seen = Seconds(firstByteAt);
    widths_.push_back(seen - sent);
    if (widths_.size() > KeptBounds)
        widths_.pop_front();
    RefreshWordUsual();
    // Its moment as usual lies the usual width after its send, or at its first byte when that came
    // sooner.
    const Pending w{sent, seen, sent + std::min(seen - sent, UsualWidth()), samples, emptied, stored, received_};
    received_ += samples;
    mostSamples_ = std::max(mostSamples_, samples);
    lastBacklog_ = bounds_.empty() ? 0 : Backlog(w, w.usual);
    Take(w);
}

void WaveSampleClock::Take(const Pending& w) {
    waiting_.push_back(w);
    if (told_.awaiting) {
        if (w.seen - told_.asked <= MostWaitSeconds && waiting_.size() < MostWaiting)
            return;
        // No start word's timing came: the drive had started by the first answer that brought
        // samples.
        double by = w.seen;
        for (const Pending& p : waiting_)
            if (p.samples > 0) {
                by = p.seen;
                break;
            }
        Seed(told_.asked, by);
        return;
    }
    if (w.emptied)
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
    BeginAxis(p.samples);
    placed_.push_back(p);
}

bool WaveSampleClock::TakePlaced(WavePlacement& placement) {
    if (placed_.empty())
        return false;
    placement = placed_.front();
    placed_.pop_front();
    return true;
}

// Samples may be missing between the bounds `before` and `b` (the later one's answer waiting at
// `index`): more than LeastCounted for sure, or possibly, where an answer from `from` on came full
// enough to overflow the memory.
bool WaveSampleClock::MayHaveLost(const Bound& before, const Bound& b, std::size_t from, std::size_t index) const {
    const Loss l = Between(before, b);
    return l.most >= LeastCounted && (l.least >= LeastCounted || MostOverflow(from, index) >= LeastCounted);
}

// An answer that emptied the drive's memory: its bound against the start as placed tells whether
// samples went missing since; after such a loss, its bound joins those that measure the loss. A
// second loss after an open one settles the first with what its bounds know.
void WaveSampleClock::Emptied(std::size_t index) {
    if (open_ && MayHaveLost(Meet(open_->after), BoundOf(waiting_[index]), open_->through + 1, index)) {
        const std::size_t settled = open_->through + 1;
        Settle(true);
        index -= settled;
    }
    const Bound b = BoundOf(waiting_[index]);
    if (open_) {
        // Emptied right after: a loss it may hide, on the line, shows in its own place's range.
        Keep(open_->after, b);
        open_->through = index;
    } else if (!bounds_.empty() && MayHaveLost(MeetAt(bounds_, b.at), b, 0, index)) {
        open_ = OpenLoss{{b}, index, index};
    } else {
        // Nothing lost, or nothing to compare with. Earlier by whole samples: a drive clock that
        // runs slow, or a count too high before.
        if (!bounds_.empty() && Between(MeetAt(bounds_, b.at), b).most <= -LeastCounted)
            bounds_.clear();
        Learn(b);
        PlaceNone(index);
        return;
    }
    Settle(false);
}

// The loss measured between the start as placed and the bounds since. The computer's delays keep
// each window of the start about as wide as the quickest answers around it allow: the count is
// the difference of where the answers before and after put the start as usual, and lies for sure
// within what the windows allow. Placed once that is known to WaveLossTolerance samples, or the
// bounds since have had SettleBounds answers to narrow, or, forced, with what is known.
void WaveSampleClock::Settle(bool forced) {
    if (!open_)
        return;
    const std::deque<Bound> after = open_->after;
    const std::size_t at = open_->at, through = open_->through;
    const Loss l = Between(MeetAt(bounds_, UsualTime(after)), Meet(after));
    if (!forced && static_cast<double>(l.most - l.least) > 2 * WaveLossTolerance && after.size() < SettleBounds)
        return;
    const double usual = (UsualStart(after) - StartAt(bounds_, UsualTime(after))) / period_;
    const long long least = std::max(l.least, 0LL), most = std::max(l.most, 0LL);
    long long total = std::clamp(std::llround(usual), least, most);
    // A loss that may be none, or fewer than LeastCounted (a drive clock running off the
    // computer's), within the computer's delays, is taken for none.
    if (l.least < LeastCounted)
        total = 0;
    // So is one that may be none and that no overflow can have made (or, as usual, did not make),
    // or that is within the tolerance as usual. Bounded less well than twice the tolerance, the
    // count as usual stands, said "about" with what it may be; the answers placed with it are said
    // uncertain, and those after stand off by what it may be off.
    const bool none = l.least < LeastCounted && (usual <= WaveLossTolerance || MostOverflow(0, at) < LeastCounted ||
                                                 OverflowAsUsual(at) < LeastCounted);
    // Taken for none where it may be as many as LeastCounted or more: a break says "up to" that.
    const bool sure = none || (static_cast<double>(std::max(total - least, most - total)) <= 2 * WaveLossTolerance &&
                               (total > 0 || most < LeastCounted));
    const long long unchecked = counted_.unchecked;
    // What this count may be off adds to what the answers after it stand off by.
    const long long spread = none ? 0 : std::max(total - least, most - total);
    const long long mayBeOff = counted_.mayBeOff + (static_cast<double>(spread) > WaveLossTolerance ? spread : 0);
    const bool vague = counted_.vague || static_cast<double>(mayBeOff) > 2 * WaveLossTolerance;
    if (none)
        PlaceNone(through);
    else
        Place(through, std::max(0LL, least - unchecked), std::max(0LL, total - unchecked),
              std::max(0LL, most - unchecked), sure, spread,
              std::fabs(usual - static_cast<double>(total)) <= WaveLossTolerance);
    counted_.owed = false;
    counted_.uncounted = 0;
    counted_.mayBeOff = mayBeOff;
    counted_.vague = vague;
    if (total > 0) {
        bounds_.clear();
        drift_.NewStretch();
    }
    for (Bound b : after) {
        const double counted = static_cast<double>(total) * period_;
        b.after -= counted;
        b.notAfter -= counted;
        b.usual -= counted;
        Learn(b);
    }
    counted_.sure += total;
    counted_.unchecked = 0;
    open_.reset();
}

WaveSampleClock::Backlogs WaveSampleClock::BacklogsThrough(std::size_t through) const {
    Backlogs b;
    for (std::size_t i = 0; i <= through; ++i) {
        const Pending& w = waiting_[i];
        b.early.push_back(Backlog(w, w.sent));
        b.late.push_back(Backlog(w, w.seen));
        b.usual.push_back(Backlog(w, w.usual));
    }
    return b;
}

// As usual first (its memory is the one reported as fitted); then every split; then, with the
// size an earlier loss showed, all late, all early and as usual.
std::vector<WaveSampleClock::Reading> WaveSampleClock::Readings(std::size_t answers, bool memoryKnown) {
    std::vector<Reading> r{{Reading::AsUsual, -1, false}};
    for (std::ptrdiff_t split = -1; split < static_cast<std::ptrdiff_t>(answers); ++split) {
        r.push_back({Reading::LateThroughSplit, split, false});
        r.push_back({Reading::EarlyThroughSplit, split, false});
    }
    if (memoryKnown) {
        r.push_back({Reading::AllLate, -1, true});
        r.push_back({Reading::AllEarly, -1, true});
        r.push_back({Reading::AsUsual, -1, true});
    }
    return r;
}

void WaveSampleClock::BacklogOf(const Reading& r, const Backlogs& b, std::vector<double>& out) {
    switch (r.moments) {
    case Reading::AsUsual:
        out = b.usual;
        return;
    case Reading::AllLate:
        out = b.late;
        return;
    case Reading::AllEarly:
        out = b.early;
        return;
    default:
        out.resize(b.usual.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            const bool throughSplit = static_cast<std::ptrdiff_t>(i) <= r.split;
            out[i] = throughSplit == (r.moments == Reading::LateThroughSplit) ? b.late[i] : b.early[i];
        }
    }
}

double WaveSampleClock::Cumulative(const std::vector<double>& backlog, std::size_t through, long long total,
                                   double memory, std::vector<double>& out, double* fitted, bool toTotal) const {
    out.assign(through + 1, 0);
    if (memory < 0) {
        // The smallest memory that accounts for no more than was lost: each answer after an
        // overflow found it full.
        memory = std::max(static_cast<double>(mostSamples_), memory_.atLeast);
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

// Where each answer stands, by the readings of the count placed; what each gap may be, by those of
// the least and the most the count may be too, where it is not sure. A reading with the memory's
// size an earlier loss showed is kept only where it leaves no more samples missing that no
// overflow accounts for (lost on the line) than the others do. With `axis` among the answers (the
// capture's first that brought samples, where the time axis begins), where each stands from it
// too, and where the last stands from it by every count.
WaveSampleClock::Spread WaveSampleClock::SpreadOf(std::size_t through, long long least, long long total, long long most,
                                                  bool sure, std::size_t axis) const {
    const std::size_t n = through + 1;
    const Backlogs backlogs = BacklogsThrough(through);
    const std::vector<Reading> readings = Readings(n, memory_.size > 0);
    Spread s;
    s.usual.assign(n, 0);
    s.lo.assign(n, 0);
    s.hi.assign(n, 0);
    s.leastShare.assign(n, 0);
    s.mostShare.assign(n, 0);
    s.axisLo.assign(n, 0);
    s.axisHi.assign(n, 0);
    std::vector<double> backlog, out, unexplained(readings.size());
    bool any = false, anyEnd = false;
    const long long counts[3] = {total, least, most};
    for (std::size_t k = 0; k < 3; ++k) {
        const long long count = counts[k];
        if (k > 0 && (count == total || (k == 2 && count == least) || (sure && axis >= n)))
            continue;
        const bool shares = k == 0 || !sure;
        auto read = [&](std::size_t r, double* fitted) {
            BacklogOf(readings[r], backlogs, backlog);
            return Cumulative(backlog, through, count, readings[r].knownMemory ? memory_.size : -1, out, fitted, true);
        };
        double fewest = Endless;
        for (std::size_t r = 0; r < readings.size(); ++r) {
            unexplained[r] = read(r, r == 0 && k == 0 ? &s.fitted : nullptr);
            if (!readings[r].knownMemory)
                fewest = std::min(fewest, unexplained[r]);
        }
        for (std::size_t r = 0; r < readings.size(); ++r) {
            if (readings[r].knownMemory && unexplained[r] > fewest + WaveLossTolerance)
                continue;
            read(r, nullptr);
            if (r == 0 && k == 0)
                s.usual = out;
            const double origin = axis < n ? out[axis] : 0;
            s.axisEndLo = anyEnd ? std::min(s.axisEndLo, out[through] - origin) : out[through] - origin;
            s.axisEndHi = anyEnd ? std::max(s.axisEndHi, out[through] - origin) : out[through] - origin;
            anyEnd = true;
            if (!shares)
                continue;
            for (std::size_t i = 0; i < n; ++i) {
                const double share = out[i] - (i > 0 ? out[i - 1] : 0);
                const double onAxis = out[i] - (i >= axis ? origin : 0);
                if (k == 0) {
                    s.lo[i] = any ? std::min(s.lo[i], out[i]) : out[i];
                    s.hi[i] = any ? std::max(s.hi[i], out[i]) : out[i];
                }
                s.axisLo[i] = any ? std::min(s.axisLo[i], onAxis) : onAxis;
                s.axisHi[i] = any ? std::max(s.axisHi[i], onAxis) : onAxis;
                s.leastShare[i] = any ? std::min(s.leastShare[i], share) : share;
                s.mostShare[i] = any ? std::max(s.mostShare[i], share) : share;
            }
            any = true;
        }
    }
    return s;
}

// Places the waiting answers through `through` (the last of them emptied the drive's memory):
// `total` samples lost among them, the count known to what `least` and `most` allow (`sure`:
// within twice the tolerance). Known to the sample, an answer stands as usual; otherwise at the
// middle of its extremes, so that it stands off by no more than half of what it may, and is said
// uncertain where that is more than the tolerance. Where it stands is judged from where the time
// axis begins (the capture's first answer that brought samples): a doubt that moves that answer as
// far as those after it moves nothing on the axis.
void WaveSampleClock::Place(std::size_t through, long long least, long long total, long long most, bool sure,
                            long long countOff, bool asUsual) {
    std::size_t axis = through + 1;
    for (std::size_t i = 0; i <= through && !axisBegun_; ++i)
        if (waiting_[i].samples > 0) {
            axis = i;
            break;
        }
    const bool axisHere = axis <= through;
    const Spread s = SpreadOf(through, least, total, most, sure, axis);
    // Counts before the axis began move nothing on it.
    const long long axisOffBefore = axisHere ? 0 : counted_.axisOff;
    const bool axisVagueBefore = !axisHere && counted_.axisVague;
    auto beyondTolerance = [](double off) { return off > WaveLossTolerance ? static_cast<long long>(off) : 0LL; };
    long long axisOff = axisOffBefore + beyondTolerance(static_cast<double>(countOff));
    const bool vagueAfter = axisVagueBefore || static_cast<double>(axisOff) > 2 * WaveLossTolerance;
    long long before = 0, axisAt = 0;
    bool placedSure = true;
    for (std::size_t i = 0; i <= through; ++i) {
        const double at = s.hi[i] - s.lo[i] <= 2 * WaveLossTolerance ? std::clamp(s.usual[i], s.lo[i], s.hi[i])
                                                                     : (s.lo[i] + s.hi[i]) / 2;
        const long long here = std::clamp(i == through ? total : std::llround(at), before, total);
        if (i == axis)
            axisAt = here;
        // Its place relative to the loss (how far the count itself may be off, the gap says).
        const double off = std::max(static_cast<double>(here) - s.lo[i], s.hi[i] - static_cast<double>(here));
        WavePlacement p;
        p.stored = waiting_[i].stored;
        p.samples = waiting_[i].samples;
        p.lost = here - before;
        // A sure count may be off by its spread, where samples are missing.
        const long long spread = sure && s.mostShare[i] >= 0.5 ? std::max(total - least, most - total) : 0;
        p.least = std::min(p.lost, std::max(0LL, std::llround(s.leastShare[i]) - spread));
        // Its spread goes where a hold-up since the answer before can have dropped as much.
        const double between = std::min(MostBetween(i), static_cast<double>(Unbounded));
        const double mostHere = s.mostShare[i] + static_cast<double>(std::min(spread, std::llround(between)));
        p.most = std::max(p.lost, std::llround(mostHere));
        // Answers placed on a count not bounded well stand off by what it may be off, until the
        // rest of it is placed.
        const bool owedHere = counted_.owed && here < total;
        // Off its place counted from the drive's start (the memory's size is learnt only where
        // none is).
        const bool offAnywhere = off > WaveLossTolerance || !sure || counted_.vague || owedHere;
        if (axisHere && i >= axis) {
            const double onAxis = static_cast<double>(here - axisAt);
            const double axisOffHere = std::max(onAxis - s.axisLo[i], s.axisHi[i] - onAxis);
            p.uncertain = axisOffHere > WaveLossTolerance || owedHere;
        } else {
            p.uncertain = off > WaveLossTolerance || !sure || axisVagueBefore || (vagueAfter && here > 0) || owedHere;
        }
        // A gap no reading puts LeastCounted samples in is none, however that rounds.
        p.breakBefore = p.lost > 0 || mostHere >= static_cast<double>(LeastCounted);
        if (counted_.owed && p.lost > 0) {
            // What PlaceAll left uncounted may have gone missing among the answers it placed: of
            // each gap's count, none may be here.
            p.least = 0;
            p.shared = true;
        }
        // A break where none is counted says what may be missing there: "up to" so many.
        p.about = static_cast<double>(p.lost - p.least) > WaveLossTolerance ||
                  static_cast<double>(p.most - p.lost) > WaveLossTolerance || (p.breakBefore && p.lost == 0);
        // The memory's size is learnt only where each gap's count is known to the tolerance: one
        // that may lie elsewhere fits a memory of another size.
        placedSure = placedSure && !(offAnywhere && p.lost > 0) && !p.about;
        placed_.push_back(p);
        before = here;
    }
    if (axisHere) {
        // The answers after stand off on the axis by what the count, by every reading, may put
        // between the axis's first answer and the last.
        const double onAxis = static_cast<double>(total - axisAt);
        axisOff = beyondTolerance(std::max(onAxis - s.axisEndLo, s.axisEndHi - onAxis));
        axisBegun_ = true;
    }
    counted_.axisOff = axisOff;
    counted_.axisVague = (!axisHere && axisVagueBefore) || static_cast<double>(axisOff) > 2 * WaveLossTolerance;
    // Where several gaps may hold the loss, a count that may be none at its own gap may have gone
    // missing at another.
    const auto placed = placed_.end() - static_cast<std::ptrdiff_t>(through + 1);
    if (std::count_if(placed, placed_.end(), [](const WavePlacement& p) { return p.most >= LeastCounted; }) > 1)
        for (auto p = placed; p != placed_.end(); ++p)
            p->shared = p->shared || (p->lost > 0 && p->least == 0);
    // So does a count as usual that its bounds had to take in: a start word taken late in its
    // window puts the usual start, and so the size, off by as much.
    if (total >= LeastCounted && placedSure && sure && asUsual)
        memory_.size = s.fitted;
    lastPlaced_ = waiting_[through];
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(through + 1));
}

// Places the waiting answers through `through` with nothing lost among them.
void WaveSampleClock::PlaceNone(std::size_t through) {
    LearnHeld(through);
    for (std::size_t i = 0; i <= through; ++i) {
        WavePlacement p;
        p.stored = waiting_[i].stored;
        p.samples = waiting_[i].samples;
        BeginAxis(p.samples);
        p.uncertain = counted_.axisVague;
        placed_.push_back(p);
    }
    lastPlaced_ = waiting_[through];
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(through + 1));
    // What PlaceAll counted, if anything, stays on the time axis.
    counted_.unchecked = 0;
    counted_.owed = false;
    counted_.uncounted = 0;
}

void WaveSampleClock::BeginAxis(int samples) {
    axisBegun_ = axisBegun_ || samples > 0;
}

void WaveSampleClock::PlaceAll() {
    while (open_)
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
            BeginAxis(p.samples);
            p.uncertain = true;
            placed_.push_back(p);
        }
        waiting_.clear();
        return;
    }
    // No loss measured: counted no more than is sure (the memory as large as it may be, every
    // answer as early as it can be and the start as late), and each hold-up between two answers may
    // have lost up to what the memory cannot have held of what was made over it (every answer as
    // late, the start as early).
    // The least said of each gap takes the start as late as its bounds allow, exactly, and allows
    // for the drive's clock running off the computer's as far as it may have since the start was
    // bounded.
    std::vector<double> early(waiting_.size()), latest(waiting_.size()), late(waiting_.size()), least, sure, most;
    for (std::size_t i = 0; i <= last; ++i) {
        early[i] = FewestHeld(waiting_[i], true);
        latest[i] = FewestHeld(waiting_[i], false);
        late[i] = MostHeld(waiting_[i], true);
    }
    const double largest = memory_.size > 0 ? memory_.size + MemoryMargin : static_cast<double>(Unbounded);
    Cumulative(early, last, Unbounded, largest, least, nullptr, false);
    Cumulative(latest, last, Unbounded, largest, sure, nullptr, false);
    Cumulative(late, last, Unbounded, SmallestMemory(), most, nullptr, false);
    // Each answer stands off by what more than counted may be missing before it. What is counted at
    // a gap is sure by then, not where: as much as may be missing before the answer before may have
    // gone missing at the gaps before instead.
    // What earlier placing left uncounted may still be missing: the readings here see only what an
    // overflow since can have dropped.
    long long before = 0, mayBeMore = counted_.owed ? counted_.uncounted : 0;
    const double carried = static_cast<double>(mayBeMore);
    double mostBefore = carried;
    for (std::size_t i = 0; i <= last; ++i) {
        const long long here = std::max(before, std::llround(std::max(least[i], 0.0)));
        WavePlacement p;
        p.stored = waiting_[i].stored;
        p.samples = waiting_[i].samples;
        p.lost = here - before;
        const long long mayBeBefore =
            std::max(before, std::llround(std::min(mostBefore, static_cast<double>(Unbounded))));
        p.shared = p.lost > 0 && mayBeBefore > before;
        p.least = std::max(0LL, std::min(here, std::llround(std::max(sure[i], 0.0))) - mayBeBefore);
        mostBefore = std::max({static_cast<double>(here), carried, std::min(most[i], mostBefore + MostBetween(i))});
        const double mostHere = std::min(MostBetween(i), most[i] - static_cast<double>(before));
        p.most = std::max(p.lost, std::llround(std::max(mostHere, 0.0)));
        p.breakBefore = p.lost > 0 || p.most >= LeastCounted;
        p.about = static_cast<double>(p.most - p.least) > WaveLossTolerance || (p.breakBefore && p.lost == 0);
        mayBeMore += p.most - p.lost;
        BeginAxis(p.samples);
        p.uncertain = counted_.owed || counted_.axisVague || static_cast<double>(mayBeMore) > WaveLossTolerance;
        placed_.push_back(p);
        before = here;
    }
    counted_.unchecked += before;
    counted_.owed = counted_.owed || static_cast<double>(mayBeMore) > WaveLossTolerance;
    counted_.uncounted = counted_.owed ? mayBeMore : 0;
    lastPlaced_ = waiting_.back();
    waiting_.clear();
}
