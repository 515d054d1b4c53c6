#pragma once
// The current-loop page's chart: the tools' shared line chart with the fixed step-response axes,
// and the label that marks one point in the data-label style (an offset box with a leader line).
#include <QString>
#include <QVector>

#include "tools/ui/LineChart.h"

class QCPAbstractItem;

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
    // Removes the points and every text object.
    void ClearChart();

private:
    QVector<double> xs_;
    QVector<double> ys_;
    QList<QCPAbstractItem*> labelItems_;
    QString labelText_;
};
