/*
 * Paints the shell's pictures with QPainter on transparent pixmaps. Each public function describes
 * its scene in a fixed grid of units, and Draw scales that grid to the requested pixmap size, so a
 * size with another aspect ratio stretches the picture unevenly. DrawDrive is shared by the
 * connection and dock pictures and places every part as a fraction of its rectangle, so a drive
 * keeps its proportions at any size. The colour constants give all pictures one palette.
 */
#include "shell/Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {
const QColor Ink(40, 52, 72);
const QColor Steel(96, 125, 160);
const QColor Accent(33, 118, 199);
const QColor Ok(36, 130, 26);
const QColor Panel(220, 226, 234);
const QColor Sky(97, 187, 240);

QPen InkPen(double width, const QColor& color = Ink) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A painter on a transparent pixmap whose coordinates run over a fixed drawing grid.
template <typename Paint> QPixmap Draw(const QSize& size, const QSizeF& grid, Paint paint) {
    // An invalid or empty size falls back to the grid size, which gives a scale of 1.
    QPixmap pixmap(size.isValid() && !size.isEmpty() ? size : grid.toSize());
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Grid units map to pixels; for example a 640 x 240 pixmap for the 320 x 120 grid gives a
    // scale of 2 in both directions.
    p.scale(pixmap.width() / grid.width(), pixmap.height() / grid.height());
    paint(p);
    return pixmap;
}

// A servo drive seen from the front, in the rectangle r.
void DrawDrive(QPainter& p, const QRectF& r) {
    QLinearGradient body(r.topLeft(), r.topRight());
    body.setColorAt(0, QColor(70, 84, 104));
    body.setColorAt(1, QColor(44, 54, 70));
    p.setPen(InkPen(1.2));
    p.setBrush(body);
    p.drawRoundedRect(r, 3, 3);
    // Display with its digits, the status lamps, the connectors and the heat sink fins.
    QRectF display(r.left() + r.width() * 0.18, r.top() + r.height() * 0.1, r.width() * 0.64, r.height() * 0.16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(18, 24, 30));
    p.drawRect(display);
    p.setPen(QPen(QColor(255, 90, 60), 1.0));
    QFont f = p.font();
    // The digits fill 80 % of the display height, at least 4 units; in the 92-unit-high drive of
    // the connection picture the display is 14.72 units high, giving 11.
    f.setPixelSize(qMax(4, int(display.height() * 0.8)));
    f.setBold(true);
    p.setFont(f);
    p.drawText(display, Qt::AlignCenter, QStringLiteral("r  0"));
    p.setPen(Qt::NoPen);
    p.setBrush(Ok);
    p.drawEllipse(QPointF(r.left() + r.width() * 0.25, r.top() + r.height() * 0.34), 1.6, 1.6);
    p.setBrush(QColor(240, 180, 40));
    p.drawEllipse(QPointF(r.left() + r.width() * 0.4, r.top() + r.height() * 0.34), 1.6, 1.6);
    // Three connector plates at 44 %, 60 % and 76 % of the height, each 11 % high, so the last
    // ends at 87 % of the drive.
    for (int i = 0; i < 3; ++i) {
        QRectF c(r.left() + r.width() * 0.18, r.top() + r.height() * (0.44 + 0.16 * i), r.width() * 0.64,
                 r.height() * 0.11);
        p.setBrush(Panel);
        p.setPen(InkPen(0.6));
        p.drawRoundedRect(c, 1, 1);
    }
}
} // namespace

QPixmap ConnectionPicture(const QSize& size) {
    return Draw(size, QSizeF(320, 120), [](QPainter& p) {
        QLinearGradient sky(0, 0, 0, 120);
        sky.setColorAt(0, QColor(236, 244, 252));
        sky.setColorAt(1, QColor(250, 252, 255));
        p.fillRect(QRectF(0, 0, 320, 120), sky);
        // The PC: screen and stand.
        p.setPen(InkPen(1.6));
        p.setBrush(Panel);
        p.drawRoundedRect(QRectF(16, 22, 84, 58), 4, 4);
        p.setBrush(Accent);
        p.drawRect(QRectF(23, 29, 70, 44));
        p.setPen(InkPen(1.0, QColor(255, 255, 255, 200)));
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(29, 37 + i * 8), QPointF(29 + 40 - i * 6, 37 + i * 8));
        p.setPen(InkPen(1.6));
        p.setBrush(Panel);
        p.drawRect(QRectF(50, 80, 16, 10));
        p.drawRoundedRect(QRectF(36, 90, 44, 6), 2, 2);
        // The cable with the USB-serial adapter on it.
        p.setPen(InkPen(2.4, Steel));
        p.setBrush(Qt::NoBrush);
        QPainterPath cable;
        cable.moveTo(100, 62);
        cable.cubicTo(126, 62, 134, 86, 158, 86);
        // The cable is left open between 158 and 190 units, where the adapter box is drawn over
        // it.
        cable.moveTo(190, 86);
        cable.cubicTo(214, 86, 222, 58, 246, 58);
        p.drawPath(cable);
        p.setPen(InkPen(1.4));
        p.setBrush(QColor(250, 250, 250));
        p.drawRoundedRect(QRectF(156, 78, 36, 16), 4, 4);
        p.setPen(InkPen(1.0, Accent));
        QFont f = p.font();
        f.setPixelSize(7);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(156, 78, 36, 16), Qt::AlignCenter, QStringLiteral("USB-485"));
        // Data moving both ways along the cable.
        p.setPen(Qt::NoPen);
        p.setBrush(Ok);
        for (double x : {118.0, 130.0, 206.0, 218.0})
            p.drawEllipse(QPointF(x, x < 150 ? 66 + (x - 118) * 0.9 : 78 - (x - 206) * 0.9), 2.2, 2.2);
        // The drive.
        DrawDrive(p, QRectF(246, 14, 56, 92));
        // Caption line.
        p.setPen(InkPen(1.0, Ink));
        f.setPixelSize(9);
        f.setBold(false);
        p.setFont(f);
        p.drawText(QRectF(0, 104, 320, 14), Qt::AlignCenter, QStringLiteral("Modbus RTU  2000000 bit/s"));
    });
}

