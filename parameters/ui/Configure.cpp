/*
 * Runs the parameter window, which has a tree of one axis root, its sections and the user groups
 * beside a list of parameter rows read from the drive. A click on the tree sets treeContext_ (1
 * for the axis, 2 and up for a group), index_ and shownItem_, and reads that section or group into
 * the list. A right click on a list row stores the row's section, sequence, axis and value rules.
 * The in-place editors and the Add to commands work from those stored values. An edit is checked,
 * written, committed and read back, while the group commands first change the stored tables and
 * then the tree and userGroups_. CommandScope keeps the controls off while a command pumps events,
 * and LinkLost acts only once, after which the commands show no further messages.
 */
#include "Configure.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/BitmapFile.h"
#include "core/DriveFamilies.h"
#include "core/DriveLink.h"
#include "core/FirebirdDatabase.h"
#include "core/FolderExists.h"
#include "core/ProgramObjects.h"
#include "core/ProgramState.h"
#include "core/SerialPort.h"
#include "core/ui/InPlaceEdit.h"
#include "core/ui/KeysThatStartNothing.h"
#include "core/ui/LinkLossWatch.h"
#include "core/ui/QueuedClose.h"
#include "core/ui/RunWithWaitWindow.h"
#include "core/ui/ThinDlg.h"
#include "parameters/FirstShow.h"
#include "parameters/LinkLost.h"
#include "parameters/ParameterState.h"
#include "parameters/ParameterWrite.h"
#include "parameters/ParameterXmlFile.h"
#include "parameters/SectionRead.h"
#include "parameters/UserGroups.h"
#include "parameters/ui/ConfigAction.h"
#include "platform/MessageBox.h"

namespace {

// Tree items keep a role code here: 1 for the axis root, 2 and up for user groups in tree order
// (data - 2 is their userGroups_ index), and ten times the 1-based position for children, so data
// / 10 - 1 gives the section or item index.
constexpr int DataRole = Qt::UserRole;
constexpr int AxisItemData = 1;

// Shows the busy cursor for as long as it lives. The destructor restores it on every way out of a
// function, early returns included. Copying is deleted so each override is restored exactly once.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// A null item gives 0, which is below both the axis code 1 and the group codes. The callers read 0
// as no group, for example ItemData(item->parent()) for a top-level item.
int ItemData(const QTreeWidgetItem* item) {
    return item ? item->data(0, DataRole).toInt() : 0;
}

// The list's images: restart classes 0 to 2 (after a restart, after a power cycle, at once) and
// the edited mark 5; 3 and 4 are unused.
QIcon ListImage(int index) {
    // Six entries, so the index is checked against 0 to 5 before the array is used. Entries 3 and
    // 4 are transparent and draw an invisible circle.
    static const QColor colours[6] = {QColor(0xD0, 0x30, 0x30), QColor(0xE0, 0xA0, 0x20), QColor(0x30, 0xA0, 0x40),
                                      Qt::transparent,          Qt::transparent,          QColor(0x20, 0x60, 0xD0)};
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    // An index outside 0 to 5 gets the empty transparent pixmap, so such rows show a blank icon of
    // the same size.
    if (index < 0 || index > 5)
        return QIcon(pixmap);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colours[index]);
    // The edited mark is a slanted four-point shape, like a pen. The restart classes are filled
    // circles of 10 pixels inside the 16-pixel square.
    if (index == ImageEdited) {
        const QPointF pen[4] = {{3, 13}, {11, 5}, {13, 7}, {5, 15}};
        painter.drawPolygon(pen, 4);
    } else {
        painter.drawEllipse(QRectF(3, 3, 10, 10));
    }
    return QIcon(pixmap);
}

// One toolbar button: the id it is registered under in actions_, its caption, and the standard
// style icon it shows.
struct ToolbarButton {
    int id;
    const char* text;
    QStyle::StandardPixmap icon;
};
// Ids 501 to 509 become keys in actions_. BuildToolBar connects 501 to 505 by number and looks up
// the last four through the ID_ constants, which find these buttons only when they carry the same
// numbers.
constexpr ToolbarButton ToolbarButtons[] = {
    {501, "Add Group", QStyle::SP_FileDialogNewFolder},       {502, "Delete Group", QStyle::SP_TrashIcon},
    {503, "Rename Group", QStyle::SP_FileDialogDetailedView}, {504, "Add Item", QStyle::SP_FileIcon},
    {505, "Remove Item", QStyle::SP_DialogDiscardButton},     {506, "Import Parameters", QStyle::SP_DialogOpenButton},
    {507, "Export Parameters", QStyle::SP_DialogSaveButton},  {508, "Write EEPROM", QStyle::SP_DriveHDIcon},
    {509, "Factory Reset", QStyle::SP_BrowserReload},
};

// A window-wide replacement for the file dialog. It is empty by default, and then AskForFile falls
// back to QFileDialog. SetFileDialogRunner sets it for every window.
Configure::FileDialogRunner& FileRunner() {
    static Configure::FileDialogRunner runner;
    return runner;
}

// The bit depth for saved window pictures. A value of 0 or less means the screen's own depth is
// used, or 24 when the window has no screen.
std::atomic<int> PictureDepth{0};

// A replacement for the name box used by AskName. It stays empty unless SetNameBoxRunner sets one,
// and then ConfigAction is shown.
Configure::NameBoxRunner& NameRunner() {
    static Configure::NameBoxRunner runner;
    return runner;
}

// The handler for the Password window command. Without one, OnPasswordWindow does nothing.
Configure::PasswordWindowRunner& PasswordRunner() {
    static Configure::PasswordWindowRunner runner;
    return runner;
}

constexpr const char* WriteLinkLostText = "串口突然关闭,参数模块退出";
constexpr const char* WriteLinkLostCaption = "错误";
constexpr const char* PortClosedAfterWriteText =
    "The serial port fails to be connected after parameters are written. Check the serial port connection";
constexpr const char* TakeEffectFailedText = "Failed to modify the parameters immediately";

// The write-all pass names link failures in English.
const char* WriteAllFailureText(LinkResult r) {
    // A timeout and a read error get their own texts; any other result is reported as Write Error.
    return r == LinkTimeout ? "Communication Overtime" : r == LinkReadError ? "Read Error" : "Write Error";
}

// True when family is one of the listed codes. An empty list gives false.
bool In(int family, std::initializer_list<int> families) {
    return std::find(families.begin(), families.end(), family) != families.end();
}

} // namespace

// Keeps the window's drive controls disabled while a command that pumps events runs, so no
// second command starts inside it.
class CommandScope {
public:
    // Saves the earlier value of commandRunning_ so that nested scopes, such as WriteAllParameters
    // inside OnWriteAndSave, restore only at the outermost level.
    explicit CommandScope(Configure& window) : window_(window), was_(window.commandRunning_) {
        window_.commandRunning_ = true;
        window_.tree_->setEnabled(false);
        window_.list_->setEnabled(false);
        window_.menuBar_->setEnabled(false);
        window_.toolBar_->setEnabled(false);
    }
    // An inner scope only puts the flag back. The outermost scope enables the tree, the list and
    // the menus again, and the toolbar only once the first show has finished, so it stays off
    // through the first read.
    ~CommandScope() {
        window_.commandRunning_ = was_;
        if (was_)
            return;
        window_.tree_->setEnabled(true);
        window_.list_->setEnabled(true);
        window_.menuBar_->setEnabled(true);
        window_.toolBar_->setEnabled(window_.firstShowDone_);
    }
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

private:
    Configure& window_;
    bool was_;
};

// Stored once for all windows; the password menu command calls it with this window.
void Configure::SetPasswordWindowRunner(PasswordWindowRunner runner) {
    PasswordRunner() = std::move(runner);
}

Configure::Configure(WindowHandle mainView, QWidget* parent) : QDialog(parent), mainView_(mainView) {
    // Every window starts locked, and the destructor locks again, so an unlock never outlives the
    // window that granted it.
    ParameterUnlocked = false;
    setObjectName(QStringLiteral("dialog%1").arg(IDD));
    setWindowTitle(QStringLiteral("Parameter Setting"));
    setWindowFlags((windowFlags() | Qt::WindowMinMaxButtonsHint) & ~Qt::WindowContextHelpButtonHint);
    setSizeGripEnabled(true);
    resize(1300, 715);
    // A lost link calls LinkLost, which opens the link-lost path and closes this window only once.
    WatchForLinkLoss(this, [this] { LinkLost(); });
    // Enter moves the focus on (an open in-list editor loses it, which commits its value); Escape
    // does not close the window (in an open editor it cancels the edit).
    KeysThatStartNothing::InstallToolKeys(this);
    // On a smaller screen the whole window stays reachable, its close button included (the
    // frame's border and title bar need room too).
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect room = screen->availableGeometry();
        // For example, a 1280×720 work area gives 1264×672, because both 1300 and 715 are larger
        // than the room left after the frame.
        resize(std::min(width(), room.width() - 16), std::min(height(), room.height() - 48));
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildMenuBar();
    layout->setMenuBar(menuBar_);
    BuildToolBar();
    layout->addWidget(toolBar_);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(5, 5, 5, 5);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("tree%1").arg(IDC_TREE));
    tree_->setHeaderHidden(true);
    tree_->setFixedWidth(220);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    body->addWidget(tree_);
    BuildList();
    body->addWidget(list_, 1);
    layout->addLayout(body, 1);

    // The value editor and the telegram combo are children of the list's viewport, so the viewport
    // coordinates from PlaceEditor put them over the current-value cell.
    valueEdit_ = new QLineEdit(list_->viewport());
    valueEdit_->setObjectName(QStringLiteral("edit%1").arg(IDC_VALUE_EDIT));
    valueEdit_->hide();
    // InPlaceEdit opens and closes the editor over the list and calls the kill-focus callback that
    // OnEditParameter hands it.
    valueEditing_ = new InPlaceEdit(valueEdit_, list_);
    telegramCombo_ = new QComboBox(list_->viewport());
    telegramCombo_->setObjectName(QStringLiteral("combo%1").arg(IDC_TELEGRAM));
    telegramCombo_->setEditable(false); // only the listed telegrams can be written
    // These are the telegram numbers offered; OnTelegramKillFocus turns the chosen text into its
    // index with TelegramIndex.
    for (const char* t : {"3", "5", "7", "9", "102", "105", "110", "111"})
        telegramCombo_->addItem(QString::fromLatin1(t));
    telegramCombo_->hide();
    telegramEditing_ = new InPlaceEdit(telegramCombo_, list_);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        OnListRightClick(list_->itemAt(position), list_->viewport()->mapToGlobal(position));
    });

    // A left click reads the clicked section or group into the list through OnTreeClick.
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { OnTreeClick(item); });
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        OnTreeRightClick(tree_->itemAt(position), tree_->viewport()->mapToGlobal(position));
    });

    // Both context menus are shown through menuRunner_. By default this is a blocking exec at the
    // click position.
    menuRunner_ = [](QMenu& menu, const QPoint& position) { menu.exec(position); };
    // SelectFamily sets the section count and the table name and builds the axis tree, which must
    // exist before its first section is selected below.
    SelectFamily();
    if (QTreeWidgetItem* root = AxisItem(); root && root->childCount() > 0) {
        // The first section becomes the shown item, so RestoreShownSelection has a target before
        // any click.
        tree_->setCurrentItem(root->child(0));
        shownItem_ = root->child(0);
    }
    // The toolbar stays off until FirstShowRead has loaded the groups; CommandScope then
    // re-enables it through firstShowDone_.
    toolBar_->setEnabled(false);
}

