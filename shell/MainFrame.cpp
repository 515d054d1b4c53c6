/*
 * Builds and runs the main window: a tabbed MDI area for documents, two menu sets swapped by
 * whether a visible document exists, a toolbar holding a disabled series box, three status panes
 * and two tabbed dock panes. Every menu, toolbar and accelerator action carries its command id as
 * a property and calls RunCommand. RunCommand sends edit commands to the focused control and
 * everything else through CommandTable. A 250 ms timer and each menu's aboutToShow re-run
 * UpdateCommandUi to enable or check actions by id. Closing first asks owned tool windows to
 * close, then stops the poller and saves the open document tabs.
 */
#include "shell/MainFrame.h"

#include "core/DriveFamilies.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/RefreshLogic.h"
#include "core/ui/ClosesBeforeExit.h"
#include "core/ui/ThinDlg.h"
#include "platform/MessageBox.h"
#include "platform/qt/QtPlatform.h"
#include "shell/ChildFrame.h"
#include "shell/CommandIds.h"
#include "shell/CommandTable.h"
#include "shell/PageDock.h"
#include "shell/ToolbarIcons.h"
#include "shell/VelmoraStandardEnView.h"
#include "shell/VisualLooks.h"
#include "shell/Workspace.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMenuBar>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace {
// The one live frame, returned by Instance; the constructor sets it and the destructor clears it
// only if it still points at that frame.
CMainFrame* theFrame = nullptr;
void StopWholePoller() {
    LinkPoller.Stop();
}
// Called once by closeEvent before the views go; SetPollerStopper replaces it, and its only
// writers keep it non-empty.
std::function<void()> pollerStopper = StopWholePoller;

// Dynamic property holding a command id on actions, the series box and the dock panes;
// CommandAction and UpdateCommandUi find and enable items by it, and objects without it are
// skipped.
constexpr const char* CommandIdProperty = "commandId";

// Toolbar 128, left to right; 0 is the separator.
constexpr int ToolbarButtons[] = {ID_CONNECT_DEVICE,  ID_CONFIGURE,         ID_OSCILLOSCOPE,
                                  ID_ALARM_INFO,      ID_DICTIONARY_SEARCH, ID_FACTORY_RESET,
                                  ID_FIRMWARE_UPDATE, ID_ENCODER_SOFTWARE,  0,
                                  ID_DRIVE_RESTART,   ID_APP_ABOUT,         ID_SERIES_COMBO};

// String table: status prompt and tooltip of each toolbar command.
struct Prompt {
    int id;
    const char* prompt;
    const char* tooltip;
};
// Looked up by FindPrompt for menu status tips and toolbar texts; a command with no entry here,
// such as ID_PRODUCT_INFO, gets no status tip.
constexpr Prompt Prompts[] = {
    {ID_CONNECT_DEVICE, "Connecting to Device", "Connection"},
    {ID_CONFIGURE, "Setting parameter value of servo drive", "Configure"},
    {ID_OSCILLOSCOPE, "Oscilloscope", "Waveform display"},
    {ID_ALARM_INFO, "Alarm info", "Alarm"},
    {ID_DICTIONARY_SEARCH, "Dictionary Search", "Dictionary"},
    {ID_FACTORY_RESET, "Manufacture Param Setting Recover", "Manufacture Recover"},
    {ID_FIRMWARE_UPDATE, "Firmware Update", "Firmware Update"},
    {ID_ENCODER_SOFTWARE, "Encoder Sotware", "Encoder Software"},
    {ID_DRIVE_RESTART, "Drive restart", "Drive restart"},
    {ID_APP_ABOUT, "Display program information, version number and copyright", "About"},
    {ID_SERIES_COMBO, "Servo Drive Name", "Servo Drive Name"},
};

// Linear search; null for an id with no entry, which callers take as leaving the action's texts as
// they are.
const Prompt* FindPrompt(int id) {
    for (const auto& p : Prompts)
        if (p.id == id)
            return &p;
    return nullptr;
}

// Accelerator table 128. Ctrl+O carries the connect command the menus announce.
struct Accelerator {
    QKeyCombination keys;
    int id;
};
// Each entry becomes a window-wide shortcut action in BuildActions; copy, paste, cut and undo
// appear twice each, so two key combinations run the same command, e.g. Ctrl+C and Ctrl+Insert
// both copy.
const Accelerator Accelerators[] = {
    {Qt::CTRL | Qt::Key_C, ID_EDIT_COPY},        {Qt::CTRL | Qt::Key_N, ID_FILE_NEW},
    {Qt::CTRL | Qt::Key_V, ID_EDIT_PASTE},       {Qt::ALT | Qt::Key_Backspace, ID_EDIT_UNDO},
    {Qt::SHIFT | Qt::Key_Delete, ID_EDIT_CUT},   {QKeyCombination(Qt::Key_F6), ID_NEXT_PANE},
    {Qt::SHIFT | Qt::Key_F6, ID_PREV_PANE},      {Qt::CTRL | Qt::Key_Insert, ID_EDIT_COPY},
    {Qt::SHIFT | Qt::Key_Insert, ID_EDIT_PASTE}, {Qt::CTRL | Qt::Key_X, ID_EDIT_CUT},
    {Qt::CTRL | Qt::Key_Z, ID_EDIT_UNDO},        {Qt::CTRL | Qt::Key_O, ID_CONNECT_DEVICE},
};

