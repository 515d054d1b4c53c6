#pragma once
// The current-loop page's chart: the tools' shared line chart with the fixed step-response axes,
// and the label that marks one point in the data-label style (an offset box with a leader line).
#include <QRectF>
#include <QString>
#include <QVector>

#include "tools/ui/LineChart.h"

class QCPAbstractItem;
class QCPItemLine;
class QCPItemText;
class QCPItemTracer;

class StepResponseChart : public LineChart {
    Q_OBJECT
public:
    explicit StepResponseChart(QWidget* parent = nullptr);
    // The time axis is numbered at multiples of this (us); its ticks stay 100 us apart.
    static constexpr double XLabelStep = 500;

    void AddPoint(double x, double y);
    // The label box at distance (pixels) and angle (degrees, counter-clockwise from the x axis).
    void AddLabel(double x, double y, const QString& text, double distance, double angleDegrees);
    int LabelCount() const { return static_cast<int>(labelItems_.size()) / 3; }
    QString LabelText() const { return labelText_; }
    // The last label's box in the chart's pixels as last drawn (empty without a label).
    QRectF LabelRect() const;
    // Removes the points and every text object.
    void ClearChart();

private:
    struct Label {
        QCPItemTracer* point;
        QCPItemLine* leader;
        QCPItemText* text;
        double dx, dy; // the wanted offset from the point, pixels
    };
    // Moves each box as little as needed to keep it whole inside the chart (a point near an
    // edge, such as an early rise, would push it out).
    void KeepLabelsInside();

    QVector<double> xs_;
    QList<Label> labels_;
    QVector<double> ys_;
    QList<QCPAbstractItem*> labelItems_;
    QString labelText_;
};
