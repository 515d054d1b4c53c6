/*
 * Paints every icon at run time into a square transparent pixmap of the requested size, with all
 * coordinates given as fractions of that size so the shapes scale with it. ToolIcon dispatches on
 * the id to one painter helper: Sign for the two triangles, Lamp for the round lamps, Arrow for
 * the steps and ToolbarGlyph for the toolbar range. An id outside these cases yields a fully
 * transparent icon of the same size.
 */
#include "ToolIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
// Draws the outlined triangle, then an exclamation mark inside it, a rounded bar above a dot, in
// the mark colour with no pen.
void Sign(QPainter& p, int s, const QColor& fill, const QColor& mark) {
    QPainterPath triangle;
    triangle.moveTo(s / 2.0, s * 0.06);
    triangle.lineTo(s * 0.96, s * 0.92);
    triangle.lineTo(s * 0.04, s * 0.92);
    triangle.closeSubpath();
    // The outline width grows with the size: 32 pixels give a pen of about 1.33.
    p.setPen(QPen(QColor(60, 60, 60), s / 24.0));
    p.setBrush(fill);
    p.drawPath(triangle);
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    p.drawRoundedRect(QRectF(s * 0.45, s * 0.32, s * 0.10, s * 0.36), s * 0.04, s * 0.04);
    p.drawEllipse(QPointF(s * 0.5, s * 0.79), s * 0.06, s * 0.06);
}

void Lamp(QPainter& p, int s, const QColor& colour) {
    // The gradient's centre lies up and left of the lamp's centre, so the lighter tone reads as a
    // highlight; at size 32 it sits at (12.8, 11.2) with radius 19.2.
    QRadialGradient g(QPointF(s * 0.4, s * 0.35), s * 0.6);
    g.setColorAt(0, colour.lighter(170));
    g.setColorAt(1, colour);
    p.setPen(QPen(QColor(70, 70, 70), s / 16.0));
    p.setBrush(g);
    p.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
}

void Arrow(QPainter& p, int s, bool up) {
    QPainterPath path;
    // t is the tip's height and b the base's, as fractions of the size: up puts the tip at 20% and
    // the base at 75%, down mirrors them to 80% and 25%.
    const double t = up ? 0.2 : 0.8, b = up ? 0.75 : 0.25;
    path.moveTo(s * 0.5, s * t);
    path.lineTo(s * 0.85, s * b);
    path.lineTo(s * 0.15, s * b);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 110, 200));
    p.drawPath(path);
}

void ToolbarGlyph(QPainter& p, int s, int command) {
    p.setPen(QPen(QColor(40, 40, 40), s / 12.0));
    p.setBrush(Qt::NoBrush);
    // The common square for several glyphs, inset 15% on each side.
    const QRectF r(s * 0.15, s * 0.15, s * 0.7, s * 0.7);
    switch (command) {
    case 1301: // open
        p.drawRect(QRectF(s * 0.15, s * 0.35, s * 0.7, s * 0.5));
        p.drawLine(QPointF(s * 0.15, s * 0.35), QPointF(s * 0.35, s * 0.2));
        break;
    case 1302: // save
        p.drawRect(r);
        p.drawRect(QRectF(s * 0.3, s * 0.15, s * 0.4, s * 0.25));
        break;
    case 1303: // measure
        p.setBrush(QColor(0, 150, 0));
        p.drawPolygon(
            QPolygonF({QPointF(s * 0.25, s * 0.15), QPointF(s * 0.85, s * 0.5), QPointF(s * 0.25, s * 0.85)}));
        break;
    case 1304: // suspend
        p.setBrush(QColor(200, 0, 0));
        p.drawRect(r);
        break;
    case 1305: // 100 %
        p.drawRect(r);
        p.drawLine(QPointF(s * 0.15, s * 0.5), QPointF(s * 0.85, s * 0.5));
        break;
    case 1306: // wheel zoom and pan
        p.drawEllipse(QRectF(s * 0.3, s * 0.1, s * 0.4, s * 0.8));
        p.drawLine(QPointF(s * 0.5, s * 0.2), QPointF(s * 0.5, s * 0.4));
        break;
    case 1307: // click zoom
        p.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.55, s * 0.55));
        p.drawLine(QPointF(s * 0.58, s * 0.58), QPointF(s * 0.9, s * 0.9));
        break;
    case 1308: // horizontal area
        p.drawLine(QPointF(s * 0.1, s * 0.5), QPointF(s * 0.9, s * 0.5));
        p.drawLine(QPointF(s * 0.1, s * 0.3), QPointF(s * 0.1, s * 0.7));
        p.drawLine(QPointF(s * 0.9, s * 0.3), QPointF(s * 0.9, s * 0.7));
        break;
    case 1309: // vertical area
        p.drawLine(QPointF(s * 0.5, s * 0.1), QPointF(s * 0.5, s * 0.9));
        p.drawLine(QPointF(s * 0.3, s * 0.1), QPointF(s * 0.7, s * 0.1));
        p.drawLine(QPointF(s * 0.3, s * 0.9), QPointF(s * 0.7, s * 0.9));
        break;
    // Every id that reaches here without a case draws the dashed square; ToolIcon only calls this
    // for 1301 to 1310.
    default: // 1310 full
        p.setPen(QPen(QColor(40, 40, 40), s / 12.0, Qt::DashLine));
        p.drawRect(r);
        break;
    }
}
} // namespace

QIcon ToolIcon(int id, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (id) {
    case 334:
        Sign(p, size, QColor(220, 30, 30), Qt::white);
        break;
    case 335:
        Sign(p, size, QColor(250, 200, 0), QColor(40, 40, 40));
        break;
    case 323:
        Lamp(p, size, QColor(150, 150, 150));
        break;
    case 324:
        Lamp(p, size, QColor(0, 200, 0));
        break;
    case 361:
        Arrow(p, size, true);
        break;
    case 364:
        Arrow(p, size, false);
        break;
    default:
        // Ids outside 1301 to 1310 fall through with nothing drawn, so the icon stays transparent.
        if (id >= 1301 && id <= 1310)
            ToolbarGlyph(p, size, id);
        break;
    }
    p.end();
    return QIcon(pixmap);
}