// The update rule of the toolbar range: these stay enabled whatever is registered, the series box
// stays disabled; every other command is enabled when a handler is registered for it.
bool AlwaysEnabled(int id) {
    // Used by both RunCommand and UpdateCommandUi, so a listed command runs and stays enabled even
    // when CommandTable reports it disabled; ID_DRIVE_RESTART and ID_APP_ABOUT are not listed and
    // depend on CommandTable.
    switch (id) {
    case ID_CONNECT_DEVICE:
    case ID_CONFIGURE:
    case ID_ALARM_INFO:
    case ID_DICTIONARY_SEARCH:
    case ID_FIRMWARE_UPDATE:
    case ID_FACTORY_RESET:
    case ID_ENCODER_SOFTWARE:
        return true;
    default:
        return false;
    }
}

// Port name for the "connection is successful" text: takes a std::string, a QString or a non-null
// const char* payload, and gives an empty string for any other payload type or a null pointer.
QString PortTextOf(const WindowMessage& message) {
    if (const auto* s = std::any_cast<std::string>(&message.payload))
        return QString::fromStdString(*s);
    if (const auto* q = std::any_cast<QString>(&message.payload))
        return *q;
    if (const auto* c = std::any_cast<const char*>(&message.payload); c && *c)
        return QString::fromUtf8(*c);
    return {};
}
} // namespace

// Maps the five usual logical DPI values to a scale factor; any other value, e.g. 110 or 240,
// gives 1.0 rather than a proportional scale.
double DpiScaleFromLogicalDpi(int logicalDpiY) {
    switch (logicalDpiY) {
    case 96:
        return 1.0;
    case 120:
        return 1.25;
    case 144:
        return 1.5;
    case 168:
        return 1.75;
    case 192:
        return 2.0;
    default:
        return 1.0;
    }
}

CMainFrame* CMainFrame::Instance() {
    return theFrame;
}

// An empty stopper puts back the default that stops the whole poller, so closeEvent has a stopper
// to call after any call here.
void CMainFrame::SetPollerStopper(std::function<void()> stopper) {
    pollerStopper = stopper ? std::move(stopper) : std::function<void()>(StopWholePoller);
}

// Order matters: DpiScale is set before BuildDockPanes reads it, and the toolbar exists before the
// first UpdateCommandUi walks its actions.
CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
    theFrame = this;
    setWindowTitle(QString::fromUtf8(MainFrameTitle));
    setWindowIcon(ApplicationIcon());
    setObjectName("CMainFrame");

    // 0.7 of the screen in each direction.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QSize s = screen->geometry().size();
        // A 1920×1080 screen gives a 1344×756 window.
        resize(int(s.width() * 0.7), int(s.height() * 0.7));
        // Qt already scales logical pixels on high-DPI screens; the logical DPI it reports is what
        // remains for the program's own pixel layouts to scale.
        DpiScale = DpiScaleFromLogicalDpi(qRound(screen->logicalDotsPerInchY()));
    }

    mdiArea_ = new QMdiArea(this);
    mdiArea_->setViewMode(QMdiArea::TabbedView);
    mdiArea_->setTabsClosable(true);
    mdiArea_->setTabsMovable(true);
    mdiArea_->setDocumentMode(true);
    setCentralWidget(mdiArea_);
    // Refreshes at once and again on the next event-loop turn, so the menu set matches the child
    // list once a closing child has left it.
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) {
        RefreshDocumentState();
        // A closing child is still listed while it hands the activation on.
        QTimer::singleShot(0, this, &CMainFrame::RefreshDocumentState);
    });

    BuildActions();
    BuildMenus();
    BuildToolBar();
    BuildStatusBar();
    BuildDockPanes();
    // Starts with menu 128, since no document is open yet.
    ShowMenuFor(false);

    // Link status messages go to OnLinkStatus; a link warning with a std::string payload shows as
    // a warning box; any other message or payload is ignored and returns 0.
    handle_ = RegisterMessageTarget(this, [this](const WindowMessage& m) -> LRESULT {
        if (m.message == WM_LINK_STATUS)
            return OnLinkStatus(m.wParam, m);
        if (m.message == WM_LINK_WARNING) {
            if (const auto* text = std::any_cast<std::string>(&m.payload))
                ShowMessageBox(*text, "Hint", MbIcon::Warning);
        }
        return 0;
    });
    // Publishes the frame's handle as the target for link messages; the destructor resets it only
    // if it still holds this handle.
    MainFrameWindow = handle_;

    // Registered only if no handler exists for the id, so an earlier registration is kept; the
    // handler looks the frame up when it runs and does nothing once there is none.
    if (!CommandTable::Instance().Has(ID_WINDOW_LIST))
        CommandTable::Instance().Register(ID_WINDOW_LIST, [] {
            if (auto* frame = CMainFrame::Instance())
                frame->OnWindowList();
        });

    // The one "In progress . . . " pop-up, unless one exists already.
    if (!InProgressPopup)
        CreateInProgressPopup(this);

    // Re-evaluates every command's enabled and checked state every 250 ms, and once at once so the
    // first paint shows the right state.
    updateTimer_ = new QTimer(this);
    updateTimer_->setInterval(250);
    connect(updateTimer_, &QTimer::timeout, this, &CMainFrame::UpdateCommandUi);
    updateTimer_->start();
    UpdateCommandUi();
}

