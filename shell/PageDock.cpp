/*
 * Builds the device-state page and keeps it current from shared program state. An 800 ms timer
 * copies the AL status string and the two EtherCAT I/O words into the label and lamps, and selects
 * axis 1's item once per online period. BuildAxisTree builds the axis tree and MarkAxisAlarms
 * recolours it; a click on an axis sets CurrentAxis and forwards the axis to the main view and to
 * the follower windows that are shown. A right click on axis 1 opens a menu that writes the mode
 * register, and the status line can blink on a separate one-second timer.
 */
#include "shell/PageDock.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/DriveFamilies.h"
#include "core/DriveLink.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "platform/Messaging.h"
#include "shell/Artwork.h"

namespace {
// Holds the item's image number apart from Qt::UserRole, which carries the axis number (0 for the
// root).
constexpr int ImageRole = Qt::UserRole + 1;
constexpr int StatusBackground = 0xFCFCFC;

QPixmap ColouredPixmap(const QSize& size, const QColor& colour) {
    QPixmap pixmap(size);
    pixmap.fill(colour);
    return pixmap;
}

void SetBackground(QLabel* label, const QColor& text, const QColor& background) {
    label->setStyleSheet(QString("color: %1; background-color: %2;").arg(text.name(), background.name()));
}

// The windows that follow the current axis, by caption, with their messages.
struct AxisFollower {
    const char* caption;
    unsigned message;
};
// OnTreeClick posts the listed message to each of these windows it finds shown, with the new axis
// as WPARAM.
constexpr AxisFollower AxisFollowers[] = {
    {"Trial operation", WM_JOG_AXISCHANGED},
    {"Gain adjustment", WM_GAIN_AXISCHANGED},
    {"Trial run (position mode)", WM_POSRUN_AXISCHANGED},
};
} // namespace

PAGEDOCK::PAGEDOCK(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    group_ = new QGroupBox("0000-00", this);
    group_->setAlignment(Qt::AlignHCenter);
    group_->setStyleSheet("QGroupBox { font-weight: bold; background-color: #f5f0f0; }"
                          "QGroupBox::title { color: #f0f0f0; background-color: #61bbf0; }");
    outer->addWidget(group_);
    auto* layout = new QVBoxLayout(group_);

    // A DpiScale of zero or less falls back to 1.0, so the images keep their design size, such as
    // 163 by 69 for the drive picture.
    const double scale = DpiScale.load() > 0 ? DpiScale.load() : 1.0;
    picture_ = new QLabel(group_);
    picture_->setObjectName("DrivePicture");
    picture_->setPixmap(DockDrivePicture(QSize(qRound(163 * scale), qRound(69 * scale))));
    picture_->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture_);

    // The status line stands alone; the three labels name the statics after it.
    const char* labels[] = {"", "Contro Mode:", "Init State:", "System Encoder Init", "", ""};
    // Only the first five labels get a row, and an empty text leaves the static alone on its row;
    // statics_[5], the purple mode note, is added below on its own.
    for (int i = 0; i < 5; ++i) {
        auto* row = new QHBoxLayout;
        if (*labels[i])
            row->addWidget(new QLabel(labels[i], group_));
        statics_[i] = new QLabel("- - -", group_);
        SetBackground(statics_[i], Qt::black, QColor(StatusBackground));
        row->addWidget(statics_[i], 1);
        layout->addLayout(row);
    }
    statics_[0]->setObjectName("StatusLine");
    statics_[5] = new QLabel("(CSP)", group_);
    statics_[5]->setStyleSheet("color: #c036f7;");
    layout->addWidget(statics_[5]);
    // The animation shows its first frame; nothing starts it.
    animation_ = new QLabel(group_);
    animation_->setObjectName("Animation");
    animation_->setPixmap(DockAnimationFrame(animationFrame_, QSize(qRound(90 * scale), qRound(90 * scale))));
    animation_->setAlignment(Qt::AlignCenter);
    layout->addWidget(animation_);

    alStatus_ = new QLabel(group_);
    alStatus_->setObjectName("AlStatus");
    layout->addWidget(alStatus_);
    auto* io = new QGroupBox("EtherCat interface status:", group_);
    auto* ioLayout = new QHBoxLayout(io);
    ioLayout->addWidget(new QLabel("Input:", io));
    lamps_[0] = new QLabel(io);
    ioLayout->addWidget(lamps_[0]);
    ioLayout->addWidget(new QLabel("Output:", io));
    lamps_[1] = new QLabel(io);
    ioLayout->addWidget(lamps_[1]);
    layout->addWidget(io);

    tree_ = new QTreeWidget(group_);
    tree_->setObjectName("AxisTree");
    tree_->setHeaderHidden(true);
    tree_->setIconSize(QSize(18, 17));
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(tree_, 1);
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { OnTreeClick(item); });
    connect(tree_, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnTreeRightClick(tree_->itemAt(pos)); });

    modeMenu_ = new QMenu("EtherCAT mode switch", this);
    modeMenu_->addAction("Normal mode", this, &PAGEDOCK::OnNormalMode)->setData(ID_NORMAL_MODE);
    modeMenu_->addAction("EtherCAT mode", this, &PAGEDOCK::OnEtherCatMode)->setData(ID_ETHERCAT_MODE);

    // Made once: a new image per poll would pile up in the pixmap cache while the program runs.
    alarmIcon_ = QIcon(ColouredPixmap(QSize(18, 17), QColor(220, 30, 30)));
    normalIcon_ = QIcon(ColouredPixmap(QSize(18, 17), QColor(40, 160, 60)));
    lampPixmaps_[0] = ColouredPixmap(QSize(16, 16), QColor(40, 200, 60));
    lampPixmaps_[1] = ColouredPixmap(QSize(16, 16), QColor(150, 150, 150));

    // The shared AL status and I/O words start cleared. lampIcons_ starts at -1, so both SetLamp
    // calls really set the dark pixmap.
    g_strAlStatusCode.Set({});
    for (auto& w : EtherCatIoWords)
        w = 0;
    SetLamp(0, IconLampOff);
    SetLamp(1, IconLampOff);

    blinkTimer_ = new QTimer(this);
    blinkTimer_->setInterval(1000);
    connect(blinkTimer_, &QTimer::timeout, this, &PAGEDOCK::OnBlink);
    timer_ = new QTimer(this);
    timer_->setInterval(800);
    connect(timer_, &QTimer::timeout, this, &PAGEDOCK::OnTimer);
    timer_->start();
}

