#include "LinkLostPath.h"

#include "core/DriveLink.h"
#include "core/Messages.h"
#include "core/ProgramState.h"

void TakeLinkLostPath(WindowHandle mainView, const std::string& text, const std::string& caption, MbIcon icon,
                      const std::function<void()>& closeWindow) {
    PostMessageTo(mainView != NoWindow ? mainView : MainViewWindow.load(), WM_CONNECTION_STATE, 0, 1);
    if (!text.empty())
        ShowMessageBox(text, caption, icon, MbButtons::Ok);
    PortOpen = false;
    DriveOnline = false;
    CloseDriveLink();
    if (closeWindow)
        closeWindow();
}