Configure::~Configure() {
    ParameterUnlocked = false;
}

// find is used rather than operator[], so looking up an unknown id gives null without inserting an
// entry.
QAction* Configure::Action(int id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

void Configure::BuildMenuBar() {
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("menu%1").arg(MENU_BAR));
    // Each added action is registered in actions_ under its id and named action<id>, so Action(id)
    // finds menu entries and toolbar buttons alike.
    auto add = [this](QMenu* menu, int id, const char* text) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        action->setObjectName(QStringLiteral("action%1").arg(id));
        actions_[id] = action;
        return action;
    };
    QMenu* parameter = menuBar_->addMenu(QStringLiteral("Parameter(&P)"));
    QMenu* read = parameter->addMenu(QStringLiteral("Read Command"));
    connect(add(read, ID_READ_SELECTED, "Single Reading"), &QAction::triggered, this, &Configure::OnReadSelected);
    connect(add(read, ID_READ_ALL, "All Reading"), &QAction::triggered, this, &Configure::OnReadAll);
    QMenu* permissions = parameter->addMenu(QStringLiteral("Parameters of the permissions"));
    connect(add(permissions, ID_PASSWORD_WINDOW, "Password window"), &QAction::triggered, this,
            &Configure::OnPasswordWindow);
    connect(add(permissions, ID_CANCEL_PASSWORD, "Cancel the password"), &QAction::triggered, this,
            &Configure::OnCancelPassword);
    // Bound as the window's command, though no menu item or button issues it.
    auto* writeAll = new QAction(this);
    writeAll->setObjectName(QStringLiteral("action%1").arg(ID_WRITE_ALL));
    actions_[ID_WRITE_ALL] = writeAll;
    // Added to the dialog so it belongs to the window; it is reached through Action(ID_WRITE_ALL)
    // and triggered from there.
    addAction(writeAll);
    connect(writeAll, &QAction::triggered, this, &Configure::OnWriteAll);
    QMenu* screenshots = menuBar_->addMenu(QStringLiteral("Screenshots"));
    connect(add(screenshots, ID_CAPTURE_WINDOW, "Capture the parameter window image"), &QAction::triggered, this,
            &Configure::OnCaptureWindow);
}

void Configure::BuildToolBar() {
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("toolbar"));
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolBar_->setIconSize(QSize(18, 18));
    for (const ToolbarButton& button : ToolbarButtons) {
        QAction* action = toolBar_->addAction(style()->standardIcon(button.icon), QString::fromUtf8(button.text));
        action->setObjectName(QStringLiteral("action%1").arg(button.id));
        actions_[button.id] = action;
    }
    // The buttons were registered under their ids by the loop above, so these lookups find
    // existing actions.
    connect(actions_[501], &QAction::triggered, this, &Configure::OnToolbarAddGroup);
    connect(actions_[502], &QAction::triggered, this, &Configure::OnToolbarDeleteGroup);
    connect(actions_[503], &QAction::triggered, this, &Configure::OnToolbarModifyGroup);
    connect(actions_[504], &QAction::triggered, this, &Configure::OnToolbarAddItem);
    connect(actions_[505], &QAction::triggered, this, &Configure::OnToolbarDeleteItem);
    connect(actions_[ID_IMPORT], &QAction::triggered, this, &Configure::OnImportParameters);
    connect(actions_[ID_EXPORT], &QAction::triggered, this, &Configure::OnExportParameters);
    connect(actions_[ID_WRITE_AND_SAVE], &QAction::triggered, this, &Configure::OnWriteAndSave);
    connect(actions_[ID_RESTORE_FACTORY], &QAction::triggered, this, &Configure::OnRestoreFactory);
}

void Configure::BuildList() {
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("list%1").arg(IDC_LIST));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setAllColumnsShowFocus(true);
    list_->setColumnCount(ParameterListColumns);
    QStringList headings;
    for (const char* heading : ParameterListHeadings)
        headings << QString::fromUtf8(heading);
    list_->setHeaderLabels(headings);
    list_->header()->setStretchLastSection(false);
    // The widths assume the starting width of 1300, less the 220 of the tree and 20 of margins,
    // which leaves 1060 split into eighteenths: 58, 58, 294 and 117 for each of the other five
    // columns. Together they fill 17 of the 18 parts, and resizeEvent later splits the list by
    // seventeenths.
    const int w = 1300 - 220 - 20;
    const int widths[ParameterListColumns] = {w / 18,     w / 18,     5 * w / 18, 2 * w / 18,
                                              2 * w / 18, 2 * w / 18, 2 * w / 18, 2 * w / 18};
    for (int c = 0; c < ParameterListColumns; ++c)
        list_->setColumnWidth(c, widths[c]);
}

// Finds the axis root by its code 1 rather than by position, because the user groups are top-level
// items too. It gives null while no tree has been built.
QTreeWidgetItem* Configure::AxisItem() const {
    for (int i = 0; i < tree_->topLevelItemCount(); ++i)
        if (ItemData(tree_->topLevelItem(i)) == AxisItemData)
            return tree_->topLevelItem(i);
    return nullptr;
}

void Configure::SelectFamily() {
    const int family = DeviceFamily.load();
    const int row = FindDriveFamilyRow(static_cast<std::uint32_t>(family));
    // An unknown family keeps 4 sections.
    FamilySectionCount = row >= 0 ? static_cast<int>(DriveFamilyTable[row].sectionCount) : 4;
    // Row 0 and a family that isn't found (-1) stop here and leave the table name and the tree as
    // they were.
    if (row < 1)
        return;
    FamilyParameterTable = std::string(DriveFamilyTable[row].parameterTable);
    const int sections = TreeSectionCount(family);
    // EmptyTree clears both views. A count of 0, or a negative count other than EmptyTree, builds
    // nothing.
    if (sections == EmptyTree) {
        tree_->clear();
        list_->clear();
    } else if (sections > 0) {
        BuildParameterTree(sections);
    }
}

void Configure::BuildParameterTree(int sections) {
    // The root is labelled with the current axis, at least 1, and gets code 1 so AxisItem can find
    // it.
    auto* root =
        new QTreeWidgetItem(tree_, QStringList(QStringLiteral("Axis %1").arg(std::max(CurrentAxis.load(), 1))));
    root->setIcon(0, style()->standardIcon(QStyle::SP_ComputerIcon));
    root->setData(0, DataRole, AxisItemData);
    for (int k = 1; k <= sections; ++k) {
        auto* child = new QTreeWidgetItem(root, QStringList(QStringLiteral("Segment %1").arg(k - 1)));
        child->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
        // Children carry 10, 20, ..., so data / 10 - 1 gives the section index: "Segment 0" has 10
        // and index 0, "Segment 2" has 30 and index 2.
        child->setData(0, DataRole, k * 10);
    }
    root->setExpanded(true);
}

void Configure::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show schedules the read; showing the window again after a hide reads nothing.
    if (firstShowStarted_)
        return;
    firstShowStarted_ = true;
    // After the window is on screen: the first show's reads come after it appears.
    QTimer::singleShot(0, this, &Configure::FirstShowRead);
}

// Touches the tree, the menu bar and the toolbar but not the list.
void Configure::SetDriveControlsEnabled(bool enabled) {
    tree_->setEnabled(enabled);
    menuBar_->setEnabled(enabled);
    toolBar_->setEnabled(enabled);
}

void Configure::FirstShowRead() {
    // While ParameterReadBusy is set, closeEvent ignores close requests, so the window can't be
    // destroyed while the reads are running.
    ParameterReadBusy = true;
    SetDriveControlsEnabled(false);
    const QRect frame = frameGeometry();
    // The wait window is centred on the window's frame.
    WaitWindowRequest request{"Parameter reading", frame.left() + frame.width() / 2, frame.top() + frame.height() / 2};
    WaitRequest.Set(request);
    FirstShowResult result;
    // kept is false when the link was lost during the reads. LinkLost then starts the link-lost
    // path, after the busy flag has been cleared so the queued close can go through.
    const bool kept =
        RunUnlessLinkLost([&] { result = RunWithWaitWindow(request, [] { return RunFirstShowReads(); }); }, [] {});
    ParameterReadBusy = false;
    if (!kept)
        LinkLost();
    if (linkLost_) {
        close(); // the lost path's close waited for the reads
        return;
    }
    // The groups come from the first-show read; AddUserGroupsToTree puts them after the axis root.
    userGroupCount_ = result.groupCount;
    userGroups_ = std::move(result.groups);
    AddUserGroupsToTree();
    list_->clear();
    // The first section's attributes and rows are shown. When the result is not listed, the list
    // stays empty.
    SetAttributes(result.section.attributes);
    if (result.section.listed)
        ShowRows(result.section.rows);
    SetDriveControlsEnabled(true);
    // From here on, CommandScope re-enables the toolbar when a command ends.
    firstShowDone_ = true;
    emit FirstShowFinished();
}

