#include "DriveOperationRunner.h"

#include <QPointer>
#include <QWidget>
#include <utility>

#include "core/SerialPort.h"

void DriveOperationRunner::Run(std::vector<QWidget*> controls, const std::function<void()>& op,
                               const std::function<void()>& restored) {
    if (running_)
        return;
    if (sharedControls_)
        for (QWidget* w : sharedControls_())
            controls.push_back(w);
    std::vector<std::pair<QPointer<QWidget>, bool>> states;
    for (QWidget* w : controls) {
        if (!w)
            continue;
        states.emplace_back(w, w->isEnabled());
        w->setEnabled(false);
    }
    running_ = true;
    bool lost = false;
    try {
        op();
    } catch (const CSerialException&) {
        lost = true;
    }
    running_ = false;
    for (auto& [w, enabled] : states)
        if (w)
            w->setEnabled(enabled);
    if (restored)
        restored();
    if (lost)
        LinkLost();
}

void DriveOperationRunner::LinkLost() const {
    if (linkLost_)
        linkLost_();
}
