#pragma once
// The oscilloscope's chart window: the chart model drawn with QPainter into a back-buffer image.
// Redraw rebuilds the image under the chart's lock from the GUI thread or the plot thread; the
// repaint is queued to the GUI thread, and paint copies the image under the same lock before it
// draws the drag overlays. Notifications to the owner are signals.
#include <QColor>
#include <QCursor>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <array>
#include <atomic>
#include <optional>

#include "tools/ChartModel.h"

class QPrinter;
class QScrollBar;

class CChartCtrl : public QWidget, public ChartModel {
    Q_OBJECT
public:
    static constexpr int ControlId = 1163;

    explicit CChartCtrl(std::uint32_t foreground = ChartRgb(192, 192, 0), QWidget* parent = nullptr);
    ~CChartCtrl() override;

    // Lays out and draws everything into `rect` of the painter's device.
    void RenderChart(QPainter& painter, const QRect& rect);
    // Prints the chart on one page. Without a printer already confirmed by the caller a print
    // dialog asks; cancelling prints nothing. The screen chart is redrawn either way.
    // False when nothing was printed.
    bool PrintChart(const QString& documentName, QPrinter* confirmedPrinter = nullptr);
    // A copy of the back buffer (taken under the chart's lock).
    QImage OffscreenImage() const;

    // The owner's cursors for the pointer modes (slots of ChartCursorSlot).
    std::array<std::optional<QCursor>, ChartCursorSlotCount> CursorSlots;

    QScrollBar* BottomScrollBar() const { return scrollBar_; }
    // Switches the bottom axis's scroll bar on (shown) or off (hidden).
    void ShowBottomScrollBar(bool show);
    int ImageRebuilds() const { return rebuilds_.load(); }

signals:
    void chartMouseButton(WPARAM wParam, LPARAM lParam); // WM_CHART_MOUSEBUTTON
    void chartEscape(WPARAM wParam, LPARAM lParam);      // WM_CHART_ESCAPE
    void chartMouseMove(unsigned keyFlags, QPoint ownerPoint);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

    void RebuildImage() override;
    void Invalidate() override;
    void Notify(unsigned message, WPARAM wParam, LPARAM lParam) override;
    void ForwardMouseMove(unsigned keyFlags, int x, int y) override;
    void ApplyCursor(int slot) override;
    void ScrollBarChanged() override;

private:
    void RenderInto(QPainter& painter, const QRect& rect, bool screen);
    void DrawSeries(QPainter& painter, const CChartSerie& serie, const QRect& area);
    void DrawAxis(QPainter& painter, CChartAxis& axis, const ChartRect& plot);
    void SyncScrollBar();
    void ScrollBarMoved(int value);

    QImage image_;
    std::atomic<int> clientWidth_{0};
    std::atomic<int> clientHeight_{0};
    std::atomic<int> rebuilds_{0};
    QScrollBar* scrollBar_ = nullptr;
    bool syncingScrollBar_ = false;
};
