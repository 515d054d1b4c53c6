#pragma once
// "The state machine": the selected axis' CiA 402 power state and EtherCAT AL state, each a small
// diagram whose current state is lit green, polled about every 2.4 s by the page's own worker on
// the state-machine families. The worker also keeps g_strAlStatusCode for the device pane. A
// click on the CiA 402 diagram opens the CiA 402 popup. Results are applied on the GUI thread;
// the worker is stopped and joined before the page goes.
#include <QWidget>
#include <memory>

#include "diagnostics/StatePoll.h"
#include "platform/Messaging.h"

class QLabel;
class QScrollArea;
class CStateCIA402Dlg;
class StateDiagramView;
class StatePollThread;

class CStateMachineDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int IDD = 313;
    static constexpr int IDC_STATE_LABEL = 1145;
    static constexpr int IDC_ESM_LABEL = 1146;
    static constexpr int IDC_CIA402_DIAGRAM = 316;
    static constexpr int IDC_ESM_DIAGRAM = 317;

    explicit CStateMachineDlg(QWidget* parent = nullptr);
    ~CStateMachineDlg() override;

    // Builds both diagrams for DpiScale, starts the worker and creates the hidden popup (which
    // reads TB_STATE_CIA402, so the parameter database is connected first).
    void OnInitDialog();
    void BuildCiA402Diagram();
    void BuildEsmDiagram();
    LRESULT OnStateDiagramReset();
    // A click on the CiA 402 diagram: the popup, for the state-machine families.
    void OnDiagramClicked();
    void ApplyPollPass(const PagePassResult& result);

    WindowHandle Handle() const { return handle_; }
    int ResetCount() const { return resetCount_; }
    bool TooltipActive() const { return tooltipActive_; }
    StateDiagramView* CiA402Diagram() const { return cia402_; }
    StateDiagramView* EsmDiagram() const { return esm_; }
    CStateCIA402Dlg* Popup() const { return popup_; }
    bool PollerRunning() const;

signals:
    void PassApplied();

private:
    void LayOutControls();
    void SetTooltip(bool active);

    QScrollArea* area_ = nullptr;
    QWidget* canvas_ = nullptr;
    QLabel* stateLabel_ = nullptr;
    QLabel* esmLabel_ = nullptr;
    StateDiagramView* cia402_ = nullptr;
    StateDiagramView* esm_ = nullptr;
    CStateCIA402Dlg* popup_ = nullptr;
    std::unique_ptr<StatePollThread> poller_;
    double scale_ = 1.0;
    bool tooltipActive_ = false;
    WindowHandle handle_ = NoWindow;
    int resetCount_ = 0;
};
