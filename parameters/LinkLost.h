#pragma once
// The one link-lost path of the parameter and dictionary windows, for a serial port that
// vanished under a request (CSerialException): the main view hears of the loss, the user reads
// the caller's text, the program forgets the port and the drive, the link is closed, and the
// caller's window is closed last.
#include <functional>
#include <string>

#include "platform/Messaging.h"

// Posts WM_CONNECTION_STATE (0, 1) to mainView, shows text (error icon) under caption, clears
// PortOpen and DriveOnline, closes the drive link, then runs closeWindow (may be empty).
void TakeLinkLostPath(WindowHandle mainView, const std::string& text, const std::string& caption,
                      const std::function<void()>& closeWindow);

// The texts of the parameter window's link-lost path.
constexpr const char* ParameterLinkLostText = "Port closed by disconnection,exiting parameter module";
constexpr const char* ParameterLinkLostCaption = "Error";
