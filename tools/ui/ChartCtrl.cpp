/*
 * Draws the chart model with QPainter, either into the widget's back-buffer image or onto a
 * printer page. The model calls RebuildImage, Invalidate, Notify, ForwardMouseMove, ApplyCursor
 * and ScrollBarChanged on this class. Qt mouse, wheel and key events are passed back to the
 * model's handlers. RenderInto lays out the title, legend, axes and plot rectangle, stores that
 * rectangle in the model and then draws the axes and series. paintEvent blits the image and draws
 * the drag and marker overlays on top. The bottom scroll bar and the bottom axis's range follow
 * each other through SyncScrollBar and ScrollBarMoved.
 */
#include "ChartCtrl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "core/Messages.h"

namespace {
// Red is taken from bits 16 to 23, green from 8 to 15 and blue from 0 to 7. Bits above 23 are
// ignored.
QColor ToQColor(std::uint32_t rgb) {
    return QColor((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255);
}

// Styles 1 to 4 select the dashed patterns. Every other value, 0 included, gives a solid line.
Qt::PenStyle ToPenStyle(int style) {
    switch (style) {
    case 1:
        return Qt::DashLine;
    case 2:
        return Qt::DotLine;
    case 3:
        return Qt::DashDotLine;
    case 4:
        return Qt::DashDotDotLine;
    default:
        return Qt::SolidLine;
    }
}

QString TickLabel(double v, double step) {
    int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
    if (decimals > 6)
        decimals = 6;
    return QString::number(v, 'f', decimals);
}

// The scroll bar's range is 0 to 1000. SyncScrollBar and ScrollBarMoved map that range linearly
// onto the part of the base range that lies outside the view.
constexpr int ScrollBarHeight = 14;
constexpr int ScrollBarSteps = 1000;
} // namespace

CChartCtrl::CChartCtrl(std::uint32_t foreground, QWidget* parent) : QWidget(parent), ChartModel(foreground) {
    // paintEvent covers every pixel, either with the image or with a fill, so Qt does not need to
    // erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::WheelFocus);
    // Tracking is on so the model receives moves without a button held; the cross-hair and the
    // owner's chartMouseMove depend on these.
    setMouseTracking(true);
    setMinimumSize(200, 120);
    scrollBar_ = new QScrollBar(Qt::Horizontal, this);
    scrollBar_->setRange(0, ScrollBarSteps);
    // The bar stays hidden until SyncScrollBar finds the bottom axis's scroll bar both enabled and
    // visible.
    scrollBar_->hide();
    connect(scrollBar_, &QScrollBar::valueChanged, this, &CChartCtrl::ScrollBarMoved);
}

CChartCtrl::~CChartCtrl() {
    // Nothing may rebuild the image while the widget goes: the plot thread is joined by the
    // owner before this point.
    std::lock_guard lock(Lock());
}

void CChartCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    {
        // The size is stored under the lock and the image is dropped. The next rebuild therefore
        // allocates at the new size, and paint never blits an image of the old size.
        std::lock_guard lock(Lock());
        clientWidth_ = width();
        clientHeight_ = height();
        image_ = QImage();
    }
    // The bar is inset 3 px from the left, right and bottom edges. With a height of 300 it spans y
    // 283 to 297, and the axis's band runs from 277 to 300.
    scrollBar_->setGeometry(3, height() - 3 - ScrollBarHeight, width() - 6, ScrollBarHeight);
    BottomAxis()->scrollBar.top = height() - 3 - ScrollBarHeight - 6;
    BottomAxis()->scrollBar.bottom = height();
    Redraw();
}

