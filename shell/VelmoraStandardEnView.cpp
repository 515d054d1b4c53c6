/*
 * The document view: a splitter with the monitor and alarm pages on the left and the state machine
 * and IO pages on the right. It receives the link's window messages and turns them into drive
 * identification, monitor updates and status changes. The constructor registers the view as a
 * message target and makes it MainViewWindow, and OnMessage sends each message to its handler.
 * IdentifyConnectedDrive reads an identification register and derives a family code;
 * IdentifyDevice and SetAxisCount then set the program-wide family, table and axis globals that
 * the pages and the frame use. A timer retries owed writes, but only from the view that is
 * MainViewWindow.
 */
#include "shell/VelmoraStandardEnView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QMdiSubWindow>
#include <QPainter>
#include <QSettings>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "core/AxisWaveChannels.h"
#include "core/Conversions.h"
#include "core/DriveCommandHelper.h"
#include "core/DriveFamilies.h"
#include "core/DriveLink.h"
#include "core/FirebirdDatabase.h"
#include "core/LinkLostPath.h"
#include "core/Messages.h"
#include "core/OwedWrites.h"
#include "core/ProgramState.h"
#include "core/SerialPort.h"
#include "core/TimingSettings.h"
#include "diagnostics/ui/DiagnosticsPages.h"
#include "platform/MessageBox.h"
#include "platform/NumberText.h"
#include "platform/qt/QtPlatform.h"
#include "shell/MainFrame.h"
#include "shell/Workspace.h"

namespace {
constexpr int DockStatusLine = 1069;
// IdentifyConnectedDrive reads this register only for non-long-frame families; a reply equal to
// BootStateValue is reported as boot mode.
constexpr std::uint16_t BootStateRegister = 10127;
constexpr std::uint16_t BootStateValue = 21;
// COLORREF 0x6531F3 of the disconnected status text.
const QColor DisconnectedColour(0xF3, 0x31, 0x65);

CMainFrame* Frame() {
    return CMainFrame::Instance();
}

// Image i of the tab image strip.
QIcon TabIcon(int i) {
    // The four colours repeat: image i takes colour i % 4, so tab 4 gets the same colour as tab 0.
    static const QColor colours[] = {QColor(64, 128, 255), QColor(255, 128, 0), QColor(0, 170, 90),
                                     QColor(160, 80, 200)};
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setBrush(colours[i % 4]);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(2, 2, 12, 12);
    return QIcon(pixmap);
}

// One register from station 0; a serial exception propagates to the handler.
LinkResult ReadRegister(std::uint16_t reg, std::uint16_t& value) {
    // Zeroed first, so the caller sees 0 if the read does not fill the value.
    value = 0;
    return ReadHoldingRegisters(0, reg, 1, &value);
}

void ShowProgramBox(const std::string& text) {
    ShowMessageBox(text, ApplicationTitle);
}

// The Chinese box the six-axis reads show for a failed request; false when the read failed.
bool ReportedRead(std::uint16_t reg, std::uint16_t& value) {
    // Any other result, success included, counts as read; only the three listed failures show a
    // box and return false.
    switch (ReadRegister(reg, value)) {
    case LinkTimeout:
        ShowProgramBox("通讯超时");
        return false;
    case LinkReadError:
        ShowProgramBox("读取异常");
        return false;
    case LinkWriteError:
        ShowProgramBox("写入异常");
        return false;
    default:
        return true;
    }
}

bool OneOf(int value, std::initializer_list<int> set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

// Built once per program: the register maps, the start-up section map, DeviceFamily 0 and the
// oscilloscope's per-axis channel lists.
void InitialiseViewGlobalsOnce() {
    // call_once makes this set-up run only in the first view, however many views are made.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterMaps.Set(StandardRegisterMaps());
        // DeviceFamily is 144 only while the start-up section map is built, then it goes back to
        // 0, so no drive counts as identified.
        DeviceFamily = 144;
        BuildParameterSectionMap();
        DeviceFamily = 0;
        BuildAxisWaveChannels();
    });
}
} // namespace

