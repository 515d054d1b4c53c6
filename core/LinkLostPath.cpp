/*
 * Carries out the link-loss path and keeps the registry of windows it notifies. Each
 * LinkLossListener adds its window on construction and removes it on destruction, both under one
 * mutex. TakeLinkLostPath posts the loss to the main view, clears the port and drive flags, closes
 * the link, and shows the caller's text. It then posts the same message to every registered window
 * and runs the caller's close last.
 */
#include "LinkLostPath.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/DriveLink.h"
#include "core/Messages.h"
#include "core/ProgramState.h"

namespace {
std::mutex listenersMutex;
std::vector<WindowHandle> listeners;

void TellListeners() {
    std::vector<WindowHandle> told;
    {
        std::lock_guard lock(listenersMutex);
        // Copied so the posts below run without holding the lock.
        told = listeners;
    }
    for (WindowHandle window : told)
        PostMessageTo(window, WM_CONNECTION_STATE, 0, 1);
}
} // namespace

void TakeLinkLostPath(WindowHandle mainView, const std::string& text, const std::string& caption, MbIcon icon,
                      const std::function<void()>& closeWindow) {
    PostMessageTo(mainView != NoWindow ? mainView : MainViewWindow.load(), WM_CONNECTION_STATE, 0, 1);
    // Forgotten and closed before the box: nothing meets the dead port again while it stands.
    PortOpen = false;
    DriveOnline = false;
    CloseDriveLink();
    if (!text.empty())
        ShowMessageBox(text, caption, icon, MbButtons::Ok);
    TellListeners();
    if (closeWindow)
        closeWindow();
}

LinkLossListener::LinkLossListener(WindowHandle window) : window_(window) {
    std::lock_guard lock(listenersMutex);
    listeners.push_back(window_);
}

LinkLossListener::~LinkLossListener() {
    std::lock_guard lock(listenersMutex);
    // Erase-remove drops every entry for this window, duplicates included.
    listeners.erase(std::remove(listeners.begin(), listeners.end(), window_), listeners.end());
}

bool IsLinkLostMessage(const WindowMessage& message) {
    return message.message == WM_CONNECTION_STATE && message.wParam == 0 && message.lParam == 1;
}