CMainFrame::~CMainFrame() {
    // The documents and their views go first, while the frame they call is whole.
    closing_ = true;
    // The area's last activation signals must not reach a frame that is being torn down.
    disconnect(mdiArea_, nullptr, this, nullptr);
    // Deleting the area destroys the child frames; their destroyed handlers skip
    // RefreshDocumentState because closing_ is already set.
    delete mdiArea_;
    mdiArea_ = nullptr;
    // Tool windows first, while the panes and bars they may refer to still exist.
    for (auto& [id, window] : ownedWindows_)
        delete window.data();
    ownedWindows_.clear();
    // Removes the shared "In progress" pop-up that the constructor created when none existed.
    DestroyInProgressPopup();
    if (MainFrameWindow == handle_)
        MainFrameWindow = NoWindow;
    UnregisterMessageTarget(handle_);
    if (theFrame == this)
        theFrame = nullptr;
}

// Every command item is made here: the action carries its id in the property and its trigger calls
// RunCommand, which checks enablement again at run time rather than trusting the action's own
// state.
QAction* CMainFrame::Action(int commandId) {
    auto* action = new QAction(this);
    action->setProperty(CommandIdProperty, commandId);
    connect(action, &QAction::triggered, this, [this, commandId] { RunCommand(commandId); });
    return action;
}

// Accelerators belong to the frame, not to a menu, so their shortcuts work with either menu set
// shown; UpdateCommandUi reaches them through actions().
void CMainFrame::BuildActions() {
    for (const auto& acc : Accelerators) {
        QAction* action = Action(acc.id);
        action->setShortcut(QKeySequence(acc.keys));
        action->setShortcutContext(Qt::WindowShortcut);
        action->setObjectName(QStringLiteral("accelerator"));
        addAction(action);
    }
}

void CMainFrame::BuildMenus() {
    // Adds a command item whose status tip comes from Prompts when the id has an entry there.
    auto item = [this](QMenu* menu, int id, const QString& text) {
        QAction* action = Action(id);
        action->setText(text);
        if (const Prompt* p = FindPrompt(id))
            action->setStatusTip(QString::fromUtf8(p->prompt));
        menu->addAction(action);
        return action;
    };
    // Builds one exclusive checkable group of the visual looks; a look whose group name differs
    // from the previous grouped look's opens a new submenu, so a name that comes back after
    // another gets a second submenu.
    auto looks = [this, item](QMenu* menu) {
        auto* group = new QActionGroup(menu);
        group->setExclusive(true);
        QMenu* sub = nullptr;
        QString subName;
        for (const auto& look : VisualLooks()) {
            QMenu* target = menu;
            if (!look.group.isEmpty()) {
                if (look.group != subName || !sub) {
                    sub = menu->addMenu(look.group);
                    subName = look.group;
                }
                target = sub;
            }
            QAction* action = item(target, look.commandId, look.text);
            action->setCheckable(true);
            // A look text of "&Blue" gives the status tip "Activate Blue application look".
            action->setStatusTip(QStringLiteral("Activate %1 application look").arg(QString(look.text).remove('&')));
            group->addAction(action);
        }
    };

    // Menu 128: no document window open. Three of its items carry short English labels that say
    // what they do.
    menu128_[0] = new QMenu(QStringLiteral("&File"), this);
    item(menu128_[0], ID_CONNECT_DEVICE, QStringLiteral("&Connect\tCtrl+O"));
    menu128_[1] = new QMenu(QStringLiteral("&View"), this);
    looks(menu128_[1]->addMenu(QStringLiteral("&Application Look")));
    menu128_[2] = new QMenu(QStringLiteral("&Help"), this);
    item(menu128_[2], ID_APP_ABOUT, QStringLiteral("&About VelmoraStandardEn..."));

    // Menu 129: the main view is open.
    menu129_[0] = new QMenu(QStringLiteral("System"), this);
    item(menu129_[0], ID_CONNECT_DEVICE, QStringLiteral("Connect\tCtrl+O "));
    menu129_[1] = new QMenu(QStringLiteral("Parameter"), this);
    item(menu129_[1], ID_PRODUCT_INFO, QStringLiteral("Product information"));
    item(menu129_[1], ID_ZERO_OFFSET, QStringLiteral("Gets the zero offset value"));
    item(menu129_[1], ID_HISTORICAL_ALARM, QStringLiteral("Historical alarm information"));
    menu129_[2] = new QMenu(QStringLiteral("Function"), this);
    item(menu129_[2], ID_TRIAL_OPERATION, QStringLiteral("Trial operation"));
    item(menu129_[2], ID_INERTIA_PRESUMPTION, QStringLiteral("Presumption of inertia"));
    item(menu129_[2], ID_GAIN_ADJUSTMENT, QStringLiteral("Adjustment"));
    item(menu129_[2], ID_POSITION_TRIAL_RUN, QStringLiteral("Trial operation(Location model)"));
    item(menu129_[2], ID_FREQUENCY_CHARACTERISTIC, QStringLiteral("Frequency characteristic "));
    menu129_[3] = new QMenu(QStringLiteral("Interface"), this);
    QMenu* layout = menu129_[3]->addMenu(QStringLiteral("Layout"));
    looks(layout);
    // The looks are offered only while no document window is open.
    layout->menuAction()->setEnabled(false);
    menu129_[4] = new QMenu(QStringLiteral("Help"), this);
    item(menu129_[4], ID_HELP_TR7N_ETHERCAT, QStringLiteral("TR7N EtherCAT Series Help(&A)"));
    item(menu129_[4], ID_HELP_TR7N_PROFINET, QStringLiteral("TR7N PROFINET Series Help(&P)"));
    item(menu129_[4], ID_APP_ABOUT, QStringLiteral("About VelmoraStudio V2.5...(&B)"));

    // Each menu re-runs UpdateCommandUi just before it opens, so its items are current without
    // waiting for the timer.
    for (QMenu* menu : menu128_)
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUi);
    for (QMenu* menu : menu129_)
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUi);
}

