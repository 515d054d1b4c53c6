/*
 * Registers the inertia and gain hint windows as modal factories that return owned dialogs. It
 * also gives the inertia run the shell's typed confirmation through SetInertiaConfirmation, so
 * both are in place once RegisterTuningToolWindows has run.
 */
#include "shell/MainFrameCommands.h"
#include "shell/SubsystemToolWindows.h"
#include "shell/ToolWindowRegistry.h"
#include "tools/ui/GainHintDlg.h"
#include "tools/ui/InertiaHintDlg.h"
#include "tools/ui/InertiaSetDlg.h"

void RegisterTuningToolWindows(ToolWindowRegistry& registry) {
    registry.RegisterModal(ToolWindow::InertiaHint,
                           [](QWidget* parent) { return std::make_unique<CInertiaHintDlg>(parent); });
    registry.RegisterModal(ToolWindow::GainHint, [](QWidget* parent) { return std::make_unique<GainHintDlg>(parent); });
    // The inertia run asks through the shell's typed confirmation (CDlgMotorRestHit).
    SetInertiaConfirmation(RunTypedConfirmation);
}
