#include "shell/SubsystemToolWindows.h"
#include "shell/ToolWindowRegistry.h"

void RegisterTrialRunToolWindows(ToolWindowRegistry& /*registry*/) {}