// Rebuilds the bar only when the menu set changes; the empty-bar check makes the constructor's
// first call fill it whatever documentMenuShown_ starts as. The menus are reused, so their actions
// keep their ids and connections.
void CMainFrame::ShowMenuFor(bool documentOpen) {
    if (documentMenuShown_ == documentOpen && !menuBar()->actions().isEmpty())
        return;
    documentMenuShown_ = documentOpen;
    menuBar()->clear();
    if (documentOpen) {
        for (QMenu* menu : menu129_)
            menuBar()->addMenu(menu);
    } else {
        for (QMenu* menu : menu128_)
            menuBar()->addMenu(menu);
    }
}

// A 0 entry becomes a separator; the ID_SERIES_COMBO entry is a placeholder action that marks
// where OnResetToolbar puts the series box.
void CMainFrame::BuildToolBar() {
    toolBar_ = new QToolBar(QStringLiteral("Standard"), this);
    toolBar_->setObjectName(QStringLiteral("toolBar128"));
    toolBar_->setIconSize(QSize(32, 32));
    toolBar_->setMovable(true);
    toolBar_->setFloatable(true);
    for (int id : ToolbarButtons) {
        if (id == 0) {
            toolBar_->addSeparator();
            continue;
        }
        QAction* action = Action(id);
        action->setIcon(CommandIcon(id));
        if (const Prompt* p = FindPrompt(id)) {
            action->setText(QString::fromUtf8(p->tooltip));
            action->setToolTip(QString::fromUtf8(p->tooltip));
            action->setStatusTip(QString::fromUtf8(p->prompt));
        }
        toolBar_->addAction(action);
        if (id == ID_SERIES_COMBO)
            seriesPlace_ = action;
    }
    addToolBar(Qt::TopToolBarArea, toolBar_);
    // Runs before the status bar and dock panes are built, so the series box is already in place
    // when the constructor's first UpdateCommandUi walks the toolbar.
    OnResetToolbar();
}

// A second call with the box and its action in place changes nothing; once the box has been
// deleted it builds a new one and drops the old widget action first.
void CMainFrame::OnResetToolbar() {
    if (!seriesCombo_) {
        auto* combo = new QComboBox();
        combo->setObjectName(QStringLiteral("seriesCombo"));
        combo->setProperty(CommandIdProperty, ID_SERIES_COMBO);
        combo->setFixedWidth(150);
        combo->setMaxVisibleItems(30);
        combo->setToolTip(QStringLiteral("Servo Drive Name"));
        combo->setStatusTip(QStringLiteral("Servo Drive Name"));
        // The model text is read once, here; each row reads "Series - " plus the family's English
        // name plus that model text with no separator, so a family "A" with model "B" gives
        // "Series - AB", and a null name leaves its part empty.
        std::string model = DriveModelText.Get();
        for (int row = 0; row < DriveFamilyRowCount; ++row) {
            const DriveFamilyInfo& family = DriveFamilyTable[row];
            combo->addItem(QStringLiteral("Series - ") +
                               QString::fromUtf8(family.englishName ? family.englishName : "") +
                               QString::fromStdString(model),
                           int(family.code));
        }
        combo->setCurrentIndex(0);
        // It only shows the family; the user never chooses here.
        combo->setEnabled(false);
        // Connected after the first row is set, so SeriesItemText changes only on later
        // selections, such as those SelectSeries makes on the disabled box.
        connect(combo, &QComboBox::currentIndexChanged, this,
                [combo](int) { SeriesItemText = combo->currentText().toStdString(); });
        seriesCombo_ = combo;
        if (seriesComboAction_) {
            toolBar_->removeAction(seriesComboAction_);
            seriesComboAction_ = nullptr;
        }
    }
    if (!seriesComboAction_) {
        // The box goes just before the placeholder action, which is then hidden, so only the box
        // shows in that slot.
        seriesComboAction_ = toolBar_->insertWidget(seriesPlace_, seriesCombo_);
        seriesComboAction_->setProperty(CommandIdProperty, ID_SERIES_COMBO);
        seriesPlace_->setVisible(false);
    }
}

// Mode -1 selects the row when it is in range, mode 0 goes back to the first row; any other mode
// or an out-of-range row leaves the selection, and nothing happens before the box exists.
void CMainFrame::SelectSeries(int row, int mode) {
    if (!seriesCombo_)
        return;
    if (mode == -1) {
        if (row >= 0 && row < seriesCombo_->count())
            seriesCombo_->setCurrentIndex(row);
    } else if (mode == 0) {
        seriesCombo_->setCurrentIndex(0);
    }
}

