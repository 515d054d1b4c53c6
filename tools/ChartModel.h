#pragma once
// The oscilloscope chart's data model and pointer rules without any window: run state, pointer
// modes, ranges with their undo and redo history, the redraw counter, the marker and the drags
// of both buttons, Esc and the wheel. The chart window (ui/ChartCtrl) derives from it and
// supplies the drawing, the cursor, the capture and the notifications through the hooks; a
// headless chart sets the plot rectangle itself.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ChartAxis.h"
#include "ChartSerie.h"
#include "platform/Messaging.h"

enum ChartRunState { ChartIdle = 0, ChartPaused = 1, ChartLive = 2 };
enum ChartPointerMode { PointerNone = 0, WheelZoomX = 1, WheelZoomY = 2, BoxZoom = 3, PanX = 4, PanY = 8, PanXY = 12 };
// The eight cursor slots the owner fills.
enum ChartCursorSlot {
    CursorSlotNone = 0,
    CursorSlotZoomX,
    CursorSlotZoomY,
    CursorSlotBoxIdle,
    CursorSlotBoxPressed,
    CursorSlotPanX,
    CursorSlotPanY,
    CursorSlotPanXY,
    ChartCursorSlotCount
};

// Wheel steps carry these tags in the records they apply.
constexpr int ChartTagWheelZoomX = 16;
constexpr int ChartTagWheelZoomY = 32;
constexpr int ChartTagWheelPanX = 64;
constexpr int ChartTagWheelPanY = 128;

constexpr std::size_t ChartUndoLimit = 101;
constexpr double ChartMinSpanX = 0.01;
constexpr double ChartMinSpanY = 0.001;
constexpr int ChartKeyEscape = 27;

struct ChartRangeRecord {
    int tag = 0;
    int xValid = 0;
    int yValid = 0;
    double xMin = 0, xMax = 0;
    double yMin = 0, yMax = 0;
};

struct ChartRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

struct ChartText {
    std::string text;
    bool visible = true;
};

// Key flags forwarded with mouse moves.
constexpr unsigned ChartKeyLeftButton = 0x0001;
constexpr unsigned ChartKeyRightButton = 0x0002;

class ChartModel {
public:
    explicit ChartModel(std::uint32_t foreground);
    virtual ~ChartModel();
    ChartModel(const ChartModel&) = delete;
    ChartModel& operator=(const ChartModel&) = delete;

    // Kinds 0 to 3; any other kind creates nothing and returns null. Owned by the chart.
    CChartSerie* CreateSeries(int kind);
    int SeriesCount() const { return static_cast<int>(series_.size()); }
    CChartSerie* Series(int index) const;
    CChartAxis* BottomAxis() { return axes_[0].get(); }
    CChartAxis* LeftAxis() { return axes_[1].get(); }
    CChartAxis* TopAxis() { return axes_[2].get(); }
    CChartAxis* RightAxis() { return axes_[3].get(); }
    ChartText& Title() { return title_; }
    ChartText& Legend() { return legend_; }

    // Redraws happen only while the counter is above 0; a redraw asked for meanwhile is made
    // when the counter comes back above 0.
    void AllowRedraw(bool allow);
    void Redraw();

    int RunState() const { return runState_; }
    void SetRunState(int state);
    int PointerMode() const { return pointerMode_; }
    void SetPointerMode(int mode);
    void SetBackgroundColour(std::uint32_t colour);
    void SetPlotAreaColour(std::uint32_t colour);
    std::uint32_t BackgroundColour() const { return background_; }
    std::uint32_t PlotAreaColour() const { return plotFill_; }
    std::uint32_t BorderColour() const { return border_; }
    std::uint32_t OverlayColour() const { return overlay_; }

    void SetBaseRanges(const ChartRangeRecord& record);
    void ApplyRanges(const ChartRangeRecord& record);
    void SaveRangesForUndo(ChartRangeRecord& record);
    bool PopUndoRecord(ChartRangeRecord& record);
    void UndoRanges();
    void RedoRanges();
    std::size_t UndoCount() const { return undo_.size(); }
    std::size_t RedoCount() const { return redo_.size(); }
    int LastAppliedTag() const { return lastTag_; }
    bool VisibleSeriesXRange(double& min, double& max) const;
    bool VisibleSeriesYRange(double& min, double& max) const;

    // Pointer input in client pixels.
    void OnLeftButtonDown(int x, int y);
    void OnLeftButtonUp(int x, int y);
    void OnRightButtonDown(int x, int y);
    void OnRightButtonUp(int x, int y);
    void OnMouseMove(int x, int y, unsigned keyFlags);
    void OnKeyUp(int key);
    // Always handled; `delta` as the wheel reports it (120 a notch).
    void OnMouseWheel(int x, int y, int delta);