void Configure::AddUserGroupsToTree() {
    // Groups take codes 2, 3, ... in userGroups_ order, which matches the data - 2 index used by
    // every group command. Each group's children take 10, 20, ... in the order of their names.
    int data = 2;
    for (const UserGroup& group : userGroups_) {
        auto* item = new QTreeWidgetItem(tree_, QStringList(QString::fromStdString(group.name)));
        item->setIcon(0, style()->standardIcon(QStyle::SP_ComputerIcon));
        item->setData(0, DataRole, data++);
        int childData = 10;
        for (const std::string& name : group.itemNames) {
            auto* child = new QTreeWidgetItem(item, QStringList(QString::fromStdString(name)));
            child->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
            child->setData(0, DataRole, childData);
            childData += 10;
        }
    }
    // Expands the userGroupCount_ top-level items that follow the axis root. Without an axis root,
    // axisIndex is -1 and the count starts at item 0.
    const int axisIndex = AxisItem() ? tree_->indexOfTopLevelItem(AxisItem()) : -1;
    for (int i = 0; i < userGroupCount_; ++i)
        if (QTreeWidgetItem* item = tree_->topLevelItem(axisIndex + 1 + i))
            item->setExpanded(true);
}

void Configure::ShowRows(const std::vector<ParameterListRow>& rows) {
    // Updates are turned off while filling, so the list repaints once rather than once per row.
    list_->setUpdatesEnabled(false);
    for (const ParameterListRow& row : rows) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, QString::number(row.section));
        item->setIcon(0, ListImage(row.image));
        // The row's axis is kept in column 0's UserRole. ListRowOf, BindEditTarget and the write
        // passes read it back to address the right axis in a group view.
        item->setData(0, Qt::UserRole, row.axis);
        item->setText(1, QString::number(row.sequence));
        item->setText(2, QString::fromStdString(row.name));
        item->setText(3, QString::fromStdString(row.minimum));
        item->setText(4, QString::fromStdString(row.maximum));
        item->setText(5, QString::fromStdString(row.defaultValue));
        item->setText(6, QString::fromStdString(row.current));
        item->setText(7, QString::fromStdString(row.unit));
    }
    list_->setUpdatesEnabled(true);
}

void Configure::SetAttributes(const std::map<int, ParameterAttribute>& attributes) {
    // Indexes outside 0 to MaxSectionParameters - 1 are dropped, and indexes missing from the map
    // keep their earlier attribute.
    for (const auto& [index, attribute] : attributes)
        if (index >= 0 && index < MaxSectionParameters)
            attributes_[static_cast<std::size_t>(index)] = attribute;
}

void Configure::LinkLost() {
    LinkLostWith(ParameterLinkLostText, ParameterLinkLostCaption);
}

void Configure::LinkLostWith(const char* text, const char* caption) {
    // Only the first loss acts. linkLost_ stays set, and the commands check it so they show no
    // further error once the link-lost message has appeared.
    if (linkLost_)
        return;
    linkLost_ = true;
    // The link-lost path gets the message, the main view and a queued close of this window.
    TakeLinkLostPath(mainView_, text, caption, MbIcon::Error, QueuedClose(this, &Configure::close));
}

bool Configure::ReadParameterSection(int /*axis*/, int section, bool refreshDescription) {
    WaitCursor wait;
    // Any open edit is dropped first, with a notice if its value changed, because clearing the
    // list removes the row it edits.
    DropOpenEdit();
    list_->clear();
    SectionReadResult result;
    // False when the link went during the read (LinkLost has then started); otherwise the read's
    // own completed flag. The axis argument is not used.
    if (!RunUnlessLinkLost([&] { result = ReadSectionValues(section, refreshDescription); }, [this] { LinkLost(); }))
        return false;
    SetAttributes(result.attributes);
    if (result.listed)
        ShowRows(result.rows);
    return result.completed;
}

bool Configure::ReadParameterGroup(int groupData, int item) {
    DropOpenEdit();
    list_->clear();
    // groupEntries_ is cleared even when the index is out of range, so entries never outlive the
    // rows they describe.
    groupEntries_.clear();
    // For example, group code 3 reads userGroups_[1].
    const int index = groupData - 2;
    if (index < 0 || index >= static_cast<int>(userGroups_.size()))
        return false;
    GroupReadResult result;
    if (!RunUnlessLinkLost([&] { result = ReadGroupValues(userGroups_[static_cast<std::size_t>(index)], item); },
                           [this] { LinkLost(); }))
        return false;
    // The entries are kept alongside the rows the read produced.
    groupEntries_ = std::move(result.entries);
    SetAttributes(result.attributes);
    if (result.listed)
        ShowRows(result.rows);
    return result.completed;
}

// Uses the mouse position now, not the position of the last click.
QTreeWidgetItem* Configure::HitTestTree() const {
    const QPoint point = tree_->viewport()->mapFromGlobal(QCursor::pos());
    return tree_->itemAt(point);
}

void Configure::RestoreShownSelection() {
    // Signals are blocked so that resetting the current item doesn't start another tree command.
    QSignalBlocker block(tree_);
    if (shownItem_)
        tree_->setCurrentItem(shownItem_);
    else
        tree_->clearSelection();
}

void Configure::OnTreeClick(QTreeWidgetItem* item) {
    WaitCursor wait;
    if (!item)
        return;
    tree_->setCurrentItem(item);
    const int data = ItemData(item);
    if (data < 10) {
        // Codes below 10 are the axis root or a group: the context becomes that code and the index
        // goes back to 0.
        treeContext_ = data;
        index_ = 0;
        shownItem_ = item;
        if (data > 1)
            ReadParameterGroup(data, -1);
        list_->clear();
        return;
    }
    // For example, child code 30 gives index 2. A locked section keeps the list, the context and
    // the selection as they were and shows a warning.
    const int index = data / 10 - 1;
    if (IsSectionLocked(DeviceFamily.load(), index, ParameterUnlocked.load())) {
        // The list, the context and the index stay those of what is shown.
        RestoreShownSelection();
        ShowMessageBox(SectionLockedText, "Hint", MbIcon::Warning, MbButtons::Ok);
        return;
    }
    // The parent's code is 1 for an axis section and 2 or more for a group item; a group item is
    // read through ReadParameterGroup at its position.
    treeContext_ = ItemData(item->parent());
    index_ = index;
    shownItem_ = item;
    if (treeContext_ == 1)
        ReadParameterSection(1, index_, false);
    else
        ReadParameterGroup(treeContext_, index_);
}

void Configure::OnTreeRightClick(QTreeWidgetItem* item, const QPoint& globalPosition) {
    WaitCursor wait;
    if (!item)
        return;
    tree_->setCurrentItem(item);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("menu%1").arg(MENU_TREE));
    menu.addSeparator();
    // Together with the leading separator, the menu's action positions are: 0 separator, 1 Add
    // Group, 2 Delete Group, 3 Modify Group, 4 separator (from the {0, nullptr} entry), 5 Add
    // Item, 6 Delete Item.
    const std::pair<int, const char*> entries[] = {
        {ID_ADD_GROUP, "Add Group(&A)"},       {ID_DELETE_GROUP, "Delete Group(&D)"},
        {ID_MODIFY_GROUP, "Modify Group(&E)"}, {0, nullptr},
        {ID_ADD_ITEM, "Add Item(&I)"},         {ID_DELETE_ITEM, "Delete Item(&T)"}};
    for (const auto& [id, text] : entries) {
        if (!text) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromUtf8(text));
        action->setObjectName(QStringLiteral("action%1").arg(id));
        switch (id) {
        case ID_ADD_GROUP:
            connect(action, &QAction::triggered, this, &Configure::OnAddGroup);
            break;
        case ID_DELETE_GROUP:
            connect(action, &QAction::triggered, this, &Configure::OnDeleteGroup);
            break;
        case ID_MODIFY_GROUP:
            connect(action, &QAction::triggered, this, &Configure::OnModifyGroup);
            break;
        case ID_ADD_ITEM:
            connect(action, &QAction::triggered, this, &Configure::OnAddItem);
            break;
        default:
            // Only ID_DELETE_ITEM reaches the default case.
            connect(action, &QAction::triggered, this, &Configure::OnDeleteItem);
            break;
        }
    }
    const QList<QAction*> positions = menu.actions();
    // Disables actions by position. Positions past the last action are skipped by the bound check,
    // so 7 and 8 change nothing with these seven actions.
    auto grey = [&](std::initializer_list<int> list) {
        for (int p : list)
            if (p >= 0 && p < positions.size())
                positions[p]->setEnabled(false);
    };
    const int data = ItemData(item);
    if (data < 10) {
        // The axis root disables Add Group, Modify Group and Add Item, and leaves Delete Group and
        // Delete Item enabled; their handlers refuse the axis themselves.
        if (data == 1)
            grey({0, 1, 3, 4, 5, 7});
        grey({8});
        treeContext_ = data;
        shownItem_ = item;
        if (data > 1)
            ReadParameterGroup(data, -1);
        index_ = 0;
    } else {
        const int index = data / 10 - 1;
        if (IsSectionLocked(DeviceFamily.load(), index, ParameterUnlocked.load())) {
            RestoreShownSelection();
            ShowMessageBox(SectionLockedText, "Hint", MbIcon::Warning, MbButtons::Ok);
            return;
        }
        // On any child, Add Group, Modify Group and Add Item are disabled.
        grey({0, 1, 3, 4, 5});
        treeContext_ = ItemData(item->parent());
        if (treeContext_ == 1)
            grey({7, 8});
        index_ = index;
        shownItem_ = item;
        if (treeContext_ == 1)
            ReadParameterSection(1, index_, false);
        else
            ReadParameterGroup(treeContext_, index_);
    }
    // The menu appears only if the link wasn't lost during the read above.
    if (menuRunner_ && !linkLost_)
        menuRunner_(menu, globalPosition);
}

