/*
 * Drives a headless chart through pointer, wheel and key events, then checks its axis ranges, undo
 * and redo lists, marker, notifications and redraw counting. Most tests share a fixture whose
 * series and ranges make one pixel a hundredth of a unit on both axes. Expected ranges therefore
 * follow directly from pixel offsets. The chart records the notes it sends and the moves it
 * forwards, and tests read those lists. Series breaks, palette colours and live-state behaviour
 * are checked on charts of their own.
 */
#include "tools/ChartModel.h"

#include <gtest/gtest.h>

#include "HeadlessChart.h"
#include "core/Messages.h"

namespace {
// 1000 x 500 pixels over X 0..10 and Y 0..5: 100 pixels a unit on both axes.
struct ChartModelTest : ::testing::Test {
    HeadlessChart chart;
    CChartSerie* serie = nullptr;
    // Eleven points (i, i/2) give data spans of 10 on X and 5 on Y, which the wheel limits below
    // are measured against.
    void SetUp() override {
        chart.SetRanges(0, 10, 0, 5);
        serie = chart.CreateSeries(ChartLineSeries);
        for (int i = 0; i <= 10; ++i)
            serie->AddPoint(i, i / 2.0);
    }
    // X and Y read the current bottom and left axis ranges back into a and b.
    void X(double& a, double& b) { chart.BottomAxis()->GetMinMax(a, b); }
    void Y(double& a, double& b) { chart.LeftAxis()->GetMinMax(a, b); }
    // A drag is one press, a single move with the left button flagged as held, and a release at
    // the move's end point; the chart sees no intermediate moves.
    void Drag(int x0, int y0, int x1, int y1) {
        chart.OnLeftButtonDown(x0, y0);
        chart.OnMouseMove(x1, y1, ChartKeyLeftButton);
        chart.OnLeftButtonUp(x1, y1);
    }
    // Counts the recorded notes that carry the given message, so a test can check how many were
    // sent regardless of order.
    int Count(unsigned message) {
        int n = 0;
        for (auto& note : chart.notes)
            n += note.message == message;
        return n;
    }
};

TEST_F(ChartModelTest, MotionlessClickInBoxZoomChangesNothing) {
    chart.SetPointerMode(BoxZoom);
    chart.OnLeftButtonDown(300, 200);
    chart.OnLeftButtonUp(300, 200);
    double a, b;
    X(a, b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 10);
    EXPECT_EQ(chart.UndoCount(), 0u);
    // The press and the release each send a button note, even though the box is refused.
    EXPECT_EQ(Count(WM_CHART_MOUSEBUTTON), 2);
    EXPECT_TRUE(chart.moves.empty()); // a refused box forwards no move
}

// Each case sets the Y range so one pixel is yMax/500 units, while X stays 0.01 a pixel; with yMax
// 0.5 that is 0.001 a pixel, so a 2 by 2 box spans 0.02 on X and 0.002 on Y.
struct BoxCase {
    double yMax; // Y range 0..yMax over 500 pixels
    int dx, dy;  // box size in pixels
    bool zooms;
};

class BoxZoomMinimum : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxZoomMinimum, SmallBoxZoomsWhenSpansReachTheMinimum) {
    const BoxCase c = GetParam();
    HeadlessChart chart;
    chart.SetRanges(0, 10, 0, c.yMax);
    chart.SetPointerMode(BoxZoom);
    chart.OnLeftButtonDown(400, 300);
    chart.OnMouseMove(400 + c.dx, 300 + c.dy, ChartKeyLeftButton);
    chart.OnLeftButtonUp(400 + c.dx, 300 + c.dy);
    double a, b;
    chart.BottomAxis()->GetMinMax(a, b);
    // A zoom shows as the X span falling below its starting 10, and exactly one undo record must
    // come with it.
    EXPECT_EQ(b - a < 10, c.zooms);
    EXPECT_EQ(chart.UndoCount(), c.zooms ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Spans, BoxZoomMinimum,
                         ::testing::Values(BoxCase{0.5, 2, 2, true},   // 0.02 X and 0.002 Y
                                           BoxCase{0.5, 3, 2, true},   // a few pixels
                                           BoxCase{0.5, 0, 3, false},  // X span 0
                                           BoxCase{0.5, 3, 0, false},  // Y span 0
                                           BoxCase{0.2, 3, 1, false},  // Y 0.0004 < 0.001
                                           BoxCase{5, 60, 40, true})); // an ordinary box

// A piece of curve that stands only about where it belongs is known by its first point's x, as
// long as any point of it is left when the curve scrolls.
TEST(ChartSerieTest, AnUncertainPieceGoesWithItsLastPoint) {
    // Points 0..9 form a plain piece; BreakLine(true) makes the piece starting at x 20 uncertain,
    // and the plain BreakLine() before 40 ends it, so Breaks holds both starts.
    CChartSerie s(ChartLineSeries, 0);
    auto add = [&](int from) {
        for (int x = from; x < from + 10; ++x)
            s.AddPoint(x, 0);
    };
    add(0);
    s.BreakLine(true);
    add(20);
    s.BreakLine();
    add(40);
    auto pieces = [&] { return s.UncertainPieces(); };
    EXPECT_EQ(pieces(), std::vector<double>{20});
    EXPECT_EQ(std::vector<double>(s.Breaks().begin(), s.Breaks().end()), (std::vector<double>{20, 40}));
    EXPECT_FALSE(s.InUncertainPiece(5));
    EXPECT_TRUE(s.InUncertainPiece(20));
    EXPECT_TRUE(s.InUncertainPiece(29));
    // Point 40 starts a new, certain piece, so the uncertain one covers 20 through 29 only.
    EXPECT_FALSE(s.InUncertainPiece(40));
    s.RemovePointsFromBegin(15); // 25 first: the piece is still there
    EXPECT_EQ(pieces(), std::vector<double>{20});
    EXPECT_TRUE(s.InUncertainPiece(25)); // its break scrolled away with the points before it
    s.RemovePointsFromBegin(5);          // 40 first
    // Once all of 25..29 has scrolled away, nothing of the piece is left and it is no longer
    // reported.
    EXPECT_TRUE(pieces().empty());
    s.BreakLine(true);
    add(60);
    EXPECT_EQ(pieces(), std::vector<double>{60});
    // ClearSerie drops uncertain pieces along with the points.
    s.ClearSerie();
    EXPECT_TRUE(pieces().empty());
}

TEST_F(ChartModelTest, UpLeftDragUndoesOneStep) {
    chart.SetPointerMode(BoxZoom);
    // From (100,100) to (300,300) spans X 1..3 and Y 2..4, since Y grows upwards from the bottom
    // edge at pixel 500.
    Drag(100, 100, 300, 300); // zoom to X 1..3
    double a, b;
    X(a, b);
    EXPECT_NEAR(a, 1, 1e-9);
    EXPECT_NEAR(b, 3, 1e-9);
    Drag(300, 300, 200, 200); // up and left: back
    X(a, b);
    EXPECT_NEAR(a, 0, 1e-9);
    EXPECT_NEAR(b, 10, 1e-9);
    // The undone box moved to the redo list, so the undo count is 0 and the redo count is 1.
    EXPECT_EQ(chart.UndoCount(), 0u);
    EXPECT_EQ(chart.RedoCount(), 1u);
    Drag(300, 300, 200, 200); // empty list: nothing
    X(a, b);
    EXPECT_NEAR(a, 0, 1e-9);
    EXPECT_NEAR(b, 10, 1e-9);
}

TEST_F(ChartModelTest, UndoListHoldsAtMost101Records) {
    for (int i = 0; i < 150; ++i) {
        ChartRangeRecord r;
        r.xValid = 1;
        r.xMin = i;
        r.xMax = i + 1;
        chart.SaveRangesForUndo(r);
    }
    // 150 saves against a limit of 101 drop the 49 oldest records, xMin 0 to 48, so the survivors
    // hold xMin 49 to 149.
    EXPECT_EQ(chart.UndoCount(), 101u);
    ChartRangeRecord r;
    int last = -1;
    // Pops come newest first, so the last record popped is the oldest one kept, 49.
    while (chart.PopUndoRecord(r))
        last = static_cast<int>(r.xMin);
    EXPECT_EQ(last, 49); // the oldest went first
    EXPECT_FALSE(chart.PopUndoRecord(r));
}

TEST_F(ChartModelTest, UndoAndRedoMirrorEachOther) {
    chart.SetPointerMode(BoxZoom);
    Drag(100, 100, 300, 300);
    // Redo reapplies the range that undo removed and puts the record back on the undo list.
    chart.UndoRanges();
    chart.RedoRanges();
    double a, b;
    X(a, b);
    EXPECT_NEAR(a, 1, 1e-9);
    EXPECT_NEAR(b, 3, 1e-9);
    EXPECT_EQ(chart.UndoCount(), 1u);
    EXPECT_EQ(chart.RedoCount(), 0u);
}

TEST_F(ChartModelTest, RightClickMovesTheMarkerAndEscHidesIt) {
    // With this fixture pixel (250,100) is X 2.5 and Y 5 - 100/100 = 4, where the marker lands
    // after a motionless right click.
    chart.OnRightButtonDown(250, 100);
    chart.OnRightButtonUp(250, 100);
    EXPECT_TRUE(chart.MarkerShown());
    EXPECT_NEAR(chart.MarkerX(), 2.5, 1e-9);
    EXPECT_NEAR(chart.MarkerY(), 4.0, 1e-9);
    chart.OnRightButtonDown(600, 300);
    chart.OnKeyUp(ChartKeyEscape); // motionless right press
    EXPECT_FALSE(chart.MarkerShown());
    // Esc also ends the right press, so RightHeld is false while the marker keeps its X.
    EXPECT_FALSE(chart.RightHeld());
    EXPECT_NEAR(chart.MarkerX(), 2.5, 1e-9);
    chart.OnRightButtonDown(700, 300); // the next right press shows it again
    EXPECT_TRUE(chart.MarkerShown());
}

TEST_F(ChartModelTest, RightDragPansBothAxes) {
    chart.OnRightButtonDown(500, 250);
    // Moving 100 pixels left and 100 up drags the view by one unit on each axis: X 0..10 becomes
    // 1..11 and Y 0..5 becomes -1..4, as one undo step.
    chart.OnMouseMove(400, 150, ChartKeyRightButton);
    chart.OnRightButtonUp(400, 150);
    double a, b;
    X(a, b);
    EXPECT_NEAR(a, 1, 1e-9);
    EXPECT_NEAR(b, 11, 1e-9);
    Y(a, b);
    EXPECT_NEAR(a, -1, 1e-9);
    EXPECT_NEAR(b, 4, 1e-9);
    EXPECT_EQ(chart.UndoCount(), 1u);
}

TEST_F(ChartModelTest, EscSendsZeroThenTheRememberedMode) {
    // Esc sends WM_CHART_ESCAPE with the mode to switch to in wParam; the test plays the host by
    // applying that mode, so Esc alternates between mode 0 and the remembered PanX.
    chart.SetPointerMode(PanX);
    chart.OnKeyUp(ChartKeyEscape);
    ASSERT_EQ(chart.notes.size(), 1u);
    EXPECT_EQ(chart.notes[0].message, WM_CHART_ESCAPE);
    EXPECT_EQ(chart.notes[0].wParam, 0u);
    chart.SetPointerMode(static_cast<int>(chart.notes.back().wParam));
    chart.OnKeyUp(ChartKeyEscape);
    EXPECT_EQ(chart.notes.back().wParam, static_cast<WPARAM>(PanX));
    chart.SetPointerMode(static_cast<int>(chart.notes.back().wParam));
    chart.OnKeyUp(ChartKeyEscape);
    // Each Esc sends exactly one note, three in all.
    ASSERT_EQ(chart.notes.size(), 3u);
    EXPECT_EQ(chart.notes.back().wParam, 0u);
}

TEST(ChartModelEsc, NothingSentWithModeZeroAndNothingRemembered) {
    HeadlessChart chart;
    // With mode 0 and no remembered mode there is nothing to switch to, so no note goes out.
    chart.OnKeyUp(ChartKeyEscape);
    EXPECT_TRUE(chart.notes.empty());
}

TEST_F(ChartModelTest, EscDuringABoxDragChangesNothing) {
    chart.SetPointerMode(BoxZoom);
    chart.OnLeftButtonDown(100, 100);
    chart.OnMouseMove(300, 300, ChartKeyLeftButton);
    // Esc cancels the box mid-drag: the button counts as released and X keeps its full span of 10.
    chart.OnKeyUp(ChartKeyEscape);
    EXPECT_FALSE(chart.LeftHeld());
    double a, b;
    X(a, b);
    EXPECT_EQ(b - a, 10);
}

TEST_F(ChartModelTest, WheelZoomOutStopsAtTwiceTheDataSpan) {
    chart.SetPointerMode(WheelZoomX);
    // Each notch widens the X span; after 40 notches it must sit at or below 20, twice the data
    // span of 10, yet within one factor of 1.05 of it, so growth stops at the last step that fits.
    for (int i = 0; i < 40; ++i)
        chart.OnMouseWheel(500, 250, -120);
    double a, b;
    X(a, b);
    EXPECT_LE(b - a, 20.0);
    EXPECT_GT(b - a, 20.0 / 1.05);
}

TEST_F(ChartModelTest, WheelZoomInStopsBelowTheMinimumSpans) {
    chart.SetPointerMode(WheelZoomX);
    // Three hundred zoom-in notches drive both spans down to the minimum constants; the upper
    // bounds allow one factor of 0.95 above them, the size of a single step.
    for (int i = 0; i < 300; ++i)
        chart.OnMouseWheel(500, 250, 120);
    double a, b;
    X(a, b);
    EXPECT_GE(b - a, ChartMinSpanX);
    EXPECT_LT(b - a, ChartMinSpanX / 0.95);
    chart.SetPointerMode(WheelZoomY);
    for (int i = 0; i < 300; ++i)
        chart.OnMouseWheel(500, 250, 120);
    Y(a, b);
    EXPECT_GE(b - a, ChartMinSpanY);
    EXPECT_LT(b - a, ChartMinSpanY / 0.95);
}

TEST(ChartModelWheel, BoxZoomStopsOnlyWhenBothAxesRefuse) {
    HeadlessChart chart;
    chart.SetRanges(0, 10, 0, 0.5);
    CChartSerie* s = chart.CreateSeries(ChartLineSeries);
    s->AddPoint(0, 0);
    s->AddPoint(10, 1); // data spans 10 and 1
    chart.SetPointerMode(BoxZoom);
    // In box mode the wheel zooms both axes together; Y's data span of 1 caps its span at 2, and X
    // keeps growing past 20 because steps continue while either axis still accepts.
    for (int i = 0; i < 60; ++i)
        chart.OnMouseWheel(500, 250, -120);
    double a, b;
    chart.LeftAxis()->GetMinMax(a, b);
    EXPECT_LE(b - a, 2.0);
    EXPECT_GT(b - a, 2.0 / 1.05);
    chart.BottomAxis()->GetMinMax(a, b);
    EXPECT_GT(b - a, 20.0); // X went on while Y still accepted
    double ra, rb;
    // The right axis is kept equal to the left one after the steps.
    chart.RightAxis()->GetMinMax(ra, rb);
    chart.LeftAxis()->GetMinMax(a, b);
    EXPECT_EQ(ra, a);
    EXPECT_EQ(rb, b);
}

TEST_F(ChartModelTest, WheelStepsAtOneSpotMakeOneUndoStep) {
    chart.SetPointerMode(WheelZoomX);
    // Notches a few pixels apart merge into one undo record, so a single UndoRanges restores
    // 0..10.
    chart.OnMouseWheel(500, 250, 120);
    chart.OnMouseWheel(502, 251, 120);
    chart.OnMouseWheel(504, 253, 120);
    EXPECT_EQ(chart.UndoCount(), 1u);
    chart.UndoRanges();
    double a, b;
    X(a, b);
    EXPECT_NEAR(a, 0, 1e-9);
    EXPECT_NEAR(b, 10, 1e-9);
    // 100-pixel jumps count as new spots, giving a separate record each, tagged with the wheel
    // mode.
    chart.OnMouseWheel(600, 250, 120);
    chart.OnMouseWheel(700, 250, 120); // moved: a step of its own
    EXPECT_EQ(chart.UndoCount(), 2u);
    EXPECT_EQ(chart.LastAppliedTag(), WheelZoomX);
}

TEST_F(ChartModelTest, WheelPanTagsAndLimits) {
    chart.SetPointerMode(PanX);
    chart.OnMouseWheel(500, 250, -120); // steps 1: right, but only to 0.1 span past the data
    double a, b;
    X(a, b);
    // The data reach X 10, so the right limit is 10 plus a tenth of the span of 10, which the
    // first step already reaches.
    EXPECT_NEAR(b, 11, 1e-9);
    EXPECT_NEAR(a, 1, 1e-9);
    chart.OnMouseWheel(520, 250, -120); // already past: refused
    X(a, b);
    EXPECT_NEAR(b, 11, 1e-9);
    chart.SetPointerMode(PanY);
    chart.OnMouseWheel(500, 250, -120); // 5 % of the span up
    Y(a, b);
    // 5 % of 5 is 0.25, moving Y from 0..5 to 0.25..5.25.
    EXPECT_NEAR(a, 0.25, 1e-9);
    EXPECT_NEAR(b, 5.25, 1e-9);
}

TEST_F(ChartModelTest, LiveChartIgnoresPointerInput) {
    chart.SetPointerMode(BoxZoom);
    // In the live state, presses, clicks and the wheel all leave ranges, notes, moves and the undo
    // list untouched.
    chart.SetRunState(ChartLive);
    Drag(100, 100, 300, 300);
    chart.OnRightButtonDown(250, 100);
    chart.OnRightButtonUp(250, 100);
    chart.OnMouseWheel(500, 250, 120);
    double a, b;
    X(a, b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 10);
    EXPECT_TRUE(chart.notes.empty());
    EXPECT_TRUE(chart.moves.empty());
    EXPECT_EQ(chart.UndoCount(), 0u);
}

TEST(ChartModelWheel, NoVisibleSeriesMeansNoWheel) {
    // For each wheel mode, a hidden series with data plus a visible empty one give no visible
    // data, so the wheel must leave both spans and send nothing.
    for (int mode : {WheelZoomX, WheelZoomY, BoxZoom, PanX, PanY}) {
        HeadlessChart chart;
        chart.SetRanges(0, 10, 0, 5);
        CChartSerie* hidden = chart.CreateSeries(ChartLineSeries);
        hidden->AddPoint(1, 1);
        hidden->SetVisible(false);
        chart.CreateSeries(ChartLineSeries); // visible, empty
        chart.SetPointerMode(mode);
        chart.OnMouseWheel(500, 250, 120);
        double a, b;
        chart.BottomAxis()->GetMinMax(a, b);
        EXPECT_EQ(b - a, 10) << mode;
        chart.LeftAxis()->GetMinMax(a, b);
        EXPECT_EQ(b - a, 5) << mode;
        EXPECT_TRUE(chart.notes.empty()) << mode;
    }
}

TEST(ChartModelSeries, KindsAndPalette) {
    HeadlessChart chart;
    // Kinds 0 to 3 are accepted and others yield null without adding a series; colours follow
    // ChartPalette in creation order for the first ten series, and the eleventh is expected to be
    // pure red.
    EXPECT_EQ(chart.CreateSeries(4), nullptr);
    EXPECT_EQ(chart.CreateSeries(-1), nullptr);
    EXPECT_EQ(chart.SeriesCount(), 0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(chart.CreateSeries(i % 4)->Colour(), ChartPalette[i]);
    EXPECT_EQ(chart.CreateSeries(ChartLineSeries)->Colour(), ChartRgb(255, 0, 0));
}

TEST(ChartModelRedraw, HeldRedrawsComeWhenAllowed) {
    HeadlessChart chart;
    int before = chart.rebuilds;
    chart.AllowRedraw(false);
    // While redraw is held, requests are only remembered; allowing it again performs a single
    // rebuild for both.
    chart.Redraw();
    chart.Redraw();
    EXPECT_EQ(chart.rebuilds, before);
    chart.AllowRedraw(true);
    EXPECT_EQ(chart.rebuilds, before + 1);
}

TEST(ChartModelRedraw, FirstRedrawPlacesTheMarkerAndPreparesTheScrollBar) {
    HeadlessChart chart({0, 0, 1000, 500});
    chart.SetRanges(0, 100, 0, 50);
    // After the first redraw the marker sits three quarters along X (75 of 100) and a quarter up Y
    // (12.5 of 50).
    EXPECT_NEAR(chart.MarkerX(), 75, 1e-9);
    EXPECT_NEAR(chart.MarkerY(), 12.5, 1e-9);
    // The bottom axis scroll bar exists but starts hidden, disabled and set to hide itself.
    const ChartScrollBarState& bar = chart.BottomAxis()->scrollBar;
    EXPECT_TRUE(bar.created);
    EXPECT_FALSE(bar.visible);
    EXPECT_FALSE(bar.enabled);
    EXPECT_TRUE(bar.autoHide);
}

TEST(ChartModelRunState, LeavingLiveRecomputesExtents) {
    HeadlessChart chart;
    CChartSerie* s = chart.CreateSeries(ChartLineSeries);
    chart.SetRunState(ChartLive);
    for (int i = 0; i < 10; ++i)
        s->AddPoint(i, i);
    // Extents are not updated while live, so after x 0..4 are dropped the range still starts at 0
    // until the chart goes idle, when it becomes 5..9.
    s->RemovePointsFromBegin(5);
    double a, b;
    chart.VisibleSeriesXRange(a, b);
    EXPECT_EQ(a, 0); // stale while live
    chart.SetRunState(ChartIdle);
    chart.VisibleSeriesXRange(a, b);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 9);
}

TEST_F(ChartModelTest, LeftDragPansInPanModes) {
    chart.SetPointerMode(PanX);
    chart.OnLeftButtonDown(500, 250);
    chart.OnMouseMove(300, 240, ChartKeyLeftButton); // dy under 5: X only
    chart.OnLeftButtonUp(300, 240);
    double a, b;
    X(a, b);
    // A 200-pixel left drag moves X by 2, to 2..12, and Y stays 0..5 because the 10-pixel vertical
    // move is ignored in PanX.
    EXPECT_NEAR(a, 2, 1e-9);
    Y(a, b);
    EXPECT_NEAR(a, 0, 1e-9);
    chart.SetPointerMode(PanY);
    chart.OnLeftButtonDown(500, 250);
    chart.OnMouseMove(500, 150, ChartKeyLeftButton);
    chart.OnLeftButtonUp(500, 150);
    Y(a, b);
    // In PanY a 100-pixel upward drag moves Y by 1, to -1..4; each pan made one undo record.
    EXPECT_NEAR(a, -1, 1e-9);
    EXPECT_EQ(chart.UndoCount(), 2u);
}
} // namespace
