#include "shell/SubsystemToolWindows.h"
#include "shell/ToolWindowRegistry.h"

void RegisterDiagnosticsToolWindows(ToolWindowRegistry& /*registry*/) {}
