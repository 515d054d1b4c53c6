/*
 * Shows the CiA 402 popup: a content widget holding the diagram and the transition list, a window
 * scroll bar whose position lives in scroll_ and is applied by moving the content ScrollStep
 * pixels per unit, and a poller whose passes reach ApplyPollPass on the GUI thread. OnInitDialog
 * must run once after construction. It sets the scale, builds the diagram, starts the poller,
 * fills the list and starts the 100 ms timer, and resizes only rescale the controls after that
 * timer fires.
 */
#include "diagnostics/ui/CStateCIA402Dlg.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <algorithm>

#include "core/FirebirdDatabase.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "diagnostics/StateDiagrams.h"
#include "diagnostics/StatePollThread.h"
#include "diagnostics/ui/StateDiagramView.h"
#include "platform/MessageBox.h"
#include "platform/qt/QtPlatform.h"

namespace {
constexpr int ScrollBarWidth = 17;

} // namespace

CStateCIA402Dlg::CStateCIA402Dlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("CIA402 state machine specification");
    content_ = new QWidget(this);
    diagram_ = new StateDiagramView(content_);
    diagram_->setObjectName("Diagram1143");
    list_ = new QTableWidget(0, 2, content_);
    list_->setObjectName("List1088");
    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    connect(scrollBar_, &QScrollBar::actionTriggered, this, [this](int action) {
        // Actions with no case, such as jumps to the start or end, map to Other, which OnVScroll
        // ignores; no action maps to ThumbPosition.
        ScrollRequest request = ScrollRequest::Other;
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            request = ScrollRequest::LineUp;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            request = ScrollRequest::LineDown;
            break;
        case QAbstractSlider::SliderPageStepSub:
            request = ScrollRequest::PageUp;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            request = ScrollRequest::PageDown;
            break;
        case QAbstractSlider::SliderMove:
            request = ScrollRequest::ThumbTrack;
            break;
        default:
            break;
        }
        OnVScroll(request, scrollBar_->sliderPosition());
        // The bar shows the window's own position, not the one the slider computed.
        scrollBar_->setSliderPosition(scroll_.position);
    });
    connect(list_, &QTableWidget::cellClicked, this, [this](int row, int) { OnListClick(row); });
    // Every message returns 0; only WM_STATE_DIAGRAM_RESET, which the state-machine page posts
    // here, does anything.
    handle_ = RegisterMessageTarget(this, [this](const WindowMessage& m) -> LRESULT {
        if (m.message == WM_STATE_DIAGRAM_RESET)
            OnStateDiagramReset();
        return 0;
    });
}

CStateCIA402Dlg::~CStateCIA402Dlg() {
    if (poller_)
        poller_->Stop(); // a read in flight finishes; its result is dropped with the window
}

bool CStateCIA402Dlg::PollerRunning() const {
    // False before OnInitDialog has made the poller and once the poller has been stopped.
    return poller_ && poller_->Running();
}

