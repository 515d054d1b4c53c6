/*
 * Holds the chart's state: four axes, the data series, and undo and redo stacks of axis ranges. It
 * also turns mouse and key input into pans, zooms and marker moves. Input handlers take the
 * recursive chart lock through InputScope and queue their messages for the owner in an outbox.
 * Flush sends those messages only after the lock is released. Redraw is gated by a counter: while
 * AllowRedraw(false) holds it below one, redraws are only marked pending, and the matching
 * AllowRedraw(true) performs one. Each range change records the old ranges with SaveRangesForUndo
 * before ApplyRanges sets the new ones.
 */
#include "ChartModel.h"

#include <cmath>
#include <cstdlib>

#include "core/Messages.h"

const std::uint32_t ChartPalette[10] = {
    ChartRgb(255, 0, 0),   ChartRgb(0, 150, 0),   ChartRgb(0, 0, 255),   ChartRgb(255, 255, 0), ChartRgb(0, 255, 255),
    ChartRgb(255, 128, 0), ChartRgb(128, 0, 128), ChartRgb(128, 128, 0), ChartRgb(255, 0, 255), ChartRgb(64, 128, 128)};

// Holds the chart lock for one input handler; what the handler has to tell the owner is sent
// after the lock is released, so an owner that waits for the plot thread cannot deadlock.
class ChartModel::InputScope {
public:
    explicit InputScope(ChartModel& model) : model_(model), lock_(model.lock_) {}
    // The lock is released before flushing, so the owner's handlers for these messages run with
    // the chart unlocked.
    ~InputScope() {
        lock_.unlock();
        model_.Flush();
    }

private:
    ChartModel& model_;
    std::unique_lock<std::recursive_mutex> lock_;
};

// Creates four axes: horizontal and vertical primaries, a hidden horizontal secondary, and a
// visible vertical secondary.
ChartModel::ChartModel(std::uint32_t foreground) : border_(foreground), overlay_(foreground) {
    axes_.push_back(std::make_unique<CChartAxis>(true, false, true));
    axes_.push_back(std::make_unique<CChartAxis>(false, false, true));
    axes_.push_back(std::make_unique<CChartAxis>(true, true, false));
    axes_.push_back(std::make_unique<CChartAxis>(false, true, true));
}

ChartModel::~ChartModel() = default;

void ChartModel::Flush() {
    std::vector<Deferred> items;
    // Swapping first empties the outbox before any message is sent, so anything queued during
    // sending goes into a fresh outbox.
    items.swap(outbox_);
    for (const Deferred& d : items) {
        if (d.notify)
            Notify(d.message, d.wParam, d.lParam);
        else
            ForwardMouseMove(d.message, static_cast<int>(d.wParam), static_cast<int>(d.lParam));
    }
}

CChartSerie* ChartModel::CreateSeries(int kind) {
    if (kind < ChartLineSeries || kind > ChartBarSeries)
        return nullptr;
    CChartSerie* s;
    {
        std::lock_guard lock(lock_);
        // Colours cycle through the ten palette entries by series count, so the eleventh series
        // reuses the first colour.
        auto serie = std::make_unique<CChartSerie>(kind, ChartPalette[series_.size() % 10]);
        s = serie.get();
        series_.push_back(std::move(serie));
    }
    // Redraw runs after the guard is released; it takes the lock again itself.
    Redraw();
    return s;
}

CChartSerie* ChartModel::Series(int index) const {
    if (index < 0 || index >= static_cast<int>(series_.size()))
        return nullptr;
    return series_[static_cast<std::size_t>(index)].get();
}

void ChartModel::AllowRedraw(bool allow) {
    // For example, with the counter at 1, AllowRedraw(false) drops it to 0 and later redraws only
    // set the pending flag. AllowRedraw(true) brings it back to 1 and clears the flag, which
    // performs the one deferred redraw.
    int now = allow ? ++redrawCounter_ : --redrawCounter_;
    if (now > 0 && redrawPending_.exchange(false))
        Redraw();
}

void ChartModel::Redraw() {
    if (redrawCounter_.load() < 1) {
        redrawPending_ = true;
        return;
    }
    std::lock_guard lock(lock_);
    RedrawLocked();
}