CVelmoraStandardEnView::CVelmoraStandardEnView(QWidget* parent) : QWidget(parent) {
    InitialiseViewGlobalsOnce();

    auto* layout = new QHBoxLayout(this);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName("PaneSplitter");
    // Neither pane can be dragged down to zero width.
    splitter_->setChildrenCollapsible(false);
    leftTabs_ = new QTabWidget(splitter_);
    leftTabs_->setObjectName("LeftTabs");
    rightTabs_ = new QTabWidget(splitter_);
    rightTabs_->setObjectName("RightTabs");
    splitter_->addWidget(leftTabs_);
    splitter_->addWidget(rightTabs_);
    layout->addWidget(splitter_);
    // Until the user moves the handle the panes keep the default share.
    connect(splitter_, &QSplitter::splitterMoved, this, [this] { panesMoved_ = true; });
    // The pages are made without a parent; addTab in AddPageTabs reparents them into the tab
    // widgets.
    page01_ = new PAGE01;
    page02_ = new PAGE02;
    ioState_ = new CIOStateDlg;
    stateMachine_ = new CStateMachineDlg;
    AddPageTabs();
    // The style and colour are applied after the tabs exist, because SetTabStyle sets an icon on
    // each existing tab.
    SetTabStyle(2);
    SetTabAutoColor(true);
    connect(leftTabs_, &QTabWidget::currentChanged, this, &CVelmoraStandardEnView::OnActiveTabChanged);
    connect(rightTabs_, &QTabWidget::currentChanged, this, &CVelmoraStandardEnView::OnActiveTabChanged);

    // Messages addressed to handle_ reach OnMessage; the same handle is what MainViewWindow and
    // the lost-link path compare with.
    handle_ = RegisterMessageTarget(this, [this](const WindowMessage& m) { return OnMessage(m); });
    MainViewWindow = handle_; // the newest view is the active one
    // The link's messages go to the view of the active document window.
    if (auto* child = qobject_cast<QMdiSubWindow*>(parent))
        connect(child, &QMdiSubWindow::aboutToActivate, this, [this] { MainViewWindow = handle_; });
    page01_->OnInitDialog();
    stateMachine_->OnInitDialog(); // its popup reads the database the monitor page opened

    owedRetry_ = new QTimer(this);
    connect(owedRetry_, &QTimer::timeout, this, &CVelmoraStandardEnView::RetryOwed);
    // The period comes from ClampedTimingMs for OwedStopRetryMs. The timer runs for the view's
    // whole life, and RetryOwed decides on each tick whether to act.
    owedRetry_->start(static_cast<int>(ClampedTimingMs("OwedStopRetryMs", 1000, 10)));
}

// A stop a held motion owes the drive and the drive did not take (a write lost on the line)
// is written again while the drive answers, and so is a trial window's write-back; after a lost
// link the identification writes them.
void CVelmoraStandardEnView::RetryOwed() {
    // Only the view that is MainViewWindow acts, so with several documents each owed write goes
    // out once. Nothing happens while the port is closed, the drive is offline or a command
    // handshake is running.
    if (handle_ != MainViewWindow.load() || !PortOpen || !DriveOnline || CommandHandshakeRunning())
        return;
    const int family = DeviceFamily.load();
    if (!AnythingOwed(family)) {
        TellOwedReport(); // what a window's own write of it did
        return;
    }
    // The second function handles a lost port during the writes by taking the common lost-link
    // path with this view's handle.
    RunUnlessLinkLost([this, family] { WriteOwedAndTell(family); }, [this] { TakeLinkLostPath(handle_, {}); });
}

void CVelmoraStandardEnView::WriteOwedAndTell(int family) {
    // The write comes first, so the report includes what this write did.
    WriteOwed(family);
    TellOwedReport();
}

// Once, whoever wrote it: the write-backs the drive took, what was not put back (the drive held
// other values than the trial left, or the user answered No), and a stop a drive did not need.
void CVelmoraStandardEnView::TellOwedReport() {
    const OwedReport report = TakeOwedReport();
    const std::string text = OwedReportText(report);
    // No box is shown for an empty text. The icon is Information only when both notPutBack and
    // needlessStops are empty, and Warning otherwise.
    if (!text.empty())
        ShowMessageBox(text, ApplicationTitle,
                       report.notPutBack.empty() && report.needlessStops.empty() ? MbIcon::Information
                                                                                 : MbIcon::Warning);
}