void Configure::OnReadSelected() {
    if (list_->topLevelItemCount() == 0) {
        ShowMessageBox("没有数据项显示在列表中", "提示", MbIcon::Warning);
        return;
    }
    // A selected row is required, though the read below covers the whole shown section or group.
    if (list_->selectedItems().isEmpty()) {
        ShowMessageBox("数据项没有选中", "提示", MbIcon::Warning);
        return;
    }
    if (!PortOpen.load()) {
        ShowMessageBox("串口未连接", "提示", MbIcon::Warning);
        return;
    }
    // A context above 1 is a group; otherwise the axis section at index_ is read.
    if (treeContext_ > 1)
        ReadParameterGroup(treeContext_, index_);
    else
        ReadParameterSection(treeContext_, index_, false);
}

void Configure::OnReadAll() {
    if (list_->topLevelItemCount() == 0) {
        ShowMessageBox("没有数据项显示在列表中", "提示", MbIcon::Warning);
        return;
    }
    if (!PortOpen.load()) {
        ShowMessageBox("串口未连接", "提示", MbIcon::Warning);
        return;
    }
    if (treeContext_ > 1)
        ReadParameterGroup(treeContext_, index_);
    else
        ReadParameterSection(treeContext_, index_, false);
}

// Refills groupNames_ with the family's group names and reports whether name is one of them.
bool Configure::LoadGroupNames(const std::string& name) {
    groupNames_.clear();
    LoadFamilyGroupNames(groupNames_);
    return std::any_of(groupNames_.begin(), groupNames_.end(), [&](const GroupNameEntry& e) { return e.name == name; });
}

// Returns 1 when name is already an item of the group, else 2 when a placeholder entry (number -1)
// is listed, else 0. It returns 0 with empty lists for a bad group code. itemId ends as the number
// of the last entry, whichever entry matched; for example a lone placeholder entry with the name
// "A" gives 2 and itemId -1.
int Configure::LoadGroupItemNames(const std::string& name, int& itemId, int groupData) {
    itemNames_.clear();
    const int index = groupData - 2;
    if (index < 0 || index >= static_cast<int>(userGroups_.size()))
        return 0;
    LoadGroupItemNameList(userGroups_[static_cast<std::size_t>(index)].groupNo, itemNames_);
    int outcome = 0;
    for (const GroupNameEntry& e : itemNames_) {
        if (e.name == name)
            outcome = 1;
        else if (e.number == -1 && outcome == 0)
            outcome = 2;
        itemId = e.number;
    }
    return outcome;
}

void Configure::closeEvent(QCloseEvent* event) {
    // A close during the first read is refused. FirstShowRead calls close again after a lost link,
    // once the busy flag has been cleared.
    if (ParameterReadBusy.load()) {
        event->ignore();
        return;
    }
    // A value still in its editor goes nowhere: a write to the drive comes from an act inside the
    // window, never from leaving it.
    DropOpenEdit();
    event->accept();
    // done(Rejected) closes the dialog directly, because reject() is overridden to do nothing.
    QDialog::done(QDialog::Rejected);
}

void Configure::reject() {
    // Escape does not close the window; the close box and the link-lost path do.
}

void Configure::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Guards against a resize before the tree and the list are built.
    if (!tree_ || !list_)
        return;
    // Splits the list's width into seventeenths: one each for columns 0 and 1, five for the name
    // and two for every column from 3 on. For example, a width of 1020 gives 60, 60, 300 and 120
    // for each of the rest.
    const int w = list_->width();
    list_->setUpdatesEnabled(false);
    list_->setColumnWidth(0, w / 17);
    list_->setColumnWidth(1, w / 17);
    list_->setColumnWidth(2, 5 * w / 17);
    for (int c = 3; c < ParameterListColumns; ++c)
        list_->setColumnWidth(c, 2 * w / 17);
    list_->setUpdatesEnabled(true);
}

QTreeWidgetItem* Configure::SelectedListItem() const {
    // selectedRow_ is set by the last right click on the list. A value of -1, or a row past the
    // end after a rebuild, gives null.
    return selectedRow_ >= 0 ? list_->topLevelItem(selectedRow_) : nullptr;
}

// Rows are found again by section, sequence and axis rather than kept as pointers, because every
// read clears and rebuilds the list. It gives null when the row is gone.
QTreeWidgetItem* Configure::ListRowOf(int rowAxis, int section, int sequence) const {
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        if (ValueTextInteger(item->text(0).toStdString()) == section &&
            ValueTextInteger(item->text(1).toStdString()) == sequence && item->data(0, Qt::UserRole).toInt() == rowAxis)
            return item;
    }
    return nullptr;
}

QTreeWidgetItem* Configure::ListRowOf(const ValueEditTarget& target) const {
    return ListRowOf(target.rowAxis, target.section, target.sequence);
}

bool Configure::Editing() const {
    return valueEditing_->IsOpen() || telegramEditing_->IsOpen();
}

void Configure::DropOpenEdit() {
    // At most one editor is open at a time; the value editor is checked first.
    InPlaceEdit* open = valueEditing_->IsOpen()      ? valueEditing_
                        : telegramEditing_->IsOpen() ? telegramEditing_
                                                     : nullptr;
    if (!open || !editTarget_)
        return;
    const QString text = open == valueEditing_ ? valueEdit_->text() : telegramCombo_->currentText();
    // An unchanged value closes the editor without a message.
    if (text == editTarget_->before) {
        open->Drop({});
        return;
    }
    // For example, section 2, sequence 5 and the name Speed give "P205 (Speed". The axis is added
    // only when there is more than one axis, and ")" closes the text below.
    std::string where = "P" + std::to_string(editTarget_->section) + (editTarget_->sequence < 10 ? "0" : "") +
                        std::to_string(editTarget_->sequence) + " (" + editTarget_->name.toStdString();
    if (AxisCount.load() > 1)
        where += ", axis " + std::to_string(editTarget_->axis);
    open->Drop("The value " + text.toStdString() + " entered for " + where + ") was not written.");
}

void Configure::OnListRightClick(QTreeWidgetItem* item, const QPoint& globalPosition) {
    // The row and column are stored for OnEditParameter, which edits the row that was
    // right-clicked rather than the current one.
    selectedRow_ = item ? list_->indexOfTopLevelItem(item) : -1;
    selectedColumn_ = item ? list_->currentColumn() : 0;
    // With the drive offline, no menu appears at all.
    if (!DriveOnline.load())
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("menu%1").arg(MENU_LIST));
    QAction* edit = menu.addAction(QStringLiteral("Edit Parameter(&E)"));
    edit->setObjectName(QStringLiteral("action%1").arg(ID_EDIT_PARAMETER));
    connect(edit, &QAction::triggered, this, &Configure::OnEditParameter);
    QAction* read = menu.addAction(QStringLiteral("Read Parameter(&R)"));
    read->setObjectName(QStringLiteral("action%1").arg(ID_READ_PARAMETER));
    connect(read, &QAction::triggered, this, &Configure::OnReadParameter);

    // Reset on every right click, so the telegram editor is offered only for the row just clicked.
    telegramRowSelected_ = false;
    if (!item) {
        edit->setEnabled(false);
        read->setEnabled(false);
    } else {
        list_->setCurrentItem(item);
        clickedSequence_ = static_cast<int>(ValueTextInteger(item->text(1).toStdString()));
        clickedSection_ = static_cast<int>(ValueTextInteger(item->text(0).toStdString()));
        const int family = DeviceFamily.load();
        // In a group view each row carries its own axis; in an axis view the current axis is used.
        const int axis = treeContext_ > 1 ? item->data(0, Qt::UserRole).toInt() : std::max(CurrentAxis.load(), 1);
        clickedAxis_ = std::max(axis, 1);
        std::map<int, ParameterAttribute> attributes;
        LoadSectionAttributes(clickedSection_, std::max(axis, 1), attributes);
        int restartFlag = 0;
        int readOnly = 0;
        // Reset before the lookup, so a row without attributes keeps no sign rule from an earlier
        // row, and CheckAndWriteValue then falls back to attributes_.
        editedNegativeFlag_.reset();
        if (auto it = attributes.find(clickedSequence_); it != attributes.end()) {
            // The read-only flag counts only with the shared table. There, a clear decimal flag
            // also forces 0 decimals; otherwise the attribute's decimals are used as they are.
            readOnly = UsesSharedTable(family) ? it->second.readOnlyFlag : 0;
            editedNegativeFlag_ = it->second.negativeFlag;
            editedDecimalFlag_ = it->second.decimalFlag;
            editedDecimals_ = UsesSharedTable(family) && it->second.decimalFlag == 0 ? 0 : it->second.decimals;
        }
        if (!UsesSharedTable(family)) {
            // RESTART_FLAG is the list row's own class.
            ParameterDatabase.QueryInt(
                "SELECT RESTART_FLAG FROM " + FamilyParameterTable.Get() +
                    " WHERE SEQUENCE_NUMBER = ? AND PARAMETER_SECTION = ?" +
                    (AxisCount.load() >= 2 ? std::string(" AND AXIS_NO = ?") : std::string()),
                "RESTART_FLAG", &restartFlag,
                AxisCount.load() >= 2
                    ? BindValues(static_cast<long long>(clickedSequence_), static_cast<long long>(clickedSection_),
                                 static_cast<long long>(std::max(axis, 1)))
                    : BindValues(static_cast<long long>(clickedSequence_), static_cast<long long>(clickedSection_)));
        }
        // Restart class 2 or a read-only row disables Edit, and the check below also leaves out
        // the Add to submenus for such rows.
        if (restartFlag == 2 || readOnly == 1)
            edit->setEnabled(false);
        if (family == 99 && clickedSection_ == 3 && clickedSequence_ == 2) {
            // Telegram choice needs firmware 6303 or later; a failed read counts as 0.
            std::uint16_t version = 0;
            // The version register is read under the link watch. On a lost link the menu is not
            // shown at all.
            if (!RunUnlessLinkLost(
                    [&] {
                        if (ReadHoldingRegisters(0, 3, 1, &version) != LinkDone)
                            version = 0;
                    },
                    [this] { LinkLost(); }))
                return;
            if (version < 6303)
                edit->setEnabled(false);
        }
        if (restartFlag != 2 && readOnly != 1) {
            // "Add to [group]" entries, numbered from 10000 over the groups' items in tree order.
            std::vector<int> counts;
            int command = FirstAddToCommand;
            const int axisIndex = AxisItem() ? tree_->indexOfTopLevelItem(AxisItem()) : -1;
            // Every top-level item after the axis root counts as a group, and the numbers run on
            // across groups. For example, groups of 2 and 3 items get 10000–10001 and 10002–10004.
            for (int g = axisIndex + 1; g < tree_->topLevelItemCount(); ++g) {
                QTreeWidgetItem* group = tree_->topLevelItem(g);
                QMenu* submenu = menu.addMenu(QStringLiteral("Add to [") + group->text(0) + QStringLiteral("]"));
                for (int c = 0; c < group->childCount(); ++c) {
                    QAction* add = submenu->addAction(group->child(c)->text(0));
                    add->setObjectName(QStringLiteral("action%1").arg(command));
                    connect(add, &QAction::triggered, this, [this, command] { OnCommand(command); });
                    ++command;
                }
                counts.push_back(group->childCount());
            }
            // The counts are stored so that OnCommand can decode the command number after the menu
            // has closed.
            GroupItemCounts.Set(counts);
        }
        // Only the telegram row of section 3 in the PROFINET table opens the combo instead of the
        // text editor.
        telegramRowSelected_ = clickedSection_ == 3 && FamilyParameterTable.Get() == "TB_TR7N_PROFINET" &&
                               item->text(2) == QString::fromLatin1(TelegramRowName);
    }
    if (menuRunner_)
        menuRunner_(menu, globalPosition);
}

