#include "shell/SubsystemToolWindows.h"
#include "shell/ToolWindowRegistry.h"

void RegisterParameterToolWindows(ToolWindowRegistry& /*registry*/) {}