// Takes no lock of its own, unlike RenderChart. It writes image_, which paint and OffscreenImage
// read under Lock(), so it must run with that lock held.
void CChartCtrl::RebuildImage() {
    int w = clientWidth_, h = clientHeight_;
    if (w <= 0 || h <= 0)
        return;
    // A new image is allocated only when the size changed. Otherwise the old one is painted over.
    if (image_.size() != QSize(w, h))
        image_ = QImage(w, h, QImage::Format_RGB32);
    QPainter p(&image_);
    QRect client(0, 0, w, h);
    p.fillRect(client, ToQColor(BackgroundColour()));
    // raised edge: light top and left, dark bottom and right
    p.setPen(QColor(255, 255, 255));
    p.drawLine(0, 0, w - 1, 0);
    p.drawLine(0, 0, 0, h - 1);
    p.setPen(QColor(227, 227, 227));
    p.drawLine(1, 1, w - 2, 1);
    p.drawLine(1, 1, 1, h - 2);
    p.setPen(QColor(105, 105, 105));
    p.drawLine(0, h - 1, w - 1, h - 1);
    p.drawLine(w - 1, 0, w - 1, h - 1);
    p.setPen(QColor(160, 160, 160));
    p.drawLine(1, h - 2, w - 2, h - 2);
    p.drawLine(w - 2, 1, w - 2, h - 2);
    // The chart is drawn inside the 3-px bevel.
    RenderInto(p, client.adjusted(3, 3, -3, -3), true);
    ++rebuilds_;
}

void CChartCtrl::RenderChart(QPainter& painter, const QRect& rect) {
    std::lock_guard lock(Lock());
    RenderInto(painter, rect, false);
}

