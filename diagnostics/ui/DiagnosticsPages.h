#pragma once
// The pages of the main view's tabs: status monitor, alarm, state machine and IO state.
#include "diagnostics/ui/CIOStateDlg.h"
#include "diagnostics/ui/CStateMachineDlg.h"
#include "diagnostics/ui/PAGE01.h"
#include "diagnostics/ui/PAGE02.h"