// Places the editor over column 6, the current-value cell of the row, in viewport coordinates.
void Configure::PlaceEditor(QWidget* editor, const QTreeWidgetItem& item) {
    const QRect row = list_->visualItemRect(&item);
    QHeaderView* header = list_->header();
    editor->setGeometry(header->sectionViewportPosition(6), row.top(), header->sectionSize(6), row.height());
}

Configure::ValueEditTarget Configure::BindEditTarget(const QTreeWidgetItem& item) const {
    ValueEditTarget target;
    target.rowAxis = item.data(0, Qt::UserRole).toInt();
    // A group item may list another axis' parameter: its own axis is written.
    target.axis = treeContext_ > 1 ? std::max(target.rowAxis, 1) : std::max(CurrentAxis.load(), 1);
    target.section = static_cast<int>(ValueTextInteger(item.text(0).toStdString()));
    target.sequence = static_cast<int>(ValueTextInteger(item.text(1).toStdString()));
    // The rules the right click on this row looked up.
    target.decimals = editedDecimals_;
    target.negativeFlag = editedNegativeFlag_;
    target.name = item.text(2);
    target.minimum = item.text(3);
    target.maximum = item.text(4);
    // before is the cell text when the editor opens. Kill-focus with the same text writes nothing,
    // and a refused write puts this text back.
    target.before = item.text(6);
    return target;
}

void Configure::OnEditParameter() {
    QTreeWidgetItem* item = SelectedListItem();
    if (!item)
        return;
    // The target is copied into the kill-focus callback, so the write addresses this row even
    // after the list has been rebuilt.
    const ValueEditTarget target = BindEditTarget(*item);
    if (telegramRowSelected_) {
        telegramRowSelected_ = false;
        PlaceEditor(telegramCombo_, *item);
        telegramEditing_->Open([this, target] { OnTelegramKillFocus(target); });
    } else {
        valueEdit_->setText(item->text(6));
        PlaceEditor(valueEdit_, *item);
        valueEditing_->Open([this, target] { OnValueEditKillFocus(target); });
        valueEdit_->selectAll();
    }
    // editTarget_ lets DropOpenEdit name the parameter whose edit is being thrown away.
    editTarget_ = target;
}

void Configure::OnValueEditKillFocus(const ValueEditTarget& target) {
    const QString text = valueEdit_->text();
    QTreeWidgetItem* item = ListRowOf(target);
    if (!item || text == target.before)
        return;
    // The cell shows the typed text before the checks; CheckAndWriteValue puts before back on any
    // refusal.
    item->setText(6, text);
    CheckAndWriteValue(target, text);
}

void Configure::OnTelegramKillFocus(const ValueEditTarget& target) {
    const QString text = telegramCombo_->currentText();
    QTreeWidgetItem* item = ListRowOf(target);
    // The telegram's index, not its number, is written. A text without an index writes nothing and
    // leaves the cell as it was.
    const auto index = TelegramIndex(text.toStdString());
    if (!item || !index || text == target.before)
        return;
    item->setText(6, text);
    CheckAndWriteValue(target, QString::number(*index));
}

void Configure::CheckAndWriteValue(const ValueEditTarget& target, const QString& value) {
    WaitCursor wait;
    if (!ListRowOf(target))
        return;
    // Looks the row up again each time, since a message box or a read may have rebuilt the list in
    // the meantime.
    auto restore = [&] {
        if (QTreeWidgetItem* again = ListRowOf(target))
            again->setText(6, target.before);
    };
    if (!PortOpen.load()) {
        ShowMessageBox("Port not connected", "Hint");
        restore();
        return;
    }
    const std::string text = value.toStdString();
    const int family = DeviceFamily.load();
    // The row's own sign: a group view keeps attributes_ by place in the group, not by sequence.
    const int negativeFlag = target.negativeFlag.value_or(
        attributes_[static_cast<std::size_t>(std::clamp(target.sequence, 0, 99))].negativeFlag);
    const bool signedWord = IsSignedWord(family, negativeFlag);
    // Format, range and integer-range failures each show their own box and restore the cell; only
    // Ok goes on to the write.
    switch (
        CheckValueText(text, target.decimals, target.minimum.toStdString(), target.maximum.toStdString(), signedWord)) {
    case ValueCheck::Format:
        ShowMessageBox(FormatMismatchText, "Error", MbIcon::Error);
        restore();
        return;
    case ValueCheck::Range:
        ShowMessageBox(RangeText, "Error", MbIcon::Error);
        restore();
        return;
    case ValueCheck::IntegerRange:
        ShowMessageBox(IntegerRangeText, "Hint", MbIcon::Error);
        restore();
        return;
    case ValueCheck::Ok:
        break;
    }
    // Decided from the target's name, so family 99's telegram row gets its number shown again
    // after the write.
    const bool telegram = family == 99 && target.name == QString::fromLatin1(TelegramRowName);
    // WriteParameterNow writes, commits and reads back. The read-back may rebuild the list, so the
    // row is looked up again afterwards.
    if (!WriteParameterNow(target, text)) {
        restore();
        return;
    }
    QTreeWidgetItem* shown = ListRowOf(target);
    if (!shown)
        return;
    const float number = ValueTextFloat(text);
    // For example, "12.5" with 2 decimals is shown as FixedText's two-place form, and with 0
    // decimals as the integer value of the text.
    QString cell = target.decimals > 0 ? QString::fromStdString(FixedText(number, target.decimals))
                                       : QString::number(ValueTextInteger(text));
    // The written index is shown as its telegram number again.
    if (telegram)
        cell = QString::fromStdString(TelegramNumber(static_cast<int>(ValueTextInteger(text))));
    shown->setText(6, cell);
    {
        // Commits with the controls off. If the link is lost here, the row gets no edited mark and
        // no message is shown.
        CommandScope scope(*this);
        if (!RunDriveCommand(&DriveCommandHelper::CommitParameterChange))
            return; // the port went
    }
    shown->setIcon(0, ListImage(ImageEdited));
    ShowMessageBox("The parameter modification is complete.", "Hint", MbIcon::Information);
}

// Returns Missing when no decimals or register address is known for the row, Lost when the link
// went during the write, Refused when the write reports failure (the code is left in result), and
// otherwise Written, with the stored current value updated.
Configure::RowWrite Configure::WriteRowValue(int axis, int section, int sequence, const std::string& text,
                                             LinkResult& result) {
    const std::optional<int> decimals = WriteDecimals(axis, section, sequence);
    const auto address = ParameterRegisterAddress(axis, section, sequence);
    if (!decimals || !address)
        return RowWrite::Missing;
    // With the shared table, the decimals used for this write are also kept in attributes_ under
    // the sequence.
    if (UsesSharedTable(DeviceFamily.load()) && sequence >= 0 && sequence < MaxSectionParameters)
        attributes_[static_cast<std::size_t>(sequence)].decimals = *decimals;
    const float value = ValueTextFloat(text);
    // A link lost during a write shows its own text and caption rather than the general link-lost
    // message.
    if (!RunUnlessLinkLost([&] { result = WriteParameterRegister(*address, RegisterWord(value, *decimals)); },
                           [this] { LinkLostWith(WriteLinkLostText, WriteLinkLostCaption); }))
        return RowWrite::Lost;
    if (!WriteSucceeded(result))
        return RowWrite::Refused;
    StoreCurrentValue(axis, section, sequence, StoredValueAfterWrite(value, *decimals));
    return RowWrite::Written;
}

// Returns 1 only after the write, the commit and the read-back all succeed. Every failure shows
// its box here, or none after a link loss, and returns 0.
int Configure::WriteParameterNow(const ValueEditTarget& target, const std::string& text) {
    const int section = target.section;
    const int sequence = target.sequence;
    CommandScope scope(*this);
    LinkResult r = LinkDone;
    switch (WriteRowValue(target.axis, section, sequence, text, r)) {
    case RowWrite::Written:
        break;
    case RowWrite::Refused:
        // A refusal that carries no link-failure code is reported as a write error.
        ShowLinkFailure(IsLinkFailure(r) ? r : LinkWriteError);
        return 0;
    case RowWrite::Missing:
    case RowWrite::Lost:
        return 0;
    }
    // The port can close during the write even though the write itself succeeded.
    if (!PortOpen.load()) {
        ShowMessageBox(PortClosedAfterWriteText, "prompt", MbIcon::Information);
        return 0;
    }
    const std::optional<int> committed = RunDriveCommand(&DriveCommandHelper::CommitParameterChange);
    if (!committed)
        return 0;
    // A commit result of 0 means the drive didn't apply the change at once.
    if (*committed == 0) {
        ShowMessageBox(TakeEffectFailedText, "prompt", MbIcon::Warning);
        return 0;
    }
    // A group view rereads the whole group; an axis view reads back only the written parameter.
    const bool read = treeContext_ > 1 ? ReadParameterGroup(treeContext_, index_)
                                       : ReadBackParameter(treeContext_, section, sequence) != 0;
    if (!read) {
        // After a link loss there is no second box, since the link-lost path has shown its own.
        if (!linkLost_)
            ShowMessageBox("A database reading error occurred after parameters were written to the database", "prompt",
                           MbIcon::Warning);
        return 0;
    }
    return 1;
}

