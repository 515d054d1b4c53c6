/*
 * Registers the waveform viewer as a modal tool window, built as a CWaveView over the given
 * parent.
 */
#include "shell/SubsystemToolWindows.h"
#include "shell/ToolWindowRegistry.h"
#include "tools/ui/WaveView.h"

void RegisterOscilloscopeToolWindows(ToolWindowRegistry& registry) {
    registry.RegisterModal(ToolWindow::WaveView,
                           [](QWidget* parent) { return std::unique_ptr<QDialog>(new CWaveView(parent)); });
}