PAGEDOCK::~PAGEDOCK() = default;

// Family 144 numbers its axes and every other family letters them: axis 3 gives "Axis 3" or "Axis
// C".
QString PAGEDOCK::AxisText(int axis) {
    if (DeviceFamily == 144)
        return QString::asprintf("Axis %d", axis);
    return QString::asprintf("Axis %c", 'A' + axis - 1);
}

// Returns when the item already shows this image, so the polled MarkAxisAlarms does not reset the
// icons each time.
void PAGEDOCK::SetItemImage(QTreeWidgetItem* item, int image) {
    const QVariant current = item->data(0, ImageRole);
    if (current.isValid() && current.toInt() == image)
        return;
    item->setData(0, ImageRole, image);
    item->setIcon(0, image == ImageAlarm ? alarmIcon_ : normalIcon_);
}

int PAGEDOCK::ItemImage(const QTreeWidgetItem* item) {
    return item ? item->data(0, ImageRole).toInt() : -1;
}

QTreeWidgetItem* PAGEDOCK::AxisTreeItem(int index) const {
    if (index < 0 || index >= static_cast<int>(axisTreeItems_.size()))
        return nullptr;
    return axisTreeItems_[static_cast<std::size_t>(index)];
}

void PAGEDOCK::ClearAxisTree() {
    tree_->clear();
    axisTreeItems_.fill(nullptr);
}

void PAGEDOCK::BuildAxisTree(int n) {
    ClearAxisTree();
    // The identification stores the family's row - 1.
    if (DriveOnline)
        DockSeriesRow = DockSeriesRow + 1;
    else
        DockSeriesRow = OfflineSeriesRow.load();
    // A row outside the family table falls back to row 0's name; online, an identification that
    // stored 4 gives row 5.
    const int row = DockSeriesRow;
    const char* name = row >= 0 && row < DriveFamilyRowCount
                           ? DriveFamilyTable[static_cast<std::size_t>(row)].englishName
                           : DriveFamilyTable[0].englishName;
    auto* root = new QTreeWidgetItem(tree_, QStringList(QString::fromUtf8(name)));
    root->setData(0, Qt::UserRole, 0);
    SetItemImage(root, ImageNormal);
    axisTreeItems_[0] = root;
    // A negative n leaves the root without axes, and an n above MaxAxes builds MaxAxes axes, with
    // item i stored at element i.
    const int count = std::clamp(n, 0, MaxAxes);
    for (int i = 1; i <= count; ++i) {
        auto* item = new QTreeWidgetItem(root, QStringList(AxisText(i)));
        item->setData(0, Qt::UserRole, i);
        SetItemImage(item, ImageNormal);
        axisTreeItems_[static_cast<std::size_t>(i)] = item;
    }
    root->setExpanded(true);
}

// Other control ids are ignored. OnBlink runs once at once, so from phase false the line shows its
// first colour (magenta background) before the first one-second tick.
void PAGEDOCK::SetStatusTextBlinking(int controlId, const QString& text) {
    if (controlId != IDC_STATUS_LINE)
        return;
    statics_[0]->setText(text);
    blinking_ = true;
    blinkPhase_ = false;
    OnBlink();
    blinkTimer_->start();
}

// Stops the blinking and restores black text on the plain status background, whatever phase the
// blink had reached.
void PAGEDOCK::SetStatusText(int controlId, const QString& text) {
    if (controlId != IDC_STATUS_LINE)
        return;
    statics_[0]->setText(text);
    blinking_ = false;
    blinkTimer_->stop();
    SetBackground(statics_[0], Qt::black, QColor(StatusBackground));
}

