/*
 * Registers the jog and position trial run windows as modeless; each factory makes a new window
 * under the given parent, and that parent owns it.
 */
#include "shell/SubsystemToolWindows.h"
#include "shell/ToolWindowRegistry.h"
#include "tools/ui/JogDlg.h"
#include "tools/ui/JogPostionModDlg.h"

void RegisterTrialRunToolWindows(ToolWindowRegistry& registry) {
    registry.RegisterModeless(ToolWindow::Jog, [](QWidget* parent) -> QWidget* { return new CJogDlg(parent); });
    registry.RegisterModeless(ToolWindow::PositionTrialRun,
                              [](QWidget* parent) -> QWidget* { return new CJogPostionModDlg(parent); });
}