void ChartModel::RedrawLocked() {
    RebuildImage();
    // Only the first redraw sets up the bottom axis's scroll bar, created hidden, disabled and
    // auto-hiding.
    if (!firstRedrawDone_) {
        firstRedrawDone_ = true;
        ChartScrollBarState& bar = BottomAxis()->scrollBar;
        bar.created = true;
        bar.visible = false;
        bar.enabled = false;
        bar.autoHide = true;
        ScrollBarChanged();
    }
    if (!markerPlaced_) {
        markerPlaced_ = true;
        // The default marker sits three quarters across the plot. With left 0 and right 400, the
        // pixel is (0 + 1200) / 4 = 300.
        markerX_ = BottomAxis()->ValueAt((plotRect_.left + 3 * plotRect_.right) / 4);
        markerY_ = LeftAxis()->ValueAt((plotRect_.top + 3 * plotRect_.bottom) / 4);
    }
    Invalidate();
}

void ChartModel::SetPlotRect(const ChartRect& rect) {
    std::lock_guard lock(lock_);
    plotRect_ = rect;
    for (auto& axis : axes_) {
        if (axis->IsHorizontal())
            axis->SetPixelSpan(rect.left, rect.right);
        else
            axis->SetPixelSpan(rect.bottom, rect.top);
    }
}

void ChartModel::SetRunState(int state) {
    int old = runState_.load();
    if (old == state)
        return;
    // Leaving the live state rescans each series' extents under the lock.
    if (old == ChartLive) {
        std::lock_guard lock(lock_);
        for (auto& s : series_)
            s->RefreshExtents();
    }
    runState_ = state;
}

int ChartModel::SlotOfMode(int mode) {
    switch (mode) {
    case PointerNone:
        return CursorSlotNone;
    case WheelZoomX:
        return CursorSlotZoomX;
    case WheelZoomY:
        return CursorSlotZoomY;
    case BoxZoom:
        return CursorSlotBoxIdle;
    case PanX:
        return CursorSlotPanX;
    case PanY:
        return CursorSlotPanY;
    case PanXY:
        return CursorSlotPanXY;
    default:
        return -1;
    }
}

void ChartModel::SetPointerMode(int mode) {
    pointerMode_ = mode;
    int slot = SlotOfMode(mode);
    if (slot >= 0)
        ApplyCursor(slot);
}

void ChartModel::SetBackgroundColour(std::uint32_t colour) {
    background_ = colour;
    Redraw();
}

void ChartModel::SetPlotAreaColour(std::uint32_t colour) {
    plotFill_ = colour;
    Redraw();
}

void ChartModel::CurrentRanges(ChartRangeRecord& r) {
    r.xValid = 1;
    r.yValid = 1;
    BottomAxis()->GetMinMax(r.xMin, r.xMax);
    LeftAxis()->GetMinMax(r.yMin, r.yMax);
}

void ChartModel::SetBaseRanges(const ChartRangeRecord& record) {
    // The redraw calls below only mark a redraw as pending while this hold is on, so both axis
    // changes produce a single redraw at the matching AllowRedraw(true).
    AllowRedraw(false);
    {
        std::lock_guard lock(lock_);
        lastTag_ = record.tag;
        if (record.xValid && record.xMax >= record.xMin) {
            BottomAxis()->SetBaseRange(record.xMin, record.xMax);
            Redraw();
        }
        if (record.yValid && record.yMax >= record.yMin) {
            LeftAxis()->SetBaseRange(record.yMin, record.yMax);
            RightAxis()->SetBaseRange(record.yMin, record.yMax);
            Redraw();
        }
        // New base ranges make the recorded zoom history meaningless, so both stacks are emptied.
        undo_.clear();
        redo_.clear();
    }
    AllowRedraw(true);
}

void ChartModel::ApplyRanges(const ChartRangeRecord& record) {
    std::lock_guard lock(lock_);
    if (record.xValid) {
        lastTag_ = pointerMode_;
        BottomAxis()->SetMinMax(record.xMin, record.xMax);
    }
    if (record.yValid) {
        lastTag_ = record.tag;
        LeftAxis()->SetMinMax(record.yMin, record.yMax);
        RightAxis()->SetMinMax(record.yMin, record.yMax);
    }
}