void CMainFrame::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar"));
    // Pane 0 takes the room the others leave, so its longest text stays whole at the default
    // window size; pane 1 is as wide as its longest text; pane 2 keeps its 200 pixels.
    for (int i = 0; i < 3; ++i) {
        panes_[i] = new QLabel(bar);
        panes_[i]->setObjectName(QStringLiteral("statusPane%1").arg(i));
        panes_[i]->setMinimumWidth(200);
        panes_[i]->setFrameShape(QFrame::StyledPanel);
        panes_[i]->setFrameShadow(QFrame::Sunken);
    }
    // The text's width plus both frame edges and 8 pixels of margin; the max keeps the 200-pixel
    // floor when the text is narrower.
    const int readingWidth =
        panes_[1]->fontMetrics().horizontalAdvance(QStringLiteral("Reading parameters from the controller")) +
        2 * panes_[1]->frameWidth() + 8;
    panes_[1]->setMinimumWidth(std::max(200, readingWidth));
    bar->addWidget(panes_[0], 1);
    bar->addWidget(panes_[1], 0);
    bar->addWidget(panes_[2], 0);
    SetStatusPaneText(0, QStringLiteral("Connection state: the connection is disconnected"), StatusRed);
    SetStatusPaneText(1, QString());
    SetStatusPaneText(2, QString());
}

// Changes only the text and keeps the colour last set for that pane; a pane index outside 0 to 2
// is ignored.
void CMainFrame::SetStatusPaneText(int pane, const QString& text) {
    if (pane < 0 || pane > 2)
        return;
    panes_[pane]->setText(text);
}

// Records the colour for StatusPaneColor and applies it as the label's text colour.
void CMainFrame::SetStatusPaneText(int pane, const QString& text, const QColor& color) {
    if (pane < 0 || pane > 2)
        return;
    paneColors_[pane] = color;
    QPalette palette = panes_[pane]->palette();
    palette.setColor(QPalette::WindowText, color);
    panes_[pane]->setPalette(palette);
    panes_[pane]->setText(text);
}

// An index outside 0 to 2 gives an empty string; StatusPaneColor gives an invalid colour for it.
QString CMainFrame::StatusPaneText(int pane) const {
    return pane >= 0 && pane <= 2 ? panes_[pane]->text() : QString();
}

QColor CMainFrame::StatusPaneColor(int pane) const {
    return pane >= 0 && pane <= 2 ? paneColors_[pane] : QColor();
}

// wParam 0 shows disconnected, 1 connected with the port from the payload, 2 reading, 4 writing,
// and 3 or 5 blank pane 1 with a single space; other codes are ignored. Codes 3, 4 and 5 keep pane
// 1's colour, so "Writing" after "Reading" shows green.
LRESULT CMainFrame::OnLinkStatus(WPARAM wParam, const WindowMessage& message) {
    switch (wParam) {
    case 0:
        SetStatusPaneText(0, QStringLiteral("Connection state:  connection is disconnected"), StatusRed);
        break;
    case 1:
        SetStatusPaneText(
            0, QStringLiteral("Connection state: ") + PortTextOf(message) + QStringLiteral(" connection is successful"),
            StatusGreen);
        break;
    case 2:
        SetStatusPaneText(1, QStringLiteral("Reading parameters from the controller"), StatusGreen);
        break;
    case 3:
    case 5:
        SetStatusPaneText(1, QStringLiteral(" "));
        break;
    case 4:
        SetStatusPaneText(1, QStringLiteral("Writing parameters to the controller"));
        break;
    default:
        break;
    }
    return 0;
}

namespace {
// The second "Device State" pane: a "hello" button, a white ground with a one-pixel frame, and,
// once it is first drawn, the pane's text "N/A".
class SecondDevicePage : public QWidget {
public:
    static constexpr int IDC_HELLO = 4100;

