#pragma once
// The CiA 402 popup (dialog 269): the CiA 402 state machine of the selected axis at full
// size with its sixteen numbered transitions, and below it their descriptions from
// TB_STATE_CIA402. A click on a row highlights its transition; the box of the drive's current
// state is kept green by the popup's own poller, shown or hidden. Created hidden by the
// state-machine page; closing hides it.
#include <QDialog>
#include <memory>

#include "diagnostics/StatePoll.h"
#include "platform/Messaging.h"

class QScrollBar;
class QTableWidget;
class StateDiagramView;
class StatePollThread;

class CStateCIA402Dlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 269;
    static constexpr int IDC_DIAGRAM = 1143;
    static constexpr int IDC_TRANSITIONS = 1088;
    static constexpr int WindowX = 150;
    static constexpr int WindowY = 150;
    static constexpr int WindowWidth = 770;
    static constexpr int WindowHeight = 880;
    static constexpr int ScrollStep = 3; // pixels per scroll unit

    explicit CStateCIA402Dlg(QWidget* parent = nullptr);
    ~CStateCIA402Dlg() override;

    // Builds the diagram for DpiScale, places the controls, fills the list and starts the poller.
    void OnInitDialog();
    void BuildDiagram();
    // 770 x 880 at its fixed place, within the available area of the popup's screen.
    QRect FittedGeometry() const;
    void FillTransitionList();
    // A click on list row i (-1: no row).
    void OnListClick(int row);
    void OnStateDiagramReset();
    void ApplyPollPass(const PopupPassResult& result);

    // The window's vertical scroll requests.
    enum class ScrollRequest { LineUp, LineDown, PageUp, PageDown, ThumbTrack, ThumbPosition, Other };
    void OnVScroll(ScrollRequest request, int thumb = 0);
    struct ScrollInfo {
        int minimum = 0;
        int maximum = 0;
        int page = 0;
        int position = 0;
        int trackPosition = 0;
    };
    const ScrollInfo& Scroll() const { return scroll_; }
    // How far the content has moved up, in pixels.
    int ContentOffset() const;

    StateDiagramView* Diagram() const { return diagram_; }
    QTableWidget* List() const { return list_; }
    WindowHandle Handle() const { return handle_; }
    bool PollerRunning() const;

signals:
    void PassApplied();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void Highlight(int transition, bool on);
    void MoveContent(int dy);
    void UpdateScrollBar();
    void SetStatesGrey();

    QWidget* content_ = nullptr;
    StateDiagramView* diagram_ = nullptr;
    QTableWidget* list_ = nullptr;
    QScrollBar* scrollBar_ = nullptr;
    std::unique_ptr<StatePollThread> poller_;
    ScrollInfo scroll_;
    double scale_ = 1.0;
    bool layoutReady_ = false;
    int layoutTimer_ = 0;
    QSize initialClient_;
    QRect initialDiagram_;
    QRect initialList_;
    WindowHandle handle_ = NoWindow;
};
