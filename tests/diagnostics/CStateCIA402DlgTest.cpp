/*
 * Checks the CIA402 state machine popup. It covers the transition list loaded from the parameter
 * database and the diagram model whose label boxes and arrows it colours for the chosen
 * transition. It also covers the popup's DPI scaling, its fit to the screen and its own vertical
 * scroll table. Tests read colours from the model, not from painted pixels. SelectedTransition and
 * the settings text are program-wide, so both are reset before each test.
 */
#include "diagnostics/ui/CStateCIA402Dlg.h"

#include <QScreen>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "core/Messages.h"
#include "core/ProgramState.h"
#include "diagnostics/StateDiagrams.h"
#include "diagnostics/ui/StateDiagramView.h"
#include "platform/Settings.h"
#include "tests/diagnostics/core/DiagnosticsDatabases.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QtWait.h"

namespace {
class Cia402Popup : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        SelectedTransition = 0;
        UseSettingsText("");
    }
    void TearDown() override {
        ParameterDatabase.Disconnect();
        ResetProgramState();
    }
    // Transition i is drawn by label box FirstLabelBox + i and arrow i; these helpers read their
    // colours from the diagram's model.
    static DiagramColour LabelFill(const CStateCIA402Dlg& popup, int i) {
        return popup.Diagram()->Model().boxes[static_cast<std::size_t>(FirstLabelBox + i)].fill;
    }
    static DiagramColour ArrowColour(const CStateCIA402Dlg& popup, int i) {
        return popup.Diagram()->Model().arrows[static_cast<std::size_t>(i)].colour;
    }
    static DiagramColour StateFill(const CStateCIA402Dlg& popup, int box) {
        return popup.Diagram()->Model().boxes[static_cast<std::size_t>(box)].fill;
    }
};
} // namespace

TEST_F(Cia402Popup, ListsTheSixteenTransitionsAndHighlightsTheClickedOne) {
    ASSERT_TRUE(ConnectSampleParameterDatabase());
    CStateCIA402Dlg popup;
    popup.OnInitDialog();
    EXPECT_EQ(popup.windowTitle(), "CIA402 state machine specification");
    QTableWidget* list = popup.List();
    // Sixteen rows numbered from 0. The columns split the list width as one fifth and four fifths
    // less 20, so a 500-pixel list gives 100 and 380.
    ASSERT_EQ(list->rowCount(), 16);
    EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "Serial number");
    EXPECT_EQ(list->horizontalHeaderItem(1)->text(), "Action ");
    for (int row = 0; row < 16; ++row)
        EXPECT_EQ(list->item(row, 0)->text(), QString::number(row));
    EXPECT_TRUE(list->showGrid());
    const int w = list->width();
    EXPECT_EQ(list->columnWidth(0), w / 5);
    EXPECT_EQ(list->columnWidth(1), 4 * w / 5 - 20);

    // A click paints label 3 green and arrow 3 green-yellow. The next click returns them to white
    // and grey before highlighting 9, so one transition is highlighted at a time.
    popup.OnListClick(3);
    EXPECT_EQ(LabelFill(popup, 3), DiagramColours::Green);
    EXPECT_EQ(ArrowColour(popup, 3), DiagramColours::GreenYellow);
    popup.OnListClick(9);
    EXPECT_EQ(LabelFill(popup, 3), DiagramColours::White);
    EXPECT_EQ(ArrowColour(popup, 3), DiagramColours::Grey);
    EXPECT_EQ(LabelFill(popup, 9), DiagramColours::Green);
    EXPECT_EQ(ArrowColour(popup, 9), DiagramColours::GreenYellow);
    EXPECT_EQ(SelectedTransition, 9);

    // Indexes outside 0 to 15 are ignored, and the stored index and its highlight stay as they
    // were.
    popup.OnListClick(-1);
    popup.OnListClick(16);
    EXPECT_EQ(SelectedTransition, 9);
    EXPECT_EQ(LabelFill(popup, 9), DiagramColours::Green);

    // A reset greys the states and keeps the highlight.
    SetBoxFill(popup.Diagram()->Model(), FirstStateBox + 4, DiagramColours::Green);
    SendMessageTo(popup.Handle(), WM_STATE_DIAGRAM_RESET);
    EXPECT_EQ(StateFill(popup, FirstStateBox + 4), DiagramColours::Grey);
    EXPECT_EQ(StateFill(popup, StartBox), DiagramColours::Orange);
    EXPECT_EQ(LabelFill(popup, 9), DiagramColours::Green);

    // Hiding and showing removes the highlight; the index stays.
    popup.show();
    EXPECT_EQ(LabelFill(popup, 9), DiagramColours::White);
    EXPECT_EQ(ArrowColour(popup, 9), DiagramColours::Grey);
    EXPECT_EQ(SelectedTransition, 9);
    // Closing only hides the popup, so its poller keeps running. A click made while hidden is
    // cleared again by the next show.
    popup.close(); // hides only
    EXPECT_FALSE(popup.isVisible());
    EXPECT_TRUE(popup.PollerRunning());
    popup.OnListClick(9);
    popup.show();
    EXPECT_EQ(LabelFill(popup, 9), DiagramColours::White);
}

