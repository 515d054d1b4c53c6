#pragma once
// The drive operations of the motor pages. The handshakes handle events while they poll, so while
// one runs the page's own controls and the other page's are disabled: nothing starts a second one.
// A port that vanishes under an operation takes the tool window's link-lost path.
#include <QPointer>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QWidget;

class DriveOperationRunner {
public:
    void SetLinkLostHandler(std::function<void()> handler) { linkLost_ = std::move(handler); }
    // Controls of other pages that stay disabled while an operation runs.
    void SetSharedControls(std::function<std::vector<QWidget*>()> controls) { sharedControls_ = std::move(controls); }
    // From now on other runs as one with this runner: an operation of either keeps the other from
    // starting one and holds the enabling of both.
    void ShareWith(DriveOperationRunner& other) { other.state_ = state_; }
    bool Running() const { return state_->running; }

    // Runs op unless one already runs, with `controls` and the shared ones disabled; each control
    // still there gets its own state back, then `restored` runs, then the link-lost path if op
    // lost the port, else what was left for the end (WhenIdle).
    void Run(std::vector<QWidget*> controls, const std::function<void()>& op,
             const std::function<void()>& restored = {});
    // Enables or disables w; while an operation runs, w stays off and gets the state at its end.
    void SetEnabled(QWidget* w, bool enabled);
    // Runs f now, or once the running operation has ended.
    void WhenIdle(std::function<void()> f);
    void LinkLost() const;

private:
    struct State {
        bool running = false;
        std::vector<std::pair<QPointer<QWidget>, bool>> held;
        std::vector<std::function<void()>> atEnd;
    };

    std::function<void()> linkLost_;
    std::function<std::vector<QWidget*>()> sharedControls_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};
