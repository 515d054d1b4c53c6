/*
 * Wraps a QCustomPlot in a widget that holds one graph (graph 0), one indicator text item, and
 * replaceable lists of label items and vertical line items. Setters configure the axes and items,
 * and getters read values back from the plot or from the kept lists, so callers can check what is
 * drawn. Mouse presses and moves from the plot are re-emitted as signals, a press only after mouse
 * mode 2 has applied its click zoom. Setters here do not call replot; Redraw and the mode-2 click
 * do.
 */
#include "LineChart.h"

#include <QFontMetrics>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <qcustomplot.h>

// The zero-margin layout makes the plot fill the chart, so the two share their origin. Graph 0,
// added here, is the only graph every other method reads or writes. Mouse tracking makes mouseMove
// fire without a pressed button.
LineChart::LineChart(QWidget* parent) : QWidget(parent), plot_(new QCustomPlot(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_);
    plot_->setMouseTracking(true);
    plot_->addGraph();
    plot_->xAxis->grid()->setSubGridVisible(true);
    indicator_ = new QCPItemText(plot_);
    indicator_->setClipToAxisRect(true);
    // Ratios of the axis rect: 0.01, 0.02 keeps the box 1% from the left and 2% from the top
    // whatever the axis ranges are.
    indicator_->position->setType(QCPItemPosition::ptAxisRectRatio);
    indicator_->position->setCoords(0.01, 0.02);
    indicator_->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    indicator_->setTextAlignment(Qt::AlignLeft);
    indicator_->setPadding(QMargins(4, 2, 4, 2));
    indicator_->setVisible(false);
    connect(plot_, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) { emit MouseMoved(e->pos()); });
    connect(plot_, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) { OnMousePress(e); });
}

void LineChart::SetAxisTitles(const QString& xTitle, const QString& yTitle) {
    plot_->xAxis->setLabel(xTitle);
    plot_->yAxis->setLabel(yTitle);
}

void LineChart::SetLogXAxis(double lower, double upper) {
    plot_->xAxis->setScaleType(QCPAxis::stLogarithmic);
    QSharedPointer<QCPAxisTickerLog> ticker(new QCPAxisTickerLog);
    ticker->setLogBase(10);
    ticker->setSubTickCount(8);
    plot_->xAxis->setTicker(ticker);
    plot_->xAxis->setNumberFormat("gb");
    plot_->xAxis->setRange(lower, upper);
    // The number at the right end is centred on it; a label that would pass the chart's edge
    // is not drawn at all, so the margin leaves it room.
    const QFontMetrics metrics(plot_->xAxis->tickLabelFont());
    // For example, upper 100000 prints as "100000"; if that text were 48 pixels wide, the right
    // margin would become at least 48 / 2 + 4 = 28 pixels.
    const int half = metrics.horizontalAdvance(QString::number(upper, 'g', 12)) / 2 + 4;
    QMargins margins = plot_->axisRect()->minimumMargins();
    // The max keeps any larger margin already set, so this call never shrinks the margin.
    margins.setRight(std::max(margins.right(), half));
    plot_->axisRect()->setMinimumMargins(margins);
}

void LineChart::SetLinearXAxis(double lower, double upper) {
    plot_->xAxis->setScaleType(QCPAxis::stLinear);
    plot_->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    plot_->xAxis->setRange(lower, upper);
}

void LineChart::SetYRange(double lower, double upper, double gridStep) {
    // Kept because YGridStep returns this value and not one read from the ticker.
    yStep_ = gridStep;
    QSharedPointer<QCPAxisTickerFixed> ticker(new QCPAxisTickerFixed);
    ticker->setTickStep(gridStep);
    // A number at every step the caller gives, not at a multiple the ticker finds roomier.
    ticker->setScaleStrategy(QCPAxisTickerFixed::ssNone);
    plot_->yAxis->setTicker(ticker);
    plot_->yAxis->setRange(lower, upper);
}

void LineChart::SetCurve(const QVector<double>& x, const QVector<double>& y, int lineWidth, const QColor& colour) {
    QCPGraph* graph = plot_->graph(0);
    // The true flag tells QCustomPlot the keys are already sorted, so x must be ascending;
    // PointAtX relies on that order too.
    graph->setData(x, y, true);
    graph->setPen(QPen(colour, lineWidth));
}

void LineChart::ClearCurve() {
    // Only the points go; the pen set by SetCurve stays for the next curve.
    plot_->graph(0)->data()->clear();
}

int LineChart::PointCount() const {
    return plot_->graph(0)->data()->size();
}