// Alternates each second between dark red text on magenta and white text on dark red; it does
// nothing once SetStatusText has cleared blinking_.
void PAGEDOCK::OnBlink() {
    if (!blinking_)
        return;
    blinkPhase_ = !blinkPhase_;
    if (blinkPhase_)
        SetBackground(statics_[0], QColor(128, 0, 0), QColor(255, 0, 128));
    else
        SetBackground(statics_[0], Qt::white, QColor(128, 0, 0));
}

QString PAGEDOCK::StatusText() const {
    return statics_[0]->text();
}
QString PAGEDOCK::GroupCaption() const {
    return group_->title();
}
QString PAGEDOCK::AlStatusText() const {
    return alStatus_->text();
}

// Does nothing while the port is closed. The root is always normal, and axis n shows the alarm
// image when AxisAlarmWords[n] is non-zero, while a word of 0 keeps it normal.
void PAGEDOCK::MarkAxisAlarms() {
    if (!PortOpen)
        return;
    if (axisTreeItems_[0])
        SetItemImage(axisTreeItems_[0], ImageNormal);
    const int count = std::min<int>(AxisCount, MaxAxes);
    for (int n = 1; n <= count; ++n) {
        // Only items the tree holds: the tree may be empty or shorter than AxisCount.
        QTreeWidgetItem* item = axisTreeItems_[static_cast<std::size_t>(n)];
        if (item)
            SetItemImage(item, AxisAlarmWords[static_cast<std::size_t>(n)] == 0 ? ImageNormal : ImageAlarm);
    }
}

void PAGEDOCK::SetAxisCaption() {
    group_->setTitle(AxisText(CurrentAxis));
}

// The root carries axis 0 and anything above MaxAxes is refused, so clicking the root only selects
// it. An axis click retitles the group, sets CurrentAxis and passes 2 and the axis to the main
// view.
void PAGEDOCK::OnTreeClick(QTreeWidgetItem* item) {
    if (!item)
        return;
    tree_->setCurrentItem(item);
    const int a = item->data(0, Qt::UserRole).toInt();
    if (a <= 0 || a > MaxAxes)
        return;
    group_->setTitle(AxisText(a));
    CurrentAxis = a;
    SendMessageTo(MainViewWindow, WM_CONNECTION_STATE, 2, a);
    // Only shown windows: a hidden trial-run window must not act on the drive.
    for (const AxisFollower& follower : AxisFollowers) {
        const WindowHandle window = FindWindowByCaption(follower.caption);
        if (window != NoWindow && IsWindowShown(window))
            PostMessageTo(window, follower.message, static_cast<WPARAM>(a), 0);
    }
}

// Works only for families 144 and 96 with the port open, and only on axis 1's item (axis value 1);
// the root and the other axes get no menu and false.
bool PAGEDOCK::OnTreeRightClick(QTreeWidgetItem* item) {
    const int family = DeviceFamily;
    if ((family != 144 && family != 96) || !PortOpen || !item)
        return false;
    tree_->setCurrentItem(item);
    if (item->data(0, Qt::UserRole).toInt() != 1)
        return false;
    modeMenu_->popup(QCursor::pos());
    return true;
}

void PAGEDOCK::WriteModeRegister(std::uint16_t value) {
    // P304, of axis 1 on the multi-axis drives; the drive reports nothing back.
    const std::uint16_t reg = AxisCount <= 1 ? 0x304 : 0x2130;
    (void)WriteMultipleRegisters(0, reg, 1, &value);
}

void PAGEDOCK::OnNormalMode() {
    WriteModeRegister(0);
}
void PAGEDOCK::OnEtherCatMode() {
    WriteModeRegister(1);
}

// Only IconLampOn shows the lit pixmap, and any other icon shows the dark one. An unchanged icon
// is skipped so the 800 ms poll does not reset the pixmap.
void PAGEDOCK::SetLamp(int index, int icon) {
    const auto i = static_cast<std::size_t>(index);
    if (lampIcons_[i] == icon)
        return;
    lampIcons_[i] = icon;
    lamps_[i]->setPixmap(lampPixmaps_[icon == IconLampOn ? 0 : 1]);
}

// Axis 1's item is highlighted once per online period; going offline clears the flag, so the next
// connection highlights it again.
void PAGEDOCK::OnTimer() {
    if (DriveOnline) {
        if (!firstAxisSelected_ && AxisCount > 0) {
            firstAxisSelected_ = true;
            if (axisTreeItems_[1])
                tree_->setCurrentItem(axisTreeItems_[1]); // display only; CurrentAxis stays
        }
    } else {
        firstAxisSelected_ = false;
    }
    // The AL status and lamps follow the drive only while it is online with the port open;
    // otherwise the label is cleared and both lamps go dark.
    if (DriveOnline && PortOpen) {
        alStatus_->setText(QString::fromStdString(g_strAlStatusCode.Get()));
        SetLamp(0, EtherCatIoWords[0] != 0 ? IconLampOn : IconLampOff);
        SetLamp(1, EtherCatIoWords[1] != 0 ? IconLampOn : IconLampOff);
    } else {
        alStatus_->clear();
        SetLamp(0, IconLampOff);
        SetLamp(1, IconLampOff);
    }
}
