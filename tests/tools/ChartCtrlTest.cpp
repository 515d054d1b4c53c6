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
#include "RecordedWaveAnswers.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/WaveRing.h"
#include "tests/tools/core/ScopeTestRing.h"
#include "tools/ScopePlotter.h"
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

// A piece that stands only about where it belongs is seen at a glance: dashed, and half way to the
// plot area's colour, whether a gap begins it or the line goes on into it; an exact piece is drawn
// whole in its own colour.
TEST_F(ChartCtrlTest, APiecePlacedOnlyAboutIsDrawnDashedAndPale) {
    const QColor red(255, 0, 0), pale(127, 0, 40); // half way to RGB(0,0,80)
    chart->Series(0)->SetVisible(false);
    CChartSerie* s = chart->CreateSeries(ChartLineSeries);
    s->SetColour(ChartRgb(255, 0, 0));
    for (int i = 0; i <= 30; ++i)
        s->AddPoint(i, -5);
    s->BreakLine(true);
    for (int i = 40; i <= 60; ++i)
        s->AddPoint(i, -5);
    s->MarkNext(false); // the line goes on, exact again
    for (int i = 61; i <= 100; ++i)
        s->AddPoint(i, -5);
    chart->Redraw();
    const QImage image = chart->OffscreenImage();
    const int y = static_cast<int>(std::floor(chart->LeftAxis()->PixelOf(-5))); // the pixel row the line takes
    // Pixels of each colour along the line from x = from to x = to.
    auto count = [&](double from, double to, const QColor& colour) {
        int n = 0;
        const int a = static_cast<int>(std::lround(chart->BottomAxis()->PixelOf(from)));
        const int b = static_cast<int>(std::lround(chart->BottomAxis()->PixelOf(to)));
        for (int x = a; x <= b; ++x)
            n += QColor(image.pixel(x, y)) == colour;
        return std::pair{n, b - a + 1};
    };
    for (auto [from, to] : {std::pair{1.0, 29.0}, std::pair{62.0, 99.0}}) {
        SCOPED_TRACE(from);
        const auto [reds, columns] = count(from, to, red);
        EXPECT_EQ(reds, columns); // solid
        EXPECT_EQ(count(from, to, pale).first, 0);
    }
    const auto [pales, columns] = count(41, 59, pale);
    EXPECT_EQ(count(41, 59, red).first, 0);
    EXPECT_GT(pales, columns / 3);                                      // dashes ...
    EXPECT_LT(pales, columns - columns / 5);                            // ... with room between them
    EXPECT_EQ(count(32, 38, red).first + count(32, 38, pale).first, 0); // the gap stays open
    EXPECT_EQ(s->UncertainPieces(), std::vector<double>{40});
    EXPECT_TRUE(s->InUncertainPiece(60));
    EXPECT_FALSE(s->InUncertainPiece(61));
}

// The plot pass's partner in the test: it only keeps what the window is told.
struct StarvedEngine : ScopeEngine {
    void StopRecording() override {}
    void LinkLost() override {}
    void ShowReadout(int, const std::string&) override {}
    void ShowSamplesLost(const SamplesLostReadout& readout) override { said = readout; }
    SamplesLostReadout said;
};

