#pragma once
// A chart without a window: the plot rectangle is set by the test, so pixel and value map
// one to one as the test chooses; notifications and redraws are recorded.
#include <mutex>
#include <vector>

#include "tools/ChartModel.h"

struct ChartNote {
    unsigned message;
    WPARAM wParam;
    LPARAM lParam;
};

class HeadlessChart : public ChartModel {
public:
    explicit HeadlessChart(ChartRect plot = {0, 0, 1000, 500}) : ChartModel(ChartRgb(192, 192, 0)), plot_(plot) {
        SetPlotRect(plot_);
    }
    // X over [x0, x1] and Y over [y0, y1] as base ranges.
    void SetRanges(double x0, double x1, double y0, double y1) {
        ChartRangeRecord r;
        r.xValid = r.yValid = 1;
        r.xMin = x0;
        r.xMax = x1;
        r.yMin = y0;
        r.yMax = y1;
        SetBaseRanges(r);
    }
    std::vector<ChartNote> notes;
    std::vector<ChartNote> moves;
    int rebuilds = 0;
    int invalidations = 0;
    int lastCursor = -1;

protected:
    void RebuildImage() override {
        ++rebuilds;
        SetPlotRect(plot_);
    }
    void Invalidate() override { ++invalidations; }
    void Notify(unsigned message, WPARAM wParam, LPARAM lParam) override { notes.push_back({message, wParam, lParam}); }
    void ForwardMouseMove(unsigned flags, int x, int y) override {
        moves.push_back({flags, static_cast<WPARAM>(x), static_cast<LPARAM>(y)});
    }
    void ApplyCursor(int slot) override { lastCursor = slot; }

private:
    ChartRect plot_;
};
