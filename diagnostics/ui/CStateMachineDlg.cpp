/*
 * Shows the state-machine page: a scroll area holding the CiA 402 and ESM diagrams, laid out in
 * dialog units scaled by DpiScale. OnInitDialog must run once after construction. It rescales the
 * layout, builds both models, starts the poller, whose passes reach ApplyPollPass on the GUI
 * thread, and creates the hidden CiA 402 popup. A click on the CiA 402 diagram shows the popup,
 * and the reset message greys both diagrams and is passed on to the popup.
 */
#include "diagnostics/ui/CStateMachineDlg.h"

#include <QLabel>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "core/Messages.h"
#include "core/ProgramState.h"
#include "diagnostics/StateDiagrams.h"
#include "diagnostics/StatePollThread.h"
#include "diagnostics/ui/CStateCIA402Dlg.h"
#include "diagnostics/ui/StateDiagramView.h"
#include "platform/qt/QtPlatform.h"

namespace {
constexpr const char* TooltipText = "Left-click to display details";

// The tooltip shows 200 ms after the mouse stops on the diagram.
class TooltipDelayStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // Applies only to widgets using this style, which the constructor sets on the CiA 402
        // diagram alone.
        if (hint == QStyle::SH_ToolTip_WakeUpDelay)
            return 200;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Dialog units of the page's 8-point font, in pixels at scale 1.
QRect DialogUnits(int x, int y, int w, int h, double s) {
    // Each unit is 1.5 px across and 1.625 px down at scale 1: (0, 13, 185, 282) gives (0, 21,
    // 277, 458).
    return QRect(static_cast<int>(x * 1.5 * s), static_cast<int>(y * 1.625 * s), static_cast<int>(w * 1.5 * s),
                 static_cast<int>(h * 1.625 * s));
}
} // namespace

CStateMachineDlg::CStateMachineDlg(QWidget* parent) : QWidget(parent) {
    // The page is taller than most views: it scrolls inside its tab.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    area_ = new QScrollArea(this);
    area_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(area_);
    canvas_ = new QWidget;
    area_->setWidget(canvas_);
    stateLabel_ = new QLabel("Servo-driven state:", canvas_);
    esmLabel_ = new QLabel("EtherCAT Communication Status:", canvas_);
    cia402_ = new StateDiagramView(canvas_);
    cia402_->setObjectName("Diagram316");
    esm_ = new StateDiagramView(canvas_);
    esm_->setObjectName("Diagram317");
    auto* style = new TooltipDelayStyle;
    // QWidget::setStyle does not take ownership, so the style is parented to the diagram and
    // deleted with it.
    style->setParent(cia402_);
    cia402_->setStyle(style);
    setStyleSheet("QToolTip { color: rgb(0, 0, 200); background-color: white; }");
    connect(cia402_, &StateDiagramView::Clicked, this, &CStateMachineDlg::OnDiagramClicked);
    // The constructor lays out at the default scale; OnInitDialog repeats this with DpiScale.
    LayOutControls();
    handle_ = RegisterMessageTarget(this, [this](const WindowMessage& m) -> LRESULT {
        if (m.message == WM_STATE_DIAGRAM_RESET)
            return OnStateDiagramReset();
        return 0;
    });
}

CStateMachineDlg::~CStateMachineDlg() {
    if (poller_)
        poller_->Stop(); // a read in flight finishes first
    // The popup is deleted only after the poller has stopped; its own destructor stops its poller.
    delete popup_;
    popup_ = nullptr;
}

bool CStateMachineDlg::PollerRunning() const {
    return poller_ && poller_->Running();
}

void CStateMachineDlg::LayOutControls() {
    const double s = scale_;
    // The label is widened 60 px beyond its dialog-unit width.
    stateLabel_->setGeometry(DialogUnits(5, 2, 61, 10, s).adjusted(0, 0, 60, 0));
    cia402_->setGeometry(DialogUnits(0, 13, 185, 282, s));
    esmLabel_->setGeometry(DialogUnits(1, 298, 135, 13, s));
    esm_->setGeometry(DialogUnits(0, 311, 185, 212, s));
    // At scale 1 the canvas is 279 x 861 px, which the scroll area scrolls within the tab.
    canvas_->resize(DialogUnits(0, 0, 186, 530, s).size());
}

