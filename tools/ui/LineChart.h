#pragma once
// A small line chart on QCustomPlot for the tools' measured curves (frequency response, step
// response): one curve, axis titles, an optional logarithmic frequency axis, a fixed value
// range with a fixed grid step, a hidden value indicator, text labels, vertical cursor lines
// and six mouse modes (none, wheel zoom and pan, click zoom, area zoom on X, Y or both).
#include <QColor>
#include <QPoint>
#include <QVector>
#include <QWidget>
#include <optional>

class QCustomPlot;
class QCPItemText;
class QCPItemStraightLine;
class QMouseEvent;
class QWheelEvent;

class LineChart : public QWidget {
    Q_OBJECT
public:
    explicit LineChart(QWidget* parent = nullptr);

    void SetAxisTitles(const QString& xTitle, const QString& yTitle);
    // Base-10 logarithmic X axis with a fixed range.
    void SetLogXAxis(double lower, double upper);
    void SetLinearXAxis(double lower, double upper);
    void SetYRange(double lower, double upper, double gridStep);

    // Replaces the chart's curve by one line of the given width.
    void SetCurve(const QVector<double>& x, const QVector<double>& y, int lineWidth = 2,
                  const QColor& colour = QColor(0, 90, 200));
    void ClearCurve();
    int PointCount() const;
    double PointX(int i) const;
    double PointY(int i) const;
    double XLower() const;
    double XUpper() const;
    double YLower() const;
    double YUpper() const;
    double YGridStep() const;
    bool XIsLogarithmic() const;

    // The curve's point nearest to this X pixel (widget coordinates), when the pixel lies in the
    // plot area and within the curve's span; nothing otherwise.
    std::optional<int> PointAtPixel(const QPoint& pixel) const;
    // The curve's point nearest to this X value, within the curve's span.
    std::optional<int> PointAtX(double x) const;
    bool InPlotArea(const QPoint& pixel) const;
    // The widget pixel of a data point.
    QPoint PixelOf(double x, double y) const;

    // The value indicator: a text box in the plot's top-left corner.
    void SetIndicatorText(const QString& text);
    QString IndicatorText() const;
    void SetIndicatorVisible(bool visible);
    bool IndicatorVisible() const;
    void SetIndicatorColours(const QColor& fill, const QColor& text, const QColor& outline);
    void SetIndicatorFont(const QFont& font);

    // Text labels at these X values along the plot's top edge; replaces earlier ones.
    void SetXLabels(const QVector<double>& xs, const QStringList& texts);
    QStringList XLabelTexts() const;
    // Where label i and the plot area are drawn, in the chart's pixels.
    QRect XLabelArea(int i) const;
    QRect PlotArea() const;

    // Vertical lines at these X values (cursor, markers); replaces earlier ones.
    void SetVerticalLines(const QVector<double>& xs);
    QVector<double> VerticalLines() const;

    // 0 none, 1 wheel zoom with pan, 2 left click zooms in and right out, 3 area zoom on X,
    // 4 on Y, 5 on both.
    void SetMouseMode(int mode);
    int MouseMode() const { return mode_; }

    void Redraw();
    QCustomPlot* Plot() const { return plot_; }

signals:
    void MouseMoved(const QPoint& pixel);
    void MousePressed(const QPoint& pixel, Qt::MouseButton button);
    void LayoutChanged(); // the chart was resized

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnMousePress(QMouseEvent* event);
    QCustomPlot* plot_;
    QCPItemText* indicator_;
    QList<QCPItemText*> labels_;
    QList<QCPItemStraightLine*> lines_;
    QVector<double> lineXs_;
    double yStep_ = 10;
    int mode_ = 0;
};
