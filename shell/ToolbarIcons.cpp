/*
 * Draws all of the program's icons in code with QPainter, without image files. Each Draw function
 * paints on a fixed coordinate grid, 32 units unless noted. Render runs the Draw function once for
 * each pixmap size and scales the painter, so the same coordinates fill every size. CommandIcon,
 * PaneIcon and ApplicationIcon choose which Draw function to use. The shared colour constants and
 * InkPen give all the shapes one palette and round-capped strokes.
 */
#include "shell/ToolbarIcons.h"

#include "shell/CommandIds.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>
#include <functional>

namespace {

using Painter = std::function<void(QPainter&)>;

// Drawn once on a 32-unit grid and rendered at each size the toolbar may ask for.
QIcon Render(const Painter& paint, int grid = 32) {
    QIcon icon;
    // Five sizes in one QIcon let Qt pick the closest pixmap for the size it needs, instead of
    // scaling a single image.
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        // A new QPixmap holds undefined pixels; filling it with transparent keeps unpainted areas
        // see-through.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Example: size 16 on the 32 grid gives a scale of 0.5, so the point (16, 16) lands on
        // pixel (8, 8), and pen widths shrink by the same factor.
        p.scale(size / double(grid), size / double(grid));
        paint(p);
        icon.addPixmap(pixmap);
    }
    return icon;
}

const QColor Ink(40, 52, 72);
const QColor Steel(96, 125, 160);
const QColor Accent(33, 118, 199);
const QColor Alarm(214, 48, 49);
const QColor Ok(36, 130, 26);

QPen InkPen(double width, const QColor& color = Ink) {
    // Round caps and joins keep short strokes and corners soft at 16 pixels.
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void DrawConnect(QPainter& p) {
    // Plug and socket with the cable between them.
    p.setPen(InkPen(2.2, Steel));
    // The cable ends at (12, 18), inside the plug body drawn next, so the body hides the join.
    QPainterPath cable;
    cable.moveTo(3, 28);
    cable.cubicTo(6, 18, 10, 22, 12, 18);
    p.drawPath(cable);
    p.setPen(InkPen(1.5));
    p.setBrush(Accent);
    p.drawRoundedRect(QRectF(10, 10, 9, 10), 2, 2);
    p.setPen(InkPen(2.2));
    // The two prongs run from the plug's right edge at x 19 to just short of the socket at x 23.5.
    p.drawLine(QPointF(19, 12.5), QPointF(23, 12.5));
    p.drawLine(QPointF(19, 17.5), QPointF(23, 17.5));
    p.setPen(InkPen(1.5));
    p.setBrush(QColor(220, 226, 234));
    p.drawRoundedRect(QRectF(23.5, 7, 6, 16), 2, 2);
    p.setPen(InkPen(2.0, Ok));
    p.drawLine(QPointF(26.5, 25), QPointF(26.5, 30));
}

void DrawGear(QPainter& p) {
    p.setPen(InkPen(1.5));
    p.setBrush(Steel);
    QPainterPath gear;
    const QPointF c(16, 16);
    const int teeth = 8;
    // Sixteen points, each 22.5 degrees from the next, alternate between radius 14 for tooth tips
    // and 10.5 for the gaps between them, and straight lines join them into the outline.
    for (int i = 0; i < teeth * 2; ++i) {
        double a = i * M_PI / teeth;
        double r = (i % 2 == 0) ? 14 : 10.5;
        QPointF pt(c.x() + r * qCos(a), c.y() + r * qSin(a));
        if (i == 0)
            gear.moveTo(pt);
        else
            gear.lineTo(pt);
    }
    gear.closeSubpath();
    gear.addEllipse(c, 4.5, 4.5);
    // The hub circle is part of the same path, so under the odd-even rule its inside is left
    // unfilled as a hole.
    gear.setFillRule(Qt::OddEvenFill);
    p.drawPath(gear);
    // A slider: parameters are values to set.
    p.setPen(InkPen(1.2, QColor(255, 255, 255)));
    // The white ring of radius 7 lies between the hub hole at 4.5 and the gap radius at 10.5.
    p.drawEllipse(c, 7, 7);
}

void DrawScope(QPainter& p) {
    p.setPen(InkPen(1.5));
    p.setBrush(QColor(28, 36, 44));
    p.drawRoundedRect(QRectF(2, 5, 28, 21), 3, 3);
    p.setPen(QPen(QColor(70, 90, 100), 0.8));
    // Grid lines fall at x 9, 16 and 23; the bound of 30 keeps them inside the screen's right
    // edge.
    for (int x = 9; x < 30; x += 7)
        p.drawLine(QPointF(x, 7), QPointF(x, 24));
    p.drawLine(QPointF(4, 15.5), QPointF(28, 15.5));
    p.setPen(InkPen(1.8, QColor(80, 230, 110)));
    QPainterPath wave;
    // The 49 points are half a unit apart and span x 4 to 28. The sine's argument runs to 2.5 pi,
    // which is one and a quarter periods of amplitude 6 around the centre line.
    for (int i = 0; i <= 48; ++i) {
        double x = 4 + i * 0.5;
        double y = 15.5 - 6 * qSin(i / 48.0 * 2.5 * M_PI);
        if (i == 0)
            wave.moveTo(x, y);
        else
            wave.lineTo(x, y);
    }
    // The brush is cleared so the open wave path is not filled.
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
    p.setPen(InkPen(1.5));
    p.setBrush(Steel);
    p.drawRect(QRectF(12, 26, 8, 3));
}

void DrawAlarm(QPainter& p) {
    QPainterPath triangle;
    triangle.moveTo(16, 3);
    triangle.lineTo(30, 28);
    triangle.lineTo(2, 28);
    triangle.closeSubpath();
    p.setPen(InkPen(1.8, QColor(150, 20, 20)));
    p.setBrush(Alarm);
    p.drawPath(triangle);
    // With round caps, the 3.2 pen turns the single point at (16, 24) into the dot of the
    // exclamation mark.
    p.setPen(InkPen(3.2, Qt::white));
    p.drawLine(QPointF(16, 11), QPointF(16, 19));
    p.drawPoint(QPointF(16, 24));
}

void DrawDictionary(QPainter& p) {
    p.setPen(InkPen(1.5));
    p.setBrush(QColor(250, 246, 232));
    p.drawRect(QRectF(3, 4, 18, 23));
    p.setBrush(Accent);
    p.drawRect(QRectF(3, 4, 4, 23));
    p.setPen(InkPen(1.2, Steel));
    // Text lines fall at y 9, 13, 17 and 21.
    for (int y = 9; y <= 21; y += 4)
        p.drawLine(QPointF(10, y), QPointF(18, y));
    // Magnifier: searching the object dictionary.
    p.setPen(InkPen(2.0));
    // Alpha 220 lets the page lines show faintly through the lens.
    p.setBrush(QColor(210, 232, 250, 220));
    p.drawEllipse(QPointF(20, 19), 6, 6);
    p.setPen(InkPen(3.0));
    p.drawLine(QPointF(24.5, 23.5), QPointF(29.5, 28.5));
}

void DrawRecover(QPainter& p) {
    // A counter-clockwise arrow around a factory chimney: back to the manufacturer's settings.
    p.setPen(InkPen(1.5));
    p.setBrush(Steel);
    QPainterPath factory;
    factory.moveTo(9, 23);
    factory.lineTo(9, 15);
    factory.lineTo(13, 17);
    factory.lineTo(13, 15);
    factory.lineTo(17, 17);
    factory.lineTo(17, 11);
    factory.lineTo(20, 11);
    factory.lineTo(20, 23);
    factory.closeSubpath();
    p.drawPath(factory);
    p.setPen(InkPen(2.4, Accent));
    p.setBrush(Qt::NoBrush);
    // Qt arc angles are in sixteenths of a degree. The arc starts at 200 degrees and sweeps 290
    // counter-clockwise, ending at 130, which leaves a 70-degree gap on the left where the arrow
    // head sits.
    p.drawArc(QRectF(3, 3, 26, 26), 200 * 16, 290 * 16);
    QPainterPath head;
    head.moveTo(2, 13);
    head.lineTo(5.5, 20);
    head.lineTo(10, 14);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Accent);
    p.drawPath(head);
}