// A starved program's recording as the chart shows it: the answers a soak run took while a process
// at real-time priority held the program's cores 1 to 3 s at a time (their times as recorded), each
// sample's number on curve 1 and a level line on curve 2. No loss is drawn joined, none is left out
// of what the read-out says, no point stands more than 1 ms off its time outside a piece drawn as
// standing only about there; and in the image each such piece is dashed and pale, and no line
// crosses a gap.
TEST_F(ChartCtrlTest, AStarvedRecordingShowsEveryLossAndMarksWhatItCannotPlace) {
    ScopeRecordingState state;
    StarvedEngine engine;
    CChartSerie* index = chart->Series(0);
    CChartSerie* level = chart->CreateSeries(ChartLineSeries);
    for (int i = 2; i < ScopeCurves; ++i)
        chart->CreateSeries(ChartLineSeries);
    level->SetColour(ChartRgb(0, 255, 0));
    index->ClearSerie();
    for (int i = 0; i < ScopeCurves; ++i)
        chart->Series(i)->SetMaxPoints(100000);
    state.ChannelChecked[0] = state.ChannelChecked[1] = true;
    state.WaveDecimation = 1;
    state.SampCycle = 0.1;
    state.ChanDataSel[0] = state.ChanDataSel[1] = 4; // "Actual Speed(r/min)": plotted as it comes
    chart->SetRunState(ChartLive);
    PortOpen = true;
    DriveOnline = true;
    ScopePlotter plotter(state, engine, *chart);
    const RecordedCapture& capture = HeldInBurstsCapture;
    ResetWaveRing();
    const auto origin = std::chrono::steady_clock::now();
    const auto start = origin + std::chrono::seconds(5);
    StartWaveSampleClock(1e-4, true, {}, origin);
    auto at = [&](double ms) { return start + std::chrono::microseconds(std::llround(ms * 1000)); };
    WaveDriveCommanded(true, at(capture.startWordMs), at(capture.startEchoMs));
    for (std::size_t k = 0; k < capture.count; ++k) {
        const RecordedWaveAnswer& a = capture.answers[k];
        std::vector<ScopeSample> samples;
        for (int i = 0; i < a.samples; ++i)
            samples.push_back({static_cast<std::int32_t>(a.first + i), 0, 0, 0});
        const WaveAnswerTiming timing{at(a.sentMs), at(a.firstByteMs)};
        PushWaveSlot(samples, &timing);
        plotter.PlotWaveFrames();
    }
    // a pause, after the last answer, places what still waits
    StartWaveSampleClock(1e-4, false, {}, at(capture.answers[capture.count - 1].firstByteMs + 1));
    while (WaveRingCount() > 0)
        plotter.PlotWaveFrames();
    chart->SetRunState(ChartIdle);

    const auto& points = index->Points();
    ASSERT_GT(points.size(), 20000u);
    long long missing = 0;
    int gaps = 0, marked = 0;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const double gap = k > 0 ? points[k].y - points[k - 1].y - 1 : 0;
        if (gap > 0) {
            ++gaps;
            missing += static_cast<long long>(gap);
            ASSERT_TRUE(std::binary_search(index->Breaks().begin(), index->Breaks().end(), points[k].x))
                << gap << " samples joined across at sample " << points[k].y;
        }
        const double offMs = std::fabs(points[k].x - (points[k].y - points[0].y) * 0.1);
        if (index->InUncertainPiece(points[k].x))
            ++marked;
        else
            ASSERT_LE(offMs, 1.0) << "sample " << points[k].y << " stands off unmarked";
    }
    EXPECT_GE(gaps, 3);
    EXPECT_GT(marked, 0);
    const SamplesLostReadout& said = engine.said;
    EXPECT_GE(missing, said.totalLeast - static_cast<long long>(WaveLossTolerance) * said.gaps);
    EXPECT_LE(missing, said.totalMost + static_cast<long long>(WaveLossTolerance) * said.gaps);
    // The dashed pieces, as a break or a turn to standing only about begins each.
    int dashed = 0;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const bool broken = std::binary_search(index->Breaks().begin(), index->Breaks().end(), points[k].x);
        const bool uncertain = index->InUncertainPiece(points[k].x);
        dashed += uncertain && (k == 0 || broken || !index->InUncertainPiece(points[k - 1].x));
    }
    EXPECT_EQ(said.uncertainPieces, dashed);
    EXPECT_EQ(level->UncertainPieces(), index->UncertainPieces());
    EXPECT_EQ(std::vector<double>(level->Breaks().begin(), level->Breaks().end()),
              std::vector<double>(index->Breaks().begin(), index->Breaks().end()));

    // The image, the level line looked at closely: each marked piece, and each gap.
    index->SetVisible(false);
    const QColor green(0, 255, 0), pale(0, 127, 40);
    auto look = [&](double from, double to) {
        ChartRangeRecord r;
        r.xValid = r.yValid = 1;
        r.xMin = from;
        r.xMax = to;
        r.yMin = -10;
        r.yMax = 10;
        chart->ApplyRanges(r);
        chart->Redraw();
        return chart->OffscreenImage();
    };
    auto colours = [&](const QImage& image, double from, double to) {
        const int y = static_cast<int>(std::floor(chart->LeftAxis()->PixelOf(0))); // as laid out for the image
        std::pair<int, int> n{0, 0};                                               // green, pale
        for (int x = static_cast<int>(std::ceil(chart->BottomAxis()->PixelOf(from)));
             x <= static_cast<int>(std::floor(chart->BottomAxis()->PixelOf(to))); ++x) {
            n.first += QColor(image.pixel(x, y)) == green;
            n.second += QColor(image.pixel(x, y)) == pale;
        }
        return n;
    };
    for (double piece : level->UncertainPieces()) {
        SCOPED_TRACE(piece);
        const std::size_t first = level->LowerBoundX(piece);
        std::size_t last = first;
        while (last + 1 < level->Points().size() && level->InUncertainPiece(level->Points()[last + 1].x))
            ++last;
        const double end = std::min(level->Points()[last].x, piece + 30);
        if (end - piece < 1)
            continue; // too short to show a dash
        const QImage image = look(piece, end);
        const auto [greens, pales] = colours(image, piece, end);
        EXPECT_EQ(greens, 0);
        EXPECT_GT(pales, 0);
        EXPECT_LT(pales, static_cast<int>(chart->BottomAxis()->PixelOf(end) - chart->BottomAxis()->PixelOf(piece)));
    }
    for (double gap : level->Breaks()) {
        SCOPED_TRACE(gap);
        const std::size_t after = level->LowerBoundX(gap);
        const double before = level->Points()[after - 1].x;
        const QImage image = look(before - 1, gap + 1);
        if (chart->BottomAxis()->PixelOf(gap) - chart->BottomAxis()->PixelOf(before) < 3)
            continue; // no room between the points to see a line
        const auto [greens, pales] = colours(image, before + 0.1 * (gap - before), gap - 0.1 * (gap - before));
        EXPECT_EQ(greens + pales, 0) << "a line across the gap";
    }
    ResetWaveRing();
    ResetProgramState();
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