TEST_F(Cia402Popup, KeepsItsSizeAndScalesItsContent) {
    for (double s : {1.0, 1.5, 2.0}) {
        // DpiScale is program-wide, so each pass builds a fresh popup under the new scale.
        DpiScale = s;
        CStateCIA402Dlg popup;
        popup.OnInitDialog();
        EXPECT_EQ(popup.geometry(), popup.FittedGeometry()) << s;
        if (s == 1.5) {
            EXPECT_EQ(popup.Diagram()->size(), QSize(1102, 795));
            EXPECT_EQ(popup.List()->y(), 802);
            EXPECT_EQ(popup.List()->height(), 475);
            EXPECT_EQ(popup.Diagram()->Model().boxes[StartBox].rect, (DiagramRect{390, 7.5, 60, 60}));
        }
        // The scroll maximum grows with the scale: 120, 180 and 240 for the three passes.
        EXPECT_EQ(popup.Scroll().maximum, static_cast<int>(120 * s));
        EXPECT_EQ(popup.List()->rowCount(), 0); // no database: the list stays empty
    }
}

TEST_F(Cia402Popup, TheScrollTableClampsAtBothEnds) {
    using R = CStateCIA402Dlg::ScrollRequest;
    CStateCIA402Dlg popup;
    popup.OnInitDialog();
    ASSERT_EQ(popup.Scroll().minimum, 1);
    ASSERT_EQ(popup.Scroll().maximum, 120);
    ASSERT_EQ(popup.Scroll().page, 10);
    ASSERT_EQ(popup.Scroll().position, 1);
    popup.OnVScroll(R::LineUp); // below the minimum: no scroll
    EXPECT_EQ(popup.Scroll().position, 1);
    EXPECT_EQ(popup.ContentOffset(), 0);
    // Each position moves the content by 3 pixels, so position 2 means an offset of (2 − 1) × 3 =
    // 3.
    popup.OnVScroll(R::LineDown);
    EXPECT_EQ(popup.Scroll().position, 2);
    EXPECT_EQ(popup.ContentOffset(), 3);
    // PageDown moves five positions, not the page of 10: 2 → 7, and the offset grows by 5 × 3 to
    // 18.
    popup.OnVScroll(R::PageDown);
    EXPECT_EQ(popup.Scroll().position, 7);
    EXPECT_EQ(popup.ContentOffset(), 18);
    popup.OnVScroll(R::PageUp);
    EXPECT_EQ(popup.Scroll().position, 2);
    EXPECT_EQ(popup.ContentOffset(), 3);
    popup.OnVScroll(R::PageUp); // at or below the minimum: position := minimum, no scroll
    EXPECT_EQ(popup.Scroll().position, 1);
    EXPECT_EQ(popup.ContentOffset(), 3);
    // The offset is a running total. Dragging from 1 to 106 adds 105 × 3 = 315 to the 3 that the
    // clamped PageUp left in place.
    popup.OnVScroll(R::ThumbTrack, 106);
    EXPECT_EQ(popup.Scroll().position, 106);
    EXPECT_EQ(popup.ContentOffset(), 3 + 105 * 3);
    popup.OnVScroll(R::PageDown); // 111 + 10 >= 120: position := maximum, no scroll
    EXPECT_EQ(popup.Scroll().position, 120);
    EXPECT_EQ(popup.ContentOffset(), 318);
    popup.OnVScroll(R::ThumbTrack, 110);
    popup.OnVScroll(R::LineDown); // 111 + 10 > 120
    EXPECT_EQ(popup.Scroll().position, 120);
    // ThumbPosition leaves the position alone; only ThumbTrack moves it.
    popup.OnVScroll(R::ThumbPosition, 5);
    EXPECT_EQ(popup.Scroll().position, 120);
    const int before = popup.ContentOffset();
    popup.show(); // back to the top: by (position - minimum) x 3
    EXPECT_EQ(popup.Scroll().position, 1);
    EXPECT_EQ(popup.ContentOffset(), before - 119 * 3);
}