// Each band that is laid out shrinks rect before the plot rectangle is derived. The title and the
// legend each take a text line plus 4 px. Then 16 px is taken from each side and 10 px from the
// top.
void CChartCtrl::RenderInto(QPainter& p, const QRect& area, bool screen) {
    (void)screen;
    QRect rect = area;
    QFontMetrics fm(p.font());
    if (Title().visible && !Title().text.empty()) {
        int h = fm.height() + 4;
        p.setPen(ToQColor(BorderColour()));
        p.drawText(QRect(rect.left(), rect.top(), rect.width(), h), Qt::AlignCenter,
                   QString::fromStdString(Title().text));
        rect.setTop(rect.top() + h);
    }
    QRect legendRect;
    bool anyNamed = false;
    // The legend band is reserved only when at least one visible series has a name.
    for (int i = 0; i < SeriesCount(); ++i)
        anyNamed = anyNamed || (Series(i)->IsVisible() && !Series(i)->Name().empty());
    if (Legend().visible && anyNamed) {
        legendRect = QRect(rect.left(), rect.top(), rect.width(), fm.height() + 4);
        rect.setTop(rect.top() + legendRect.height());
    }
    rect.adjust(16, 10, -16, 0);

    // QRect's right() and bottom() are inclusive, so 1 is added to each to give ChartRect
    // exclusive edges.
    ChartRect plot{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
    const int tickLen = 4;
    // Only the labels of the axis's min and max are measured, plus tick length and a 6-px gap. On
    // a range of -100 to 100, "-100" is usually the widest label.
    auto labelWidth = [&](CChartAxis* axis) {
        double min, max;
        axis->GetMinMax(min, max);
        double step = axis->TickIncrement();
        int w = fm.horizontalAdvance(TickLabel(min, step));
        w = std::max(w, fm.horizontalAdvance(TickLabel(max, step)));
        return w + tickLen + 6;
    };
    // The bottom axis also reserves room for the scroll bar, whether or not the bar is shown.
    if (BottomAxis()->IsVisible())
        plot.bottom -= tickLen + fm.height() + 4 + ScrollBarHeight;
    if (LeftAxis()->IsVisible())
        plot.left += labelWidth(LeftAxis());
    if (RightAxis()->IsVisible())
        plot.right -= labelWidth(RightAxis());
    if (TopAxis()->IsVisible())
        plot.top += tickLen + fm.height() + 4;
    // The plot is kept at least 2 px wide and high, so small widgets never give an empty or
    // inverted rectangle.
    if (plot.right <= plot.left + 1)
        plot.right = plot.left + 2;
    if (plot.bottom <= plot.top + 1)
        plot.bottom = plot.top + 2;
    // The model keeps this rectangle. The axes' pixel mapping and paint's overlays go by the last
    // layout, which is why a print must be followed by a redraw.
    SetPlotRect(plot);

    QRect plotQ(plot.left, plot.top, plot.Width(), plot.Height());
    p.fillRect(plotQ, ToQColor(PlotAreaColour()));
    p.setPen(QPen(ToQColor(BorderColour()), 1));
    p.setBrush(Qt::NoBrush);
    // Width()-1 and Height()-1 keep the 1-px border on the plot's last row and column.
    p.drawRect(plot.left, plot.top, plot.Width() - 1, plot.Height() - 1);

    for (CChartAxis* axis : {BottomAxis(), LeftAxis(), TopAxis(), RightAxis()})
        if (axis->IsVisible())
            DrawAxis(p, *axis, plot);

    // The clip is one pixel larger than the plot, so lines lying on the right or bottom border are
    // not cut off.
    QRect seriesArea(plot.left, plot.top, plot.Width() + 1, plot.Height() + 1);
    p.save();
    p.setClipRect(seriesArea);
    for (int i = 0; i < SeriesCount(); ++i)
        if (Series(i)->IsVisible())
            DrawSeries(p, *Series(i), seriesArea);
    p.restore();

    if (legendRect.isValid()) {
        int x = legendRect.left() + 16;
        // Entries run left to right from 16 px in. Each entry has a 16-px sample of its colour, a
        // 4-px gap, the name, and 16 px before the next entry.
        for (int i = 0; i < SeriesCount(); ++i) {
            const CChartSerie& s = *Series(i);
            if (!s.IsVisible() || s.Name().empty())
                continue;
            int cy = legendRect.center().y();
            p.setPen(QPen(ToQColor(s.Colour()), 2));
            p.drawLine(x, cy, x + 16, cy);
            p.setPen(ToQColor(BorderColour()));
            QString name = QString::fromStdString(s.Name());
            p.drawText(QPoint(x + 20, cy + fm.ascent() / 2 - 1), name);
            x += 20 + fm.horizontalAdvance(name) + 16;
        }
    }
}

void CChartCtrl::DrawAxis(QPainter& p, CChartAxis& axis, const ChartRect& plot) {
    QFontMetrics fm(p.font());
    const double step = axis.TickIncrement();
    p.setPen(QPen(ToQColor(BorderColour()), 1));
    // A horizontal axis's title is right-aligned to the plot, two text lines below its bottom
    // edge. A primary vertical axis's title sits above the plot, ending 4 px left of the plot's
    // left edge. A secondary vertical axis draws no title.
    if (!axis.title.empty()) {
        const QString title = QString::fromStdString(axis.title);
        if (axis.IsHorizontal())
            p.drawText(plot.right - fm.horizontalAdvance(title), plot.bottom + 4 + 2 * fm.height(), title);
        else if (!axis.IsSecondary())
            p.drawText(plot.left - 4 - fm.horizontalAdvance(title), plot.top - 3, title);
    }
    for (double v : axis.Ticks()) {
        // For a vertical axis px is a y coordinate.
        int px = static_cast<int>(std::lround(axis.PixelOf(v)));
        QString label = TickLabel(v, step);
        if (axis.IsHorizontal()) {
            // A primary horizontal axis has 4-px ticks pointing down from the bottom edge, with
            // labels centred below. A secondary one has ticks pointing up from the top edge.
            int y = axis.IsSecondary() ? plot.top : plot.bottom - 1;
            int dir = axis.IsSecondary() ? -1 : 1;
            p.drawLine(px, y, px, y + dir * 4);
            int tw = fm.horizontalAdvance(label);
            int ty = axis.IsSecondary() ? y - 6 : y + 4 + fm.ascent() + 1;
            p.drawText(px - tw / 2, ty, label);
        } else {
            // The left axis has ticks pointing left, with labels right-aligned 7 px from the edge.
            // A secondary axis has ticks pointing right, with labels starting 7 px out.
            int x = axis.IsSecondary() ? plot.right - 1 : plot.left;
            int dir = axis.IsSecondary() ? 1 : -1;
            p.drawLine(x, px, x + dir * 4, px);
            int tw = fm.horizontalAdvance(label);
            int tx = axis.IsSecondary() ? x + 7 : x - 7 - tw;
            p.drawText(tx, px + fm.ascent() / 2 - 1, label);
        }
    }
}

void CChartCtrl::DrawSeries(QPainter& p, const CChartSerie& s, const QRect& area) {
    const auto& pts = s.Points();
    if (pts.empty())
        return;
    CChartAxis* xa = BottomAxis();
    CChartAxis* ya = LeftAxis();
    double xmin, xmax;
    xa->GetMinMax(xmin, xmax);
    // The range is widened by one point on each side. The segments entering and leaving the
    // visible x range are then drawn, and the clip cuts them at the plot edge.
    std::size_t first = s.LowerBoundX(xmin);
    std::size_t last = s.LowerBoundX(xmax);
    first = first > 0 ? first - 1 : 0;
    last = std::min(last + 1, pts.size());
    // An empty visible range draws nothing.
    if (first >= last)
        return;
    const QPen pen(ToQColor(s.Colour()), s.PenWidth(), ToPenStyle(s.PenStyle()));
    // A piece that stands only about where it belongs: dashed, and half way to the plot area's
    // colour, so it is told from an exact one at a glance.
    QColor pale = ToQColor(s.Colour());
    const QColor fill = ToQColor(PlotAreaColour());
    // Each channel is the average of the series colour and the fill. Red (255,0,0) on white gives
    // (255,127,127).
    pale.setRgb((pale.red() + fill.red()) / 2, (pale.green() + fill.green()) / 2, (pale.blue() + fill.blue()) / 2);
    QPen about(pale, s.PenWidth(), Qt::CustomDashLine);
    about.setDashPattern({4, 3});
    p.setPen(pen);
    const int columns = std::max(1, area.width());
    // The points of [from, to) as the line to draw.
    auto lineOf = [&](std::size_t from, std::size_t to) {
        const std::size_t n = to - from;
        QPolygonF line;
        // Up to two points per pixel column are drawn as given. Above that the points are reduced.
        if (n <= static_cast<std::size_t>(2 * columns)) {
            line.reserve(static_cast<int>(n));
            for (std::size_t i = from; i < to; ++i)
                line.append(QPointF(xa->PixelOf(pts[i].x), ya->PixelOf(pts[i].y)));
            return line;
        }
        // More points than pixel columns: first, lowest, highest and last point of each column,
        // so a long recording costs a few thousand segments.
        line.reserve(columns * 4 + 8);
        // LONG_MIN means no column has been started yet, so the first flush adds nothing.
        long column = LONG_MIN;
        double firstY = 0, lowY = 0, highY = 0, lastY = 0;
        auto flush = [&] {
            if (column == LONG_MIN)
                return;
            double cx = static_cast<double>(column);
            line.append(QPointF(cx, firstY));
            line.append(QPointF(cx, lowY));
            line.append(QPointF(cx, highY));
            line.append(QPointF(cx, lastY));
        };
        for (std::size_t i = from; i < to; ++i) {
            long c = std::lround(xa->PixelOf(pts[i].x));
            double py = ya->PixelOf(pts[i].y);
            // A new column is started whenever the rounded x changes. Each column gives four
            // vertices at its x: the first y, the smallest y, the largest y and the last y, all in
            // pixels.
            if (c != column) {
                flush();
                column = c;
                firstY = lowY = highY = py;
            }
            lowY = std::min(lowY, py);
            highY = std::max(highY, py);
            lastY = py;
        }
        flush();
        return line;
    };
    // A line broken where samples are missing is drawn in pieces, and so is one whose points turn
    // to standing only about where they belong, or back (that piece joined to the one before,
    // dashed); the other kinds draw points.
    std::vector<std::size_t> pieces{first};
    std::vector<bool> joined{false};
    if (s.Kind() == ChartLineSeries) {
        std::vector<std::size_t> breaks, marks;
        for (double b : s.Breaks())
            breaks.push_back(s.LowerBoundX(b));
        for (const auto& m : s.Marks())
            marks.push_back(s.LowerBoundX(m.first));
        std::vector<std::size_t> at = breaks;
        at.insert(at.end(), marks.begin(), marks.end());
        std::sort(at.begin(), at.end());
        // Sorting merges breaks and marks. Only indices strictly after the current piece start and
        // before last open a new piece, so duplicates and indices outside the range are dropped.
        for (std::size_t a : at)
            if (a > pieces.back() && a < last) {
                pieces.push_back(a);
                // A piece opened by a mark is joined to the one before it. If the same index is
                // also a break, the break wins and there is no join.
                joined.push_back(!std::binary_search(breaks.begin(), breaks.end(), a));
            }
    }
    pieces.push_back(last);
    for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
        // The segments joining an uncertain piece to its neighbours are its own.
        const bool uncertain = s.Kind() == ChartLineSeries && s.InUncertainPiece(pts[pieces[k]].x);
        const bool toNext = k + 1 < joined.size() && joined[k + 1];
        const QPolygonF line = lineOf(pieces[k] - (uncertain && joined[k] ? 1 : 0),
                                      std::min(last, pieces[k + 1] + (uncertain && toNext ? 1 : 0)));
        p.setPen(uncertain ? about : pen);
        switch (s.Kind()) {
        case ChartPointsSeries:
            for (const QPointF& pt : line)
                p.drawEllipse(pt, 1.5, 1.5);
            break;
        case ChartSurfaceSeries: {
            // Surfaces are closed down to the y pixel of value 0, and bars stand on it.
            double base = ya->PixelOf(0);
            QPolygonF poly = line;
            poly.append(QPointF(line.back().x(), base));
            poly.append(QPointF(line.front().x(), base));
            p.setBrush(ToQColor(s.Colour()));
            p.drawPolygon(poly);
            p.setBrush(Qt::NoBrush);
            break;
        }
        case ChartBarSeries: {
            double base = ya->PixelOf(0);
            for (const QPointF& pt : line)
                p.drawLine(QPointF(pt.x(), base), pt);
            break;
        }
        default:
            if (line.size() == 1)
                p.drawPoint(line.front()); // a piece of one point between two gaps
            else
                p.drawPolyline(line);
            break;
        }
    }
}

