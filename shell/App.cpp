#include "shell/App.h"

#include "core/AdjustSerialConfig.h"
#include "core/ProgramObjects.h"
#include "core/ProgramState.h"
#include "core/RefreshLogic.h"
#include "core/ui/WaitWindowService.h"
#include "platform/MessageBox.h"
#include "shell/AboutDlg.h"
#include "shell/ChildFrame.h"
#include "shell/CommandIds.h"
#include "shell/CommandTable.h"
#include "shell/MainFrame.h"
#include "shell/MainFrameCommands.h"
#include "shell/SingleInstance.h"
#include "shell/VisualLooks.h"
#include "shell/Workspace.h"

#include <QApplication>
#include <QWidget>

namespace {
CVelmoraStandardEnApp* theApp = nullptr;

// The answer of a box closed from its title bar (Esc): its cancel, no, or its one OK.
int CloseAnswer(MbButtons buttons) {
    switch (buttons) {
    case MbButtons::Ok:
        return IDOK;
    case MbButtons::YesNo:
        return IDNO;
    default:
        return IDCANCEL;
    }
}

// Routes the program's boxes through StartupBox for as long as the start-up runs.
class StartupBoxes {
public:
    StartupBoxes(CVelmoraStandardEnApp& app, MessageBoxHandler& before) : before_(before) {
        before_ = SetMessageBoxHandler([&app](const MessageBoxRequest& r) { return app.StartupBox(r); });
    }
    ~StartupBoxes() { SetMessageBoxHandler(std::move(before_)); }
    StartupBoxes(const StartupBoxes&) = delete;
    StartupBoxes& operator=(const StartupBoxes&) = delete;

private:
    MessageBoxHandler& before_;
};
} // namespace

CVelmoraStandardEnApp::Services CVelmoraStandardEnApp::DefaultServices() {
    Services services;
    services.setAdapterLatency = [] { return AdjustAdapterLatency(); };
    services.startWaitWindowService = [](QObject* owner) -> QObject* {
        auto* service = new WaitWindowService(owner);
        if (service->Handle() == NoWindow) {
            delete service;
            return nullptr;
        }
        return service;
    };
    services.stopLinkPoller = [] { LinkPoller.Stop(); };
    services.stopProgramObjects = [] { StopProgramObjects(); };
    return services;
}

CVelmoraStandardEnApp::CVelmoraStandardEnApp(Services services) : services_(std::move(services)) {
    theApp = this;
    // The constructor registers the looks with none active and selects the native one; start-up
    // step 13 then makes Visual Studio 2008 the default.
    ApplyVisualLook(0);
}

CVelmoraStandardEnApp::~CVelmoraStandardEnApp() {
    if (started_ && !exitDone_)
        ExitInstance();
    frame_.reset();
    CMainFrame::SetPollerStopper(nullptr);
    if (theApp == this)
        theApp = nullptr;
}

CVelmoraStandardEnApp* CVelmoraStandardEnApp::Instance() {
    return theApp;
}

void CVelmoraStandardEnApp::RequestStop() {
    stopRequested_ = true;
    if (QWidget* modal = QApplication::activeModalWidget())
        modal->close();
}

int CVelmoraStandardEnApp::StartupBox(const MessageBoxRequest& request) {
    // A stop was asked: answer at once, nobody is there to read the box.
    if (stopRequested_)
        return CloseAnswer(request.buttons);
    return boxesBeforeStartup_ ? boxesBeforeStartup_(request) : DefaultMessageBox(request);
}