    // The page is a child of the pane and holds a guarded pointer to it, so a paint after the pane
    // is gone skips the title change.
    SecondDevicePage(QDockWidget* pane) : QWidget(pane), pane_(pane) {
        setObjectName(QStringLiteral("SecondDevicePage"));
        setAutoFillBackground(false);
        auto* hello = new QPushButton(QStringLiteral("hello"), this);
        hello->setObjectName(QStringLiteral("HelloButton"));
        hello->setProperty(CommandIdProperty, IDC_HELLO);
        hello->setGeometry(11, 11, 22, 22);
    }

protected:
    // The comparison sets the title only when it differs, so repeated paints do not keep retitling
    // the pane; a title set elsewhere returns to "N/A" at the next paint.
    void paintEvent(QPaintEvent*) override {
        if (pane_ && pane_->windowTitle() != QStringLiteral("N/A"))
            pane_->setWindowTitle(QStringLiteral("N/A"));
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        // The one-pixel frame in the palette's mid colour; the -1 adjustment keeps the right and
        // bottom edges inside the widget.
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    QPointer<QDockWidget> pane_;
};
} // namespace

// Sizes scale with the DpiScale the constructor set: at 144 logical DPI, 280×600 becomes 420×900.
void CMainFrame::BuildDockPanes() {
    const double scale = DpiScale.load();
    const int width = int(280 * scale);
    const int height = int(600 * scale);
    // Both panes share title, features and size; the id goes into the command-id property and into
    // the object name after "devicePane".
    auto makePane = [this, width, height](int id, int iconIndex) {
        auto* pane = new QDockWidget(QStringLiteral("Device State"), this);
        pane->setObjectName(QStringLiteral("devicePane%1").arg(id));
        pane->setProperty(CommandIdProperty, id);
        pane->setWindowIcon(PaneIcon(iconIndex));
        pane->setAllowedAreas(Qt::AllDockWidgetAreas);
        pane->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                          QDockWidget::DockWidgetClosable);
        pane->resize(width, height);
        return pane;
    };
    devicePane_ = makePane(ID_DEVICE_PANE, 0);
    // The page scrolls rather than holding the frame above 0.7 of a small screen.
    auto* scroller = new QScrollArea(devicePane_);
    scroller->setObjectName(QStringLiteral("devicePageScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    // Kept in dockPage_ for the axis-tree and status calls below.
    dockPage_ = new PAGEDOCK(scroller);
    scroller->setWidget(dockPage_);
    devicePane_->setWidget(scroller);
    devicePane2_ = makePane(ID_DEVICE_PANE2, 1);
    devicePane2_->setWidget(new SecondDevicePage(devicePane2_));
    addDockWidget(Qt::LeftDockWidgetArea, devicePane_);
    // Tabified after the first pane is added, so the second joins it as a tab instead of docking
    // on its own.
    tabifyDockWidget(devicePane_, devicePane2_);
    setTabPosition(Qt::LeftDockWidgetArea, QTabWidget::South);
    devicePane_->raise(); // the second pane is a tab that is not activated
    // Sets the docked width through the main window's layout, which governs the size of a docked
    // pane.
    resizeDocks({devicePane_}, {width}, Qt::Horizontal);
}

// This and the following dock calls forward to the device page and do nothing when it does not
// exist.
void CMainFrame::BuildAxisTree(int axisCount) {
    if (dockPage_)
        dockPage_->BuildAxisTree(axisCount);
}

void CMainFrame::ClearAxisTree() {
    if (dockPage_)
        dockPage_->ClearAxisTree();
}

void CMainFrame::SetDockStatusBlinking(int controlId, const QString& text) {
    if (dockPage_)
        dockPage_->SetStatusTextBlinking(controlId, text);
}

void CMainFrame::SetDockStatusText(int controlId, const QString& text) {
    if (dockPage_)
        dockPage_->SetStatusText(controlId, text);
}

void CMainFrame::MarkAxisAlarms() {
    if (dockPage_)
        dockPage_->MarkAxisAlarms();
}

void CMainFrame::UpdateDockCaption() {
    if (dockPage_)
        dockPage_->SetAxisCaption();
}

CChildFrame* CMainFrame::OpenNewDocument() {
    // The counter only grows, so a closed document's number is not reused; the third document
    // opened gets DocumentBaseName followed by 3.
    auto* child = new CChildFrame(QStringLiteral("%1%2").arg(DocumentBaseName).arg(++documentCounter_));
    mdiArea_->addSubWindow(child);
    // The menu set is refreshed when a child goes, unless the frame itself is being destroyed.
    connect(child, &QObject::destroyed, this, [this] {
        if (!closing_)
            RefreshDocumentState();
    });
    // Lets eventFilter refresh the state when this child hides or closes.
    child->installEventFilter(this);
    child->showMaximized();
    mdiArea_->setActiveSubWindow(child);
    RefreshDocumentState();
    return child;
}

// A child frame's Hide or Close defers a refresh to the next event-loop turn. A Hide of a window
// that must close before exit, while a frame close is pending, runs close() once more unless the
// close has gone through already; the flag is cleared first so a second hide queues no second
// close.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::Hide || event->type() == QEvent::Close) && qobject_cast<CChildFrame*>(watched) &&
        !closing_)
        QTimer::singleShot(0, this, &CMainFrame::RefreshDocumentState);
    if (event->type() == QEvent::Hide && closeAfterWindows_ && dynamic_cast<ClosesBeforeExit*>(watched)) {
        closeAfterWindows_ = false;
        QTimer::singleShot(0, this, [this] {
            if (!closeHandled_)
                close();
        });
    }
    return QMainWindow::eventFilter(watched, event);
}

// Only visible child frames count, in creation order, so a child that is hiding on its way out no
// longer counts.
QList<CChildFrame*> CMainFrame::OpenDocuments() const {
    QList<CChildFrame*> open;
    if (!mdiArea_)
        return open;
    for (QMdiSubWindow* sub : mdiArea_->subWindowList(QMdiArea::CreationOrder))
        if (auto* child = qobject_cast<CChildFrame*>(sub); child && !child->isHidden())
            open.append(child);
    return open;
}

// Shows menu 129 while any visible document exists and menu 128 otherwise; nothing is done during
// destruction.
void CMainFrame::RefreshDocumentState() {
    if (closing_ || !mdiArea_)
        return;
    ShowMenuFor(!OpenDocuments().isEmpty());
    // Tabs as wide as their text, not stretched over the whole area like a caption bar.
    if (auto* tabs = mdiArea_->findChild<QTabBar*>())
        tabs->setExpanding(false);
}

// The active child when it is visible, otherwise the most recently created visible one; null when
// none is open.
CVelmoraStandardEnView* CMainFrame::ActiveView() const {
    const QList<CChildFrame*> open = OpenDocuments();
    if (open.isEmpty())
        return nullptr;
    auto* active = qobject_cast<CChildFrame*>(mdiArea_->activeSubWindow());
    if (!active || !open.contains(active))
        active = open.constLast();
    return active->View();
}

int CMainFrame::DocumentCount() const {
    return int(OpenDocuments().size());
}