void CChartCtrl::paintEvent(QPaintEvent*) {
    // The check and the Redraw are done outside the lock, because Redraw rebuilds the image under
    // that same lock.
    bool missing;
    {
        std::lock_guard lock(Lock());
        missing = image_.isNull();
    }
    if (missing)
        Redraw();
    QPainter p(this);
    // The lock is held while blitting and drawing the overlays, so the image, the plot rectangle
    // and the model's drag state all come from the same moment.
    std::lock_guard lock(Lock());
    if (!image_.isNull())
        p.drawImage(0, 0, image_);
    else
        p.fillRect(rect(), ToQColor(BackgroundColour()));
    const ChartRect& plot = PlotRect();
    QPen pen(ToQColor(OverlayColour()), 1, Qt::DotLine);
    const int sx = DragStartX(), sy = DragStartY(), cx = DragCurrentX(), cy = DragCurrentY();
    // The zoom box appears only once the drag has moved more than 5 px both across and down.
    if (LeftHeld() && PointerMode() == BoxZoom && std::abs(cx - sx) > 5 && std::abs(cy - sy) > 5) {
        pen.setWidth(2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(QPoint(sx, sy), QPoint(cx, cy)).normalized());
    }
    // A pan line from the start point is drawn while the right button is held in any pointer mode,
    // or the left button is held in a pan mode. It appears after more than 5 px of movement in
    // either direction.
    if ((RightHeld() && PointerMode() != 0) || (LeftHeld() && (PointerMode() & (PanX | PanY)))) {
        if (std::abs(cx - sx) > 5 || std::abs(cy - sy) > 5) {
            pen.setWidth(3);
            p.setPen(pen);
            p.drawLine(sx, sy, cx, cy);
        }
    }
    pen.setWidth(1);
    p.setPen(pen);
    // The cross-hair follows the pointer only while a button is held and the pointer is inside the
    // plot.
    if ((LeftHeld() || RightHeld()) && plot.Contains(lastPointerX, lastPointerY)) {
        p.drawLine(plot.left, lastPointerY, plot.right - 1, lastPointerY);
        p.drawLine(lastPointerX, plot.top, lastPointerX, plot.bottom - 1);
    }
    if (MarkerShown()) {
        // The marker is given in data units and is mapped through the bottom and left axes. It is
        // hidden when it falls outside the plot.
        int mx = static_cast<int>(std::lround(BottomAxis()->PixelOf(MarkerX())));
        int my = static_cast<int>(std::lround(LeftAxis()->PixelOf(MarkerY())));
        if (plot.Contains(mx, my)) {
            p.drawLine(plot.left, my, plot.right - 1, my);
            p.drawLine(mx, plot.top, mx, plot.bottom - 1);
        }
    }
}

