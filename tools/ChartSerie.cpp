/*
 * Keeps a series' points in a deque with running extents, plus two rising side lists: breaks_ (x
 * where the line restarts) and marks_ (x where the points switch between uncertain and exact
 * placement). BreakLine and MarkNext only set pending flags. AddPoint turns those flags into
 * entries at the x of the next point, and RemovePointsFromBegin trims both lists as the front
 * scrolls away.
 */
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
    // Having no mark counts as exact, and a mark is added only when the pending state differs from
    // the last one. After MarkNext(true), points at x 5 and 6 add only (5,true), because
    // markPending_ stays set while breakPending_ is cleared below.
    const bool marked = !marks_.empty() && marks_.back().second;
    if (markPending_ != marked)
        marks_.push_back({x, markPending_});
    breakPending_ = false;
    points_.push_back({x, y});
    return true;
}

void CChartSerie::RemovePointsFromBegin(std::size_t count) {
    count = std::min(count, points_.size());
    // Marks are then dropped from the front when no points remain, when the following mark is at
    // or before the new first x, or when the lone mark left is exact. For example, marks
    // (5,true),(9,false) with front x 9 lose both.
    points_.erase(points_.begin(), points_.begin() + static_cast<std::ptrdiff_t>(count));
    // A mark stands while the points after it do: until the next mark scrolls to the front.
    while (!marks_.empty() && (points_.empty() || (marks_.size() > 1 && marks_[1].first <= points_.front().x) ||
                               (marks_.size() == 1 && !marks_.front().second)))
        marks_.pop_front();
    while (!breaks_.empty() && (points_.empty() || breaks_.front() <= points_.front().x))
        breaks_.pop_front(); // nothing before it to break from
}

bool CChartSerie::InUncertainPiece(double x) const {
    // upper_bound finds the first mark past x, so the one before it is the last mark at or before
    // x. With marks (5,true),(9,false), x 7 gives true and x 9 gives false. An x before every mark
    // gives false.
    const auto after = std::upper_bound(marks_.begin(), marks_.end(), x,
                                        [](double v, const std::pair<double, bool>& m) { return v < m.first; });
    return after != marks_.begin() && (after - 1)->second;
}

std::vector<double> CChartSerie::UncertainPieces() const {
    std::vector<double> starts;
    for (const auto& m : marks_)
        if (m.second)
            starts.push_back(m.first);
    return starts;
}

void CChartSerie::ClearSerie() {
    points_.clear();
    breaks_.clear();
    marks_.clear();
    breakPending_ = false;
    markPending_ = false;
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