void ChartModel::SaveRangesForUndo(ChartRangeRecord& record) {
    record.tag = lastTag_;
    // Undo is a deque with the newest entry in front. When full, its oldest entry is dropped from
    // the back. A new entry always clears the redo stack.
    if (undo_.size() >= ChartUndoLimit)
        undo_.pop_back();
    undo_.push_front(record);
    redo_.clear();
}

bool ChartModel::PopUndoRecord(ChartRangeRecord& record) {
    if (undo_.empty())
        return false;
    record = undo_.front();
    undo_.pop_front();
    return true;
}

void ChartModel::UndoRanges() {
    if (undo_.empty())
        return;
    ChartRangeRecord current;
    CurrentRanges(current);
    // The current ranges go onto redo first, so RedoRanges can return to them.
    redo_.push_front(current);
    ChartRangeRecord r = undo_.front();
    undo_.pop_front();
    ApplyRanges(r);
}

void ChartModel::RedoRanges() {
    if (redo_.empty())
        return;
    ChartRangeRecord current;
    CurrentRanges(current);
    undo_.push_front(current);
    ChartRangeRecord r = redo_.front();
    redo_.pop_front();
    ApplyRanges(r);
}

bool ChartModel::VisibleSeriesRange(bool (CChartSerie::*range)(double&, double&) const, double& min,
                                    double& max) const {
    std::lock_guard lock(lock_);
    bool any = false;
    double lo = 0, hi = 0;
    for (const auto& s : series_) {
        double a, b;
        // The pointer-to-member picks the X or the Y extent getter. Hidden series and series that
        // report no range are skipped.
        if (!s->IsVisible() || !((*s).*range)(a, b))
            continue;
        lo = any ? std::min(lo, a) : a;
        hi = any ? std::max(hi, b) : b;
        any = true;
    }
    // When no series qualifies, min and max are left untouched and false is returned.
    if (any) {
        min = lo;
        max = hi;
    }
    return any;
}

bool ChartModel::VisibleSeriesXRange(double& min, double& max) const {
    return VisibleSeriesRange(&CChartSerie::GetSerieXMinMax, min, max);
}

bool ChartModel::VisibleSeriesYRange(double& min, double& max) const {
    return VisibleSeriesRange(&CChartSerie::GetSerieYMinMax, min, max);
}

void ChartModel::OnLeftButtonDown(int x, int y) {
    // No pointer interaction is allowed while the chart runs live.
    if (runState_ == ChartLive)
        return;
    InputScope scope(*this);
    lastPointerX = x;
    lastPointerY = y;
    Invalidate();
    Defer(WM_CHART_MOUSEBUTTON, static_cast<WPARAM>(x), y);
    // The pointer is recorded even when a button is already held, but a second press starts no new
    // drag.
    if (leftHeld_ || rightHeld_)
        return;
    leftHeld_ = true;
    SetCapture(true);
    if (pointerMode_ & (PanX | PanY)) {
        dragStartX_ = dragCurX_ = x;
        dragStartY_ = dragCurY_ = y;
        Invalidate();
    }
    if (pointerMode_ == BoxZoom) {
        ApplyCursor(CursorSlotBoxPressed);
        dragStartX_ = dragCurX_ = x;
        dragStartY_ = dragCurY_ = y;
        Invalidate();
    }
}

