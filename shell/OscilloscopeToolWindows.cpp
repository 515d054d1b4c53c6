#include "shell/SubsystemToolWindows.h"
#include "shell/ToolWindowRegistry.h"

void RegisterOscilloscopeToolWindows(ToolWindowRegistry& /*registry*/) {}
