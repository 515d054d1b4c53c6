#include "firmware/ui/CQZServoDownloadToolDlg.h"
#include "shell/ConnectDevice.h"
#include "shell/SubsystemToolWindows.h"
#include "shell/ToolWindowRegistry.h"

void RegisterFirmwareToolWindows(ToolWindowRegistry& registry) {
    // The download opens the port through a quiet "Connection Setting": the main view hears
    // nothing of it, since the drive it finds is a bootloader, not a drive to identify.
    SetConnectionDialogRunner([](QWidget* parent) {
        ConnectDevice dialog(parent);
        dialog.OnlinePage().Quiet = true;
        return dialog.DoModal();
    });
    if (!registry.Has(ToolWindow::FirmwareDownload))
        registry.RegisterModal(ToolWindow::FirmwareDownload,
                               [](QWidget* parent) { return std::make_unique<CQZServoDownloadToolDlg>(parent); });
}
