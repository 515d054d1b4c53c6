#pragma once
// The tools give up a vanished port (a request threw CSerialException) through the program's
// one link-lost path; the window then shows its own text and closes itself.
#include "core/LinkLostPath.h"

// PortOpen and DriveOnline cleared, the drive link closed, the main view told (WM_CONNECTION_STATE 0, 1).
void ReportToolLinkLost();
