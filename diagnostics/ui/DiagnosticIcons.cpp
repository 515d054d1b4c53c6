#include "DiagnosticIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>

namespace {
QPixmap Canvas(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QIcon Glyph(int size, QColor colour, const QString& letter, bool round) {
    QPixmap pixmap = Canvas(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(colour.darker(150));
    p.setBrush(colour);
    const QRectF r(0.5, 0.5, size - 1.0, size - 1.0);
    if (round)
        p.drawEllipse(r);
    else
        p.drawRoundedRect(r, 3, 3);
    QFont font = p.font();
    font.setPixelSize(size - 5);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, letter);
    return QIcon(pixmap);
}

QIcon DrawMonitorImage(int index) {
    switch (index) {
    case 0:
        return Glyph(16, QColor(70, 110, 170), "A", false);
    case 2:
        return Glyph(16, QColor(40, 140, 90), "P", false);
    case 3:
        return Glyph(16, QColor(30, 120, 200), "S", false);
    case 4:
        return Glyph(16, QColor(150, 90, 200), "T", false);
    case 5:
        return Glyph(16, QColor(220, 150, 20), "V", false);
    case 6:
        return Glyph(16, QColor(200, 80, 40), "I", false);
    case 7:
        return Glyph(16, QColor(210, 50, 60), "t", false);
    case 11:
        return Glyph(16, QColor(120, 120, 120), "O", false);
    default:
        return Glyph(16, QColor(160, 160, 160), QString(), true);
    }
}

QIcon DrawAlarmImage(int index) {
    switch (index) {
    case 1:
        return Glyph(15, QColor(200, 60, 50), "!", true);
    case 2:
        return Glyph(15, QColor(200, 120, 30), "A", false);
    case 3:
        return Glyph(15, QColor(70, 110, 170), "?", false);
    case 4:
        return Glyph(15, QColor(40, 140, 90), "M", false);
    case 6: {
        QPixmap pixmap = Canvas(15);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(90, 90, 90));
        p.drawEllipse(QRectF(4.5, 4.5, 6, 6));
        return QIcon(pixmap);
    }
    default:
        return Glyph(15, QColor(160, 160, 160), QString(), true);
    }
}

// Indexes past the image lists' own give the plain dot of the default case.
constexpr int ImageSlots = 12;

// Kept to the end of the process: images must not outlive the application object's teardown.
const std::array<QIcon, ImageSlots>* MakeImages(QIcon (*draw)(int)) {
    auto* made = new std::array<QIcon, ImageSlots>;
    for (int i = 0; i < ImageSlots; ++i)
        (*made)[static_cast<std::size_t>(i)] = draw(i);
    return made;
}
} // namespace

// Drawn once: a fresh pixmap per list row or tree build would pile up in the pixmap cache for as
// long as an alarm keeps coming and going. Copies share the one image.
QIcon MonitorImage(int index) {
    static const auto* images = MakeImages(DrawMonitorImage);
    return (*images)[static_cast<std::size_t>(index >= 0 && index < ImageSlots ? index : 1)];
}

QIcon AlarmImage(int index) {
    static const auto* images = MakeImages(DrawAlarmImage);
    return (*images)[static_cast<std::size_t>(index >= 0 && index < ImageSlots ? index : 0)];
}