void CStateMachineDlg::OnInitDialog() {
    scale_ = DpiScale.load();
    LayOutControls();
    BuildCiA402Diagram();
    BuildEsmDiagram();
    QPointer<CStateMachineDlg> self(this);
    // Same link test as the popup's poller; the result reaches ApplyPollPass through a queued call
    // guarded by the QPointer.
    poller_ = std::make_unique<StatePollThread>([] { return PortOpen.load() && DriveOnline.load(); },
                                                [self] {
                                                    const PagePassResult result =
                                                        RunPagePollPass(TakeStatePollSnapshot, ReadStateRegister);
                                                    QMetaObject::invokeMethod(
                                                        self.data(),
                                                        [self, result] {
                                                            if (self)
                                                                self->ApplyPollPass(result);
                                                        },
                                                        Qt::QueuedConnection);
                                                });
    // The tooltip stays off until a pass turns it on.
    SetTooltip(false);
    // Created once as its own top-level window, parented to the page, initialised and left hidden
    // until a click.
    if (!popup_) {
        popup_ = new CStateCIA402Dlg(this);
        popup_->setWindowFlag(Qt::Window);
        popup_->OnInitDialog();
        popup_->hide();
    }
}

void CStateMachineDlg::BuildCiA402Diagram() {
    const double f = scale_;
    cia402_->SetModel(BuildPageCiA402Diagram(f));
    cia402_->SetFrame(
        QRect(QPoint(2, static_cast<int>(36 * f)), QPoint(static_cast<int>(185 * f), static_cast<int>(290 * f))));
}

void CStateMachineDlg::BuildEsmDiagram() {
    esm_->SetModel(::BuildEsmDiagram(scale_));
}

void CStateMachineDlg::SetTooltip(bool active) {
    tooltipActive_ = active;
    cia402_->setToolTip(active ? QString(TooltipText) : QString());
}

// Idempotent: the eight states and the four AL states go grey; Start keeps its orange.
LRESULT CStateMachineDlg::OnStateDiagramReset() {
    ++resetCount_;
    // Posted, so the popup greys its boxes after this handler has returned.
    if (popup_)
        PostMessageTo(popup_->Handle(), WM_STATE_DIAGRAM_RESET, 0, 0);
    for (int i = 0; i < CiA402StateCount; ++i)
        SetBoxFill(cia402_->Model(), FirstStateBox + i, DiagramColours::Grey);
    cia402_->update();
    for (int i = 0; i < EsmStateCount; ++i)
        SetBoxFill(esm_->Model(), i, DiagramColours::Grey);
    esm_->update();
    return 0;
}

void CStateMachineDlg::OnDiagramClicked() {
    // Clicks before the popup exists, or on a family IsStateMachineFamily rejects, do nothing.
    if (!popup_ || !IsStateMachineFamily(DeviceFamily))
        return;
    if (QWidget* top = window(); top && top != this) {
        QPoint at = top->geometry().center() - popup_->rect().center();
        // Centred on the frame, but never with its caption above the screen nor its bottom below.
        if (const QScreen* screen = top->screen()) {
            const QRect available = screen->availableGeometry();
            // Before the popup is first shown its frame may not include the caption, so its height
            // plus the caption height is the floor: with a 1040 px work area from 0 and a frame of
            // 910, the top is at most 130.
            const int frame = std::max(popup_->frameGeometry().height(),
                                       popup_->height() + popup_->style()->pixelMetric(QStyle::PM_TitleBarHeight));
            at.setY(std::max(available.top(), std::min(at.y(), available.bottom() + 1 - frame)));
        }
        popup_->move(at);
    }
    popup_->show();
    popup_->raise();
}

void CStateMachineDlg::ApplyPollPass(const PagePassResult& result) {
    // Each field changes its display only when set, so a pass whose reads failed leaves the last
    // colours.
    if (result.tooltipActive)
        SetTooltip(*result.tooltipActive);
    if (result.cia402Box) {
        for (int i = 0; i < CiA402StateCount; ++i)
            SetBoxFill(cia402_->Model(), FirstStateBox + i, DiagramColours::Grey);
        // CiA 402 boxes are numbered 1 .. 8, so -1 leaves them all grey.
        if (*result.cia402Box > 0)
            SetBoxFill(cia402_->Model(), *result.cia402Box, DiagramColours::Green);
        cia402_->update();
    }
    // The AL status text goes to the program-wide string, not to a control of this page.
    if (result.alStatusText)
        g_strAlStatusCode.Set(*result.alStatusText);
    if (result.esmBox) {
        for (int i = 0; i < EsmStateCount; ++i)
            SetBoxFill(esm_->Model(), i, DiagramColours::Grey);
        // ESM boxes start at 0 (Init), so only -1 leaves all four grey.
        if (*result.esmBox >= 0)
            SetBoxFill(esm_->Model(), *result.esmBox, DiagramColours::Green);
        esm_->update();
    }
    emit PassApplied();
}
