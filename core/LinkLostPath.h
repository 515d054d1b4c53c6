#pragma once
// The program's one way to give up a drive link whose serial port vanished under a request
// (CSerialException) or whose device the kernel removed, whoever met the loss first: the main
// view hears of it, the program forgets the port and the drive, the link is closed, the user
// reads the caller's text, every window that talks to the drive on its own is told, and the
// caller's window goes last. A port that is never closed here stays open and dead, and the next
// "Open serial port" would only close it.
#include <functional>
#include <string>

#include "SerialPort.h"
#include "platform/MessageBox.h"
#include "platform/Messaging.h"

// Posts WM_CONNECTION_STATE (0, 1) to mainView (the main view when NoWindow), clears PortOpen
// and DriveOnline, closes the drive link, shows text under caption (nothing when text is empty),
// posts WM_CONNECTION_STATE (0, 1) to every LinkLossListener, then runs closeWindow (may be
// empty). Shows a box, so call it on the GUI thread when text is set.
void TakeLinkLostPath(WindowHandle mainView, const std::string& text, const std::string& caption = "Hint",
                      MbIcon icon = MbIcon::None, const std::function<void()>& closeWindow = {});

// Runs f; a vanished port (CSerialException) runs lost instead of escaping. True when f ran
// through.
template <class F, class Lost> bool RunUnlessLinkLost(F f, Lost lost) {
    try {
        f();
        return true;
    } catch (const CSerialException&) {
        lost();
        return false;
    }
}

// The same for a caller without a text or a window of its own: the program's path alone.
template <class F> bool RunUnlessLinkLost(F f) {
    return RunUnlessLinkLost(f, [] { TakeLinkLostPath(NoWindow, {}); });
}

// While it lives, the window is told of every link loss another part of the program met: it is
// posted WM_CONNECTION_STATE (0, 1) and takes its own path (its text, then close) as if it had
// met the loss itself. A window that takes the path itself is told too and ignores it.
class LinkLossListener {
public:
    explicit LinkLossListener(WindowHandle window);
    ~LinkLossListener();
    LinkLossListener(const LinkLossListener&) = delete;
    LinkLossListener& operator=(const LinkLossListener&) = delete;

private:
    WindowHandle window_;
};

// WM_CONNECTION_STATE (0, 1): the link is lost.
bool IsLinkLostMessage(const WindowMessage& message);