void CStateCIA402Dlg::OnInitDialog() {
    // The scale is read once here; BuildDiagram, the control sizes, the scroll maximum and
    // resizeEvent all use this copy.
    scale_ = DpiScale.load();
    const double s = scale_;
    // The window keeps its size at every display scale; the content scrolls.
    setGeometry(FittedGeometry());
    BuildDiagram();
    QPointer<CStateCIA402Dlg> self(this);
    // The link test needs the port open and the drive online; the pass runs on the poller thread
    // and its result goes to ApplyPollPass through a queued call.
    poller_ = std::make_unique<StatePollThread>([] { return PortOpen.load() && DriveOnline.load(); },
                                                [self] {
                                                    const PopupPassResult result =
                                                        RunPopupPollPass(TakeStatePollSnapshot, ReadStateRegister);
                                                    QMetaObject::invokeMethod(
                                                        self.data(),
                                                        [self, result] {
                                                            if (self)
                                                                self->ApplyPollPass(result);
                                                        },
                                                        Qt::QueuedConnection);
                                                });
    // At scale 1 the diagram takes 735 x 530 px from (5, 5) and the list starts at y 535 with
    // height 315; both grow with the scale.
    diagram_->setGeometry(5, 5, static_cast<int>(735 * s), static_cast<int>(530 * s));
    list_->setGeometry(5, static_cast<int>(535 * s), static_cast<int>(735 * s), static_cast<int>(320 * s - 5));
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(true);
    list_->verticalHeader()->setVisible(false);
    list_->setHorizontalHeaderLabels({"Serial number", "Action "});
    list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Fifths of the list's width, less 20 px for the text column: at 735 px they are 147 and 568.
    const int w = list_->width();
    list_->setColumnWidth(0, w / 5);
    list_->setColumnWidth(1, 4 * w / 5 - 20);
    // The content is at least 770 x 880 and otherwise reaches 6 px past the list: at scale 1.5 the
    // list ends at (1106, 1276), giving 1112 x 1282.
    content_->setGeometry(0, 0, std::max(WindowWidth, list_->geometry().right() + 6),
                          std::max(WindowHeight, list_->geometry().bottom() + 6));
    FillTransitionList();
    // Scroll units run from 1 to 120 times the scale with a page of 10; at scale 1 the bar's range
    // becomes 1 .. 111.
    scroll_.minimum = 1;
    scroll_.maximum = static_cast<int>(120 * s);
    scroll_.page = 10;
    scroll_.trackPosition = 0;
    scroll_.position = std::clamp(scroll_.position, scroll_.minimum, scroll_.maximum); // as the bar keeps it
    UpdateScrollBar();
    initialClient_ = size();
    initialDiagram_ = diagram_->geometry();
    initialList_ = list_->geometry();
    layoutTimer_ = startTimer(100);
}

// On a screen lower (or narrower) than the window it takes what the screen has, below its
// caption; the window's scroll bar and the list's own reach the rest.
QRect CStateCIA402Dlg::FittedGeometry() const {
    QRect r(WindowX, WindowY, WindowWidth, WindowHeight);
    const QScreen* display = screen();
    if (!display)
        return r;
    const QRect available = display->availableGeometry();
    // The caption height is kept free above the window's top.
    const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    r.setWidth(std::min(WindowWidth, available.width()));
    // On a 1366 x 728 work area at (0, 0) with a 30 px caption, the height becomes 698 and the top
    // 30; on a 1920 x 1040 area the window keeps 880 and stays at (150, 150).
    r.setHeight(std::min(WindowHeight, available.height() - caption));
    r.moveLeft(std::max(available.left(), std::min(r.left(), available.right() + 1 - r.width())));
    r.moveTop(std::max(available.top() + caption, std::min(r.top(), available.bottom() + 1 - r.height())));
    return r;
}

void CStateCIA402Dlg::BuildDiagram() {
    const double s = scale_;
    diagram_->SetModel(BuildPopupCiA402Diagram(s));
    // The frame spans (5, 50) to (450, 520) at scale 1 and scales with it.
    diagram_->SetFrame(
        QRect(QPoint(5, static_cast<int>(50 * s)), QPoint(static_cast<int>(450 * s), static_cast<int>(520 * s))));
}

