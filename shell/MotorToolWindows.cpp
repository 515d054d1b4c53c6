#include "shell/SubsystemToolWindows.h"
#include "shell/ToolWindowRegistry.h"

void RegisterMotorToolWindows(ToolWindowRegistry& /*registry*/) {}