// The monitor's value list gets the room: three fifths of the width by default, the state
// diagram on the right scrolls.
void CVelmoraStandardEnView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (panesMoved_)
        return;
    // Example: width 1005 with a 5-pixel handle gives w 1000, split 600 and 400. The second share
    // is w minus the first, so integer rounding loses no pixel.
    const int w = splitter_->width() - splitter_->handleWidth();
    if (w > 0)
        splitter_->setSizes({w * 3 / 5, w - w * 3 / 5});
}

CVelmoraStandardEnView::~CVelmoraStandardEnView() {
    WindowHandle mine = handle_;
    // MainViewWindow is cleared only if it still names this view; the handle of a newer active
    // view is left alone.
    MainViewWindow.compare_exchange_strong(mine, NoWindow);
}

void CVelmoraStandardEnView::AddPageTabs() {
    QFont font(QString::fromUtf8("宋体"));
    // setPixelSize fixes the height at 13 pixels, whatever the screen's DPI.
    font.setPixelSize(13);
    // Emptying both tab widgets first lets this run again without adding pages twice; removeTab
    // does not delete the page widget.
    while (leftTabs_->count() > 0)
        leftTabs_->removeTab(0);
    leftTabs_->addTab(page01_, "Deivice Monitor");
    leftTabs_->addTab(page02_, "Alarm");
    while (rightTabs_->count() > 0)
        rightTabs_->removeTab(0);
    rightTabs_->addTab(stateMachine_, "The state machine");
    rightTabs_->addTab(ioState_, "IO state");
    for (QWidget* page : {static_cast<QWidget*>(page01_), static_cast<QWidget*>(page02_),
                          static_cast<QWidget*>(stateMachine_), static_cast<QWidget*>(ioState_)})
        page->setFont(font);
    leftTabs_->setCurrentIndex(0);
    rightTabs_->setCurrentIndex(0);
}

void CVelmoraStandardEnView::SetTabStyle(int n) {
    // Style 1 gives flat document-mode tabs without images; any other style shows images when
    // tabImages_ is set.
    const int style = TabStyleForChoice(n);
    const bool images = tabImages_ && style != 1;
    for (QTabWidget* tabs : {leftTabs_, rightTabs_}) {
        for (int i = 0; i < tabs->count(); ++i)
            tabs->setTabIcon(i, images ? TabIcon(i) : QIcon());
        tabs->setDocumentMode(style == 1);
    }
    // The resulting style, not the choice n, is stored under TabStyle in the workspace settings.
    OpenWorkspaceSection()->setValue("TabStyle", style);
}

void CVelmoraStandardEnView::SetTabAutoColor(bool on) {
    for (QTabWidget* tabs : {leftTabs_, rightTabs_})
        tabs->tabBar()->setAutoFillBackground(on);
}

void CVelmoraStandardEnView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // Any other title the parent gets is put back on the next paint; the comparison avoids setting
    // it again when it is already right.
    if (QWidget* frame = parentWidget(); frame && frame->windowTitle() != "Official server")
        frame->setWindowTitle("Official server");
}

LRESULT CVelmoraStandardEnView::OnMessage(const WindowMessage& message) {
    // Any message other than the four listed returns 0 and does nothing.
    switch (message.message) {
    case WM_CONNECTION_STATE:
        return OnConnectionState(message.wParam, message.lParam);
    case WM_ALARM_DISPLAY:
        return OnAlarmRefresh(message.wParam);
    case WM_SERVO_OFFLINE:
        return OnServoOffline(message.lParam);
    case WM_ALARM_WORDS:
        return OnAxisAlarmMarks();
    default:
        return 0;
    }
}