    // Serialises rebuilding the image, the plot pass's changes to series and ranges, and paint.
    std::recursive_mutex& Lock() const { return lock_; }

    // State the drawing reads.
    const ChartRect& PlotRect() const { return plotRect_; }
    bool LeftHeld() const { return leftHeld_; }
    bool RightHeld() const { return rightHeld_; }
    int DragStartX() const { return dragStartX_; }
    int DragStartY() const { return dragStartY_; }
    int DragCurrentX() const { return dragCurX_; }
    int DragCurrentY() const { return dragCurY_; }
    bool MarkerShown() const { return markerShown_; }
    double MarkerX() const { return markerX_; }
    double MarkerY() const { return markerY_; }
    void SetMarker(double x, double y) {
        markerX_ = x;
        markerY_ = y;
        markerPlaced_ = true;
    }
    int RememberedMode() const { return rememberedMode_; }
    int RedrawAllowCounter() const { return redrawCounter_; }

    int lastPointerX = 0; // the owner reads these
    int lastPointerY = 0;

protected:
    // Rebuild the image (under the lock) and lay out: call SetPlotRect with the result.
    virtual void RebuildImage() {}
    // The window is to be painted again (any thread).
    virtual void Invalidate() {}
    // WM_CHART_MOUSEBUTTON and WM_CHART_ESCAPE to the owner.
    virtual void Notify(unsigned message, WPARAM wParam, LPARAM lParam) { (void)message, (void)wParam, (void)lParam; }
    virtual void ForwardMouseMove(unsigned keyFlags, int x, int y) { (void)keyFlags, (void)x, (void)y; }
    virtual void ApplyCursor(int slot) { (void)slot; }
    virtual void SetCapture(bool capture) { (void)capture; }
    // Scroll-bar visibility changed.
    virtual void ScrollBarChanged() {}

public:
    // Layout result: the plot rectangle and the pixel spans of the axes.
    void SetPlotRect(const ChartRect& rect);

private:
    bool VisibleSeriesRange(bool (CChartSerie::*range)(double&, double&) const, double& min, double& max) const;
    struct Deferred {
        bool notify; // else a forwarded move
        unsigned message;
        WPARAM wParam;
        LPARAM lParam;
    };
    class InputScope;
    void Defer(unsigned message, WPARAM wParam, LPARAM lParam) { outbox_.push_back({true, message, wParam, lParam}); }
    void DeferMove(unsigned keyFlags, int x, int y) {
        outbox_.push_back({false, keyFlags, static_cast<WPARAM>(x), static_cast<LPARAM>(y)});
    }
    void Flush();
    std::vector<Deferred> outbox_; // GUI thread only; sent once the lock is released
    void CurrentRanges(ChartRangeRecord& record);
    void RedrawLocked();
    static int SlotOfMode(int mode);

    mutable std::recursive_mutex lock_;
    std::vector<std::unique_ptr<CChartAxis>> axes_; // bottom, left, top, right
    std::vector<std::unique_ptr<CChartSerie>> series_;
    ChartText title_;
    ChartText legend_;
    std::list<ChartRangeRecord> undo_; // newest first
    std::list<ChartRangeRecord> redo_;
    ChartRect plotRect_;
    std::atomic<int> runState_{ChartIdle};
    int pointerMode_ = PointerNone;
    int rememberedMode_ = 0;
    int lastTag_ = 0;
    std::atomic<int> redrawCounter_{1};
    std::atomic<bool> redrawPending_{false};
    bool firstRedrawDone_ = false;
    std::uint32_t background_ = 0x004082; // RGB(0,64,130)
    std::uint32_t border_;
    std::uint32_t plotFill_ = 0x000050; // RGB(0,0,80)
    std::uint32_t overlay_;
    int dragStartX_ = 0, dragStartY_ = 0, dragCurX_ = 0, dragCurY_ = 0;
    double markerX_ = 0, markerY_ = 0;
    bool markerShown_ = true;
    bool markerPlaced_ = false;
    bool leftHeld_ = false;
    bool rightHeld_ = false;
    int wheelX_ = 0, wheelY_ = 0;
};

// RGB(r,g,b) as 0xRRGGBB.
constexpr std::uint32_t ChartRgb(int r, int g, int b) {
    return static_cast<std::uint32_t>((r & 255) << 16 | (g & 255) << 8 | (b & 255));
}
extern const std::uint32_t ChartPalette[10];