// Clears the MDITabs group first so no DocumentN key from a longer earlier list survives, then
// writes the count, each title in creation order and the active index, which is -1 when the active
// window is not among them.
void CMainFrame::SaveMdiState() {
    auto settings = OpenWorkspaceSection();
    settings->beginGroup(QStringLiteral("MDITabs"));
    settings->remove(QString());
    const auto children = OpenDocuments();
    settings->setValue(QStringLiteral("Count"), int(children.size()));
    for (int i = 0; i < children.size(); ++i)
        settings->setValue(QStringLiteral("Document%1").arg(i), children[i]->Document().Title());
    settings->setValue(QStringLiteral("Active"),
                       int(children.indexOf(qobject_cast<CChildFrame*>(mdiArea_->activeSubWindow()))));
    settings->endGroup();
    settings->sync();
}

// Each non-empty name opens a new document under a fresh counter title; Active indexes the windows
// opened, which skip empty names, so names "", "A", "B" with Active 1 activate the window opened
// for "B". True only when a name was found and a window ends up active.
bool CMainFrame::LoadMdiState() {
    auto settings = OpenWorkspaceSection();
    settings->beginGroup(QStringLiteral("MDITabs"));
    const int count = settings->value(QStringLiteral("Count"), 0).toInt();
    const int active = settings->value(QStringLiteral("Active"), -1).toInt();
    bool anyNamed = false;
    QList<CChildFrame*> opened;
    // A bounded count: the file is outside input.
    for (int i = 0; i < count && i < 64; ++i) {
        QString name = settings->value(QStringLiteral("Document%1").arg(i)).toString();
        if (name.isEmpty())
            continue; // an empty name re-creates no window
        anyNamed = true;
        opened.append(OpenNewDocument());
    }
    settings->endGroup();
    if (!anyNamed)
        return false;
    if (active >= 0 && active < opened.size())
        mdiArea_->setActiveSubWindow(opened[active]);
    return mdiArea_->activeSubWindow() != nullptr;
}

// Edit commands skip the enablement check and go to RouteEditCommand.
void CMainFrame::RunCommand(int commandId) {
    switch (commandId) {
    case ID_EDIT_COPY:
    case ID_EDIT_CUT:
    case ID_EDIT_PASTE:
    case ID_EDIT_UNDO:
        RouteEditCommand(commandId);
        return;
    default:
        break;
    }
    if (commandId == ID_SERIES_COMBO)
        return; // the box only displays the family
    // A disabled command does nothing, as a greyed item cannot be chosen.
    if (!AlwaysEnabled(commandId) && !CommandTable::Instance().IsEnabled(commandId))
        return;
    CommandTable::Instance().Run(commandId);
}

// Any id other than copy, cut or paste maps to "undo". The focused widget must have a no-argument
// method of that name, such as a line edit's copy(); with no focus or no such method, the command
// goes to CommandTable.
void CMainFrame::RouteEditCommand(int commandId) {
    // The edit accelerators act on the control that has the focus, as the edit controls' own
    // keys do; a registered handler takes them otherwise.
    const char* slot = commandId == ID_EDIT_COPY    ? "copy"
                       : commandId == ID_EDIT_CUT   ? "cut"
                       : commandId == ID_EDIT_PASTE ? "paste"
                                                    : "undo";
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->metaObject()->indexOfMethod(QByteArray(slot) + "()") >= 0) {
        QMetaObject::invokeMethod(focus, slot);
        return;
    }
    CommandTable::Instance().Run(commandId);
}

// Searches the menu bar with its submenus, then the toolbar, then the frame's own actions, and
// returns the first with the id; only the menu set in the bar is searched, and an id held by
// several actions, such as ID_CONNECT_DEVICE, yields the first one found.
QAction* CMainFrame::CommandAction(int commandId) const {
    QList<QAction*> candidates;
    std::function<void(const QList<QAction*>&)> collect = [&](const QList<QAction*>& list) {
        for (QAction* a : list) {
            candidates.append(a);
            if (a->menu())
                collect(a->menu()->actions());
        }
    };
    collect(menuBar()->actions());
    collect(toolBar_->actions());
    collect(actions());
    for (QAction* a : candidates)
        if (a->property(CommandIdProperty).isValid() && a->property(CommandIdProperty).toInt() == commandId)
            return a;
    return nullptr;
}

// The series box stays disabled, listed and edit commands stay enabled, others follow
// CommandTable; look items are checked when they match the current look. Both menu sets are walked
// whether shown or not, so a swapped-in set is already current.
void CMainFrame::UpdateCommandUi() {
    auto update = [](QAction* action) {
        QVariant idValue = action->property(CommandIdProperty);
        if (!idValue.isValid())
            return;
        const int id = idValue.toInt();
        bool enabled;
        if (id == ID_SERIES_COMBO)
            enabled = false;
        else if (AlwaysEnabled(id))
            enabled = true;
        else if (id >= ID_EDIT_COPY && id <= ID_EDIT_UNDO)
            enabled = true; // routed to the focused control
        else
            enabled = CommandTable::Instance().IsEnabled(id);
        // Set only on a change, so an unchanged state emits no change signal every 250 ms.
        if (action->isEnabled() != enabled)
            action->setEnabled(enabled);
        if (const VisualLook* look = FindLookByCommand(id))
            action->setChecked(look->look == CurrentVisualLook());
    };
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (QAction* a : menu->actions()) {
            if (a->menu())
                walk(a->menu());
            else
                update(a);
        }
    };
    for (QMenu* menu : menu128_)
        walk(menu);
    for (QMenu* menu : menu129_)
        walk(menu);
    // The box's widget action is skipped, leaving the box as OnResetToolbar set it.
    for (QAction* a : toolBar_->actions())
        if (a != seriesComboAction_)
            update(a);
    for (QAction* a : actions())
        update(a);
}

