/*
 * Runs one drive operation at a time for the pages that share a State. Every listed control is
 * disabled, op runs, and then each control gets back its own earlier state or the state SetEnabled
 * asked for in the meantime. When the link is lost, the link-lost handler runs; otherwise the
 * callbacks queued with WhenIdle run.
 */
#include "DriveOperationRunner.h"

#include <QWidget>
#include <algorithm>
#include <utility>

#include "core/LinkLostPath.h"

void DriveOperationRunner::Run(std::vector<QWidget*> controls, const std::function<void()>& op,
                               const std::function<void()>& restored) {
    // A second Run, including one started by an event handled while op polls, returns without
    // doing anything.
    if (state_->running)
        return;
    // This local copy keeps the State alive until the end of this call, even if state_ is replaced
    // or dropped while op runs.
    const std::shared_ptr<State> state = state_;
    if (sharedControls_)
        for (QWidget* w : sharedControls_())
            controls.push_back(w);
    state->held.clear();
    for (QWidget* w : controls) {
        // A control is held once, with the enabled state it had before this run, even if it
        // appears twice in the list; null entries are skipped.
        if (!w || std::any_of(state->held.begin(), state->held.end(), [w](const auto& h) { return h.first == w; }))
            continue;
        state->held.emplace_back(w, w->isEnabled());
        w->setEnabled(false);
    }
    state->running = true;
    const bool lost = !RunUnlessLinkLost(op, [] {});
    state->running = false;
    // Held controls that were deleted during op read as null through QPointer and are skipped.
    for (auto& [w, enabled] : std::exchange(state->held, {}))
        if (w)
            w->setEnabled(enabled);
    if (restored)
        restored();
    // The queue is emptied on both paths, so callbacks left over from a lost run never run in a
    // later one.
    auto atEnd = std::exchange(state->atEnd, {});
    if (lost) {
        LinkLost(); // the window goes; nothing left for the end applies any more
        return;
    }
    for (const auto& f : atEnd)
        f();
}

void DriveOperationRunner::SetEnabled(QWidget* w, bool enabled) {
    if (!w)
        return;
    // A control that is not held yet is added while disabled, so a request made during the
    // operation is applied at its end.
    if (state_->running) {
        for (auto& [held, state] : state_->held)
            if (held == w) {
                state = enabled;
                return;
            }
        state_->held.emplace_back(w, enabled);
        w->setEnabled(false);
        return;
    }
    w->setEnabled(enabled);
}

void DriveOperationRunner::WhenIdle(std::function<void()> f) {
    if (state_->running)
        state_->atEnd.push_back(std::move(f));
    else
        f();
}

void DriveOperationRunner::LinkLost() const {
    if (linkLost_)
        linkLost_();
}
