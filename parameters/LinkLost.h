#pragma once
// The parameter and dictionary windows give up a vanished port through the program's one
// link-lost path, with their own texts under the error icon.
#include "core/LinkLostPath.h"

// The texts of the parameter window's link-lost path.
constexpr const char* ParameterLinkLostText = "Port closed by disconnection,exiting parameter module";
constexpr const char* ParameterLinkLostCaption = "Error";
