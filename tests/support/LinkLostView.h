#pragma once
// A stand-in main view for the link-lost path: it registers as MainViewWindow and records the
// WM_CONNECTION_STATE messages posted to it.
#include <QObject>
#include <utility>
#include <vector>

#include "core/Messages.h"
#include "core/ProgramState.h"
#include "platform/Messaging.h"
#include "platform/qt/QtPlatform.h"

class LinkLostView {
public:
    LinkLostView() {
        handle_ = RegisterMessageTarget(&view_, [this](const WindowMessage& m) -> LRESULT {
            if (m.message == WM_CONNECTION_STATE)
                heard_.emplace_back(m.wParam, m.lParam);
            return 0;
        });
        MainViewWindow = handle_;
    }
    LinkLostView(const LinkLostView&) = delete;
    LinkLostView& operator=(const LinkLostView&) = delete;

    WindowHandle Handle() const { return handle_; }
    // The view was told the link is lost (WM_CONNECTION_STATE 0, 1).
    bool HeardLinkLost() const {
        for (const auto& m : heard_)
            if (m == std::pair<WPARAM, LPARAM>{0, 1})
                return true;
        return false;
    }

private:
    QObject view_;
    WindowHandle handle_ = NoWindow;
    std::vector<std::pair<WPARAM, LPARAM>> heard_;
};