LRESULT CVelmoraStandardEnView::OnConnectionState(WPARAM wParam, LPARAM lParam) {
    // A port that vanished under a request: the same path as every window that loses it.
    RunUnlessLinkLost(
        [&] {
            // wParam picks the event. 0 is a connection change, where lParam 0 identifies the
            // drive, 1 handles the lost link and 2 starts offline mode. 2 is an axis change with
            // the axis in lParam, 3 is new monitor values and 4 is a reply timeout. Any other
            // value does nothing.
            switch (wParam) {
            case 0:
                if (lParam == 0)
                    IdentifyConnectedDrive();
                else if (lParam == 1)
                    OnLinkLost();
                else if (lParam == 2)
                    OnOfflineMode();
                break;
            case 2:
                OnAxisChanged(static_cast<int>(lParam));
                break;
            case 3:
                OnMonitorValues();
                break;
            case 4:
                OnReplyTimeout();
                break;
            default:
                break;
            }
        },
        [this] { TakeLinkLostPath(handle_, {}); });
    // Returns 0 whichever branch ran, including the lost-link path.
    return 0;
}

void CVelmoraStandardEnView::ResetStateDiagrams() {
    PostMessageTo(stateMachine_->Handle(), WM_STATE_DIAGRAM_RESET, 0, 0);
}

void CVelmoraStandardEnView::SetTabCaptions(const QString& monitor, const QString& alarm, const QString& state,
                                            const QString& io) {
    leftTabs_->setTabText(0, monitor);
    leftTabs_->setTabText(1, alarm);
    rightTabs_->setTabText(0, state);
    rightTabs_->setTabText(1, io);
}

// Nothing of an earlier family may survive an identification that did not finish: the drive is
// shown as not identified and the port stays open, so the poller reports it offline.
void CVelmoraStandardEnView::LeaveUnidentified() {
    // With family 0, SetAxisCount sets AxisCount to 0 and clears the value list, the alarm tree
    // and the axis tree.
    DriveOnline = false;
    DeviceFamily = 0;
    SetAxisCount();
    if (CMainFrame* frame = Frame())
        frame->SelectSeries(0, 0);
}

