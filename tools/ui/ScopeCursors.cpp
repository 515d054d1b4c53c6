/*
 * Draws the oscilloscope's pointer cursors on a 32 by 32 transparent pixmap and hands them to the
 * chart's cursor slots. Triangle and DoubleArrow build vector paths around the centre, ScopeCursor
 * picks a shape by resource id, and Outlined strokes it wide in white under a thin black fill so
 * it shows on both light and dark plots. Every drawn cursor has its hot spot at the pixmap's
 * centre; the remaining slots take Qt's stock shapes.
 */
#include "ScopeCursors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "ChartCtrl.h"

namespace {
constexpr int Size = 32;
constexpr int Mid = Size / 2;

// Order matters: the 3-pixel white stroke goes first so the black one covers its inner part,
// leaving a white rim around the black shape.
void Outlined(QPainter& p, const QPainterPath& path) {
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(Qt::black, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::black);
    p.drawPath(path);
    p.setBrush(Qt::NoBrush);
}

// A filled triangle pointing along (dx, dy) with its tip `reach` pixels from the centre.
QPainterPath Triangle(int dx, int dy, int reach) {
    QPainterPath path;
    // Example: dx 1, dy 0, reach 13 give tip (29, 16), base (23, 16) and side (0, 5), so the two
    // base corners are (23, 21) and (23, 11).
    QPointF tip(Mid + dx * reach, Mid + dy * reach);
    QPointF base(Mid + dx * (reach - 6), Mid + dy * (reach - 6));
    QPointF side(-dy * 5, dx * 5);
    path.moveTo(tip);
    path.lineTo(base + side);
    path.lineTo(base - side);
    path.closeSubpath();
    return path;
}

QPainterPath DoubleArrow(bool horizontal) {
    QPainterPath path;
    if (horizontal) {
        // The shaft runs from 4 to 28; the triangle tips at 3 and 29 sit just past its ends, so
        // the arrowheads cover them.
        path.moveTo(4, Mid);
        path.lineTo(Size - 4, Mid);
        path.addPath(Triangle(1, 0, 13));
        path.addPath(Triangle(-1, 0, 13));
    } else {
        path.moveTo(Mid, 4);
        path.lineTo(Mid, Size - 4);
        path.addPath(Triangle(0, 1, 13));
        path.addPath(Triangle(0, -1, 13));
    }
    return path;
}
} // namespace

QCursor ScopeCursor(int resourceId) {
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    switch (resourceId) {
    case CursorPanHorizontal:
        path = DoubleArrow(true);
        break;
    case CursorPanVertical:
        path = DoubleArrow(false);
        break;
    case CursorZoomX:
        path.addPath(Triangle(1, 0, 13));
        path.addPath(Triangle(-1, 0, 13));
        path.addEllipse(QPointF(Mid, Mid), 2, 2);
        break;
    case CursorBoxZoom:
        path.addPath(Triangle(1, 0, 13));
        path.addPath(Triangle(-1, 0, 13));
        path.addPath(Triangle(0, 1, 13));
        path.addPath(Triangle(0, -1, 13));
        break;
    case CursorZoomY:
        path.addPath(Triangle(0, 1, 13));
        path.addPath(Triangle(0, -1, 13));
        break;
    default:
        return QCursor(Qt::ArrowCursor);
    }
    Outlined(p, path);
    p.end();
    return QCursor(pixmap, Mid, Mid);
}

void LoadScopeCursors(CChartCtrl& chart) {
    // Slots that need no drawing get Qt's stock arrow, cross and open-hand shapes.
    chart.CursorSlots[CursorSlotNone] = QCursor(Qt::ArrowCursor);
    chart.CursorSlots[CursorSlotZoomX] = ScopeCursor(CursorZoomX);
    chart.CursorSlots[CursorSlotZoomY] = ScopeCursor(CursorZoomY);
    chart.CursorSlots[CursorSlotBoxIdle] = ScopeCursor(CursorBoxZoom);
    chart.CursorSlots[CursorSlotBoxPressed] = QCursor(Qt::CrossCursor);
    chart.CursorSlots[CursorSlotPanX] = ScopeCursor(CursorPanHorizontal);
    chart.CursorSlots[CursorSlotPanY] = ScopeCursor(CursorPanVertical);
    chart.CursorSlots[CursorSlotPanXY] = QCursor(Qt::OpenHandCursor);
}
