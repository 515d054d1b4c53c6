#include "tools/ui/ChartCtrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <atomic>
#include <thread>

#include "QtWait.h"
#include "core/Messages.h"
#include "tools/ui/ScopeCursors.h"

namespace {
void Mouse(QWidget& w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(pos), w.mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

void Wheel(QWidget& w, QPoint pos, int delta) {
    QWheelEvent e(QPointF(pos), w.mapToGlobal(QPointF(pos)), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &e);
}

void EscRelease(QWidget& w) {
    QKeyEvent e(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

struct ChartCtrlTest : ::testing::Test {
    QWidget owner;
    CChartCtrl* chart = nullptr;
    void SetUp() override {
        owner.resize(900, 500);
        chart = new CChartCtrl(ChartRgb(192, 192, 0), &owner);
        chart->setGeometry(20, 10, 800, 400);
        LoadScopeCursors(*chart);
        owner.show();
        ChartRangeRecord r;
        r.xValid = r.yValid = 1;
        r.xMax = 100;
        r.yMin = -10;
        r.yMax = 10;
        chart->SetBaseRanges(r);
        CChartSerie* s = chart->CreateSeries(ChartLineSeries);
        s->SetName("Chan-1");
        for (int i = 0; i <= 100; ++i)
            s->AddPoint(i, 8 * std::sin(i / 10.0));
        chart->Redraw();
        ProcessPendingEvents();
    }
    QPoint PlotPoint(double fx, double fy) {
        const ChartRect& p = chart->PlotRect();
        return QPoint(p.left + static_cast<int>(fx * p.Width()), p.top + static_cast<int>(fy * p.Height()));
    }
    double XSpan() {
        double a, b;
        chart->BottomAxis()->GetMinMax(a, b);
        return b - a;
    }
};

TEST_F(ChartCtrlTest, BoxZoomWithTheMouseAndUndoByDraggingBack) {
    chart->SetPointerMode(BoxZoom);
    QSignalSpy buttons(chart, &CChartCtrl::chartMouseButton);
    QSignalSpy moves(chart, &CChartCtrl::chartMouseMove);
    QPoint a = PlotPoint(0.25, 0.25), b = PlotPoint(0.5, 0.75);
    Mouse(*chart, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    Mouse(*chart, QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
    Mouse(*chart, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    EXPECT_NEAR(XSpan(), 25, 1);
    EXPECT_EQ(buttons.count(), 2);
    ASSERT_GE(moves.count(), 2);
    EXPECT_EQ(moves.last().at(1).toPoint(), b + QPoint(20, 10)); // in the owner's coordinates
    Mouse(*chart, QEvent::MouseButtonPress, b, Qt::LeftButton, Qt::LeftButton);
    Mouse(*chart, QEvent::MouseMove, a, Qt::NoButton, Qt::LeftButton);
    Mouse(*chart, QEvent::MouseButtonRelease, a, Qt::LeftButton, Qt::NoButton);
    EXPECT_NEAR(XSpan(), 100, 1e-9);
}

TEST_F(ChartCtrlTest, WheelZoomsAboutThePointer) {
    chart->SetPointerMode(WheelZoomX);
    QSignalSpy buttons(chart, &CChartCtrl::chartMouseButton);
    Wheel(*chart, PlotPoint(0.5, 0.5), 120);
    EXPECT_NEAR(XSpan(), 95, 1e-6);
    ASSERT_EQ(buttons.count(), 1);
    Wheel(*chart, PlotPoint(0.5, 0.5), 30); // a touchpad's small step: steps 0, same range
    EXPECT_NEAR(XSpan(), 95, 1e-6);
}

TEST_F(ChartCtrlTest, EscapeNotifiesTheOwner) {
    chart->SetPointerMode(PanX);
    QSignalSpy esc(chart, &CChartCtrl::chartEscape);
    EscRelease(*chart);
    ASSERT_EQ(esc.count(), 1);
    EXPECT_EQ(esc.at(0).at(0).value<WPARAM>(), 0u);
    chart->SetPointerMode(PointerNone);
    EscRelease(*chart);
    ASSERT_EQ(esc.count(), 2);
    EXPECT_EQ(esc.at(1).at(0).value<WPARAM>(), static_cast<WPARAM>(PanX));
}

TEST_F(ChartCtrlTest, LiveChartIgnoresTheMouse) {
    chart->SetPointerMode(BoxZoom);
    chart->SetRunState(ChartLive);
    QSignalSpy buttons(chart, &CChartCtrl::chartMouseButton);
    QPoint a = PlotPoint(0.25, 0.25), b = PlotPoint(0.5, 0.75);
    Mouse(*chart, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    Mouse(*chart, QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
    Mouse(*chart, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    Wheel(*chart, b, 120);
    EXPECT_EQ(XSpan(), 100);
    EXPECT_EQ(buttons.count(), 0);
}

// Samples missing between two points: the line stops before the gap and starts again after it,
// and a line cut down to its visible part (or scrolled off its first piece) keeps its pieces.
TEST_F(ChartCtrlTest, ABrokenLineIsNotJoinedAcrossItsGap) {
    CChartSerie* s = chart->CreateSeries(ChartLineSeries);
    s->SetColour(ChartRgb(255, 0, 0));
    for (int i = 0; i <= 40; ++i)
        s->AddPoint(i, -5);
    s->BreakLine();
    for (int i = 60; i <= 100; ++i)
        s->AddPoint(i, 5);
    ASSERT_EQ(std::vector<double>(s->Breaks().begin(), s->Breaks().end()), std::vector<double>{60});
    auto redAround = [&](double x, double y) {
        chart->Redraw();
        const QImage image = chart->OffscreenImage();
        const int px = static_cast<int>(std::lround(chart->BottomAxis()->PixelOf(x)));
        const int py = static_cast<int>(std::lround(chart->LeftAxis()->PixelOf(y)));
        for (int dx = -2; dx <= 2; ++dx)
            for (int dy = -2; dy <= 2; ++dy)
                if (QColor(image.pixel(px + dx, py + dy)) == QColor(255, 0, 0))
                    return true;
        return false;
    };
    EXPECT_TRUE(redAround(20, -5));
    EXPECT_TRUE(redAround(80, 5));
    EXPECT_FALSE(redAround(50, 0)); // where a joining line would cross
    ChartRangeRecord zoomed;
    zoomed.xValid = 1;
    zoomed.xMin = 30;
    zoomed.xMax = 70;
    chart->ApplyRanges(zoomed);
    EXPECT_TRUE(redAround(35, -5));
    EXPECT_FALSE(redAround(50, 0));
    s->RemovePointsFromBegin(41); // the first piece scrolled away: nothing before the break
    EXPECT_TRUE(s->Breaks().empty());
    EXPECT_TRUE(redAround(65, 5));
}

TEST_F(ChartCtrlTest, ImageShowsTheColoursAndLayout) {
    QImage image = chart->OffscreenImage();
    ASSERT_EQ(image.size(), QSize(800, 400));
    EXPECT_EQ(QColor(image.pixel(5, 200)), QColor(0, 64, 130));
    const ChartRect& p = chart->PlotRect();
    EXPECT_GE(p.top, 3 + 10);
    EXPECT_GE(p.left, 3 + 16);
    EXPECT_EQ(QColor(image.pixel(p.left, p.top + 5)), QColor(192, 192, 0)); // frame
    EXPECT_EQ(QColor(image.pixel(p.left + 3, p.top + 3)), QColor(0, 0, 80));
    chart->SetPlotAreaColour(ChartRgb(0, 64, 128));
    image = chart->OffscreenImage();
    EXPECT_EQ(QColor(image.pixel(p.left + 3, p.top + 3)), QColor(0, 64, 128));
    QImage shown = chart->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(5, 200)), QColor(0, 64, 130));
}

TEST_F(ChartCtrlTest, CursorsFollowThePointerMode) {
    chart->SetPointerMode(PanXY);
    EXPECT_EQ(chart->cursor().shape(), Qt::OpenHandCursor);
    chart->SetPointerMode(PanX);
    EXPECT_EQ(chart->cursor().shape(), Qt::BitmapCursor);
    EXPECT_FALSE(ScopeCursor(CursorBoxZoom).pixmap().isNull());
}

TEST_F(ChartCtrlTest, PrintsOnePageToAConfirmedPrinter) {
    QTemporaryDir dir;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("chart.pdf"));
    int before = chart->ImageRebuilds();
    EXPECT_TRUE(chart->PrintChart("Oscilloscope", &printer));
    EXPECT_GT(QFileInfo(dir.filePath("chart.pdf")).size(), 0);
    EXPECT_GT(chart->ImageRebuilds(), before);          // the screen chart is drawn again
    EXPECT_LT(chart->PlotRect().right, chart->width()); // the layout is the screen's again
}

TEST_F(ChartCtrlTest, CancelledPrintDialogPrintsNothing) {
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QPrintDialog*>(w))
                d->reject();
    });
    int before = chart->ImageRebuilds();
    EXPECT_FALSE(chart->PrintChart("Oscilloscope"));
    EXPECT_GT(chart->ImageRebuilds(), before);
}

TEST_F(ChartCtrlTest, WorkerRebuildsWhileTheGuiPaints) {
    CChartSerie* s = chart->Series(0);
    std::atomic<bool> run{true};
    std::thread worker([&] {
        for (int round = 0; round < 300 && run; ++round) {
            {
                std::lock_guard lock(chart->Lock());
                s->AddPoint(100 + round, round % 10);
            }
            chart->Redraw();
        }
        run = false;
    });
    int paints = 0;
    while (run) {
        chart->repaint();
        QCoreApplication::processEvents();
        ++paints;
    }
    worker.join();
    ProcessPendingEvents();
    EXPECT_GT(paints, 0);
    EXPECT_EQ(s->GetPointsCount(), 401u);
}
} // namespace
