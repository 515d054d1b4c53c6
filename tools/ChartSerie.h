#pragma once
// One series of the oscilloscope's chart: its points in the order added (the oscilloscope adds
// them in rising x), a point cap, colour and kind. Qt-free; the chart window draws it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <utility>
#include <vector>

enum ChartSeriesKind { ChartLineSeries = 0, ChartPointsSeries = 1, ChartSurfaceSeries = 2, ChartBarSeries = 3 };

struct ChartPoint {
    double x;
    double y;
};

class CChartSerie {
public:
    CChartSerie(int kind, std::uint32_t colour) : kind_(kind), colour_(colour) {}

    int Kind() const { return kind_; }
    std::uint32_t Colour() const { return colour_; }
    void SetColour(std::uint32_t colour) { colour_ = colour; }
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    bool IsVisible() const { return visible_; }
    void SetVisible(bool visible) { visible_ = visible; }
    int PenWidth() const { return penWidth_; }
    void SetPenWidth(int width) { penWidth_ = width < 1 ? 1 : width; }
    // Style of the line: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot.
    int PenStyle() const { return penStyle_; }
    void SetPenStyle(int style) { penStyle_ = style; }

    // Refuses a point beyond the cap (false).
    bool AddPoint(double x, double y);
    std::size_t GetPointsCount() const { return points_.size(); }
    std::size_t GetMaxPoints() const { return cap_; }
    void SetMaxPoints(std::size_t cap) { cap_ = cap; }
    void RemovePointsFromBegin(std::size_t count);
    void ClearSerie();
    const std::deque<ChartPoint>& Points() const { return points_; }
    // The line is broken before the next point added: samples between it and the last are missing.
    // `uncertain`: the points from there on stand only about where they belong on the x axis.
    void BreakLine(bool uncertain = false) {
        breakPending_ = !points_.empty();
        MarkNext(uncertain);
    }
    // The points from the next one added on stand only about where they belong (or exactly),
    // whether the line breaks there or not.
    void MarkNext(bool uncertain) { markPending_ = uncertain; }
    // Where the line is broken: the x of each point that begins a new piece, rising.
    const std::deque<double>& Breaks() const { return breaks_; }
    // The x of the first point of each stretch that stands only about where it belongs, rising (a
    // stretch is known by it as long as any point of it is left).
    std::vector<double> UncertainPieces() const;
    // Where the points turn to standing only about where they belong (true) or exactly (false),
    // rising.
    const std::deque<std::pair<double, bool>>& Marks() const { return marks_; }
    // Whether the point at x lies in such a stretch.
    bool InUncertainPiece(double x) const;

    // Extents kept while adding; removals leave them until RefreshExtents, so a
    // scrolling wave does not rescan its points at each removal.
    bool GetSerieXMinMax(double& min, double& max) const;
    bool GetSerieYMinMax(double& min, double& max) const;
    void RefreshExtents();

    // Index of the first point with x >= value (points in rising x).
    std::size_t LowerBoundX(double value) const;

private:
    int kind_;
    std::uint32_t colour_;
    std::string name_;
    bool visible_ = true;
    int penWidth_ = 1;
    int penStyle_ = 0;
    std::size_t cap_ = std::numeric_limits<std::size_t>::max();
    std::deque<ChartPoint> points_;
    std::deque<double> breaks_;
    std::deque<std::pair<double, bool>> marks_;
    bool breakPending_ = false;
    bool markPending_ = false;
    double xMin_ = 0, xMax_ = 0, yMin_ = 0, yMax_ = 0;
};