// Row i belongs to transition i; the rows come in INDEX_ID order, which the table's numbering
// of the transitions needs.
void CStateCIA402Dlg::FillTransitionList() {
    // With no open database the list stays empty and no message shows.
    DbConnectionPtr connection = ParameterDatabase.Handle();
    if (!connection || !connection->IsOpen())
        return;
    std::string error;
    {
        DbStatement statement(connection);
        if (statement.Execute(
                "SELECT a.INDEX_ID, a.MOTION_DESCRIPTION_EN FROM TB_STATE_CIA402 a ORDER BY a.INDEX_ID")) {
            while (statement.Fetch()) {
                int id = 0;
                std::string text;
                // The first row whose columns can't be read ends the fetch; rows already added
                // stay, and a fixed text stands in when the statement gives none.
                if (!statement.Get("INDEX_ID", id) || !statement.Get("MOTION_DESCRIPTION_EN", text)) {
                    error = statement.Error().empty() ? "A column of TB_STATE_CIA402 is missing or unreadable."
                                                      : statement.Error();
                    break;
                }
                const int row = list_->rowCount();
                list_->insertRow(row);
                list_->setItem(row, 0, new QTableWidgetItem(QString::asprintf("%d", id)));
                list_->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(text)));
            }
        }
        // A failed statement's error replaces any error found while fetching.
        if (statement.Failed())
            error = statement.Error();
        // Read only: the transaction ends without a commit.
    }
    if (!error.empty())
        ShowMessageBox(error, ApplicationTitle, MbIcon::None, MbButtons::Ok);
}

void CStateCIA402Dlg::Highlight(int transition, bool on) {
    // Indices outside 0 .. TransitionCount-1 change nothing; the caller repaints.
    if (transition < 0 || transition >= TransitionCount)
        return;
    DiagramModel& model = diagram_->Model();
    // Transition i's label is box FirstLabelBox + i and its arrow is arrow i of the model.
    DiagramBox& label = model.boxes[static_cast<std::size_t>(FirstLabelBox + transition)];
    label.fill = on ? DiagramColours::Green : DiagramColours::White;
    model.arrows[static_cast<std::size_t>(transition)].colour = on ? DiagramColours::GreenYellow : DiagramColours::Grey;
}

// Rows that no transition has (no row, or beyond 15) change nothing.
void CStateCIA402Dlg::OnListClick(int row) {
    if (row < 0 || row >= TransitionCount || row >= list_->rowCount())
        return;
    // The previous selection goes back to white and grey before the new row is lit, so the old one
    // is not left green.
    Highlight(SelectedTransition, false);
    Highlight(row, true);
    SelectedTransition = row;
    diagram_->update();
}

void CStateCIA402Dlg::SetStatesGrey() {
    for (int i = 0; i < CiA402StateCount; ++i)
        SetBoxFill(diagram_->Model(), FirstStateBox + i, DiagramColours::Grey);
}

void CStateCIA402Dlg::OnStateDiagramReset() {
    SetStatesGrey(); // the highlighted transition stays
    diagram_->update();
}

void CStateCIA402Dlg::ApplyPollPass(const PopupPassResult& result) {
    // A pass without a box leaves the colours as they are; PassApplied is emitted either way.
    if (result.cia402Box) {
        SetStatesGrey();
        // Boxes are numbered 1 .. 8, so -1 leaves all eight grey.
        if (*result.cia402Box > 0)
            SetBoxFill(diagram_->Model(), *result.cia402Box, DiagramColours::Green);
        diagram_->update();
    }
    emit PassApplied();
}

int CStateCIA402Dlg::ContentOffset() const {
    // Ten units down at 3 px each gives y -30 and an offset of 30.
    return -content_->y();
}

void CStateCIA402Dlg::MoveContent(int dy) {
    content_->move(content_->x(), content_->y() + dy);
}

void CStateCIA402Dlg::UpdateScrollBar() {
    const QSignalBlocker block(scrollBar_);
    // The bar's range excludes the last page, as the window's own bar shows it.
    scrollBar_->setRange(scroll_.minimum, std::max(scroll_.minimum, scroll_.maximum - scroll_.page + 1));
    scrollBar_->setPageStep(scroll_.page);
    scrollBar_->setSliderPosition(scroll_.position);
}