void ChartModel::OnMouseMove(int x, int y, unsigned keyFlags) {
    if (runState_ == ChartLive)
        return;
    InputScope scope(*this);
    if (leftHeld_ || rightHeld_) {
        lastPointerX = x;
        lastPointerY = y;
        Invalidate();
    }
    if (leftHeld_) {
        if (pointerMode_ & (PanX | PanY)) {
            int dx = std::abs(x - dragStartX_);
            int dy = std::abs(y - dragStartY_);
            // A pan follows only after 5 pixels of travel. A single-axis pan also needs the drag
            // to lean more toward its own axis than the other.
            if ((pointerMode_ & PanX) && dx >= 5 && (pointerMode_ != PanX || dx >= dy))
                dragCurX_ = x;
            if ((pointerMode_ & PanY) && dy >= 5 && (pointerMode_ != PanY || dy >= dx))
                dragCurY_ = y;
        } else if (pointerMode_ == BoxZoom) {
            dragCurX_ = x;
            dragCurY_ = y;
        }
    }
    if (rightHeld_ && (std::abs(x - dragStartX_) >= 5 || std::abs(y - dragStartY_) >= 5)) {
        dragCurX_ = x;
        dragCurY_ = y;
    }
    ChartScrollBarState& bar = BottomAxis()->scrollBar;
    // The auto-hiding scroll bar shows only while the pointer is inside its band, and it reports
    // only actual changes.
    if (bar.enabled && bar.autoHide) {
        bool show = y >= bar.top && y <= bar.bottom;
        if (show != bar.visible) {
            bar.visible = show;
            ScrollBarChanged();
        }
    }
    DeferMove(keyFlags, x, y);
}

void ChartModel::OnLeftButtonUp(int x, int y) {
    if (runState_ == ChartLive)
        return;
    InputScope scope(*this);
    lastPointerX = x;
    lastPointerY = y;
    Invalidate();
    Defer(WM_CHART_MOUSEBUTTON, static_cast<WPARAM>(x), y);
    if (!leftHeld_)
        return;
    leftHeld_ = false;
    SetCapture(false);
    CChartAxis* bottom = BottomAxis();
    CChartAxis* left = LeftAxis();
    if (pointerMode_ & (PanX | PanY)) {
        // These signs make the data follow the pointer. A drag to the right gives a negative dX,
        // which shifts the range down so the curves move right.
        double dX = bottom->ValueAt(dragStartX_) - bottom->ValueAt(dragCurX_);
        double dY = left->ValueAt(dragCurY_) - left->ValueAt(dragStartY_);
        ChartRangeRecord old, next;
        if ((pointerMode_ & PanX) && dX != 0) {
            old.xValid = next.xValid = 1;
            bottom->GetMinMax(old.xMin, old.xMax);
            next.xMin = old.xMin + dX;
            next.xMax = old.xMax + dX;
        }
        if ((pointerMode_ & PanY) && dY != 0) {
            old.yValid = next.yValid = 1;
            left->GetMinMax(old.yMin, old.yMax);
            next.yMin = old.yMin - dY;
            next.yMax = old.yMax - dY;
        }
        if (old.xValid || old.yValid) {
            SaveRangesForUndo(old);
            ApplyRanges(next);
            Redraw();
        }
    } else if (pointerMode_ == BoxZoom) {
        ApplyCursor(CursorSlotBoxIdle);
        // A drag up and to the left of more than 5 pixels on both axes undoes the last zoom
        // instead of zooming.
        if (dragCurX_ - dragStartX_ < -5 && dragCurY_ - dragStartY_ < -5) {
            UndoRanges();
            Redraw();
        } else {
            int l = std::min(dragStartX_, dragCurX_), r = std::max(dragStartX_, dragCurX_);
            int t = std::min(dragStartY_, dragCurY_), b = std::max(dragStartY_, dragCurY_);
            ChartRangeRecord next;
            next.xValid = next.yValid = 1;
            next.xMin = bottom->ValueAt(l);
            next.xMax = bottom->ValueAt(r);
            if (bottom->IsInverted())
                std::swap(next.xMin, next.xMax);
            // The box's bottom pixel gives the new minimum, because the vertical axis starts at
            // the bottom of the plot.
            next.yMin = left->ValueAt(b);
            next.yMax = left->ValueAt(t);
            if (left->IsInverted())
                std::swap(next.yMin, next.yMax);
            // A box narrower than the minimum span on either axis is ignored, and nothing is saved
            // for undo.
            if (next.xMax - next.xMin < ChartMinSpanX || next.yMax - next.yMin < ChartMinSpanY)
                return;
            ChartRangeRecord old;
            CurrentRanges(old);
            SaveRangesForUndo(old);
            ApplyRanges(next);
            Redraw();
        }
    }
    DeferMove(0, x, y);
}