bool CVelmoraStandardEnApp::InitInstance() {
    const StartupBoxes boxes(*this, boxesBeforeStartup_);
    // 1. One instance per desktop.
    instanceLock_ = std::make_unique<SingleInstanceLock>(ApplicationName);
    switch (instanceLock_->Take()) {
    case SingleInstanceLock::Outcome::Acquired:
        break;
    case SingleInstanceLock::Outcome::HeldElsewhere:
        ShowMessageBox(AlreadyRunningText, ApplicationTitle, MbIcon::Error, MbButtons::Ok);
        instanceLock_.reset();
        return false;
    case SingleInstanceLock::Outcome::Failed:
        // Not another instance: the check itself could not be made, and the user is told so.
        ShowMessageBox(std::string(LockFailedText) + instanceLock_->ErrorText(), ApplicationTitle, MbIcon::Error,
                       MbButtons::Ok);
        instanceLock_.reset();
        refusedStartExitCode_ = 1;
        return false;
    }
    started_ = true;
    StartProgramObjects();

    // 2.-6. The workspace is an ini file in the config folder (shell/Workspace.h); its section
    // "Settings" holds the layout.
    QCoreApplication::setApplicationName(ApplicationName);

    // 7. The adapters' latency; without the rights the program warns and goes on.
    if (!services_.setAdapterLatency || !services_.setAdapterLatency())
        ShowMessageBox(LatencyFailedText, ApplicationTitle, MbIcon::None, MbButtons::Ok);

    // 8. The wait-window service; without it the wait-window requests are dropped.
    uiThread_ = services_.startWaitWindowService ? services_.startWaitWindowService(this) : nullptr;
    if (!uiThread_) {
        WaitWindowThread = NoWindow;
        ShowMessageBox(UiThreadFailedText, ApplicationTitle, MbIcon::Error, MbButtons::Ok);
    }

    // 9.-10. The document type is fixed; the main frame with menus, toolbar, status bar, panes.
    CMainFrame::SetPollerStopper(services_.stopLinkPoller);
    frame_ = std::make_unique<CMainFrame>();
    RegisterApplicationCommands();
    RegisterMainFrameCommands();
    frame_->UpdateCommandUi(); // the accelerators work from the first key, not the first update tick

    // 11. The plain start: the saved MDI tab state, or one new document.
    if (!frame_->LoadMdiState() || !frame_->ActiveView())
        OnFileNew();

    // 12. Show the main window.
    frame_->show();

    // 13. The default look.
    ApplyVisualLook(DefaultLook);

    // 14. The layout is never saved: every start shows the default one.
    saveWorkspaceState_ = false;
    return true;
}

void CVelmoraStandardEnApp::RegisterApplicationCommands() {
    auto& table = CommandTable::Instance();
    table.Register(ID_APP_ABOUT, [] {
        if (auto* app = CVelmoraStandardEnApp::Instance())
            app->OnAppAbout();
    });
    table.Register(ID_FILE_NEW, [] {
        if (auto* app = CVelmoraStandardEnApp::Instance())
            app->OnFileNew();
    });
    for (const auto& look : VisualLooks()) {
        const int number = look.look;
        table.Register(look.commandId, [number] { ApplyVisualLook(number); });
    }
}

bool CVelmoraStandardEnApp::SaveAllModified() {
    // The document is never modified, so nothing stops the close.
    if (frame_)
        frame_->SaveMdiState();
    return true;
}

int CVelmoraStandardEnApp::ExitInstance() {
    if (exitDone_)
        return 0;
    exitDone_ = true;
    // The frame's close handling closes the trial windows and stops the poller before the views
    // go; when the frame is taken down without a close (an ended event loop), it is done here.
    // No handler runs any more then, so no window's close waits.
    if (frame_ && !frame_->CloseHandled()) {
        frame_->CloseWindowsBeforeExit();
        if (services_.stopLinkPoller)
            services_.stopLinkPoller();
        SaveAllModified();
    }
    frame_.reset(); // deletes the modeless windows, the pop-up, the panes and the views
    CMainFrame::SetPollerStopper(nullptr);
    // The wait-window service ends (WM_QUIT to its thread) and closes a window still open.
    if (uiThread_) {
        delete uiThread_;
        uiThread_ = nullptr;
    }
    WaitWindowThread = NoWindow;
    // No layout survives a restart.
    EraseWorkspaceSection();
    // The poller (again, in case a frame never existed), the drive link and the databases,
    // while the database client is still usable.
    if (services_.stopLinkPoller)
        services_.stopLinkPoller();
    if (services_.stopProgramObjects)
        services_.stopProgramObjects();
    instanceLock_.reset();
    return 0;
}

void CVelmoraStandardEnApp::OnAppAbout() {
    CAboutDlg about(frame_.get());
    about.exec();
}

void CVelmoraStandardEnApp::OnFileNew() {
    if (frame_)
        frame_->OpenNewDocument();
}