QImage CChartCtrl::OffscreenImage() const {
    std::lock_guard lock(Lock());
    // copy() is a deep copy, so the caller shares no pixels with the buffer that later rebuilds
    // paint over.
    return image_.copy();
}

void CChartCtrl::Invalidate() {
    // From the plot thread the repaint goes to the GUI thread; dropped if the widget is gone.
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
}

// Only the two chart messages become signals. Any other message is ignored.
void CChartCtrl::Notify(unsigned message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CHART_MOUSEBUTTON)
        emit chartMouseButton(wParam, lParam);
    else if (message == WM_CHART_ESCAPE)
        emit chartEscape(wParam, lParam);
}

void CChartCtrl::ForwardMouseMove(unsigned keyFlags, int x, int y) {
    QWidget* owner = parentWidget();
    // The signal carries the point in the parent's coordinates. Without a parent the widget's own
    // coordinates are passed.
    QPoint point = owner ? mapTo(owner, QPoint(x, y)) : QPoint(x, y);
    emit chartMouseMove(keyFlags, point);
}

void CChartCtrl::ApplyCursor(int slot) {
    if (slot < 0 || slot >= ChartCursorSlotCount)
        return;
    // A cursor set by the owner is used first. Otherwise a standard shape stands for the slot.
    // Slots outside the range change nothing.
    if (CursorSlots[static_cast<std::size_t>(slot)]) {
        setCursor(*CursorSlots[static_cast<std::size_t>(slot)]);
        return;
    }
    static const Qt::CursorShape fallback[ChartCursorSlotCount] = {
        Qt::ArrowCursor, Qt::SizeHorCursor, Qt::SizeVerCursor, Qt::SizeAllCursor,
        Qt::CrossCursor, Qt::SizeHorCursor, Qt::SizeVerCursor, Qt::OpenHandCursor};
    setCursor(fallback[slot]);
}