void DrawFirmware(QPainter& p) {
    p.setPen(InkPen(1.2, Steel));
    // Four pins on each side sit at y 9, 14, 19 and 24. They are drawn first, so the body's
    // outline covers their inner ends at x 7 and x 25.
    for (int i = 0; i < 4; ++i) {
        double y = 9 + i * 5;
        p.drawLine(QPointF(2, y), QPointF(7, y));
        p.drawLine(QPointF(25, y), QPointF(30, y));
    }
    p.setPen(InkPen(1.5));
    p.setBrush(QColor(52, 60, 72));
    p.drawRoundedRect(QRectF(7, 6, 18, 22), 2, 2);
    // Down arrow: an image goes into the chip.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(80, 230, 110));
    QPainterPath arrow;
    // The arrow starts at y 2, above the chip's top edge at y 6, and ends inside the body at y 21.
    arrow.moveTo(14, 2);
    arrow.lineTo(18, 2);
    arrow.lineTo(18, 13);
    arrow.lineTo(22, 13);
    arrow.lineTo(16, 21);
    arrow.lineTo(10, 13);
    arrow.lineTo(14, 13);
    arrow.closeSubpath();
    p.drawPath(arrow);
}

void DrawEncoder(QPainter& p) {
    const QPointF c(16, 16);
    p.setPen(InkPen(1.5));
    p.setBrush(QColor(230, 234, 240));
    p.drawEllipse(c, 13, 13);
    p.setPen(InkPen(1.6, Ink));
    // Sixteen ticks, 22.5 degrees apart, each run from radius 9 to 12, inside the rim of radius
    // 13.
    for (int i = 0; i < 16; ++i) {
        double a = i * M_PI / 8;
        p.drawLine(QPointF(c.x() + 9 * qCos(a), c.y() + 9 * qSin(a)),
                   QPointF(c.x() + 12 * qCos(a), c.y() + 12 * qSin(a)));
    }
    p.setBrush(Accent);
    p.drawEllipse(c, 5, 5);
    p.setBrush(Qt::white);
    p.drawEllipse(c, 1.6, 1.6);
}

