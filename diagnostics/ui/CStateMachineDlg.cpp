#include "diagnostics/ui/CStateMachineDlg.h"

#include <QLabel>
#include <QVBoxLayout>

#include "core/Messages.h"
#include "platform/qt/QtPlatform.h"

CStateMachineDlg::CStateMachineDlg(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    state_ = new QLabel(this);
    layout->addWidget(state_);
    handle_ = RegisterMessageTarget(this, [this](const WindowMessage& m) -> LRESULT {
        if (m.message == WM_STATE_DIAGRAM_RESET) {
            ++resetCount_;
            state_->clear();
            update();
        }
        return 0;
    });
}
