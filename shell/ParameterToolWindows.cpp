#include "core/ProgramState.h"
#include "core/ui/CloseWithWindow.h"
#include "parameters/ui/Configure.h"
#include "parameters/ui/NewObjectEditDlg.h"
#include "parameters/ui/ObjectEditView.h"
#include "shell/DlgConfigPassword.h"
#include "shell/MainFrame.h"
#include "shell/SubsystemToolWindows.h"
#include "shell/ToolWindowRegistry.h"
#include "shell/VelmoraStandardEnView.h"

namespace {
// The view that hears of a lost port: the active document's, else the first one made.
WindowHandle ActiveMainView() {
    if (CMainFrame* frame = CMainFrame::Instance())
        if (CVelmoraStandardEnView* view = frame->ActiveView())
            return view->Handle();
    return MainViewWindow.load();
}
} // namespace

void RegisterParameterToolWindows(ToolWindowRegistry& registry) {
    Configure::SetPasswordWindowRunner([](QWidget* window) {
        CDlgConfigPassword password; // no parent, as the window's own menu opens it
        // A lost link closes the parameter window: the box goes with it, or it would stand over
        // "Connection Setting" until answered.
        CloseWithWindow(password, window);
        password.exec();
    });
    registry.RegisterModal(ToolWindow::Configure, [](QWidget* parent) -> std::unique_ptr<QDialog> {
        return std::make_unique<Configure>(ActiveMainView(), parent);
    });
    registry.RegisterModal(ToolWindow::ObjectEditView, [](QWidget* parent) -> std::unique_ptr<QDialog> {
        return std::make_unique<CObjectEditView>(ActiveMainView(), parent);
    });
    registry.RegisterModal(ToolWindow::NewObjectEditDlg, [](QWidget* parent) -> std::unique_ptr<QDialog> {
        return std::make_unique<NewObjectEditDlg>(ActiveMainView(), parent);
    });
}