void CChartCtrl::ScrollBarChanged() {
    // The model may call this from the plot thread, and the QScrollBar must only be touched on the
    // GUI thread, so the sync is queued there.
    QMetaObject::invokeMethod(
        this, [this] { SyncScrollBar(); }, Qt::QueuedConnection);
}

void CChartCtrl::SyncScrollBar() {
    double bmin, bmax, min, max;
    bool visible;
    {
        std::lock_guard lock(Lock());
        BottomAxis()->GetBaseRange(bmin, bmax);
        BottomAxis()->GetMinMax(min, max);
        visible = BottomAxis()->scrollBar.visible && BottomAxis()->scrollBar.enabled;
    }
    // Room is the part of the base range left outside the view. With a base of 0 to 100 and a view
    // of 20 to 40, the room is 80 and the bar goes to 20/80*1000 = 250. When the whole base range
    // is shown the room is 0 and the bar rests at 0.
    double room = (bmax - bmin) - (max - min);
    // The flag stops ScrollBarMoved from moving the axis again in response to this setValue, which
    // would shift the view by the rounding.
    syncingScrollBar_ = true;
    scrollBar_->setValue(room > 0 ? static_cast<int>(std::lround((min - bmin) / room * ScrollBarSteps)) : 0);
    syncingScrollBar_ = false;
    scrollBar_->setVisible(visible);
}

void CChartCtrl::ShowBottomScrollBar(bool show) {
    {
        std::lock_guard lock(Lock());
        BottomAxis()->scrollBar.enabled = show;
        BottomAxis()->scrollBar.visible = show;
    }
    SyncScrollBar();
}

