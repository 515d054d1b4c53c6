#pragma once
// One linear axis of the oscilloscope's chart: its base and current range, the pixel span the
// last layout gave it, tick steps, and the state of its scroll bar. Qt-free; the chart window
// draws it.
#include <string>
#include <vector>

struct ChartScrollBarState {
    bool created = false;
    bool enabled = false;
    bool visible = false;
    bool autoHide = false;
    int top = 0; // client pixels of the band where hovering shows it
    int bottom = 0;
};

class CChartAxis {
public:
    CChartAxis(bool horizontal, bool secondary, bool visible);

    bool IsHorizontal() const { return horizontal_; }
    bool IsSecondary() const { return secondary_; }
    bool IsVisible() const { return visible_; }
    void SetVisible(bool visible) { visible_ = visible; }
    bool IsInverted() const { return inverted_; }
    void SetInverted(bool inverted) { inverted_ = inverted; }

    // The zoom setter: ignored when min > max; a range narrower than the minimum span is widened
    // about its centre.
    void SetMinMax(double min, double max);
    void GetMinMax(double& min, double& max) const;
    double Min() const { return min_; }
    double Max() const { return max_; }
    // Base range (what the scroll bar spans) and current range together.
    void SetBaseRange(double min, double max);
    void GetBaseRange(double& min, double& max) const;

    // Pixel span of the last layout: `start` shows the range's minimum (left, or bottom for a
    // vertical axis), `end` its maximum.
    void SetPixelSpan(int start, int end);
    int PixelStart() const { return pixStart_; }
    int PixelEnd() const { return pixEnd_; }
    double ValueAt(int pixel) const;
    double ValueAtF(double pixel) const;
    double PixelOf(double value) const;

    // A 1-2-5 step giving about one tick per `pixelsPerTick` pixels of the current span.
    double TickIncrement(int pixelsPerTick = 70) const;
    std::vector<double> Ticks(int pixelsPerTick = 70) const;

    ChartScrollBarState scrollBar;
    std::string title; // drawn at the axis's far end
    void SetTitle(const char* text);
    static constexpr double MinimumSpan = 1e-9;

private:
    bool horizontal_;
    bool secondary_;
    bool visible_;
    bool inverted_ = false;
    double min_ = 0;
    double max_ = 10;
    double baseMin_ = 0;
    double baseMax_ = 10;
    int pixStart_ = 0;
    int pixEnd_ = 100;
};