double LineChart::PointX(int i) const {
    return plot_->graph(0)->data()->at(i)->key;
}

double LineChart::PointY(int i) const {
    return plot_->graph(0)->data()->at(i)->value;
}

double LineChart::XLower() const {
    return plot_->xAxis->range().lower;
}
double LineChart::XUpper() const {
    return plot_->xAxis->range().upper;
}
double LineChart::YLower() const {
    return plot_->yAxis->range().lower;
}
double LineChart::YUpper() const {
    return plot_->yAxis->range().upper;
}
double LineChart::YGridStep() const {
    return yStep_;
}
bool LineChart::XIsLogarithmic() const {
    return plot_->xAxis->scaleType() == QCPAxis::stLogarithmic;
}

bool LineChart::InPlotArea(const QPoint& pixel) const {
    // The pixel is in the chart's coordinates, while the axis rect is in the plot's, hence the
    // mapFrom.
    return plot_->axisRect()->rect().contains(plot_->mapFrom(this, pixel));
}

QPoint LineChart::PixelOf(double x, double y) const {
    QPoint inPlot(static_cast<int>(std::lround(plot_->xAxis->coordToPixel(x))),
                  static_cast<int>(std::lround(plot_->yAxis->coordToPixel(y))));
    return plot_->mapTo(this, inPlot);
}

std::optional<int> LineChart::PointAtX(double x) const {
    const auto data = plot_->graph(0)->data();
    const int n = data->size();
    // NaN fails both comparisons below and would reach findBegin, so it is refused here along with
    // infinities.
    if (n == 0 || !std::isfinite(x))
        return std::nullopt;
    // Outside the curve's span gives nothing: with keys 1, 2, 3, both x = 0.5 and x = 3.5 return
    // nullopt.
    if (x < data->at(0)->key || x > data->at(n - 1)->key)
        return std::nullopt;
    auto it = data->findBegin(x, false);
    int i = static_cast<int>(it - data->constBegin());
    // The clamp keeps the index valid even if findBegin returns the end iterator.
    i = std::clamp(i, 0, n - 1);
    if (i + 1 < n && std::abs(data->at(i + 1)->key - x) < std::abs(data->at(i)->key - x))
        ++i;
    return i;
}

std::optional<int> LineChart::PointAtPixel(const QPoint& pixel) const {
    // Only the pixel's X is used for the lookup, but a pixel outside the axis rect gives nothing
    // even when its X lies within the curve's span.
    if (!InPlotArea(pixel))
        return std::nullopt;
    return PointAtX(plot_->xAxis->pixelToCoord(plot_->mapFrom(this, pixel).x()));
}

void LineChart::SetIndicatorText(const QString& text) {
    indicator_->setText(text);
}
QString LineChart::IndicatorText() const {
    return indicator_->text();
}
void LineChart::SetIndicatorVisible(bool visible) {
    indicator_->setVisible(visible);
}
bool LineChart::IndicatorVisible() const {
    return indicator_->visible();
}
void LineChart::SetIndicatorColours(const QColor& fill, const QColor& text, const QColor& outline) {
    indicator_->setBrush(QBrush(fill));
    indicator_->setColor(text);
    indicator_->setPen(QPen(outline));
}
void LineChart::SetIndicatorFont(const QFont& font) {
    indicator_->setFont(font);
}

void LineChart::SetXLabels(const QVector<double>& xs, const QStringList& texts) {
    // removeItem deletes each old label from the plot before the list forgets it, so no stale text
    // remains.
    for (QCPItemText* label : labels_)
        plot_->removeItem(label);
    labels_.clear();
    // Only as many labels as the shorter of the two lists are made.
    for (int i = 0; i < xs.size() && i < texts.size(); ++i) {
        auto* label = new QCPItemText(plot_);
        label->position->setTypeX(QCPItemPosition::ptPlotCoords);
        // X follows the data while Y is a ratio, so a label stays 2% below the plot's top however
        // the Y range changes.
        label->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
        label->position->setCoords(xs[i], 0.02);
        // The outermost labels sit on the plot's edges: centred, they would run over the axis'
        // own tick labels and out of the chart.
        Qt::Alignment horizontal = Qt::AlignHCenter;
        if (i == 0)
            horizontal = Qt::AlignLeft;
        else if (i + 1 == xs.size() || i + 1 == texts.size())
            horizontal = Qt::AlignRight;
        label->setPositionAlignment(horizontal | Qt::AlignTop);
        label->setClipToAxisRect(false);
        label->setColor(QColor(90, 90, 90));
        label->setText(texts[i]);
        labels_.append(label);
    }
}