void ChartModel::OnRightButtonDown(int x, int y) {
    if (runState_ == ChartLive)
        return;
    InputScope scope(*this);
    lastPointerX = x;
    lastPointerY = y;
    Invalidate();
    markerShown_ = true;
    Defer(WM_CHART_MOUSEBUTTON, static_cast<WPARAM>(x), y);
    if (leftHeld_ || rightHeld_)
        return;
    rightHeld_ = true;
    SetCapture(true);
    ApplyCursor(CursorSlotPanXY);
    dragStartX_ = dragCurX_ = x;
    dragStartY_ = dragCurY_ = y;
}

void ChartModel::OnRightButtonUp(int x, int y) {
    if (runState_ == ChartLive)
        return;
    InputScope scope(*this);
    lastPointerX = x;
    lastPointerY = y;
    Invalidate();
    CChartAxis* bottom = BottomAxis();
    CChartAxis* left = LeftAxis();
    // A right click that moved less than 5 pixels, with the marker shown, moves the marker to the
    // clicked point.
    if (std::abs(dragCurX_ - dragStartX_) < 5 && std::abs(dragCurY_ - dragStartY_) < 5 && markerShown_) {
        markerX_ = bottom->ValueAt(x);
        markerY_ = left->ValueAt(y);
        markerPlaced_ = true;
        Invalidate();
    }
    Defer(WM_CHART_MOUSEBUTTON, static_cast<WPARAM>(x), y);
    if (!rightHeld_)
        return;
    rightHeld_ = false;
    SetCapture(false);
    int slot = SlotOfMode(pointerMode_);
    if (slot >= 0)
        ApplyCursor(slot);
    // A right drag pans both axes at once, with the same signs as the left-button pan.
    double dX = bottom->ValueAt(dragStartX_) - bottom->ValueAt(dragCurX_);
    double dY = left->ValueAt(dragCurY_) - left->ValueAt(dragStartY_);
    if (dX != 0 || dY != 0) {
        ChartRangeRecord old;
        CurrentRanges(old);
        SaveRangesForUndo(old);
        ChartRangeRecord next = old;
        next.tag = 0;
        next.xMin += dX;
        next.xMax += dX;
        next.yMin -= dY;
        next.yMax -= dY;
        ApplyRanges(next);
        Redraw();
    }
    DeferMove(0, x, y);
}

void ChartModel::OnKeyUp(int key) {
    if (key != ChartKeyEscape)
        return;
    int release = 0; // 1 left, 2 right
    {
        InputScope scope(*this);
        if (leftHeld_) {
            // Escape cancels a drag by moving its current end back to its start. The button-up
            // call below then finds no pan offset.
            dragCurX_ = dragStartX_;
            dragCurY_ = dragStartY_;
            Invalidate();
            release = 1;
        } else if (rightHeld_) {
            if (std::abs(dragCurX_ - dragStartX_) < 5 && std::abs(dragCurY_ - dragStartY_) < 5)
                markerShown_ = false;
            dragCurX_ = dragStartX_;
            dragCurY_ = dragStartY_;
            Invalidate();
            release = 2;
        } else if (pointerMode_ != PointerNone) {
            rememberedMode_ = pointerMode_;
            Defer(WM_CHART_ESCAPE, 0, 0);
        } else if (rememberedMode_ != 0) {
            Defer(WM_CHART_ESCAPE, static_cast<WPARAM>(rememberedMode_), 0);
        }
    }
    // The release runs after the scope has ended, so the queued messages are flushed first; the
    // handler then takes the lock again itself.
    if (release == 1)
        OnLeftButtonUp(0, 0);
    else if (release == 2)
        OnRightButtonUp(0, 0);
}