void CVelmoraStandardEnView::IdentifyConnectedDrive() {
    // A long-frame drive replaced the maps; a later drive is looked for with the standard ones.
    RegisterMaps.Set(StandardRegisterMaps());
    LongFrameFamily = 0;
    // This is a copy, so the later Set of the long-frame maps does not change the list that entry
    // indexes.
    const std::vector<DriveRegisterMap> maps = RegisterMaps.Get();

    std::optional<std::uint16_t> answer;
    std::size_t entry = 0;
    // The first map whose identification register answers wins, and entry records which one; maps
    // whose read fails are skipped.
    for (std::size_t j = 0; j < maps.size() && !answer; ++j) {
        std::uint16_t value = 0;
        if (IsLinkFailure(ReadRegister(static_cast<std::uint16_t>(maps[j].identificationRegister), value)))
            continue;
        answer = value;
        entry = j;
    }
    if (!answer)
        return; // no map answers: the poller treats the drive as offline

    const std::uint16_t v = *answer;
    // An answer of 0xFFFF means boot mode and is reported before any family code is derived.
    if (v == 0xFFFF) {
        ShowProgramBox("The servo drive is in BOOT mode.");
        LeaveUnidentified();
        return;
    }
    const std::string t = std::to_string(v);
    // Four-digit answers pass their first two decimal digits to HexTextToInt, and all other
    // lengths pass their first digit. For example, 9001 passes "90" and 123 passes "1".
    int code = HexTextToInt(t.size() == 4 ? t.substr(0, 2) : t.substr(0, 1));
    const bool longFrame = IsLongFrameFamily(code);
    if (!longFrame) {
        std::uint16_t boot = 0;
        // Only non-long-frame families check the boot register, and a failed read there is not
        // taken as boot mode.
        if (!IsLinkFailure(ReadRegister(BootStateRegister, boot)) && boot == BootStateValue) {
            ShowProgramBox("The servo drive is in BOOT mode");
            LeaveUnidentified();
            return;
        }
    }
    // subCode is the last two decimal digits, or the whole text for one- and two-digit answers;
    // 1937 gives 37. Text that WholeInteger rejects gives 0.
    const int subCode = static_cast<int>(WholeInteger(t.size() > 2 ? t.substr(t.size() - 2) : t).value_or(0));
    // Code 137 is refined by a second read of the same register. Its full decimal text goes to
    // HexTextToInt; a result of 0x8900 becomes 2193, a larger result 2194, and a smaller one stays
    // as it is.
    if (code == 137) {
        std::uint16_t again = v;
        if (IsLinkFailure(ReadRegister(static_cast<std::uint16_t>(maps[entry].identificationRegister), again)))
            again = v; // the first answer stands
        const int full = HexTextToInt(std::to_string(again));
        code = full == 0x8900 ? 2193 : full > 0x8900 ? 2194 : full;
    }

    if (CMainFrame* frame = Frame())
        frame->SetDockStatusText(DockStatusLine, "Init Completed");
    // DriveOnline is set before IdentifyDevice, because IdentifyDevice reads the model and
    // firmware only when the drive is online.
    DriveOnline = true;
    // Row 0 is the unrecognised drive, not a family.
    if (code == 0 || IdentifyDevice(code) == 0) {
        ShowProgramBox("Unknown");
        LeaveUnidentified();
        return;
    }
    // A held motion cut off by the lost link left the drive turning: its stop is the first write,
    // then the drive's own settings that the trial window could not put back. This may be another
    // drive than the one they are owed to.
    DriveIdentified();
    WriteOwedAndTell(code);
    if (longFrame) {
        // The long-frame maps are set only after identification and the owed writes, which both
        // ran on the standard maps.
        RegisterMaps.Set(LongFrameRegisterMaps());
        LongFrameFamily = 1;
    }
    // The families without a section layout keep whatever map an earlier family chose; the
    // poller must read the map this drive answered on.
    if (code == 88 || code == 89)
        RegisterMapIndex = static_cast<int>(entry);

    // Each newly identified drive starts on axis 1, with its alarm state and state diagrams reset.
    CurrentAxis = 1;
    page02_->ResetAlarmState();
    if (CMainFrame* frame = Frame())
        frame->UpdateDockCaption();
    ResetStateDiagrams();

    // Family 144 numbers its axes and the other families letter them, as OnAxisChanged does.
    if (code == 144) {
        SetTabCaptions("Axis 1 Device Monitor", "Axis 1 Alarm", "Axis1 State machine", "Axis1 I/O state");
    } else {
        // For families 19 and 20, a failed sub-code update ends here and leaves the captions,
        // monitor category and value list as they were.
        if ((code == 19 || code == 20) && !ApplyProSubCode(code, subCode))
            return;
        SetTabCaptions("Axis A Monitor", "Axis A Alarm", "Axis A State machine", "Axis A I/O state");
    }

    g_nMonitorCategory = 0;
    if (ParameterDatabase.IsConnected())
        page01_->ReloadValueList();
    else
        ShowProgramBox("Connection to database failed");
    // The diagrams are reset again at the end, after the captions and the value list have changed.
    ResetStateDiagrams();
}

// The KV2D drives report in their sub-code whether parameters P2-40 and P2-41 exist.
bool CVelmoraStandardEnView::ApplyProSubCode(int, int subCode) {
    int flag = -1;
    // Sub-code 37 sets 30 as section 2's parameter count with display flag 0, and sub-code 39 sets
    // 42 with flag 1; other sub-codes change neither.
    if (subCode == 37) {
        flag = 0;
        SectionParamCounts.Update([](auto& counts) { counts[2] = 30; });
    } else if (subCode == 39) {
        flag = 1;
        SectionParamCounts.Update([](auto& counts) { counts[2] = 42; });
    }
    if (flag < 0)
        return ParameterDatabase.ExecuteChecked("");
    const std::string table = FamilyParameterTable.Get();
    // The table name goes into the SQL text rather than being bound, so only a name accepted by
    // IsPlainTableName is used; the flag is bound as a parameter.
    if (!IsPlainTableName(table))
        return false;
    return ParameterDatabase.ExecuteChecked("UPDATE " + table +
                                                " SET DISPLAY_FLAG = ? WHERE PARAMETER_SECTION = 2 AND "
                                                "SEQUENCE_NUMBER >= 240 AND SEQUENCE_NUMBER <= 241 ",
                                            {static_cast<long long>(flag)});
}

