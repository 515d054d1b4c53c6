/*
 * Registers the encoder software tool as a modal TessalineStandardDlg whose connect button builds
 * and runs the shell's connection dialog over the main frame.
 */
#include <QDialog>
#include <memory>

#include "motor/ui/TessalineStandardDlg.h"
#include "platform/MessageBox.h"
#include "shell/MainFrame.h"
#include "shell/SubsystemToolWindows.h"
#include "shell/ToolWindowRegistry.h"

void RegisterMotorToolWindows(ToolWindowRegistry& registry) {
    registry.RegisterModal(ToolWindow::EncoderSoftware, [](QWidget* parent) -> std::unique_ptr<QDialog> {
        // The tool's own connect button runs the shell's "Connection Setting" dialog.
        auto runConnectDialog = []() -> int {
            auto dialog = ToolWindowRegistry::Instance().BuildModal(ToolWindow::ConnectDevice, CMainFrame::Instance());
            if (dialog)
                dialog->exec();
            // Answers IDCANCEL whatever the connection dialog returned, and also when none is
            // registered.
            return IDCANCEL;
        };
        return std::make_unique<TessalineStandardDlg>(parent ? parent : CMainFrame::Instance(), runConnectDialog);
    });
}
