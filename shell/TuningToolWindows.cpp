#include "shell/SubsystemToolWindows.h"
#include "shell/ToolWindowRegistry.h"

void RegisterTuningToolWindows(ToolWindowRegistry& /*registry*/) {}