// Calls the free ReadBackParameter. A rating text replaces the shown value of the current axis's
// row, except for family 102. Returns 1 on success and 0 on a failed or lost read.
int Configure::ReadBackParameter(int /*treeContext*/, int section, int sequence) {
    ReadBackResult result;
    if (!RunUnlessLinkLost([&] { result = ::ReadBackParameter(section, sequence); }, [this] { LinkLost(); }))
        return 0;
    if (result.ratingText && DeviceFamily.load() != 102)
        if (QTreeWidgetItem* item = ListRowOf(std::max(CurrentAxis.load(), 1), section, sequence))
            item->setText(6, QString::fromStdString(*result.ratingText));
    return result.ok ? 1 : 0;
}

// Writes each listed row's shown value in list order and stops at the first lost or refused write.
// Rows with Missing data are passed over without a message. Returns 1 only when the reread
// afterwards succeeds.
int Configure::WriteAllParameters() {
    const int family = DeviceFamily.load();
    CommandScope scope(*this);
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        const int section = static_cast<int>(ValueTextInteger(item->text(0).toStdString()));
        const int sequence = static_cast<int>(ValueTextInteger(item->text(1).toStdString()));
        std::string text = item->text(6).toStdString();
        // The telegram row shows a number, but its index is written, as in an edit.
        if (family == 99 && item->text(2) == QString::fromLatin1(TelegramRowName))
            if (auto index = TelegramIndex(text))
                text = std::to_string(*index);
        if ((section == 0 && (sequence == 1 || sequence == 3)) ||
            (section == 2 && sequence == 0 && In(family, {102, 144, 136})))
            continue; // the rating and motor codes, and the multi-axis drives' fixed parameter
        const int axis =
            treeContext_ > 1 ? std::max(item->data(0, Qt::UserRole).toInt(), 1) : std::max(CurrentAxis.load(), 1);
        LinkResult r = LinkDone;
        const RowWrite written = WriteRowValue(axis, section, sequence, text, r);
        if (written == RowWrite::Lost)
            return 0;
        if (written == RowWrite::Refused) {
            ShowMessageBox(WriteAllFailureText(r), ApplicationTitle);
            return 0;
        }
    }
    if (!PortOpen.load()) {
        ShowMessageBox(PortClosedAfterWriteText, "prompt", MbIcon::Information);
        return 0;
    }
    // A group view rereads without a commit, while an axis view commits first and then rereads the
    // section.
    if (treeContext_ > 1) {
        if (ReadParameterGroup(treeContext_, index_)) {
            ShowMessageBox("Parameter Modification is complete.", "prompt", MbIcon::Warning);
            return 1;
        }
        if (!linkLost_)
            ShowMessageBox("Database reading error occurred after parameter writing.", "prompt", MbIcon::Information);
        return 0;
    }
    const std::optional<int> committed = RunDriveCommand(&DriveCommandHelper::CommitParameterChange);
    if (!committed)
        return 0;
    if (*committed == 0) {
        ShowMessageBox(TakeEffectFailedText, "prompt", MbIcon::Warning);
        return 0;
    }
    if (!ReadParameterSection(treeContext_, index_, false)) {
        if (!linkLost_)
            ShowMessageBox("A database read error occurred after writing parameters", "prompt", MbIcon::Warning);
        return 0;
    }
    return 1;
}

void Configure::OnReadParameter() {
    if (!PortOpen.load()) {
        ShowMessageBox("Port not connected", "info", MbIcon::Warning);
        return;
    }
    // Only axis views are reread; in a group view nothing happens.
    if (treeContext_ <= 1)
        ReadParameterSection(treeContext_, index_, false);
}

void Configure::OnWriteAll() {
    if (!PortOpen.load()) {
        ShowMessageBox("Port not connected", "info", MbIcon::Warning);
        return;
    }
    const int done = WriteAllParameters();
    // After a link loss the link-lost box is the only message.
    if (linkLost_)
        return;
    ShowMessageBox(done ? "Writing to servo or database successfully!" : "Writing to servo or database Failure!",
                   "info", MbIcon::Information);
}

void Configure::OnWriteAndSave() {
    if (!PortOpen.load()) {
        ShowMessageBox("Port has not opened", ApplicationTitle);
        return;
    }
    // One scope covers both the write pass and the EEPROM save. WriteAllParameters' own scope
    // nests inside it and leaves the controls off.
    CommandScope scope(*this);
    // The progress popup is held in an optional so it can be closed before any message box
    // appears.
    std::optional<InProgressScope> popup(std::in_place, QCursor::pos());
    if (!WriteAllParameters()) {
        popup.reset();
        if (!linkLost_)
            ShowMessageBox("Servo drive failed to write!", "hint", MbIcon::Information);
        return;
    }
    // The EEPROM is saved only after every row was written and read back; a null result means the
    // link went, and nothing more is shown.
    const std::optional<int> saved = RunDriveCommand(&DriveCommandHelper::WriteEeprom);
    popup.reset();
    if (!saved)
        return;
    if (*saved)
        ShowMessageBox("EEPROM operation done!", "hint", MbIcon::Information);
    else
        ShowMessageBox("EEPROM operation failed！", "hint", MbIcon::Warning);
}

void Configure::OnRestoreFactory() {
    if (!PortOpen.load()) {
        ShowMessageBox("Controller communication failed or serial port is not connected.", ApplicationTitle);
        return;
    }
    if (!ConfirmFactoryRestore())
        return; // a misclick leaves the user's tuned values as they are
    {
        // The block ends the scope and the popup before the reread below, so the controls are
        // enabled again for it.
        CommandScope scope(*this);
        std::optional<InProgressScope> popup(std::in_place, QCursor::pos());
        const std::optional<int> restored = RunDriveCommand(&DriveCommandHelper::RestoreFactorySettings);
        popup.reset();
        if (!restored)
            return;
        if (*restored)
            ShowMessageBox("Factory Settings restored successfully", "Hint", MbIcon::Information);
        else
            ShowMessageBox("Failed to restore factory Settings", "Hint", MbIcon::Warning);
    }
    // Rereads after both success and failure, but not after a lost link, which returns earlier.
    OnReadParameter();
}

// Gives nullopt only when the link was lost (LinkLost has then run); otherwise the helper's int,
// which the callers treat as a failure when it is 0.
std::optional<int> Configure::RunDriveCommand(int (DriveCommandHelper::*command)()) {
    std::optional<int> result;
    RunUnlessLinkLost([&] { result = (commands_.*command)(); }, [this] { LinkLost(); });
    return result;
}

void Configure::OnPasswordWindow() {
    if (PasswordRunner())
        PasswordRunner()(this);
}

void Configure::OnCancelPassword() {
    // Locks again; the next click on a locked section is refused until the password window
    // unlocks.
    ParameterUnlocked = false;
}

void Configure::SetFileDialogRunner(FileDialogRunner runner) {
    FileRunner() = std::move(runner);
}

void Configure::SetScreenDepthForPictures(int bits) {
    PictureDepth = bits;
}

WaitWindowRequest Configure::FileWaitRequest(const char* text) const {
    const QRect frame = frameGeometry();
    // Centred on the frame and moved 50 pixels to the left.
    return {text, frame.left() + frame.width() / 2 - 50, frame.top() + frame.height() / 2};
}

// Returns to the first axis section after an import or export. It selects the section with signals
// blocked and reads it.
void Configure::ReadSectionZero() {
    if (QTreeWidgetItem* root = AxisItem(); root && root->childCount() > 0) {
        QSignalBlocker block(tree_);
        tree_->setCurrentItem(root->child(0));
        shownItem_ = root->child(0);
    }
    treeContext_ = 1;
    index_ = 0;
    ReadParameterSection(1, 0, false);
}

