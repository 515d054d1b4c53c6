/*
 * A linear mapping between an axis value range and a pixel span, plus tick placement. SetMinMax
 * guards the current range; SetBaseRange also sets the base range and then passes through
 * SetMinMax. ValueAt and PixelOf convert between values and pixels in both directions.
 */
#include "ChartAxis.h"

#include <cmath>

CChartAxis::CChartAxis(bool horizontal, bool secondary, bool visible)
    : horizontal_(horizontal), secondary_(secondary), visible_(visible) {}

void CChartAxis::SetMinMax(double min, double max) {
    // The negated comparison also rejects NaN, because any comparison with NaN is false.
    if (!(min <= max) || !std::isfinite(min) || !std::isfinite(max))
        return;
    // For example, min = max = 3 becomes [3 - 5e-10, 3 + 5e-10].
    if (max - min < MinimumSpan) {
        double c = (min + max) / 2;
        min = c - MinimumSpan / 2;
        max = c + MinimumSpan / 2;
    }
    min_ = min;
    max_ = max;
}

void CChartAxis::GetMinMax(double& min, double& max) const {
    min = min_;
    max = max_;
}

void CChartAxis::SetBaseRange(double min, double max) {
    if (!(min <= max))
        return;
    baseMin_ = min;
    baseMax_ = max;
    SetMinMax(min, max);
}

void CChartAxis::GetBaseRange(double& min, double& max) const {
    min = baseMin_;
    max = baseMax_;
}

void CChartAxis::SetPixelSpan(int start, int end) {
    pixStart_ = start;
    pixEnd_ = end;
}

double CChartAxis::ValueAtF(double pixel) const {
    double span = pixEnd_ - pixStart_;
    if (span == 0)
        return min_;
    // t is the pixel's fraction of the way from the minimum end to the maximum end.
    double t = (pixel - pixStart_) / span;
    if (inverted_)
        t = 1 - t;
    return min_ + t * (max_ - min_);
}

double CChartAxis::ValueAt(int pixel) const {
    return ValueAtF(pixel);
}

double CChartAxis::PixelOf(double value) const {
    double range = max_ - min_;
    double t = range == 0 ? 0 : (value - min_) / range;
    if (inverted_)
        t = 1 - t;
    return pixStart_ + t * (pixEnd_ - pixStart_);
}

double CChartAxis::TickIncrement(int pixelsPerTick) const {
    double span = max_ - min_;
    int pixels = std::abs(pixEnd_ - pixStart_);
    int count = pixels / (pixelsPerTick > 0 ? pixelsPerTick : 70);
    if (count < 2)
        count = 2;
    if (!(span > 0))
        return 1;
    double raw = span / count;
    double p = std::pow(10.0, std::floor(std::log10(raw)));
    double m = raw / p;
    // For example, a span of 10 over 300 pixels gives count 4 and raw 2.5. Then m = 2.5 rounds up
    // to 5, so the step is 5.
    double step = m <= 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10;
    return step * p;
}

std::vector<double> CChartAxis::Ticks(int pixelsPerTick) const {
    std::vector<double> ticks;
    double t = TickIncrement(pixelsPerTick);
    if (!(t > 0))
        return ticks;
    // The first tick is the first multiple of the step at or above min_. The 1e-9 slack keeps a
    // last tick that floating-point drift would otherwise push just past max_.
    double first = std::ceil(min_ / t) * t;
    for (double v = first; v <= max_ + t * 1e-9 && ticks.size() < 200; v += t)
        ticks.push_back(std::abs(v) < t * 1e-9 ? 0 : v);
    return ticks;
}

void CChartAxis::SetTitle(const char* text) {
    title = text ? text : "";
}