// An empty table gives no rows, and a click on row 0 highlights nothing. A database without the
// table shows one OK box naming it and leaves the list empty.
TEST_F(Cia402Popup, AnEmptyTableAndAMissingOne) {
    {
        FirebirdFixture empty({"CREATE TABLE TB_STATE_CIA402 (INDEX_ID INTEGER, MOTION_DESCRIPTION_EN VARCHAR(256))"},
                              "DB_PARAMETER.FDB");
        ASSERT_TRUE(ConnectParameterDatabaseIn(empty.Folder()));
        CStateCIA402Dlg popup;
        popup.OnInitDialog();
        EXPECT_EQ(popup.List()->rowCount(), 0);
        popup.OnListClick(0);
        EXPECT_EQ(LabelFill(popup, 0), DiagramColours::White);
        ParameterDatabase.Disconnect();
    }
    FirebirdFixture missing({"CREATE TABLE OTHER (A INTEGER)"}, "DB_PARAMETER.FDB");
    ASSERT_TRUE(ConnectParameterDatabaseIn(missing.Folder()));
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    CStateCIA402Dlg popup;
    popup.OnInitDialog();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_NE(boxes.Boxes()[0].text.find("TB_STATE_CIA402"), std::string::npos);
    EXPECT_EQ(boxes.Boxes()[0].buttons, MbButtons::Ok);
    EXPECT_EQ(popup.List()->rowCount(), 0);
}

// The width is 770 unless the screen is narrower, and the height is at most 880, with the whole
// window inside the available area. Dragging the thumb to maximum − page + 1 must scroll the
// list's bottom edge into the window.
TEST_F(Cia402Popup, FitsTheScreenAndScrollsToTheEndOfItsList) {
    CStateCIA402Dlg popup;
    popup.OnInitDialog();
    ASSERT_NE(popup.screen(), nullptr);
    const QRect available = popup.screen()->availableGeometry();
    // 770 x 880 where the screen has room; never more than the screen.
    EXPECT_EQ(popup.width(), std::min(770, available.width()));
    EXPECT_LE(popup.height(), std::min(880, available.height()));
    EXPECT_TRUE(available.contains(popup.geometry())) << available.height() << " " << popup.geometry().bottom();
    if (available.height() > 900) {
        EXPECT_EQ(popup.size(), QSize(770, 880));
    }
    // The window's bar, dragged to its end, brings the list's last line into the window.
    popup.OnVScroll(CStateCIA402Dlg::ScrollRequest::ThumbTrack, popup.Scroll().maximum - popup.Scroll().page + 1);
    EXPECT_LE(popup.List()->geometry().bottom() - popup.ContentOffset(), popup.height());
}
