#pragma once
// "The state machine": redraws its diagrams in their initial colours on WM_STATE_DIAGRAM_RESET.
#include <QWidget>

#include "platform/Messaging.h"

class QLabel;

class CStateMachineDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int IDD = 313;
    explicit CStateMachineDlg(QWidget* parent = nullptr);
    WindowHandle Handle() const { return handle_; }
    int ResetCount() const { return resetCount_; }

private:
    WindowHandle handle_ = NoWindow;
    int resetCount_ = 0;
    QLabel* state_ = nullptr;
};
