#pragma once
// The program's MDI main window: menus 128/129, toolbar 128 with the drive-series box, the
// three-pane status bar, the two "Device State" docking panes (the first holds the device dock
// page), the "In progress . . . " pop-up and the modeless tool windows its commands open.
// Every triggered command id goes through CommandTable.
#include <QColor>
#include <QComboBox>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>

#include "platform/Messaging.h"

class QAction;
class QDockWidget;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSettings;
class QTimer;
class QToolBar;
class CChildFrame;
class CVelmoraStandardEnView;
class PAGEDOCK;

// Status-bar colours: disconnected red, connected and reading green.
inline const QColor StatusRed(243, 49, 101);
inline const QColor StatusGreen(36, 130, 26);

// The table of the display scale: 96 -> 1.0, 120 -> 1.25, 144 -> 1.5, 168 -> 1.75, 192 -> 2.0,
// anything else 1.0.
double DpiScaleFromLogicalDpi(int logicalDpiY);

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // The one main frame, or nullptr (tests may build views without it).
    static CMainFrame* Instance();
    WindowHandle Handle() const { return handle_; }

    // The MDI part: documents, child frames and their main views.
    QMdiArea* MdiArea() const { return mdiArea_; }
    // Opens one more document window with a main view (Ctrl+N); the new child is active.
    CChildFrame* OpenNewDocument();
    // The main view of the active child frame, or nullptr.
    CVelmoraStandardEnView* ActiveView() const;
    int DocumentCount() const;
    // The document windows that are open (a closing one no longer counts), in creation order.
    QList<CChildFrame*> OpenDocuments() const;

    // The MDI tab state in the workspace section: saved at close, restored at start. Restore
    // returns false when nothing was saved or no child became active.
    void SaveMdiState();
    bool LoadMdiState();

    // Runs a command id as the menus, toolbar and accelerators do.
    void RunCommand(int commandId);
    // The action that carries a command id in the current menu bar, the toolbar or the
    // accelerators; nullptr when none does.
    QAction* CommandAction(int commandId) const;
    // Enables the commands as the frame's update rules say (run on a timer and before a menu opens).
    void UpdateCommandUi();
    // True while the menu bar is menu 129 (a document window is open), false for menu 128.
    bool ShowsDocumentMenu() const { return documentMenuShown_; }

    // Status bar: pane 0 connection state, pane 1 read/write activity, pane 2 empty.
    void SetStatusPaneText(int pane, const QString& text);
    void SetStatusPaneText(int pane, const QString& text, const QColor& color);
    QString StatusPaneText(int pane) const;
    QColor StatusPaneColor(int pane) const;
    // WM_LINK_STATUS: wParam 0 disconnected, 1 connected (payload: the port text, "COM3 "),
    // 2 reading, 3/5 idle, 4 writing. Always 0.
    LRESULT OnLinkStatus(WPARAM wParam, const WindowMessage& message);

    // The dock page of the first "Device State" pane and the forwarding operations the view uses.
    PAGEDOCK* DockPage() const { return dockPage_; }
    QDockWidget* DevicePane() const { return devicePane_; }
    QDockWidget* DevicePane2() const { return devicePane2_; }
    void BuildAxisTree(int axisCount);
    void ClearAxisTree();
    void SetDockStatusBlinking(int controlId, const QString& text);
    void SetDockStatusText(int controlId, const QString& text);
    void MarkAxisAlarms();
    void UpdateDockCaption();

    // The series box: mode -1 selects entry `row`, mode 0 entry 0, other modes do nothing.
    void SelectSeries(int row, int mode);
    QComboBox* SeriesCombo() const { return seriesCombo_; }
    // Puts the series box (built on first use) into the toolbar's place of command 32875.
    void OnResetToolbar();
    QToolBar* ToolBar() const { return toolBar_; }

    // Modeless tool windows owned by the frame (speed jog, product information, position trial
    // run, historical alarm and the other registered tool windows), keyed by the command that opens
    // them. Built once by `create` on first use with the frame as parent, then only shown,
    // centred on the first show and raised; deleted with the frame.
    QWidget* OwnedWindow(int commandId) const;
    QWidget* ShowOwnedWindow(int commandId, const std::function<QWidget*(QWidget* parent)>& create);
    // Closes every shown window that gives the drive back what it took for a trial
    // (ClosesBeforeExit), as its own close does. False while one is still shown: it waits for
    // running drive work, or this was called again from inside such a close.
    bool CloseWindowsBeforeExit();

    // The "In progress . . . " pop-up (nullptr until the wait-window code provides one).
    QWidget* InProgressWindow() const;

    // The kit's window-management dialog (command 32825).
    void OnWindowList();

    // Cursor position taken by the zero-offset command.
    QPoint cursorPos;

    // The frame's close handling ran (poller stopped, MDI state saved).
    bool CloseHandled() const { return closeHandled_; }

    // Called at the start of close, before the views go: stops every timer entry of the link
    // poller and joins its thread (LinkPoller.Stop unless replaced; nullptr restores that).
    static void SetPollerStopper(std::function<void()> stopper);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildActions();
    void BuildMenus();
    void BuildToolBar();
    void BuildStatusBar();
    void BuildDockPanes();
    void ShowMenuFor(bool documentOpen);
    void RefreshDocumentState();
    QAction* Action(int commandId);
    void RouteEditCommand(int commandId);

    WindowHandle handle_ = NoWindow;
    QMdiArea* mdiArea_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QAction* seriesPlace_ = nullptr;
    QAction* seriesComboAction_ = nullptr;
    QPointer<QComboBox> seriesCombo_;
    QLabel* panes_[3] = {nullptr, nullptr, nullptr};
    QColor paneColors_[3];
    QDockWidget* devicePane_ = nullptr;
    QDockWidget* devicePane2_ = nullptr;
    PAGEDOCK* dockPage_ = nullptr;
    QMenu* menu128_[3] = {nullptr, nullptr, nullptr};
    QMenu* menu129_[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    bool documentMenuShown_ = false;
    QTimer* updateTimer_ = nullptr;
    std::map<int, QPointer<QWidget>> ownedWindows_;
    int documentCounter_ = 0;
    bool closeHandled_ = false;
    bool closing_ = false;
    bool closingWindows_ = false;
    // The close waits for a trial window's close; that window's hiding closes the frame again.
    bool closeAfterWindows_ = false;
};
