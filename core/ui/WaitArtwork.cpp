/*
 * Draws the wait animation and the hourglass icon with QPainter at run time. Each animation frame
 * is a row of rounded blocks; BlockColour picks each block's colour from its index and the frame
 * number. The icon is drawn on a 24-unit grid and scaled to the requested size.
 */
#include "WaitArtwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int BlockCount = 18; // three blocks per step, six steps per cycle
constexpr int BandWidth = 4;   // bright blocks at once
constexpr int Gap = 4;

QColor BlockColour(int block, int frame) {
    // The band moves three blocks per frame, so six frames make one seamless cycle.
    int tail = frame * (BlockCount / WaitAnimationFrameCount);
    // Measures how far the block lies ahead of the band's tail, wrapping round the row; adding
    // BlockCount keeps the value non-negative. In frame 5 the tail is 15, so blocks 15, 16, 17 and
    // 0 form the band.
    int distance = (block - tail + BlockCount) % BlockCount;
    if (distance < BandWidth) {
        // Brightest at the leading block, fading towards the tail.
        int shade = 255 - (BandWidth - 1 - distance) * 40;
        return QColor(20, shade / 2, shade);
    }
    return QColor(205, 212, 222);
}

} // namespace

std::vector<QPixmap> WaitAnimationFrames() {
    std::vector<QPixmap> frames;
    // With 17 gaps of 4, each block is 372 / 18 ≈ 20.67 wide, so the last block ends exactly at x
    // 440.
    const double blockWidth = double(WaitAnimationFrameWidth - Gap * (BlockCount - 1)) / BlockCount;
    for (int frame = 0; frame < WaitAnimationFrameCount; ++frame) {
        QPixmap pixmap(WaitAnimationFrameWidth, WaitAnimationFrameHeight);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int block = 0; block < BlockCount; ++block) {
            // Leaves one pixel clear above and below each block.
            QRectF rect(block * (blockWidth + Gap), 1, blockWidth, WaitAnimationFrameHeight - 2);
            QColor colour = BlockColour(block, frame);
            QLinearGradient shine(rect.topLeft(), rect.bottomLeft());
            shine.setColorAt(0, colour.lighter(130));
            shine.setColorAt(1, colour);
            painter.setBrush(shine);
            painter.drawRoundedRect(rect, 3, 3);
        }
        // Painting is finished before the pixmap is copied into the vector.
        painter.end();
        frames.push_back(pixmap);
    }
    return frames;
}

QPixmap ProgressHintIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // All coordinates below are on a 24 × 24 grid.
    painter.scale(size / 24.0, size / 24.0);
    const QColor frameColour(70, 80, 100);
    // Top and bottom plates.
    painter.setPen(Qt::NoPen);
    painter.setBrush(frameColour);
    painter.drawRoundedRect(QRectF(4, 1.5, 16, 2.5), 1, 1);
    painter.drawRoundedRect(QRectF(4, 20, 16, 2.5), 1, 1);
    // The glass.
    QPainterPath glass;
    glass.moveTo(6, 4);
    glass.lineTo(18, 4);
    glass.cubicTo(18, 9, 13, 10.5, 13, 12);
    glass.cubicTo(13, 13.5, 18, 15, 18, 20);
    glass.lineTo(6, 20);
    glass.cubicTo(6, 15, 11, 13.5, 11, 12);
    glass.cubicTo(11, 10.5, 6, 9, 6, 4);
    painter.setBrush(QColor(225, 235, 248));
    painter.setPen(QPen(frameColour, 1.2));
    painter.drawPath(glass);
    // Sand: a little left on top, a heap below, a thin stream between.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(222, 170, 60));
    QPainterPath top;
    top.moveTo(8.5, 7.5);
    top.lineTo(15.5, 7.5);
    top.cubicTo(14.5, 9.5, 12.5, 10.5, 12, 11.5);
    top.cubicTo(11.5, 10.5, 9.5, 9.5, 8.5, 7.5);
    painter.drawPath(top);
    // Draws the stream, 0.8 wide and centred on the glass's waist at x 12. It runs from the tip of
    // the top sand at y 11.5 down into the heap.
    painter.drawRect(QRectF(11.6, 11.5, 0.8, 6));
    QPainterPath heap;
    heap.moveTo(7, 19.5);
    heap.cubicTo(8, 16.5, 10.5, 16, 12, 16);
    heap.cubicTo(13.5, 16, 16, 16.5, 17, 19.5);
    heap.closeSubpath();
    painter.drawPath(heap);
    painter.end();
    return pixmap;
}
