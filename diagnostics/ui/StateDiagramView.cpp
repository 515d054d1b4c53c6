/*
 * Paints a diagram model on a Qt widget. paintEvent clears the widget to the model's background
 * colour, then walks model_.order. Each entry there names an object by kind and by its index into
 * the boxes or arrows vectors, and goes to DrawBox or DrawArrow in that order, so later objects
 * cover earlier ones. The border and the optional dotted frame are drawn last, on top of
 * everything. SetModel and SetFrame store their value and schedule a repaint.
 */
#include "diagnostics/ui/StateDiagramView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace {
QColor ToQColor(DiagramColour c) {
    return QColor(c.r, c.g, c.b);
}

QRectF ToQRect(const DiagramRect& r) {
    return QRectF(r.x, r.y, r.width, r.height);
}

constexpr double CornerRadius = 5;
constexpr double ShadowOffset = 3;
const QColor ShadowColour(26, 26, 26, 51); // (0.1, 0.1, 0.1) at opacity 0.2

void DrawShape(QPainter& p, const QRectF& r, BoxShape shape) {
    switch (shape) {
    case BoxShape::Ellipse:
        p.drawEllipse(r);
        break;
    case BoxShape::Rounded:
        p.drawRoundedRect(r, CornerRadius, CornerRadius);
        break;
    case BoxShape::Rectangle:
        p.drawRect(r);
        break;
    }
}

void DrawBox(QPainter& p, const DiagramBox& box) {
    const QRectF r = ToQRect(box.rect);
    p.setPen(Qt::NoPen);
    // Gradient boxes first get a translucent shadow shifted 3 px right and down, which the box
    // drawn next covers except at its lower right rim. The gradient runs from the fill colour at
    // the centre to white at half the larger side, e.g. 40 px for an 80 × 30 box.
    if (box.gradient) {
        p.setBrush(ShadowColour);
        DrawShape(p, r.translated(ShadowOffset, ShadowOffset), box.shape);
        QRadialGradient gradient(r.center(), std::max(r.width(), r.height()) / 2);
        gradient.setColorAt(0, ToQColor(box.fill));
        gradient.setColorAt(1, Qt::white);
        p.setBrush(gradient);
    } else {
        p.setBrush(ToQColor(box.fill));
    }
    p.setPen(QPen(ToQColor(box.outline), 1));
    DrawShape(p, r, box.shape);
    p.setPen(Qt::black);
    p.drawText(r, Qt::AlignCenter, QString::fromStdString(box.text));
}

void DrawArrow(QPainter& p, const DiagramArrow& arrow) {
    // With fewer than two points there is no segment to aim a head along, so nothing is drawn.
    if (arrow.points.size() < 2)
        return;
    const QColor colour = ToQColor(arrow.colour);
    QPolygonF line;
    for (const DiagramPoint& point : arrow.points)
        line << QPointF(point.x, point.y);
    p.setPen(QPen(colour, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(line);
    const QPointF tip = line.last();
    const QPointF from = line[line.size() - 2];
    // The head follows the last segment only. For a segment pointing right (angle 0), the two back
    // corners lie about 7.2 px behind the tip and 3.5 px to either side, from length 8 and a
    // spread of 0.45 rad.
    const double angle = std::atan2(tip.y() - from.y(), tip.x() - from.x());
    constexpr double Length = 8;
    constexpr double Spread = 0.45;
    QPolygonF head;
    head << tip << tip - QPointF(Length * std::cos(angle - Spread), Length * std::sin(angle - Spread))
         << tip - QPointF(Length * std::cos(angle + Spread), Length * std::sin(angle + Spread));
    p.setPen(QPen(colour, 1));
    p.setBrush(colour);
    p.drawPolygon(head);
}
} // namespace

StateDiagramView::StateDiagramView(QWidget* parent) : QWidget(parent) {
    // paintEvent fills the whole rectangle itself, so Qt need not clear the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StateDiagramView::SetModel(DiagramModel model) {
    model_ = std::move(model);
    update();
}

void StateDiagramView::SetFrame(std::optional<QRect> frame) {
    frame_ = frame;
    update();
}

void StateDiagramView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ToQColor(model_.background));
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    // painted_ counts the objects of this paint only; each index in order must lie within the
    // vector its kind names.
    painted_ = 0;
    for (const DiagramObject& object : model_.order) {
        if (object.kind == DiagramObjectKind::Box)
            DrawBox(p, model_.boxes[static_cast<std::size_t>(object.index)]);
        else
            DrawArrow(p, model_.arrows[static_cast<std::size_t>(object.index)]);
        ++painted_;
    }
    // Antialiasing is turned off so the 1 px border and frame fall on whole pixels; the border is
    // shrunk by one so its right and bottom edges stay inside the widget.
    p.setRenderHint(QPainter::Antialiasing, false);
    if (model_.border) {
        p.setPen(QPen(ToQColor(DiagramColours::Grey), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (frame_) {
        p.setPen(QPen(ToQColor(DiagramColours::FrameGreen), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(*frame_);
    }
}

void StateDiagramView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit Clicked();
    QWidget::mousePressEvent(event);
}