QRect LineChart::XLabelArea(int i) const {
    // An index with no label gives an empty rect.
    if (i < 0 || i >= labels_.size())
        return {};
    const QPointF topLeft = labels_[i]->topLeft->pixelPosition();
    const QPointF bottomRight = labels_[i]->bottomRight->pixelPosition();
    return QRect(plot_->mapTo(this, topLeft.toPoint()), plot_->mapTo(this, bottomRight.toPoint()));
}

QRect LineChart::PlotArea() const {
    return QRect(plot_->mapTo(this, plot_->axisRect()->rect().topLeft()), plot_->axisRect()->rect().size());
}

QStringList LineChart::XLabelTexts() const {
    QStringList texts;
    for (const QCPItemText* label : labels_)
        texts << label->text();
    return texts;
}

void LineChart::SetVerticalLines(const QVector<double>& xs) {
    for (QCPItemStraightLine* line : lines_)
        plot_->removeItem(line);
    lines_.clear();
    // The X values are kept as given, so VerticalLines returns them without reading the items
    // back.
    lineXs_ = xs;
    for (double x : xs) {
        auto* line = new QCPItemStraightLine(plot_);
        line->setPen(QPen(QColor(200, 0, 0), 1));
        line->point1->setTypeX(QCPItemPosition::ptPlotCoords);
        line->point1->setTypeY(QCPItemPosition::ptAxisRectRatio);
        line->point2->setTypeX(QCPItemPosition::ptPlotCoords);
        line->point2->setTypeY(QCPItemPosition::ptAxisRectRatio);
        // Two points at the same X with Y ratios 0 and 1 make the straight line vertical through
        // the whole axis rect.
        line->point1->setCoords(x, 0);
        line->point2->setCoords(x, 1);
        lines_.append(line);
    }
}

QVector<double> LineChart::VerticalLines() const {
    return lineXs_;
}

void LineChart::SetMouseMode(int mode) {
    mode_ = mode;
    QCPAxisRect* rect = plot_->axisRect();
    // Each call starts from this reset (no interactions, no selection rect, both zoom axes, arrow
    // cursor), so earlier modes leave nothing behind.
    plot_->setInteractions(QCP::Interactions());
    plot_->setSelectionRectMode(QCP::srmNone);
    rect->setRangeZoom(Qt::Horizontal | Qt::Vertical);
    rect->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    rect->setRangeZoomAxes(plot_->xAxis, plot_->yAxis);
    plot_->setCursor(Qt::ArrowCursor);
    switch (mode) {
    case 1:
        plot_->setInteractions(QCP::iRangeZoom | QCP::iRangeDrag);
        break;
    case 2:
        plot_->setCursor(Qt::PointingHandCursor);
        break;
    case 3:
        // With only X as a zoom axis, the selection-rect zoom changes the X range alone; mode 4
        // does the same for Y.
        rect->setRangeZoomAxes(plot_->xAxis, nullptr);
        plot_->setSelectionRectMode(QCP::srmZoom);
        break;
    case 4:
        rect->setRangeZoomAxes(nullptr, plot_->yAxis);
        plot_->setSelectionRectMode(QCP::srmZoom);
        break;
    case 5:
        plot_->setSelectionRectMode(QCP::srmZoom);
        break;
    default:
        // An unknown mode keeps the reset state and reads back as 0.
        mode_ = 0;
        break;
    }
}

void LineChart::OnMousePress(QMouseEvent* event) {
    const QPoint pos = plot_->mapTo(this, event->pos());
    if (mode_ == 2 && plot_->axisRect()->rect().contains(event->pos())) {
        // Left zooms in to 80% around the clicked point and right widens by 1.25, undoing one left
        // click since 0.8 × 1.25 = 1. With X from 0 to 100, a left click at 50 gives 10 to 90.
        const double factor = event->button() == Qt::LeftButton ? 0.8 : event->button() == Qt::RightButton ? 1.25 : 1.0;
        if (factor != 1.0) {
            plot_->xAxis->scaleRange(factor, plot_->xAxis->pixelToCoord(event->pos().x()));
            plot_->yAxis->scaleRange(factor, plot_->yAxis->pixelToCoord(event->pos().y()));
            plot_->replot();
        }
    }
    // Emitted for every press in every mode, with the position mapped into the chart's
    // coordinates.
    emit MousePressed(pos, event->button());
}

void LineChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Emitted after the base handler, so listeners see the new size when they recompute pixel
    // positions such as PixelOf or XLabelArea.
    emit LayoutChanged();
}

void LineChart::Redraw() {
    plot_->replot();
}