int CVelmoraStandardEnView::IdentifyDevice(int familyCode) {
    const int row = FindDriveFamilyRow(static_cast<std::uint32_t>(familyCode));
    // A family missing from the table returns 0 and changes no global.
    if (row < 0)
        return 0;
    const DriveFamilyInfo& info = DriveFamilyTable[static_cast<std::size_t>(row)];

    // Everything the drive must tell is read before anything is changed.
    const bool online = DriveOnline;
    std::string model;
    std::string firmware;
    bool haveFirmware = false;
    // Model and firmware are read only for family 144 while online; any other online family stores
    // an empty model text.
    if (online && familyCode == 144) {
        static const std::array<std::pair<int, std::pair<const char*, const char*>>, 5> powers = {{
            {1, {"A", "0.2KW/"}},
            {6, {"B", "0.4KW/"}},
            {13, {"C", "0.75KW/"}},
            {14, {"D", "1.5KW/"}},
            {24, {"E", "2.5KW/"}},
        }};
        model = "MU9T-";
        std::string powerText;
        // Each axis's power register lies 2048 above the previous one, starting at 8193. A code
        // not in powers gives X and 0KW/. For example, codes 1 and 14 on axes 1 and 2 start the
        // model as MU9T-AD and the power text as "Axis 1:0.2KW/Axis 2:1.5KW/".
        for (int p = 0; p < 6; ++p) {
            powerText += "Axis " + std::to_string(p + 1) + ":";
            std::uint16_t value = 0;
            // A failed read shows its box and returns 0 before any global changes, so the drive is
            // not identified.
            if (!ReportedRead(static_cast<std::uint16_t>(p * 2048 + 8193), value))
                return 0;
            const char* letter = "X";
            const char* kw = "0KW/";
            for (const auto& [powerCode, texts] : powers)
                if (powerCode == value) {
                    letter = texts.first;
                    kw = texts.second;
                }
            model += letter;
            powerText += kw;
        }
        model += "-EC\r\n" + powerText;
        std::uint16_t a = 0, b = 0, h = 0;
        if (!ReportedRead(8195, a) || !ReportedRead(10039, b) || !ReportedRead(10040, h))
            return 0;
        char text[64];
        // Example: a 123, h 10 and b 12345 give "01.23 - 1.A.34.5". a splits into hundreds and
        // remainder; b gives its ten-thousands, then (b % 1000) / 10, then b % 10; h prints in
        // hex.
        std::snprintf(text, sizeof text, "%02d.%02d - %d.%X.%02d.%d", a / 100, a % 100, b / 10000, h, (b % 1000) / 10,
                      b % 10);
        firmware = text;
        haveFirmware = true;
    }

    // From here the family's globals change together, and BuildParameterSectionMap runs after the
    // section count and table have been set.
    DeviceFamily = familyCode;
    FamilySectionCount = static_cast<int>(info.sectionCount);
    FamilyParameterTable.Set(info.parameterTable);
    FamilyEnglishName.Set(info.englishName);
    // A family without dictionary tables stores an empty name instead of passing a null pointer.
    Dictionary2000hTable.Set(info.dictionary2000h ? info.dictionary2000h : "");
    Dictionary6000hTable.Set(info.dictionary6000h ? info.dictionary6000h : "");
    BuildParameterSectionMap();
    if (online) {
        DriveModelText.Set(model);
        if (haveFirmware)
            FirmwareVersionText.Set(firmware);
    }
    if (CMainFrame* frame = Frame())
        frame->SelectSeries(row, -1);
    DockSeriesRow = row - 1;
    SetAxisCount();
    return 1;
}

int CVelmoraStandardEnView::SetAxisCount() {
    const int code = DeviceFamily;
    CMainFrame* frame = Frame();
    auto clear = [&] {
        page01_->ClearValueList();
        page02_->ClearAlarmTree();
        if (frame)
            frame->ClearAxisTree();
    };
    int axes = 2;
    bool clearFirst = false;
    if (code == 0) {
        AxisCount = 0;
        clear();
        return 1;
    }
    // Families 1 to 6, 19, 20, 88 and 97 have one axis and clear the pages first. The next list
    // has one axis and no clearing. 102 has two axes, 136 three and 144 six, and any other nonzero
    // family keeps the default of two.
    if ((code >= 1 && code <= 6) || OneOf(code, {19, 20, 88, 97})) {
        axes = 1;
        clearFirst = true;
    } else if (OneOf(code, {80, 96, 98, 99, 103, 104, 105, 112, 120, 121})) {
        axes = 1;
    } else if (code == 102) {
        axes = 2;
    } else if (code == 136) {
        axes = 3;
    } else if (code == 144) {
        axes = 6;
    }
    if (clearFirst)
        clear();
    AxisCount = axes;
    if (frame)
        frame->BuildAxisTree(axes);
    return 1;
}

