#include "WaveSampleClock.h"

#include <algorithm>
#include <array>
#include <cmath>

void WaveSampleClock::Start(double periodSeconds, bool fresh) {
    period_ = periodSeconds;
    running_ = periodSeconds > 0;
    bounds_.clear();
    widths_.clear();
    if (fresh) {
        epoch_ = Clock::now();
        received_ = 0;
        lost_ = 0;
    }
}

double WaveSampleClock::Seconds(Clock::time_point t) const {
    return std::chrono::duration<double>(t - epoch_).count();
}

WaveSampleClock::Bound WaveSampleClock::Window() const {
    Bound w = bounds_.front();
    for (const Bound& k : bounds_) {
        w.after = std::max(w.after, k.after);
        w.notAfter = std::min(w.notAfter, k.notAfter);
    }
    return w;
}

long long WaveSampleClock::Answer(Clock::time_point sentAt, Clock::time_point firstByteAt, int samples, bool emptied) {
    lastBacklog_ = 0;
    lastSpread_ = 0;
    lastWidth_ = period_ > 0 ? std::chrono::duration<double>(firstByteAt - sentAt).count() / period_ : 0;
    // How long after its send an answer's first byte usually shows: a first byte seen much later
    // tells mostly of the computer's delay in looking (the drive answered, the program slept), so
    // the answer was put together about that long after the send; at its first byte at the latest.
    const double width = std::chrono::duration<double>(firstByteAt - sentAt).count();
    widths_.push_back(width);
    if (widths_.size() > KeptBounds)
        widths_.pop_front();
    std::array<double, KeptBounds> sorted{};
    std::copy(widths_.begin(), widths_.end(), sorted.begin());
    const auto middle = sorted.begin() + static_cast<long>(widths_.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.begin() + static_cast<long>(widths_.size()));
    const double usual = *middle;
    if (!bounds_.empty()) {
        const auto [after, notAfter] = Window();
        const double moment = Seconds(sentAt) + std::min(width, usual);
        lastBacklog_ = (moment - (after + notAfter) / 2) / period_ - static_cast<double>(received_ + lost_);
    }
    received_ += std::max(samples, 0);
    if (!running_ || !emptied)
        return 0;
    const double made = static_cast<double>(received_ + lost_);
    // floor((moment - start) / period) = made, the moment between the send and the first byte
    Bound b{Seconds(sentAt) - (made + 1) * period_, Seconds(firstByteAt) - made * period_};
    if (bounds_.empty()) {
        bounds_.push_back(b);
        return 0;
    }
    const auto [after, notAfter] = Window();
    long long found = 0;
    const long long least =
        b.after >= notAfter ? static_cast<long long>(std::floor((b.after - notAfter) / period_)) + 1 : 0;
    if (least >= LeastCounted) {
        // Later by whole periods: that many samples were made and never received. Of the
        // counts that would meet the earlier bounds, the one that puts this bound's middle where
        // theirs lay on average: the drive puts an answer together at much the same point between
        // send and first byte each time, not halfway.
        const long long most = std::max(least, static_cast<long long>(std::ceil((b.notAfter - after) / period_)) - 1);
        double earlier = 0;
        for (const Bound& k : bounds_)
            earlier += (k.after + k.notAfter) / 2;
        earlier /= static_cast<double>(bounds_.size());
        const double middle = ((b.after + b.notAfter) / 2 - earlier) / period_;
        found = std::clamp(std::llround(middle), least, most);
        lastSpread_ = std::max(found - least, most - found);
        lost_ += found;
        b.after -= static_cast<double>(found) * period_;
        b.notAfter -= static_cast<double>(found) * period_;
    } else if (b.after >= notAfter || b.notAfter <= after) {
        bounds_.clear(); // a drive clock running off the computer's by a sample or so: learn afresh
    }
    bounds_.push_back(b);
    if (bounds_.size() > KeptBounds)
        bounds_.pop_front();
    return found;
}