void ChartModel::OnMouseWheel(int x, int y, int delta) {
    if (runState_ == ChartLive || leftHeld_ || rightHeld_)
        return;
    InputScope scope(*this);
    lastPointerX = x;
    lastPointerY = y;
    Invalidate();
    bool moved = std::abs(x - wheelX_) > 5 || std::abs(y - wheelY_) > 5;
    wheelX_ = x;
    wheelY_ = y;
    if (!plotRect_.Contains(x, y))
        return;
    // One notch of -120 gives steps = 1 and a factor k = 1.05. Zooming about the value v under the
    // pointer widens [0, 100] at v = 50 to [-2.5, 102.5]; a notch of +120 narrows it to [2.5,
    // 97.5].
    int steps = delta / -120;
    double f = 0.05 * steps;
    ChartRangeRecord next, old;
    CChartAxis* bottom = BottomAxis();
    CChartAxis* left = LeftAxis();
    int mode = pointerMode_;
    if (mode == PanX) {
        double dmin, dmax;
        if (!VisibleSeriesXRange(dmin, dmax))
            return;
        double min, max;
        bottom->GetMinMax(min, max);
        double span = max - min;
        // The X wheel pan moves half a span per notch, stopping 10% of a span beyond the visible
        // data.
        if (steps > 0 && max > dmax + 0.1 * span)
            return;
        if (steps < 0 && min < dmin - 0.1 * span)
            return;
        double shift;
        if (steps > 0) {
            shift = span / 2;
            if (max + span / 2 > dmax + 0.1 * span)
                shift = (dmax + 0.1 * span) - max;
        } else {
            shift = -span / 2;
            if (min - span / 2 < dmin - 0.1 * span)
                shift = (dmin - 0.1 * span) - min;
        }
        old.xValid = 1;
        old.xMin = min;
        old.xMax = max;
        next.tag = ChartTagWheelPanX;
        next.xValid = 1;
        next.xMin = min + shift;
        next.xMax = max + shift;
    } else if (mode == PanY) {
        double min, max;
        left->GetMinMax(min, max);
        double d = f * (max - min);
        old.yValid = 1;
        old.yMin = min;
        old.yMax = max;
        next.tag = ChartTagWheelPanY;
        next.yValid = 1;
        next.yMin = min + d;
        next.yMax = max + d;
        double dmin, dmax;
        if (!VisibleSeriesYRange(dmin, dmax))
            return;
        // A Y pan is refused once the new range would lie more than two steps beyond the data.
        if (d < 0 && next.yMin < dmin + 2 * d)
            return;
        if (d > 0 && next.yMax > dmax + 2 * d)
            return;
    } else {
        if (!(mode & (WheelZoomX | WheelZoomY)))
            return;
        double k = 1 + f;
        bool xRefused = false, yRefused = false;
        if (mode & WheelZoomX) {
            double min, max;
            bottom->GetMinMax(min, max);
            double v = bottom->ValueAt(x);
            old.xValid = 1;
            old.xMin = min;
            old.xMax = max;
            next.tag = ChartTagWheelZoomX;
            next.xValid = 1;
            next.xMin = v - k * (v - min);
            next.xMax = v + k * (max - v);
            double dmin, dmax;
            if (!VisibleSeriesXRange(dmin, dmax))
                return;
            double span = next.xMax - next.xMin;
            // Zooming out is refused once the span would exceed twice the data's extent. Zooming
            // in is refused once the span would drop below the minimum span.
            xRefused = (steps > 0 && span > 2 * (dmax - dmin)) || (steps < 0 && span < ChartMinSpanX);
            if (xRefused && mode == WheelZoomX)
                return;
        }
        if (mode & WheelZoomY) {
            double min, max;
            left->GetMinMax(min, max);
            double v = left->ValueAt(y);
            old.yValid = 1;
            old.yMin = min;
            old.yMax = max;
            next.tag |= ChartTagWheelZoomY;
            next.yValid = 1;
            next.yMin = v - k * (v - min);
            next.yMax = v + k * (max - v);
            double dmin, dmax;
            if (!VisibleSeriesYRange(dmin, dmax))
                return;
            double span = next.yMax - next.yMin;
            yRefused = (steps > 0 && span > 2 * (dmax - dmin)) || (steps < 0 && span < ChartMinSpanY);
            if (yRefused && mode == WheelZoomY)
                return;
        }
        if (mode == BoxZoom && xRefused && yRefused)
            return;
    }
    // Repeated notches at the same spot share one undo entry. Moving more than 5 pixels starts a
    // new one.
    if (moved || undo_.empty())
        SaveRangesForUndo(old);
    ApplyRanges(next);
    Defer(WM_CHART_MOUSEBUTTON, static_cast<WPARAM>(x), y);
    Redraw();
}