QPixmap DockDrivePicture(const QSize& size) {
    return Draw(size, QSizeF(163, 69), [](QPainter& p) {
        QLinearGradient back(0, 0, 163, 69);
        back.setColorAt(0, QColor(245, 240, 240));
        back.setColorAt(1, QColor(226, 236, 246));
        p.setPen(Qt::NoPen);
        p.setBrush(back);
        p.drawRoundedRect(QRectF(0.5, 0.5, 162, 68), 5, 5);
        // Two drives side by side and a motor, joined by their cables.
        DrawDrive(p, QRectF(8, 6, 34, 57));
        // Both drives have the same size; the second sits 38 units to the right, leaving a 4-unit
        // gap.
        DrawDrive(p, QRectF(46, 6, 34, 57));
        p.setPen(InkPen(2.0, Steel));
        p.setBrush(Qt::NoBrush);
        QPainterPath cable;
        cable.moveTo(80, 50);
        cable.cubicTo(96, 50, 98, 36, 112, 36);
        p.drawPath(cable);
        QLinearGradient motor(0, 18, 0, 54);
        motor.setColorAt(0, QColor(190, 200, 214));
        motor.setColorAt(1, QColor(120, 134, 154));
        p.setPen(InkPen(1.2));
        p.setBrush(motor);
        p.drawRoundedRect(QRectF(112, 18, 36, 36), 3, 3);
        p.setBrush(Panel);
        p.drawRect(QRectF(148, 32, 10, 8));
        p.setPen(InkPen(1.0, Sky));
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(116, 24 + i * 8), QPointF(144, 24 + i * 8));
    });
}

QPixmap DockAnimationFrame(int frame, const QSize& size) {
    // Wraps any frame number, negative ones included, into 0 to 9; for example -1 gives 9 and 23
    // gives 3.
    const int n = ((frame % DockAnimationFrames) + DockAnimationFrames) % DockAnimationFrames;
    return Draw(size, QSizeF(90, 90), [n](QPainter& p) {
        // The motor's face with its shaft key turning a tenth of a turn a frame.
        QRadialGradient face(QPointF(45, 45), 40);
        face.setColorAt(0, QColor(214, 222, 232));
        face.setColorAt(1, QColor(140, 154, 174));
        p.setPen(InkPen(1.5));
        p.setBrush(face);
        p.drawEllipse(QPointF(45, 45), 38, 38);
        p.setBrush(Qt::NoBrush);
        p.setPen(InkPen(1.0, Steel));
        // Four mounting holes at 45, 135, 225 and 315 degrees, 28 units from the centre.
        for (int i = 0; i < 4; ++i) {
            const double a = qDegreesToRadians(45.0 + 90.0 * i);
            p.drawEllipse(QPointF(45 + 28 * qCos(a), 45 + 28 * qSin(a)), 3, 3);
        }
        p.setPen(InkPen(1.5));
        p.setBrush(QColor(236, 240, 245));
        p.drawEllipse(QPointF(45, 45), 13, 13);
        p.save();
        p.translate(45, 45);
        // 36 degrees a frame, so the ten frames make one full turn and frame 10 looks like frame
        // 0.
        p.rotate(36.0 * n);
        p.setPen(Qt::NoPen);
        p.setBrush(Accent);
        p.drawRoundedRect(QRectF(-2.5, -13, 5, 9), 1.5, 1.5);
        // Restoring undoes the rotation, so the centre dot is drawn unrotated at the grid's
        // centre.
        p.restore();
        p.setPen(Qt::NoPen);
        p.setBrush(Ok);
        p.drawEllipse(QPointF(45, 45), 3, 3);
    });
}
