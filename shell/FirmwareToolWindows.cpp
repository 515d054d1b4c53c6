#include "shell/SubsystemToolWindows.h"
#include "shell/ToolWindowRegistry.h"

void RegisterFirmwareToolWindows(ToolWindowRegistry& /*registry*/) {}