// A deleted window reads as null here, so ShowOwnedWindow builds a new one.
QWidget* CMainFrame::OwnedWindow(int commandId) const {
    auto it = ownedWindows_.find(commandId);
    return it == ownedWindows_.end() ? nullptr : it->second.data();
}

// One window per command id: an existing one is shown, raised and activated; otherwise create
// builds it with the frame as parent. Null when create is empty or returns null.
QWidget* CMainFrame::ShowOwnedWindow(int commandId, const std::function<QWidget*(QWidget* parent)>& create) {
    QWidget* window = OwnedWindow(commandId);
    if (!window) {
        if (!create)
            return nullptr;
        window = create(this);
        if (!window)
            return nullptr;
        // Becomes a separate top-level window with the frame as parent, and is kept by command id.
        window->setParent(this, window->windowFlags() | Qt::Window);
        ownedWindows_[commandId] = window;
        // Only windows that must close before exit get the filter, so their Hide can resume a
        // pending frame close.
        if (dynamic_cast<ClosesBeforeExit*>(window))
            window->installEventFilter(this);
        window->adjustSize();
        // adjustSize keeps a window within two thirds of the screen, which cuts off the lower part
        // of a tall tool window on a small screen: it gets the height it needs, up to the screen's.
        QSize wanted = window->size().expandedTo(window->minimumSizeHint());
        if (QLayout* layout = window->layout(); layout && layout->hasHeightForWidth())
            wanted.setHeight(std::max(wanted.height(), layout->totalHeightForWidth(wanted.width())));
        else
            wanted = wanted.expandedTo(window->sizeHint());
        const QRect screen = window->screen() ? window->screen()->availableGeometry() : QRect();
        if (screen.isValid())
            wanted = wanted.boundedTo(screen.size());
        window->resize(wanted);
        // Centred over the frame, then clamped onto the screen: a 500-pixel-wide window centred at
        // x 1700 on a screen from 0 to 1919 would start at 1451 and is moved to 1419. The max
        // keeps the range valid for a window as large as the screen.
        QPoint topLeft = geometry().center() - window->rect().center();
        if (screen.isValid()) {
            topLeft.setX(
                std::clamp(topLeft.x(), screen.left(), std::max(screen.left(), screen.right() - wanted.width())));
            topLeft.setY(
                std::clamp(topLeft.y(), screen.top(), std::max(screen.top(), screen.bottom() - wanted.height())));
        }
        window->move(topLeft);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

QWidget* CMainFrame::InProgressWindow() const {
    return InProgressPopup.data();
}

// Lists every sub-window in creation order, hidden ones included; OK activates the selected one,
// while Cancel or no selection changes nothing.
void CMainFrame::OnWindowList() {
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Windows"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    const auto children = mdiArea_->subWindowList(QMdiArea::CreationOrder);
    for (auto* sub : children) {
        auto* child = qobject_cast<CChildFrame*>(sub);
        list->addItem(child ? child->Document().Title() : sub->windowTitle());
    }
    list->setCurrentRow(int(children.indexOf(mdiArea_->activeSubWindow())));
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() == QDialog::Accepted && list->currentRow() >= 0 && list->currentRow() < children.size())
        mdiArea_->setActiveSubWindow(children[list->currentRow()]);
}

bool CMainFrame::CloseWindowsBeforeExit() {
    // Such a close runs handshakes that handle events: a close of the frame met there waits
    // for the one already closing the windows.
    if (closingWindows_)
        return false;
    closingWindows_ = true;
    // A snapshot of guarded pointers, since the close handshakes handle events and windows may be
    // deleted or the map changed meanwhile.
    std::vector<QPointer<QWidget>> windows;
    for (const auto& [id, window] : ownedWindows_)
        windows.push_back(window);
    bool allHidden = true;
    for (const QPointer<QWidget>& window : windows) {
        auto* owing = dynamic_cast<ClosesBeforeExit*>(window.data());
        if (!owing || !window->isVisible())
            continue;
        owing->CloseBeforeExit();
        // A window deleted during the call reads as null and counts as hidden.
        if (window && window->isVisible())
            allHidden = false;
    }
    closingWindows_ = false;
    // True when every visible window that must close before exit ended hidden.
    return allHidden;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!closeHandled_) {
        // A trial window left shown gives the drive back its settings while the poller and the
        // link still run. One that waits for running drive work (a handshake, bounded by its own
        // limit) holds the program's close until its hiding closes the frame again.
        if (!CloseWindowsBeforeExit()) {
            closeAfterWindows_ = true;
            event->ignore();
            return;
        }
        // Set before the poller stops, so a later close event, such as the one eventFilter queues,
        // goes straight to accept.
        closeHandled_ = true;
        // The poller posts to the main view; every one of its timer entries goes (one per port
        // open or close), and its thread is joined, before the views and the frame go.
        if (pollerStopper)
            pollerStopper();
        // UpdateCommandUi no longer runs while the frame is torn down.
        updateTimer_->stop();
        if (seriesCombo_) {
            // Deleting the box clears its guarded pointer, and the action pointer is dropped with
            // it, so OnResetToolbar would build both again.
            delete seriesCombo_.data();
            seriesComboAction_ = nullptr;
        }
        // Saved last, while the document windows are still open.
        SaveMdiState();
    }
    event->accept();
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Repaints the whole frame after each resize, once the base class has laid it out.
    update();
}
