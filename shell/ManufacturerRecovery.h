#pragma once
// "Manufacture Recover" (command 32872): restores the manufacturer settings of the current axis
// through RecoveryCommandHelper after the user's OK and the servo-state check. ToolMode is 3
// meanwhile, so the link poller only counts its ticks while the drive restores; the wait window
// names the axis.
#include <string>

void OnFactoryReset();

// The wait window's text: numbered axes above two axes, lettered ones otherwise.
std::string RecoveryWaitText(int axisCount, int currentAxis);
