#include "ChartSerie.h"

#include <algorithm>

bool CChartSerie::AddPoint(double x, double y) {
    if (points_.size() >= cap_)
        return false;
    if (points_.empty()) {
        xMin_ = xMax_ = x;
        yMin_ = yMax_ = y;
    } else {
        xMin_ = std::min(xMin_, x);
        xMax_ = std::max(xMax_, x);
        yMin_ = std::min(yMin_, y);
        yMax_ = std::max(yMax_, y);
    }
    if (breakPending_)
        breaks_.push_back(x);
    if (uncertainPending_)
        uncertain_.push_back(x);
    breakPending_ = false;
    uncertainPending_ = false;
    points_.push_back({x, y});
    return true;
}

void CChartSerie::RemovePointsFromBegin(std::size_t count) {
    count = std::min(count, points_.size());
    points_.erase(points_.begin(), points_.begin() + static_cast<std::ptrdiff_t>(count));
    // An uncertain piece goes with its last point: the next break after its start is gone too.
    while (!uncertain_.empty()) {
        const auto end = std::upper_bound(breaks_.begin(), breaks_.end(), uncertain_.front());
        if (!points_.empty() && (end == breaks_.end() || *end > points_.front().x))
            break;
        uncertain_.pop_front();
    }
    while (!breaks_.empty() && (points_.empty() || breaks_.front() <= points_.front().x))
        breaks_.pop_front(); // nothing before it to break from
}

bool CChartSerie::InUncertainPiece(double x) const {
    if (points_.empty() || uncertain_.empty())
        return false;
    const auto b = std::upper_bound(breaks_.begin(), breaks_.end(), x);
    if (b == breaks_.begin()) // the first piece, whose start may have scrolled away
        return uncertain_.front() <= points_.front().x;
    return std::binary_search(uncertain_.begin(), uncertain_.end(), *(b - 1));
}

void CChartSerie::ClearSerie() {
    points_.clear();
    breaks_.clear();
    uncertain_.clear();
    breakPending_ = false;
    uncertainPending_ = false;
    xMin_ = xMax_ = yMin_ = yMax_ = 0;
}

bool CChartSerie::GetSerieXMinMax(double& min, double& max) const {
    if (points_.empty())
        return false;
    min = xMin_;
    max = xMax_;
    return true;
}

bool CChartSerie::GetSerieYMinMax(double& min, double& max) const {
    if (points_.empty())
        return false;
    min = yMin_;
    max = yMax_;
    return true;
}

void CChartSerie::RefreshExtents() {
    if (points_.empty())
        return;
    xMin_ = xMax_ = points_.front().x;
    yMin_ = yMax_ = points_.front().y;
    for (const ChartPoint& p : points_) {
        xMin_ = std::min(xMin_, p.x);
        xMax_ = std::max(xMax_, p.x);
        yMin_ = std::min(yMin_, p.y);
        yMax_ = std::max(yMax_, p.y);
    }
}

std::size_t CChartSerie::LowerBoundX(double value) const {
    auto it =
        std::lower_bound(points_.begin(), points_.end(), value, [](const ChartPoint& p, double v) { return p.x < v; });
    return static_cast<std::size_t>(it - points_.begin());
}
