#include "StepResponseChart.h"

#include <cmath>

StepResponseChart::StepResponseChart(QWidget* parent) : QCustomPlot(parent) {
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, new QCPTextElement(this, "Current Loop Response", QFont("sans", 11, QFont::Bold)));
    serie_ = addGraph();
    serie_->setName("Current Loop Response");
    xAxis->setLabel("Time(us)");
    xAxis->setRange(0, 5000);
    yAxis->setLabel("Percentage(%)");
    yAxis->setRange(-20, 200);
    auto fixedTicks = [](double step) {
        QSharedPointer<QCPAxisTickerFixed> ticker(new QCPAxisTickerFixed);
        ticker->setTickStep(step);
        ticker->setScaleStrategy(QCPAxisTickerFixed::ssNone);
        return ticker;
    };
    xAxis->setTicker(fixedTicks(100));
    yAxis->setTicker(fixedTicks(20));
    xAxis->setTickLabelRotation(60);
    legend->setVisible(false);
}

void StepResponseChart::AddPoint(double x, double y) {
    serie_->addData(x, y);
    replot();
}

int StepResponseChart::PointCount() const {
    return serie_->dataCount();
}

void StepResponseChart::AddLabel(double x, double y, const QString& text, double distance, double angleDegrees) {
    const QColor brown(165, 42, 42);
    const double radians = angleDegrees * M_PI / 180.0;
    auto* tracer = new QCPItemTracer(this);
    tracer->position->setCoords(x, y);
    tracer->setStyle(QCPItemTracer::tsCircle);
    tracer->setPen(QPen(brown));
    tracer->setSize(5);
    const double dx = distance * std::cos(radians);
    const double dy = -distance * std::sin(radians);
    auto* leader = new QCPItemLine(this); // made before the box, so the box lies over its end
    leader->start->setParentAnchor(tracer->position);
    leader->end->setParentAnchor(tracer->position);
    leader->end->setCoords(dx, dy);
    leader->setPen(QPen(brown));
    auto* label = new QCPItemText(this);
    label->position->setParentAnchor(tracer->position);
    label->position->setCoords(dx, dy);
    label->setText(text);
    label->setColor(brown);
    label->setPen(QPen(brown));
    label->setBrush(QBrush(QColor(255, 255, 224)));
    label->setPadding(QMargins(4, 2, 4, 2));
    // Near the axes the box may reach over them; it stays whole.
    label->setClipToAxisRect(false);
    leader->setClipToAxisRect(false);
    ++labels_;
    labelText_ = text;
    replot();
}

void StepResponseChart::ClearChart() {
    serie_->data()->clear();
    clearItems();
    labels_ = 0;
    labelText_.clear();
    replot();
}