namespace {
std::string AskForFile(QWidget* parent, bool save, const std::string& suggested) {
    // With a runner set, its result is used as given, and an empty string means cancelled.
    if (FileRunner())
        return FileRunner()(save, suggested);
    if (save) {
        QFileDialog dialog(parent, QString(), QString::fromStdString(suggested),
                           QStringLiteral("XML文件(*.XML *.xml)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The save dialog adds "XML" when the chosen name has no suffix.
        dialog.setDefaultSuffix(QStringLiteral("XML"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().first().toStdString();
    }
    return QFileDialog::getOpenFileName(parent, QString(), QString(), QStringLiteral("XML file(*.XML *.xml)"))
        .toStdString();
}

std::string FileNameOf(const std::string& path) {
    // Only "/" counts as a separator; a path without one is returned whole.
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace

void Configure::OnExportParameters() {
    const std::string path = AskForFile(this, true, ParameterFileRootName());
    if (path.empty())
        return;
    CommandScope scope(*this);
    // When the port is closed, the file is built from stored values without reading the drive
    // first.
    const bool online = PortOpen.load();
    enum class Export { ReadFailed, Saved, SaveFailed };
    Export outcome = Export::ReadFailed;
    if (!RunUnlessLinkLost(
            [&] {
                outcome = RunWithWaitWindow(FileWaitRequest("Exporting the parameter file"), [&] {
                    int requests = 0;
                    // A failed read ends the export before the file is written, and no message is
                    // shown here.
                    if (online && !ReadSnapshotForExport(requests))
                        return Export::ReadFailed;
                    return BuildParameterDocument(online).Save(path) ? Export::Saved : Export::SaveFailed;
                });
            },
            [this] { LinkLost(); }))
        return;
    if (outcome == Export::ReadFailed)
        return;
    const bool saved = outcome == Export::Saved;
    // The view returns to section 0 before the result box. A link lost during that read suppresses
    // the box.
    ReadSectionZero();
    if (linkLost_)
        return;
    if (!saved) {
        ShowMessageBox("The parameter file (" + FileNameOf(path) + ") could not be written.", "hint", MbIcon::Warning);
        return;
    }
    ShowMessageBox("Parameter file(" + FileNameOf(path) + ")saved successfully!", "hint", MbIcon::Information);
}

void Configure::OnImportParameters() {
    if (!PortOpen.load()) {
        ShowMessageBox("Port not connected", "Hint", MbIcon::Warning);
        // Even when the import is refused, the view returns to section 0.
        ReadSectionZero();
        return;
    }
    const std::string path = AskForFile(this, false, {});
    if (path.empty())
        return;
    CommandScope scope(*this);
    ImportOutcome outcome = ImportOutcome::Done;
    if (!RunUnlessLinkLost(
            [&] {
                int writes = 0;
                outcome = RunWithWaitWindow(FileWaitRequest("Importing a parameter file"), [&] {
                    // The import is given a callback that closes the wait window, and a counter of
                    // the writes it makes.
                    return ImportParameterFile(
                        path, [] { CloseWaitWindow(); }, writes);
                });
            },
            [this] { LinkLost(); }))
        return;
    // Outcomes other than Incompatible and Done show nothing here; every outcome ends with the
    // section-0 read.
    if (outcome == ImportOutcome::Incompatible)
        ShowMessageBox(IncompatibleFileText, "info", MbIcon::Error);
    else if (outcome == ImportOutcome::Done)
        ShowMessageBox("File imported successfully", "Hint");
    ReadSectionZero();
}

void Configure::OnCaptureWindow() {
    SaveWindowScreenshot();
}

std::string Configure::SaveWindowScreenshot() {
    std::error_code error;
    // The Photo folder is under the working directory. A failed creation warns but still tries to
    // save the picture.
    const std::string folder = std::filesystem::current_path(error).string() + "/Photo";
    if (!FolderExists(folder) && !std::filesystem::create_directory(folder, error))
        ShowMessageBox("Failed to create Photo directory!", "Hint", MbIcon::Warning);
    const QDateTime now = QDateTime::currentDateTime();
    // Local time from Qt is copied field by field into a tm for MakeScreenshotName (tm years count
    // from 1900 and months from 0).
    std::tm local{};
    local.tm_year = now.date().year() - 1900;
    local.tm_mon = now.date().month() - 1;
    local.tm_mday = now.date().day();
    local.tm_hour = now.time().hour();
    local.tm_min = now.time().minute();
    local.tm_sec = now.time().second();
    const std::string path = folder + "/" + MakeScreenshotName(local) + ".bmp";
    // Converted to 32-bit RGB so each scanline is one row of QRgb values, copied top to bottom
    // into pixels.
    const QImage picture = grab().toImage().convertToFormat(QImage::Format_RGB32);
    BitmapImage image;
    image.width = picture.width();
    image.height = picture.height();
    image.pixels.reserve(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        image.pixels.insert(image.pixels.end(), line, line + picture.width());
    }
    int depth = PictureDepth.load();
    if (depth <= 0)
        depth = screen() ? screen()->depth() : 24;
    if (!SaveBitmapFile(image, BitmapBitsForDepth(depth), path)) {
        ShowMessageBox("The window image could not be saved to " + path + ".", "Hint", MbIcon::Warning);
        // An empty path tells the caller that nothing was saved.
        return {};
    }
    return path;
}

void Configure::SetNameBoxRunner(NameBoxRunner runner) {
    NameRunner() = std::move(runner);
}

// Returns nullopt on cancel and an empty string when OK is pressed with an empty field; the
// callers refuse the empty name themselves.
std::optional<std::string> Configure::AskName(const char* caption, const char* label) {
    if (NameRunner())
        return NameRunner()(caption, label);
    ConfigAction box(this);
    box.SetCaption(QString::fromUtf8(caption));
    box.SetLabel(QString::fromUtf8(label));
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    return box.Text().toStdString();
}

bool Configure::NameFits(const std::string& name) {
    // For example, "AB" counts 2 bytes and fits. Three non-ASCII characters count 6 and fit, and
    // four count 8 and are refused.
    if (NameByteLength(name) <= MaxNameBytes)
        return true;
    ShowMessageBox("输入字符数超限", "错误", MbIcon::Error);
    return false;
}

// With up to two axes the label uses a letter: axis 1 gives "Axis A" with the blank, or "AxisA"
// without it (64 + 1 is 'A'). With more axes it uses the number, for example "Axis 3".
std::string Configure::FixedGroupLabel(bool withBlank) const {
    const int axis = std::max(CurrentAxis.load(), 1);
    const std::string prefix = withBlank ? "Axis " : "Axis";
    if (AxisCount.load() > 2)
        return prefix + std::to_string(axis);
    return prefix + static_cast<char>(64 + axis);
}

int Configure::GroupDataOf(QTreeWidgetItem* item) const {
    return item ? ItemData(item) : 0;
}

// After an add or a delete, the groups after the axis root get 2, 3, ... again, so data - 2 keeps
// matching their userGroups_ index. Children keep their codes.
void Configure::RenumberGroups() {
    const int axisIndex = AxisItem() ? tree_->indexOfTopLevelItem(AxisItem()) : -1;
    int data = 2;
    for (int g = axisIndex + 1; g < tree_->topLevelItemCount(); ++g)
        tree_->topLevelItem(g)->setData(0, Qt::UserRole, data++);
}

// The menu and the toolbar run the same commands; each has its own refusal texts.
struct Configure::GroupBoxes {
    struct Box {
        const char* text;
        const char* caption;
    };
    Box notHere; // an item is selected
    Box noGroup; // adding: over the group limit; renaming: no user group selected
    const char* askCaption;
    const char* askLabel;
    Box emptyName;
    Box fixedName; // adding only: the name of the fixed group
};

void Configure::OnAddGroup() {
    // notHere is null, so the menu command doesn't check the selection before adding.
    AskAndAddGroup({{nullptr, nullptr},
                    {"Group number exceeds quantity limit ", "Hint"},
                    "New Group Name",
                    "New Group Name",
                    {"New group name cannot be empty", "Error"},
                    {"New group name cannot be same with existed group name", "Error"}});
}

void Configure::OnToolbarAddGroup() {
    AskAndAddGroup({{"Cannot add  group in second level", "hint"},
                    {"Group number exeeds limitation ", "error"},
                    "Add New Group",
                    "New Group",
                    {"Groupname cannot be empty", "error"},
                    {"New group name conflicted", "error"}});
}

// A name that is neither empty nor too long, or nothing (cancelled or refused with its box).
std::optional<std::string> Configure::AskGroupName(const GroupBoxes& boxes) {
    auto name = AskName(boxes.askCaption, boxes.askLabel);
    if (!name)
        return std::nullopt;
    if (name->empty()) {
        ShowMessageBox(boxes.emptyName.text, boxes.emptyName.caption, MbIcon::Error);
        return std::nullopt;
    }
    if (!NameFits(*name))
        return std::nullopt;
    return name;
}

void Configure::AskAndAddGroup(const GroupBoxes& boxes) {
    if (boxes.notHere.text && GroupDataOf(tree_->currentItem()) >= 10) {
        ShowMessageBox(boxes.notHere.text, boxes.notHere.caption, MbIcon::Warning);
        return;
    }
    // At most MaxUserGroups groups: with 8 already present, 8 > 7 refuses the new one.
    if (userGroupCount_ > MaxUserGroups - 1) {
        ShowMessageBox(boxes.noGroup.text, boxes.noGroup.caption, MbIcon::Warning);
        return;
    }
    const auto name = AskGroupName(boxes);
    if (!name)
        return;
    // The blank form is compared, for example "Axis A".
    if (*name == FixedGroupLabel(true)) {
        ShowMessageBox(boxes.fixedName.text, boxes.fixedName.caption, MbIcon::Error);
        return;
    }
    AddGroup(*name);
}

bool Configure::AddGroup(const std::string& name) {
    // Duplicates are refused first against the window's own groups, then against the family's
    // stored group names.
    for (const UserGroup& g : userGroups_)
        if (g.name == name) {
            ShowMessageBox("Input group name repeated", "Hint", MbIcon::Error);
            return false;
        }
    if (LoadGroupNames(name)) {
        ShowMessageBox("Input group name conflicted", "Hint", MbIcon::Error);
        return false;
    }
    const std::optional<int> groupNo = AddGroupRows(name);
    if (!groupNo)
        return false; // rolled back, the error shown; tree and members unchanged
    // A new group starts with the placeholder marker -1 and no names, so the first Add Item takes
    // over the placeholder. The tree item gets no child.
    userGroups_.push_back({name, *groupNo, {-1}, {}});
    // A negative count is treated as 0 before it is raised by one.
    userGroupCount_ = std::max(userGroupCount_, 0) + 1;
    auto* item = new QTreeWidgetItem(tree_, QStringList(QString::fromStdString(name)));
    item->setIcon(0, style()->standardIcon(QStyle::SP_ComputerIcon));
    // The new item was appended last; RenumberGroups gives it its code.
    RenumberGroups();
    tree_->setCurrentItem(item);
    return true;
}

void Configure::OnModifyGroup() {
    AskAndRenameGroup({{"Cannot do deletion at second layer of tree control,please click on desired group", " Hint"},
                       {"You cannot delete this group", "Hint"},
                       "Group Edit",
                       "Group Name",
                       {"Group name cannot be empty", "Error"},
                       {nullptr, nullptr}});
}

void Configure::OnToolbarModifyGroup() {
    AskAndRenameGroup({{"Cannot do delete operation on here, please click specific group", "Hint"},
                       {"You cannot do deletion on this group", "Hint"},
                       "Group Edit",
                       "Group Name",
                       {"Group name cannot be empty", "Error"},
                       {nullptr, nullptr}});
}

void Configure::AskAndRenameGroup(const GroupBoxes& boxes) {
    const int data = GroupDataOf(tree_->currentItem());
    if (data >= 10) {
        ShowMessageBox(boxes.notHere.text, boxes.notHere.caption, MbIcon::Warning);
        return;
    }
    // Codes 0 and 1 are no selection or the axis root, and neither can be renamed.
    if (data <= 1) {
        ShowMessageBox(boxes.noGroup.text, boxes.noGroup.caption, MbIcon::Warning);
        return;
    }
    const auto name = AskGroupName(boxes);
    if (!name)
        return;
    for (const UserGroup& g : userGroups_)
        if (g.name == *name) {
            ShowMessageBox("Enter a group name that duplicates the existing group name.", "Hint", MbIcon::Error);
            return;
        }
    RenameGroup(*name, data);
}

bool Configure::RenameGroup(const std::string& name, int groupData) {
    // The no-blank form is compared, for example "AxisA", unlike the add commands.
    if (name == FixedGroupLabel(false)) {
        ShowMessageBox("The modified group name cannot be the same as the existing fixed group name.", "Error ",
                       MbIcon::Error);
        return false;
    }
    const int index = groupData - 2;
    if (index < 0 || index >= static_cast<int>(userGroups_.size()))
        return false;
    // The stored row is renamed first. On failure, the window keeps the old name.
    if (!RenameGroupRow(userGroups_[static_cast<std::size_t>(index)].groupNo, name))
        return false;
    userGroups_[static_cast<std::size_t>(index)].name = name;
    if (QTreeWidgetItem* item = tree_->currentItem())
        item->setText(0, QString::fromStdString(name));
    return true;
}

void Configure::OnDeleteGroup() {
    QTreeWidgetItem* item = tree_->currentItem();
    const int data = GroupDataOf(item);
    // Only group codes 2 to 9 can be deleted; anything else returns without a message.
    if (data < 2 || data > 9)
        return;
    if (ShowMessageBox("Deletion Confirm", ApplicationTitle, MbIcon::Question, MbButtons::YesNo) != IDYES)
        return;
    const int index = data - 2;
    if (index >= static_cast<int>(userGroups_.size()))
        return;
    // A copy of the entry supplies the group number and the item ids for the stored rows.
    const UserGroup group = userGroups_[static_cast<std::size_t>(index)];
    if (!DeleteGroupRows(group.groupNo, group.itemIds))
        return;
    userGroups_.erase(userGroups_.begin() + index);
    userGroupCount_ = std::max(userGroupCount_ - 1, 0);
    // shownItem_ is cleared when the group or one of its items is shown, so RestoreShownSelection
    // never selects a deleted item.
    if (shownItem_ == item || (shownItem_ && shownItem_->parent() == item))
        shownItem_ = nullptr;
    delete item;
    // The groups after the removed one move down a code, so their data - 2 matches the shortened
    // userGroups_.
    RenumberGroups();
}

void Configure::OnToolbarDeleteGroup() {
    const int data = GroupDataOf(tree_->currentItem());
    if (data >= 10) {
        ShowMessageBox("Cannot do delete operation on here, please click specific group", "Hint", MbIcon::Warning);
        return;
    }
    if (data <= 1) {
        ShowMessageBox("You cannot do delete operation on this group", "Hint", MbIcon::Warning);
        return;
    }
    OnDeleteGroup();
}

void Configure::OnAddItem() {
    const auto name = AskName("New Item", "New Item");
    if (!name)
        return;
    if (name->empty()) {
        ShowMessageBox("New item name cannot be empty", "Error", MbIcon::Error);
        return;
    }
    if (!NameFits(*name))
        return;
    AddGroupItem(*name);
}

void Configure::OnToolbarAddItem() {
    const int data = GroupDataOf(tree_->currentItem());
    if (data >= 10) {
        ShowMessageBox("You cannot add item on item", "Hint", MbIcon::Warning);
        return;
    }
    // Code 0 means nothing is selected; code 1 is the axis root.
    if (data < 1) {
        ShowMessageBox("No item selected", "Hint", MbIcon::Warning);
        return;
    }
    if (data == 1) {
        ShowMessageBox("You cannot add item on this group", "Hint", MbIcon::Warning);
        return;
    }
    OnAddItem();
}

bool Configure::AddGroupItem(const std::string& name) {
    QTreeWidgetItem* item = tree_->currentItem();
    const int data = GroupDataOf(item);
    if (data >= 10) {
        ShowMessageBox("Cannot add item at second level", "Hint", MbIcon::Warning);
        return false;
    }
    if (data < 1) {
        ShowMessageBox("No item selected", "Hint", MbIcon::Warning);
        return false;
    }
    if (data == 1) {
        ShowMessageBox("This group cannot add item", "Hint", MbIcon::Warning);
        return false;
    }
    const int index = data - 2;
    if (index >= static_cast<int>(userGroups_.size()))
        return false;
    UserGroup& group = userGroups_[static_cast<std::size_t>(index)];
    int lastItemId = 0;
    // Loads the group's stored item names first; nine stored entries already refuse the add.
    const int outcome = LoadGroupItemNames(name, lastItemId, data);
    if (static_cast<int>(itemNames_.size()) >= MaxGroupItems) {
        ShowMessageBox("Item number exceeds valid range", "Hint", MbIcon::Warning);
        return false;
    }
    // The placeholder is taken over when the stored list has a placeholder entry and the name
    // isn't taken, or when the window's group holds only -1. Either way the item gets ITEMID 1 and
    // the lists are reset to this one item; a new group's {-1} becomes {1}.
    if (outcome == 2 || (group.itemIds.size() == 1 && group.itemIds[0] == -1)) {
        if (!AddItemRows(group.groupNo, name, ItemAdd::Placeholder, 1))
            return false;
        group.itemIds = {1};
        group.itemNames = {name};
    } else if (outcome == 1) {
        // The name is taken in this group: linked once more, unless a link row of the family carries it.
        if (ItemNameLinkedInFamily(name)) {
            ShowMessageBox("Name conflicted", "Hint", MbIcon::Error);
            return false;
        }
        // The window's lists stay as they are, but the tree gets one more child carrying the name.
        if (!AddItemRows(group.groupNo, name, ItemAdd::Existing, lastItemId))
            return false;
    } else {
        // For example, ids {1, 3} give 4, and an empty list gives 1.
        const int itemId =
            (group.itemIds.empty() ? 0 : *std::max_element(group.itemIds.begin(), group.itemIds.end())) + 1;
        if (!AddItemRows(group.groupNo, name, ItemAdd::New, itemId))
            return false;
        group.itemIds.push_back(itemId);
        group.itemNames.push_back(name);
    }
    auto* child = new QTreeWidgetItem(item, QStringList(QString::fromStdString(name)));
    child->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
    // The code is ten times the new child count, so the third child gets 30.
    child->setData(0, Qt::UserRole, item->childCount() * 10);
    item->setExpanded(true);
    return true;
}

void Configure::OnDeleteItem() {
    QTreeWidgetItem* item = tree_->currentItem();
    QTreeWidgetItem* parent = item ? item->parent() : nullptr;
    // Top-level items have no parent and are refused, as is a call with no current item.
    if (!parent) {
        ShowMessageBox("Please select specific item", "error", MbIcon::Error);
        return;
    }
    if (GroupDataOf(parent) == 1) {
        ShowMessageBox("this item is fixed and cannot delete", "error", MbIcon::Error);
        return;
    }
    if (ShowMessageBox("Deletion Confirm", ApplicationTitle, MbIcon::Question, MbButtons::YesNo) != IDYES)
        return;
    const int index = GroupDataOf(parent) - 2;
    if (index < 0 || index >= static_cast<int>(userGroups_.size()))
        return;
    UserGroup& group = userGroups_[static_cast<std::size_t>(index)];
    // For example, item code 20 is position 1.
    const int position = GroupDataOf(item) / 10 - 1;
    if (position < 0 || position >= static_cast<int>(group.itemIds.size()))
        return;
    const bool last = group.itemIds.size() == 1;
    if (!DeleteItemRows(group.groupNo, group.itemIds[static_cast<std::size_t>(position)], last))
        return;
    if (last) {
        // Back to the placeholder marker, matching the placeholder row that DeleteItemRows puts
        // back.
        group.itemIds = {-1};
        group.itemNames.clear();
    } else {
        group.itemIds.erase(group.itemIds.begin() + position);
        if (position < static_cast<int>(group.itemNames.size()))
            group.itemNames.erase(group.itemNames.begin() + position);
    }
    if (shownItem_ == item)
        shownItem_ = nullptr;
    delete item;
    // The remaining children get 10, 20, ... again, so their positions match the shortened lists.
    for (int c = 0; c < parent->childCount(); ++c)
        parent->child(c)->setData(0, Qt::UserRole, (c + 1) * 10);
}

void Configure::OnToolbarDeleteItem() {
    OnDeleteItem();
}

void Configure::OnCommand(int command) {
    // Decodes with the counts stored when the list menu was built. For example, counts {2, 3} and
    // command 10003 give group 2, position 2.
    const auto target = DecodeAddToCommand(command, GroupItemCounts.Get());
    if (!target)
        return;
    const int axisIndex = AxisItem() ? tree_->indexOfTopLevelItem(AxisItem()) : -1;
    // Group n is the nth top-level item after the axis root.
    QTreeWidgetItem* group = tree_->topLevelItem(axisIndex + target->group);
    const int index = target->group - 1;
    if (!group || target->position > group->childCount() || index >= static_cast<int>(userGroups_.size()))
        return;
    const std::string itemName = group->child(target->position - 1)->text(0).toStdString();
    // The parameter is the one last right-clicked in the list, encoded from its axis, section and
    // sequence.
    const int parameterId = EncodeParameterId(clickedAxis_, clickedSection_, clickedSequence_, SectionCount.load());
    const int groupNo = userGroups_[static_cast<std::size_t>(index)].groupNo;
    const ItemLinks links = LookupItemLinks(groupNo, itemName, parameterId);
    // A conflict stops the link and shows a message.
    if (links.conflict) {
        ShowMessageBox("parameter to be added is conflicted with current parameter,", "error", MbIcon::Error);
        return;
    }
    // The result is not used here, and the tree doesn't change on linking.
    LinkParameterToItem(groupNo, itemName, links, parameterId);
}
