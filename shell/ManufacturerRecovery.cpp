/*
 * Runs the factory-restore command through a fixed chain of gates: the port must be open, the
 * drive online, the user must confirm, the drive must still be online afterwards, and the
 * servo-state read must neither fail nor refuse. The restore then runs under ToolMode 3 inside
 * RunUnlessLinkLost with a wait window naming the axis; success is reported while ToolMode is
 * still held, failure after it is released.
 */
#include "ManufacturerRecovery.h"

#include <cstdio>

#include "core/DriveCommandHelper.h"
#include "core/LinkLostPath.h"
#include "core/ProgramState.h"
#include "core/ui/RunWithWaitWindow.h"
#include "platform/MessageBox.h"
#include "shell/CommandGates.h"

namespace {
constexpr int ToolModeRecovery = 3;
} // namespace

// Drives with more than two axes get numbers and the others letters, using the axis SelectedAxis
// answers: axis 2 of 4 gives "Axis 2", axis 2 of 2 gives 'A' + 1, "Axis B".
std::string RecoveryWaitText(int axisCount, int currentAxis) {
    currentAxis = SelectedAxis(currentAxis);
    char text[96];
    if (axisCount > 2)
        std::snprintf(text, sizeof text, "Axis %d is recovering to manufacture default setting", currentAxis);
    else
        std::snprintf(text, sizeof text, "Axis %c is recovering to manufacture default setting",
                      static_cast<char>('A' + currentAxis - 1));
    return text;
}

void OnFactoryReset() {
    if (!PortOpen) {
        ShowHint("Port is not opened！");
        return;
    }
    if (!DriveOnline) {
        ShowHint("Device is not online！");
        return;
    }
    if (!ConfirmFactoryRestore())
        return;
    // Checked again because the drive can drop off while the confirmation is open.
    if (!DriveOnline) {
        ShowHint("No connection or abnormal communication between serial port.");
        return;
    }
    const int axisCount = AxisCount;
    const GateRead state = EnabledStateCheck(ServoStateRegister(axisCount <= 1 ? 1 : CurrentAxis.load()));
    if (state == GateRead::ReadFailed)
        return;
    if (state == GateRead::Refused) {
        ShowHint("The drive is currently in the enabled state. Please disable the enabled state and restore the "
                 "original factory.",
                 MbIcon::Information, "Hint", axisCount <= 1 ? MbButtons::YesNo : MbButtons::Ok);
        return;
    }
    int result = 0;
    {
        ToolModeScope scope(ToolModeRecovery);
        // The drive needs at least 5 s; the work runs beside the GUI thread so the wait window
        // keeps moving, and the user cannot start anything else meanwhile.
        RunUnlessLinkLost([&] {
            result = RunWithWaitWindow({RecoveryWaitText(axisCount, CurrentAxis), 0, 0},
                                       [] { return RecoveryCommandHelper.RecoverManufacturerSettings(); });
        });
        if (result == 1) {
            ShowHint("Manufacture default setting has recovered successfully!", MbIcon::Information);
        }
    }
    if (result != 1)
        ShowHint("Manufacture default setting failed to recover!");
}