QString CVelmoraStandardEnView::FormatBitSigns(std::int32_t value, int n) {
    QString text;
    // Builds 29 signs, for bit 28 down to bit 0, each preceded by a space. right(n) keeps the last
    // n characters, so an odd n shows (n + 1) / 2 bits. For example, value 5 with n 5 gives "+ -
    // +", the signs of bits 2, 1 and 0.
    for (int bit = 28; bit >= 0; --bit) {
        text += ' ';
        text += (value >> bit) & 1 ? '+' : '-';
    }
    if (n <= 0)
        return QString();
    return text.right(n);
}

void CVelmoraStandardEnView::OnLinkLost() {
    CMainFrame* frame = Frame();
    if (frame)
        frame->SetDockStatusBlinking(DockStatusLine, "Offline");
    DeviceFamily = 0;
    if (frame) {
        frame->SelectSeries(0, 0);
        frame->ClearAxisTree();
    }
    page01_->ClearValueList();
    page02_->ClearAlarmTree();
    if (frame)
        frame->SetStatusPaneText(0, "Connection state: the connection is disconnected.", DisconnectedColour);
    ResetStateDiagrams();
}

void CVelmoraStandardEnView::OnOfflineMode() {
    const int row = OfflineSeriesRow;
    // Only a row inside the family table, and not row 0, starts offline mode; any other row
    // changes nothing.
    if (row < 1 || row >= DriveFamilyRowCount)
        return;
    CMainFrame* frame = Frame();
    if (frame) {
        frame->SetDockStatusText(DockStatusLine, "Offline Mode");
        frame->SelectSeries(row, -1);
    }
    const int code = static_cast<int>(DriveFamilyTable[static_cast<std::size_t>(row)].code);
    DeviceFamily = code;
    CurrentAxis = 1;
    // When DriveOnline is false, IdentifyDevice reads nothing from the drive and only sets the
    // family's tables, series and axis count.
    IdentifyDevice(code);
    if (frame)
        frame->UpdateDockCaption();
    ResetStateDiagrams();
}

void CVelmoraStandardEnView::OnAxisChanged(int axis) {
    if (DeviceFamily == 144) {
        SetTabCaptions(QString::asprintf("Axis %d Monitor", axis), QString::asprintf("Axis %d Alarm Fault", axis),
                       QString::asprintf("Axis %d State machine", axis), QString::asprintf("Axis %d I/O state", axis));
    } else {
        // Axis 1 gives A, axis 2 gives B, and so on.
        const char letter = static_cast<char>('A' + axis - 1);
        SetTabCaptions(QString::asprintf("Axis %c Monitor", letter), QString::asprintf("Axis %c Alarm Fault", letter),
                       QString::asprintf("Axis %c State machine", letter),
                       QString::asprintf("Axis %c I/O state", letter));
    }
}