void CStateCIA402Dlg::OnVScroll(ScrollRequest request, int thumb) {
    ScrollInfo& s = scroll_;
    switch (request) {
    case ScrollRequest::LineUp:
        if (s.position - 1 < s.minimum) {
            s.position = s.minimum;
        } else {
            s.position -= 1;
            UpdateScrollBar();
            MoveContent(ScrollStep);
        }
        break;
    case ScrollRequest::LineDown:
        // A step that would carry the page past the maximum sets the position to the maximum and
        // leaves the content: at 110 with page 10 and maximum 120, 110 + 1 + 10 = 121.
        if (s.position + 1 + s.page > s.maximum) {
            s.position = s.maximum;
        } else {
            s.position += 1;
            UpdateScrollBar();
            MoveContent(-ScrollStep);
        }
        break;
    case ScrollRequest::PageUp:
        // Page steps are 5 units (15 px); at 6 with minimum 1, 6 - 5 = 1 reaches the minimum, so
        // the position becomes 1 and the content stays.
        if (s.position - 5 <= s.minimum) {
            s.position = s.minimum;
        } else {
            s.position -= 5;
            UpdateScrollBar();
            MoveContent(5 * ScrollStep);
        }
        break;
    case ScrollRequest::PageDown:
        // This test is inclusive, unlike the line step: at 105, 105 + 5 + 10 = 120 already sets
        // the maximum.
        if (s.position + 5 + s.page >= s.maximum) {
            s.position = s.maximum;
        } else {
            s.position += 5;
            UpdateScrollBar();
            MoveContent(-5 * ScrollStep);
        }
        break;
    // The drag moves the content by the units travelled: from 1 to 11 it moves up 30 px.
    case ScrollRequest::ThumbTrack: {
        const int old = s.position;
        s.position = thumb;
        MoveContent((old - thumb) * ScrollStep);
        UpdateScrollBar();
        break;
    }
    case ScrollRequest::ThumbPosition:
    case ScrollRequest::Other:
        break;
    }
}

void CStateCIA402Dlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The highlight is cleared on each show while SelectedTransition keeps its value, so the next
    // click greys that index again before lighting its row.
    Highlight(SelectedTransition, false); // the index itself stays
    diagram_->update();
    update();
    // The content moves back down 3 px per unit the position is above the minimum (at 11, 30 px),
    // and the position returns to the minimum.
    MoveContent((scroll_.position - scroll_.minimum) * ScrollStep);
    scroll_.position = scroll_.minimum;
    UpdateScrollBar();
}

void CStateCIA402Dlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

void CStateCIA402Dlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The bar is placed on every resize, even before the layout is ready or while minimized.
    scrollBar_->setGeometry(width() - ScrollBarWidth, 0, ScrollBarWidth, height());
    // Until the 100 ms layout timer has fired, the resizes OnInitDialog causes leave the controls
    // alone.
    if (!layoutReady_ || isMinimized() || initialClient_.isEmpty())
        return;
    // The controls follow the client size times the display scale, proportionally.
    const double fx = width() * scale_ / initialClient_.width();
    const double fy = height() * scale_ / initialClient_.height();
    auto scaled = [&](const QRect& r) {
        return QRect(static_cast<int>(r.x() * fx), static_cast<int>(r.y() * fy), static_cast<int>(r.width() * fx),
                     static_cast<int>(r.height() * fy));
    };
    diagram_->setGeometry(scaled(initialDiagram_));
    list_->setGeometry(scaled(initialList_));
    scroll_.position = scroll_.minimum;
    UpdateScrollBar();
}

void CStateCIA402Dlg::timerEvent(QTimerEvent* event) {
    // The one-shot layout timer stops itself, allows rescaling and takes the sizes reached after
    // setup as the new baseline.
    if (event->timerId() == layoutTimer_) {
        killTimer(layoutTimer_);
        layoutTimer_ = 0;
        layoutReady_ = true;
        initialClient_ = size();
        initialDiagram_ = diagram_->geometry();
        initialList_ = list_->geometry();
        return;
    }
    QDialog::timerEvent(event);
}
