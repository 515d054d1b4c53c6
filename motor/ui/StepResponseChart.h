#pragma once
// The current-loop page's line chart on QCustomPlot: fixed axes, one curve, and the label that
// marks one point in the data-label style (an offset text box with a leader line).
#include <QString>
#include <qcustomplot.h>

class StepResponseChart : public QCustomPlot {
    Q_OBJECT
public:
    explicit StepResponseChart(QWidget* parent = nullptr);

    void AddPoint(double x, double y);
    int PointCount() const;
    // The label box at distance (pixels) and angle (degrees, counter-clockwise from the x axis).
    void AddLabel(double x, double y, const QString& text, double distance, double angleDegrees);
    int LabelCount() const { return labels_; }
    QString LabelText() const { return labelText_; }
    // Removes the points and every text object.
    void ClearChart();

private:
    QCPGraph* serie_ = nullptr;
    int labels_ = 0;
    QString labelText_;
};