void DrawRestart(QPainter& p) {
    p.setPen(InkPen(3.0, Ok));
    p.setBrush(Qt::NoBrush);
    // The arc starts at 125 degrees and sweeps 290, ending at 55. This leaves a 70-degree gap at
    // the top, where the vertical bar of the power sign stands.
    p.drawArc(QRectF(5, 6, 22, 22), 125 * 16, 290 * 16);
    p.drawLine(QPointF(16, 3), QPointF(16, 15));
}

void DrawAbout(QPainter& p) {
    p.setPen(InkPen(1.5, QColor(20, 80, 150)));
    p.setBrush(Accent);
    p.drawEllipse(QPointF(16, 16), 13, 13);
    p.setPen(InkPen(3.4, Qt::white));
    // Drawn with the 3.4 round-capped pen, the single point becomes the dot of the letter i.
    p.drawPoint(QPointF(16, 9.5));
    p.drawLine(QPointF(16, 14.5), QPointF(16, 23.5));
}

void DrawSeries(QPainter& p) {
    p.setPen(InkPen(1.5));
    p.setBrush(QColor(230, 234, 240));
    p.drawRect(QRectF(3, 9, 26, 14));
    p.setBrush(Ink);
    QPainterPath caret;
    caret.moveTo(20, 14);
    caret.lineTo(26, 14);
    caret.lineTo(23, 18);
    caret.closeSubpath();
    p.drawPath(caret);
}

void DrawDrive(QPainter& p) {
    // A servo drive: a box with a status lamp and a connector row (grid 16).
    p.setPen(InkPen(1.0));
    p.setBrush(Steel);
    // These coordinates are on a 16-unit grid: PaneIcon passes 16 to Render, so the scale is the
    // pixmap size divided by 16.
    p.drawRoundedRect(QRectF(3, 1.5, 10, 13), 1.5, 1.5);
    p.setBrush(QColor(80, 230, 110));
    p.drawEllipse(QPointF(8, 4.5), 1.4, 1.4);
    p.setPen(InkPen(1.0, Qt::white));
    // The connector lines fall at y 8, 10 and 12.
    for (double y = 8; y <= 12; y += 2)
        p.drawLine(QPointF(5.5, y), QPointF(10.5, y));
}

void DrawPanel(QPainter& p) {
    p.setPen(InkPen(1.0));
    p.setBrush(QColor(230, 234, 240));
    p.drawRect(QRectF(1.5, 2.5, 13, 11));
    p.setBrush(Accent);
    p.drawRect(QRectF(1.5, 2.5, 13, 3));
}

void DrawApplication(QPainter& p) {
    // A motor shaft end with the letter V: the drive tool.
    QLinearGradient shade(0, 0, 32, 32);
    // The gradient runs diagonally from the top-left corner of the 32 grid to the bottom-right
    // corner.
    shade.setColorAt(0, QColor(58, 140, 220));
    shade.setColorAt(1, QColor(20, 70, 140));
    p.setPen(InkPen(1.2, QColor(16, 50, 100)));
    p.setBrush(shade);
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
    p.setPen(InkPen(4.0, Qt::white));
    // Two round-capped strokes meet at (16, 24) to form the point of the V.
    p.drawLine(QPointF(8, 8), QPointF(16, 24));
    p.drawLine(QPointF(16, 24), QPointF(24, 8));
}

} // namespace

QIcon CommandIcon(int commandId) {
    // Any command id not listed returns a default-constructed QIcon, which is null.
    switch (commandId) {
    case ID_CONNECT_DEVICE:
        return Render(DrawConnect);
    case ID_CONFIGURE:
        return Render(DrawGear);
    case ID_OSCILLOSCOPE:
        return Render(DrawScope);
    case ID_ALARM_INFO:
        return Render(DrawAlarm);
    case ID_DICTIONARY_SEARCH:
        return Render(DrawDictionary);
    case ID_FACTORY_RESET:
        return Render(DrawRecover);
    case ID_FIRMWARE_UPDATE:
        return Render(DrawFirmware);
    case ID_ENCODER_SOFTWARE:
        return Render(DrawEncoder);
    case ID_DRIVE_RESTART:
        return Render(DrawRestart);
    case ID_APP_ABOUT:
        return Render(DrawAbout);
    case ID_SERIES_COMBO:
        return Render(DrawSeries);
    default:
        return {};
    }
}

QIcon PaneIcon(int index) {
    // Index 0 draws the drive and any other index draws the panel, both on the 16 grid.
    return Render(index == 0 ? Painter(DrawDrive) : Painter(DrawPanel), 16);
}

QIcon ApplicationIcon() {
    return Render(DrawApplication);
}
