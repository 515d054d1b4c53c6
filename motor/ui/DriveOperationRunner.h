#pragma once
// The drive operations of the motor pages. The handshakes handle events while they poll, so while
// one runs the page's own controls and the other page's are disabled: nothing starts a second one.
// A port that vanishes under an operation takes the tool window's link-lost path.
#include <functional>
#include <utility>
#include <vector>

class QWidget;

class DriveOperationRunner {
public:
    void SetLinkLostHandler(std::function<void()> handler) { linkLost_ = std::move(handler); }
    // Controls of other pages that stay disabled while an operation runs.
    void SetSharedControls(std::function<std::vector<QWidget*>()> controls) { sharedControls_ = std::move(controls); }
    bool Running() const { return running_; }

    // Runs op unless one already runs, with `controls` and the shared ones disabled; each control
    // still there gets its own state back, then `restored` runs, then the link-lost path if op
    // lost the port.
    void Run(std::vector<QWidget*> controls, const std::function<void()>& op,
             const std::function<void()>& restored = {});
    void LinkLost() const;

private:
    std::function<void()> linkLost_;
    std::function<std::vector<QWidget*>()> sharedControls_;
    bool running_ = false;
};
