#include "shell/SubsystemToolWindows.h"
#include "shell/ToolWindowRegistry.h"

void RegisterFrequencyToolWindows(ToolWindowRegistry& /*registry*/) {}
