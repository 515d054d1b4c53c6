/*
 * Registers the frequency-characteristic hint as a modal tool window that the registry builds on
 * demand for a given parent widget.
 */
#include "shell/SubsystemToolWindows.h"
#include "shell/ToolWindowRegistry.h"
#include "tools/ui/FrequencyCharacteristicHintDlg.h"

void RegisterFrequencyToolWindows(ToolWindowRegistry& registry) {
    registry.RegisterModal(ToolWindow::FrequencyCharacteristicHint,
                           [](QWidget* parent) { return std::make_unique<CFrequencyCharacteristicHintDlg>(parent); });
}