void CChartCtrl::ScrollBarMoved(int value) {
    if (syncingScrollBar_)
        return;
    {
        std::lock_guard lock(Lock());
        double bmin, bmax, min, max;
        BottomAxis()->GetBaseRange(bmin, bmax);
        BottomAxis()->GetMinMax(min, max);
        double span = max - min;
        double room = (bmax - bmin) - span;
        // When the whole base range is visible there is nothing to scroll.
        if (room <= 0)
            return;
        // This is the inverse of SyncScrollBar, keeping the span. Value 250 with a base of 0 to
        // 100 and a span of 20 gives a view of 20 to 40.
        double start = bmin + room * value / ScrollBarSteps;
        BottomAxis()->SetMinMax(start, start + span);
    }
    Redraw();
}

void CChartCtrl::mousePressEvent(QMouseEvent* event) {
    QPoint pos = event->position().toPoint();
    // Taking focus on press lets the Escape release reach keyReleaseEvent. Buttons other than left
    // and right are ignored.
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton)
        OnLeftButtonDown(pos.x(), pos.y());
    else if (event->button() == Qt::RightButton)
        OnRightButtonDown(pos.x(), pos.y());
}

void CChartCtrl::mouseReleaseEvent(QMouseEvent* event) {
    QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        OnLeftButtonUp(pos.x(), pos.y());
    else if (event->button() == Qt::RightButton)
        OnRightButtonUp(pos.x(), pos.y());
}

void CChartCtrl::mouseMoveEvent(QMouseEvent* event) {
    QPoint pos = event->position().toPoint();
    unsigned flags = 0;
    if (event->buttons() & Qt::LeftButton)
        flags |= ChartKeyLeftButton;
    if (event->buttons() & Qt::RightButton)
        flags |= ChartKeyRightButton;
    OnMouseMove(pos.x(), pos.y(), flags);
}

void CChartCtrl::wheelEvent(QWheelEvent* event) {
    QPoint pos = event->position().toPoint();
    // Only the vertical wheel delta is passed on. The event is accepted so that a scrolling parent
    // does not also react to it.
    OnMouseWheel(pos.x(), pos.y(), event->angleDelta().y());
    event->accept();
}

void CChartCtrl::keyReleaseEvent(QKeyEvent* event) {
    // Only the first release of Escape goes to the model; auto-repeats and other keys go to
    // QWidget.
    if (event->key() == Qt::Key_Escape && !event->isAutoRepeat()) {
        OnKeyUp(ChartKeyEscape);
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

bool CChartCtrl::PrintChart(const QString& documentName, QPrinter* confirmedPrinter) {
    QPrinter ownPrinter(QPrinter::HighResolution);
    QPrinter* printer = confirmedPrinter;
    if (!printer) {
        QPrintDialog dialog(&ownPrinter, this);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
        dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
        if (dialog.exec() != QDialog::Accepted) {
            Redraw();
            return false;
        }
        printer = &ownPrinter;
    }
    printer->setDocName(documentName);
    // The chart always prints as a single page.
    printer->setFromTo(1, 1);
    bool printed = false;
    {
        QPainter painter;
        if (painter.begin(printer)) {
            const int horzRes = printer->width();
            const int vertRes = printer->height();
            // The DPI values are floored at 1 so the divisions below cannot be by zero.
            const int printerDpiX = std::max(1, printer->logicalDpiX());
            const int printerDpiY = std::max(1, printer->logicalDpiY());
            const int screenDpiX = logicalDpiX();
            const int screenDpiY = logicalDpiY();
            // The page size is converted to screen pixels and then to three quarters of that. The
            // chart is laid out as on a screen of that size and stretched to the page, so text and
            // margins come out 4/3 their screen size. A 4960-px-wide page at 600 dpi on a 96-dpi
            // screen gives 793, then 594 logical pixels.
            const int windowX = horzRes * screenDpiX / printerDpiX * 3 / 4;
            const int windowY = vertRes * screenDpiY / printerDpiY * 3 / 4;
            QFont font("Arial");
            // The 10-px font is in logical coordinates, so it scales with the window like
            // everything else.
            font.setPixelSize(10);
            painter.setFont(font);
            painter.setWindow(0, 0, windowX, windowY);
            painter.setViewport(0, 0, horzRes, vertRes);
            RenderChart(painter, QRect(0, 0, windowX, windowY));
            // A print counts as done only if ending the painter succeeds.
            printed = painter.end();
        }
    }
    Redraw(); // the printing layout replaced the plot rectangle
    return printed;
}
