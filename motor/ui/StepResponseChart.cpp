/*
 * Builds the current-loop step-response chart on the shared line chart and manages the labels that
 * mark its points. Points build up in xs_ and ys_, and each AddPoint redraws the whole curve from
 * them. Each AddLabel makes three plot items: a circle tracer on the data point, a leader line and
 * a text box, with the line and box anchored to the tracer. After every layout pass
 * KeepLabelsInside pulls each box back inside the axis rectangle, and ClearChart removes the
 * points and all label items together.
 */
#include "StepResponseChart.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>
#include <qcustomplot.h>

namespace {
// A tick and grid line every 100 us, but a number only every 500 us: fifty-one numbers side by
// side do not fit the page and run into one another.
class SparseLabelTicker : public QCPAxisTickerFixed {
protected:
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override {
        // A tick gets a number only when its absolute value is within 0.5 us of a multiple of
        // XLabelStep: 1500 is labelled, while 1600 leaves a remainder of 100 and gets an empty
        // label.
        if (std::fmod(std::abs(tick), StepResponseChart::XLabelStep) > 0.5)
            return {};
        return QCPAxisTickerFixed::getTickLabel(tick, locale, formatChar, precision);
    }
};
} // namespace

StepResponseChart::StepResponseChart(QWidget* parent) : LineChart(parent) {
    QCustomPlot* plot = Plot();
    plot->plotLayout()->insertRow(0);
    plot->plotLayout()->addElement(0, 0,
                                   new QCPTextElement(plot, "Current Loop Response", QFont("sans", 11, QFont::Bold)));
    plot->graph(0)->setName("Current Loop Response");
    SetAxisTitles("Time(us)", "Percentage(%)");
    SetLinearXAxis(0, 5000);
    QSharedPointer<QCPAxisTickerFixed> xTicks(new SparseLabelTicker);
    xTicks->setTickStep(100);
    // With ssNone the ticker keeps the 100 us step even on a narrow chart instead of widening it.
    xTicks->setScaleStrategy(QCPAxisTickerFixed::ssNone);
    plot->xAxis->setTicker(xTicks);
    plot->xAxis->setTickLabelRotation(60);
    SetYRange(-20, 200, 20);
    // Every 20 %, however small the chart.
    if (auto yTicks = plot->yAxis->ticker().dynamicCast<QCPAxisTickerFixed>())
        yTicks->setScaleStrategy(QCPAxisTickerFixed::ssNone);
    plot->legend->setVisible(false);
    // afterLayout runs once the axis rectangle has its final size, and again after each relayout
    // such as a resize, so the clamping always uses the current pixel geometry.
    connect(plot, &QCustomPlot::afterLayout, this, &StepResponseChart::KeepLabelsInside);
}

QRectF StepResponseChart::LabelRect() const {
    if (labels_.isEmpty())
        return {};
    // Only the last label added is reported; earlier labels are not looked at.
    const QCPItemText* text = labels_.back().text;
    return QRectF(text->topLeft->pixelPosition(), text->bottomRight->pixelPosition());
}

void StepResponseChart::KeepLabelsInside() {
    QCustomPlot* plot = Plot();
    // The axis rectangle, not the whole widget: a box clamped to the widget lies over the Y axis
    // and its tick labels.
    const QRect area = plot->axisRect()->rect();
    for (const Label& l : labels_) {
        const QPointF at = l.point->position->pixelPosition();
        const QFontMetrics metrics(l.text->font());
        const QMargins pad = l.text->padding();
        // The box size is estimated from the font metrics plus the padding and 2 pixels for the
        // pen. For example, 60x14 text with padding 4,2,4,2 gives a 70x20 box, so halfW is 35.
        const QSize box =
            metrics.size(0, l.text->text()) + QSize(pad.left() + pad.right() + 2, pad.top() + pad.bottom() + 2);
        const double halfW = box.width() / 2.0, halfH = box.height() / 2.0;
        // The wanted box centre is the point plus its stored offset. With the area's left edge at
        // 50 and halfW 35, a wanted cx of 60 is moved to 85.
        double cx = at.x() + l.dx, cy = at.y() + l.dy;
        // A box bigger than the area keeps its wanted offset, which also keeps the clamp's lower
        // bound at or below its upper bound.
        if (area.width() > box.width())
            cx = std::clamp(cx, area.left() + halfW, area.right() - halfW);
        if (area.height() > box.height())
            cy = std::clamp(cy, area.top() + halfH, area.bottom() - halfH);
        // The new offset is written relative to the tracer, so the box and the leader's end move
        // together. dx and dy are left alone, so the next layout starts again from the wanted
        // place.
        l.text->position->setCoords(cx - at.x(), cy - at.y());
        l.leader->end->setCoords(cx - at.x(), cy - at.y());
    }
}

void StepResponseChart::AddPoint(double x, double y) {
    xs_.push_back(x);
    ys_.push_back(y);
    SetCurve(xs_, ys_, 1);
}

void StepResponseChart::AddLabel(double x, double y, const QString& text, double distance, double angleDegrees) {
    QCustomPlot* plot = Plot();
    const QColor brown(165, 42, 42);
    const double radians = angleDegrees * M_PI / 180.0;
    const double dx = distance * std::cos(radians);
    // The sign is flipped because pixel y grows downward: an angle of 90 at distance 40 gives dx 0
    // and dy -40, which puts the box above the point.
    const double dy = -distance * std::sin(radians);
    auto* point = new QCPItemTracer(plot);
    point->position->setCoords(x, y);
    point->setStyle(QCPItemTracer::tsCircle);
    point->setPen(QPen(brown));
    point->setSize(5);
    auto* leader = new QCPItemLine(plot); // made before the box, so the box lies over its end
    // The start has no offset, so it sits on the point, while the end follows the box offset.
    leader->start->setParentAnchor(point->position);
    leader->end->setParentAnchor(point->position);
    leader->end->setCoords(dx, dy);
    leader->setPen(QPen(brown));
    auto* label = new QCPItemText(plot);
    label->position->setParentAnchor(point->position);
    label->position->setCoords(dx, dy);
    label->setText(text);
    label->setColor(brown);
    label->setPen(QPen(brown));
    label->setBrush(QBrush(QColor(255, 255, 224)));
    label->setPadding(QMargins(4, 2, 4, 2));
    // Near the axes the box may reach over them; it stays whole.
    label->setClipToAxisRect(false);
    leader->setClipToAxisRect(false);
    // Each label adds exactly three items here; LabelCount divides by three, and ClearChart
    // removes these items.
    labelItems_ << point << leader << label;
    labels_.append(Label{point, leader, label, dx, dy});
    // Only the most recent label's text is kept.
    labelText_ = text;
    Redraw();
}

void StepResponseChart::ClearChart() {
    xs_.clear();
    ys_.clear();
    ClearCurve();
    // removeItem deletes the items, so the Label records that point to them are dropped right
    // after.
    for (QCPAbstractItem* item : labelItems_)
        Plot()->removeItem(item);
    labelItems_.clear();
    labels_.clear();
    labelText_.clear();
    Redraw();
}
