#include "ToolLinkLost.h"

#include "core/DriveLink.h"
#include "core/Messages.h"
#include "core/ProgramState.h"

void ReportToolLinkLost() {
    PortOpen = false;
    DriveOnline = false;
    CloseDriveLink();
    PostMessageTo(MainViewWindow, WM_CONNECTION_STATE, 0, 1);
}
