/*
 * Registers the historical-alarm window as modeless under the given parent, keeping any
 * registration already made for that id.
 */
#include "diagnostics/ui/CHistoricalAlarmDlg.h"
#include "shell/SubsystemToolWindows.h"
#include "shell/ToolWindowRegistry.h"

void RegisterDiagnosticsToolWindows(ToolWindowRegistry& registry) {
    if (!registry.Has(ToolWindow::HistoricalAlarm))
        registry.RegisterModeless(ToolWindow::HistoricalAlarm,
                                  [](QWidget* parent) -> QWidget* { return new CHistoricalAlarmDlg(parent); });
}
