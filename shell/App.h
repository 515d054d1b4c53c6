#pragma once
// The application object: one instance per desktop, the ini workspace, the adapters' latency,
// the wait-window service, the MDI document structure and the main frame; on exit the poller,
// the wait-window service, the workspace section, the drive link and the databases, in order.
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>

#include "platform/MessageBox.h"

class CMainFrame;
class QObject;
class SingleInstanceLock;

// The program's name for the lock file and the workspace profile: the application title
// (string 57344), ApplicationTitle of platform/MessageBox.h.
constexpr const char* ApplicationName = "VelmoraStudio";

inline constexpr const char* AlreadyRunningText = "The application is already running and cannot be restarted.";
inline constexpr const char* LatencyFailedText =
    "Port delay counter setting need to have configured in first launch! Please check if you have installed "
    "driver or enter this software in administration mode.";
inline constexpr const char* UiThreadFailedText = "The UI thread failed to start!";
// Followed by the lock file's path and the system's reason.
inline constexpr const char* LockFailedText = "The single-instance lock file cannot be made, so the program does not "
                                              "start: ";

class CVelmoraStandardEnApp : public QObject {
    Q_OBJECT
public:
    // The start and stop steps that reach outside the shell. The defaults are the program's;
    // tests replace single steps to reach the failure paths.
    struct Services {
        // Writes the adapters' latency; false when it could not be written everywhere.
        std::function<bool()> setAdapterLatency;
        // Starts the wait-window service with `owner` as its parent; nullptr when it cannot start.
        std::function<QObject*(QObject* owner)> startWaitWindowService;
        // Stops every timer entry of the link poller and joins its thread.
        std::function<void()> stopLinkPoller;
        // Closes the drive link and the database connections (the program-wide objects' stop).
        std::function<void()> stopProgramObjects;
    };
    static Services DefaultServices();

    explicit CVelmoraStandardEnApp(Services services = DefaultServices());
    ~CVelmoraStandardEnApp() override;

    static CVelmoraStandardEnApp* Instance();

    // The start-up; false ends the process (the reason has been shown in a box where it has one).
    bool InitInstance();
    // The process's exit code after InitInstance answered false: 1 when the lock file could not
    // be made (the start failed), else 0.
    int RefusedStartExitCode() const { return refusedStartExitCode_; }
    // A termination signal came during the start-up: the box standing is closed and every later
    // box of the start-up answers at once (StartupBox), so the start-up runs to its end without
    // waiting for anyone; the program then ends as "Exit" does.
    void RequestStop();
    bool StopRequested() const { return stopRequested_; }
    // Every box shown during InitInstance passes here (the panes' included): once a stop was
    // asked it shows nothing and gives the answer closing the box would give.
    int StartupBox(const MessageBoxRequest& request);
    // The exit processing after the main window has closed; the process's exit code.
    int ExitInstance();
    // Asked while the main window closes: saves the MDI tab state; true lets the close go on.
    bool SaveAllModified();

    // Command 57664: the About box, modal.
    void OnAppAbout();
    // Command 57600 (Ctrl+N): one more document window with its main view.
    void OnFileNew();

    CMainFrame* MainFrame() const { return frame_.get(); }
    // The wait-window service (m_pUIThread), nullptr when it did not start.
    QObject* UiThread() const { return uiThread_; }
    // The kit's saving of the workspace state (off after start-up).
    bool SavesWorkspaceState() const { return saveWorkspaceState_; }
    bool ExitDone() const { return exitDone_; }

private:
    void RegisterApplicationCommands();

    Services services_;
    std::unique_ptr<SingleInstanceLock> instanceLock_;
    std::unique_ptr<CMainFrame> frame_;
    QObject* uiThread_ = nullptr;
    bool saveWorkspaceState_ = true;
    bool started_ = false;
    bool exitDone_ = false;
    std::atomic<bool> stopRequested_{false};
    MessageBoxHandler boxesBeforeStartup_; // the handler StartupBox hands the boxes on to
    int refusedStartExitCode_ = 0;
};
