/*
 * Takes the link-lost path: tells the main view, shows the error, clears PortOpen and DriveOnline,
 * closes the link, then closes the window if given.
 */
#include "LinkLost.h"

#include "core/DriveLink.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "platform/MessageBox.h"

void TakeLinkLostPath(WindowHandle mainView, const std::string& text, const std::string& caption,
                      const std::function<void()>& closeWindow) {
    PostMessageTo(mainView, WM_CONNECTION_STATE, 0, 1);
    ShowMessageBox(text, caption, MbIcon::Error, MbButtons::Ok);
    PortOpen = false;
    DriveOnline = false;
    CloseDriveLink();
    if (closeWindow)
        closeWindow();
}
