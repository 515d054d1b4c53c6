#pragma once
// The tools' one link-lost path: a serial port that vanished under a tool's request (the
// request threw CSerialException) clears PortOpen and DriveOnline, closes the drive link and
// tells the main view (WM_CONNECTION_STATE 0, 1). The window shows its text and closes itself.
void ReportToolLinkLost();