void CVelmoraStandardEnView::OnMonitorValues() {
    const int code = DeviceFamily;
    int inputs = 0;
    int outputs = 0;
    // Reads the input and output counts from two consecutive registers; if either read fails, both
    // stay 0.
    auto readCounts = [&](std::uint16_t first) {
        std::uint16_t d = 0, o = 0;
        if (!IsLinkFailure(ReadRegister(first, d)) && !IsLinkFailure(ReadRegister(first + 1, o))) {
            inputs = d;
            outputs = o;
        }
    };
    if (code == 104 || code == 105)
        readCounts(864);
    else if (OneOf(code, {136, 2193, 2194}))
        readCounts(static_cast<std::uint16_t>((CurrentAxis - 1) * 2048 + 8588));

    if (!ParameterDatabase.IsConnected())
        return;
    // before is the row offset: value i goes to SEQUENCE_NUMBER before + i + 1, so with before 46,
    // value 0 lands on row 47.
    const int before = ParameterDatabase.CountMonitorRows();
    if (before < 0)
        return; // without the offset the values would land on another axis's rows
    const auto values = MonitorValues.Get();
    const std::uint32_t rating = AxisRatingCode;
    std::vector<DbParams> rows;
    // Values 0 to 22, which makes 23 rows.
    for (int i = 0; i <= 22; ++i) {
        const std::int32_t value = values[static_cast<std::size_t>(i)];
        QString text;
        if (i >= 7 && i <= 9) {
            // Values 7 to 9 get one decimal place, so 1234 shows as 123.4.
            text = QString::asprintf("%.1f", value / 10.0);
        } else if (i == 14) {
            int n = 9;
            if (code == 144)
                n = 11;
            else if (code == 133)
                n = 15;
            else if (OneOf(code, {104, 105, 136, 2193, 2194}))
                n = 2 * inputs - 1;
            text = FormatBitSigns(value, n);
        } else if (i == 15) {
            int n = 5;
            if (OneOf(code, {80, 96, 98, 99, 102, 103, 112, 120, 121, 128}))
                n = 9;
            else if (code == 97)
                n = 7;
            else if (OneOf(code, {104, 105, 136, 2193, 2194}))
                n = 2 * outputs - 1;
            else if (code == 133)
                n = 11;
            else if (code == 144)
                n = 17;
            text = FormatBitSigns(value, n);
        } else if (i == 21) {
            // Whether the drive reports no NTC depends on AxisRatingCode, with a separate list of
            // rating codes for families 104, 105, 144, 2193 and 2194.
            const bool noNtc =
                OneOf(code, {104, 105, 144, 2193, 2194})
                    ? OneOf(static_cast<int>(rating), {0, 1, 6, 7, 8, 9, 10, 13, 14, 42, 43, 44, 45, 46, 47, 51})
                    : OneOf(static_cast<int>(rating), {5, 34});
            text = noNtc ? QString("No NTC") : QString::number(value);
        } else {
            text = QString::number(value);
        }
        rows.push_back({text.toStdString(), static_cast<long long>(before + i + 1)});
    }
    // One transaction for the whole block: one forced write per poll instead of 23.
    if (!ParameterDatabase.ExecuteEach("UPDATE TB_SERVO_MONITOR SET STATUS_VALUE = ? WHERE SEQUENCE_NUMBER = ?", rows))
        return;
    // The pages refresh only after the database update has succeeded.
    page01_->RefreshValues();
}

void CVelmoraStandardEnView::OnReplyTimeout() {
    // The wait window's thread is told first, and then the box is shown.
    PostMessageTo(WaitWindowThread, TM_WAIT_WINDOW, 1, 1);
    ShowProgramBox("Device have not yet responded during max time allowed, please check communication issue.");
}

LRESULT CVelmoraStandardEnView::OnAlarmRefresh(WPARAM wParam) {
    // A nonzero wParam brings the alarm page and the state machine page to the front and marks the
    // alarm page as brought to the front; zero only refreshes the alarm page.
    if (wParam != 0) {
        leftTabs_->setCurrentIndex(1);
        rightTabs_->setCurrentIndex(0);
        page02_->broughtToFront = true;
    } else {
        page02_->RefreshAlarm();
    }
    return 0;
}

LRESULT CVelmoraStandardEnView::OnServoOffline(LPARAM lParam) {
    // When lParam is 0, nothing changes.
    if (lParam != 0)
        if (CMainFrame* frame = Frame())
            frame->SetDockStatusBlinking(DockStatusLine, "Servo Offline");
    return 0;
}

LRESULT CVelmoraStandardEnView::OnAxisAlarmMarks() {
    if (CMainFrame* frame = Frame())
        frame->MarkAxisAlarms();
    return 0;
}

LRESULT CVelmoraStandardEnView::OnActiveTabChanged(int index) {
    // Both tab widgets write this same global, so it holds the index last chosen in either of
    // them.
    ActiveViewTab = index;
    return 0;
}
