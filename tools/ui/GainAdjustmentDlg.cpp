/*
 * Builds the gain-adjustment window and LevelBar, a widget that paints a row of boxes with the
 * first lit_ green and the rest coral. The dialog lays out the rigidity, vibration-suppression,
 * load and notch groups, and many of their controls get only an id and no handler here. A timer
 * whose interval comes from the settings repaints the bar from level_. A registered message target
 * refreshes the axis label, and the compensation button writes its state to the drive. Complete
 * and the previous-step button both read the level edit into level_ first, and closing the window
 * asks for a confirmation.
 */
#include "GainAdjustmentDlg.h"
#include "ProportionalColumns.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/LinkLostPath.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/SerialPort.h"
#include "core/ui/ControlIds.h"
#include "core/ui/KeysThatStartNothing.h"
#include "platform/MessageBox.h"
#include "platform/NumberText.h"
#include "platform/Settings.h"
#include "platform/qt/QtPlatform.h"
#include "tools/ui/GainHintDlg.h"
#include "tools/ui/NestedDialog.h"
#include "tools/ui/ToolFonts.h"
#include "tools/ui/ToolIcons.h"

namespace {
const QColor Coral(255, 127, 80);
const QColor LitGreen(0, 128, 0);

// Returns the widget, so creating a control, giving it an id and placing it fit in one expression.
template <typename W> W* WithId(W* widget, int id) {
    SetControlId(widget, id);
    return widget;
}

QPushButton* Plain(const char* text, QWidget* parent) {
    return new QPushButton(text, parent);
}

QComboBox* EmptyCombo(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setEditable(true); // the boxes have an edit field and no items
    return box;
}
} // namespace

LevelBar::LevelBar(QWidget* parent) : QWidget(parent) {
    // paintEvent fills the whole rectangle white, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(40);
}

// Repaints only when the count changes, so the timer's repeated calls with the same level cost
// nothing.
void LevelBar::SetLit(int count) {
    if (count == lit_)
        return;
    lit_ = count;
    update();
}

QColor LevelBar::BoxColour(int index) const {
    return index < lit_ ? LitGreen : Coral;
}

// The box rectangles are recomputed on every resize with the current DPI scale; paintEvent reads
// LevelBarBoxes of them.
void LevelBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    boxes_ = LevelBarGeometry(width(), height(), DpiScale.load());
}

void LevelBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    // Each box gets a translucent shadow offset by 2 px, then the box itself in its colour with a
    // black outline.
    for (int i = 0; i < LevelBarBoxes; ++i) {
        const LevelBox& b = boxes_[static_cast<std::size_t>(i)];
        const QRectF box(b.left, b.top, b.width, b.height);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.2f));
        p.drawRect(box.translated(2, 2));
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(BoxColour(i));
        p.drawRect(box);
    }
}

CGainAdjustmentDlg::CGainAdjustmentDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Gain adjustment");
    auto* root = new QVBoxLayout(this);
    axis_ = WithId(new QLabel(this), IDC_AXIS_TEXT);
    root->addWidget(axis_);

    auto* top = new QHBoxLayout;
    root->addLayout(top);
    auto* rigid = new QGroupBox("Rigid set", this);
    auto* rigidGrid = new QGridLayout(rigid);
    rigidGrid->addWidget(new QLabel("Auto set", rigid), 0, 0);
    autoSet_ = WithId(EmptyCombo(rigid), IDC_AUTO_SET);
    rigidGrid->addWidget(autoSet_, 0, 1, 1, 3);
    rigidGrid->addWidget(new QLabel("Rigid set", rigid), 1, 0);
    stepDown_ = WithId(new QPushButton(rigid), IDC_STEP_DOWN);
    stepDown_->setIcon(ToolIcon(364, 24));
    levelEdit_ = WithId(new QLineEdit(rigid), IDC_LEVEL);
    levelEdit_->setAlignment(Qt::AlignCenter);
    levelEdit_->setFont(CjkFont(28, 600));
    stepUp_ = WithId(new QPushButton(rigid), IDC_STEP_UP);
    stepUp_->setIcon(ToolIcon(361, 24));
    rigidGrid->addWidget(stepDown_, 1, 1);
    rigidGrid->addWidget(levelEdit_, 1, 2);
    rigidGrid->addWidget(stepUp_, 1, 3);
    compensation_ = WithId(new QPushButton("   Disturbance compensation ", rigid), IDC_COMPENSATION);
    // The icon follows the checked state: 324 when checked, 323 when not.
    compensation_->setCheckable(true);
    compensation_->setIcon(ToolIcon(323, 16));
    rigidGrid->addWidget(compensation_, 2, 0, 1, 4);
    auto* barGroup = new QGroupBox("0 ---->21", rigid);
    auto* barLayout = new QVBoxLayout(barGroup);
    bar_ = WithId(new LevelBar(barGroup), IDC_LEVEL_BAR);
    barLayout->addWidget(bar_);
    rigidGrid->addWidget(barGroup, 3, 0, 1, 4);
    auto* vibration = new QHBoxLayout;
    vibration->addWidget(new QLabel("Vibration level", rigid));
    auto* level = WithId(new QLineEdit(rigid), 1104);
    vibration->addWidget(level);
    vibration->addWidget(WithId(new QSpinBox(rigid), 1237));
    vibration->addWidget(new QLabel("[%]", rigid));
    vibration->addWidget(new QLabel("Vibrational frequency", rigid));
    vibration->addWidget(WithId(new QLineEdit(rigid), 1105));
    vibration->addWidget(new QLabel("HZ", rigid));
    rigidGrid->addLayout(vibration, 4, 0, 1, 4);
    auto* rigidButtons = new QHBoxLayout;
    rigidButtons->addWidget(WithId(Plain("Read Parameters", rigid), 1060));
    rigidButtons->addWidget(WithId(Plain("Write parameters", rigid), 1192));
    rigidButtons->addWidget(WithId(Plain("Execute", rigid), 1233));
    rigidGrid->addLayout(rigidButtons, 5, 0, 1, 4);
    top->addWidget(rigid, 1);

    auto* right = new QVBoxLayout;
    top->addLayout(right, 1);
    auto* tip = new QGroupBox("Tip vibration suppression", this);
    auto* tipGrid = new QGridLayout(tip);
    tipGrid->addWidget(new QLabel("Mode of vibration suppression", tip), 0, 0);
    tipGrid->addWidget(WithId(EmptyCombo(tip), 1118), 0, 1);
    tipGrid->addWidget(new QLabel("Presumption of numerical", tip), 1, 0);
    tipGrid->addWidget(WithId(new QLineEdit(tip), 1238), 1, 1);
    tipGrid->addWidget(new QLabel("Set numerical", tip), 2, 0);
    tipGrid->addWidget(WithId(new QLineEdit(tip), 1239), 2, 1);
    tipGrid->addWidget(WithId(Plain("Read Parameters", tip), 1193), 3, 0);
    tipGrid->addWidget(WithId(Plain("Write parameters", tip), 1253), 3, 1);
    right->addWidget(tip);
    auto* middle = new QGroupBox("Intermediate frequency suppression", this);
    auto* middleGrid = new QGridLayout(middle);
    middleGrid->addWidget(new QLabel("The first group of vibration suppression modes", middle), 0, 0);
    middleGrid->addWidget(WithId(EmptyCombo(middle), 1254), 0, 1);
    middleGrid->addWidget(new QLabel("The second group of vibration suppression mode", middle), 1, 0);
    middleGrid->addWidget(WithId(EmptyCombo(middle), 1240), 1, 1);
    middleGrid->addWidget(new QLabel("Suppression of output", middle), 2, 0);
    auto* output = new QHBoxLayout;
    output->addWidget(WithId(new QLineEdit(middle), 1234));
    output->addWidget(WithId(new QSpinBox(middle), 1225));
    output->addWidget(new QLabel("%", middle));
    middleGrid->addLayout(output, 2, 1);
    middleGrid->addWidget(WithId(Plain("Read Parameters", middle), 1235), 3, 0);
    middleGrid->addWidget(WithId(Plain("Write parameters", middle), 1236), 3, 1);
    right->addWidget(middle);

    auto* bottom = new QHBoxLayout;
    root->addLayout(bottom, 1);
    auto* load = new QGroupBox("Load characteristic", this);
    auto* loadLayout = new QVBoxLayout(load);
    loadList_ = WithId(new QTableWidget(0, 4, load), IDC_LOAD_LIST);
    loadList_->setHorizontalHeaderLabels({"Load characteristic", "Set value", "Presumption of numerical", "Unit"});
    loadList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    loadList_->verticalHeader()->setVisible(false);
    new ProportionalColumns(loadList_, {2, 1, 1, 1}, 5); // two fifths, then a fifth each
    loadLayout->addWidget(loadList_, 1);
    auto* loadButtons = new QHBoxLayout;
    loadButtons->addWidget(WithId(Plain("Read Parameters", load), 1064));
    loadButtons->addWidget(WithId(Plain("Write parameters", load), 1065));
    loadLayout->addLayout(loadButtons);
    bottom->addWidget(load, 1);
    auto* notch = new QGroupBox("Automatic notch", this);
    auto* notchGrid = new QGridLayout(notch);
    const char* columns[] = {"Frequency(HZ)", "The width of the grade", "Attenuation level", "Notch mode"};
    for (int c = 0; c < 4; ++c)
        notchGrid->addWidget(new QLabel(columns[c], notch), 0, c + 1);
    const char* rows[] = {"First trap", "Second trap", "Third trap", "Fourth trap"};
    // One row per notch: the first three ids go to line edits, the fourth to the combo box.
    const int ids[4][4] = {
        {1241, 1242, 1243, 1085}, {1207, 1212, 1213, 1218}, {1219, 1220, 1221, 1230}, {1222, 1223, 1224, 1231}};
    for (int r = 0; r < 4; ++r) {
        notchGrid->addWidget(new QLabel(rows[r], notch), r + 1, 0);
        for (int c = 0; c < 3; ++c)
            notchGrid->addWidget(WithId(new QLineEdit(notch), ids[r][c]), r + 1, c + 1);
        notchGrid->addWidget(WithId(EmptyCombo(notch), ids[r][3]), r + 1, 4);
    }
    notchGrid->addWidget(WithId(Plain("Read Parameters", notch), 1066), 5, 1);
    notchGrid->addWidget(WithId(Plain("Write parameters", notch), 1232), 5, 2);
    bottom->addWidget(notch, 1);

    auto* nav = new QHBoxLayout;
    nav->addStretch(1);
    previous_ = WithId(new QPushButton("The previous step", this), IDC_PREVIOUS_STEP);
    complete_ = WithId(new QPushButton("Complete", this), IDC_COMPLETE);
    exit_ = WithId(new QPushButton("Exit", this), IDC_EXIT);
    nav->addWidget(previous_);
    nav->addWidget(complete_);
    nav->addWidget(exit_);
    root->addLayout(nav);
    KeysThatStartNothing::InstallToolKeys(this);

    // Nothing in this file enables the step buttons again.
    stepUp_->setEnabled(false);
    stepDown_->setEnabled(false);
    // TakeLevel later overwrites this with the combo's current index, which stays -1 while it has
    // no items.
    autoSetIndex_ = 1;
    autoSet_->setCurrentIndex(-1); // no items: nothing shown
    levelEdit_->setText(QString::number(level_));
    ShowAxis();

    connect(compensation_, &QPushButton::clicked, this, &CGainAdjustmentDlg::OnCompensationClicked);
    connect(previous_, &QPushButton::clicked, this, &CGainAdjustmentDlg::OnPreviousStep);
    connect(complete_, &QPushButton::clicked, this, &CGainAdjustmentDlg::OnComplete);
    connect(exit_, &QPushButton::clicked, this, &QDialog::reject);

    // The handle is kept for the destructor to unregister; every message gets 0 back.
    handle_ = RegisterMessageTarget(this, [this](const WindowMessage& message) -> LRESULT {
        if (message.message == WM_GAIN_AXISCHANGED)
            ShowAxis(); // the selected axis as the program holds it, not wParam
        return 0;
    });

    timer_ = new QTimer(this);
    // The tick in milliseconds from the settings, default 1000, clamped to 1 to 60000; e.g. 0
    // becomes 1 and 90000 becomes 60000.
    timer_->setInterval(static_cast<int>(std::clamp<long long>(SettingInt("Timing", TickKey, 1000), 1, 60000)));
    connect(timer_, &QTimer::timeout, this, &CGainAdjustmentDlg::OnTick);
    timer_->start();
    resize(950, 520); // 543 x 320 dialog units
}

CGainAdjustmentDlg::~CGainAdjustmentDlg() {
    UnregisterMessageTarget(handle_);
}

void CGainAdjustmentDlg::ShowAxis() {
    axis_->setText(QString::asprintf("The current selection is the %d axis", CurrentAxis.load()));
}

void CGainAdjustmentDlg::OnTick() {
    // The bar shows the level member, which changes only when the dialog takes its values in.
    if (const auto lit = LitBoxes(level_))
        bar_->SetLit(*lit);
}

// The icon changes before any write. If the current family has no compensation register, nothing
// is written and the new state stays. A failed write sets the check and icon back; setChecked
// emits no clicked signal, so this handler does not run again.
void CGainAdjustmentDlg::OnCompensationClicked(bool checked) {
    compensation_->setIcon(ToolIcon(checked ? 324 : 323, 16));
    if (!CurrentCompensationRegister())
        return; // other families write nothing
    bool written = false;
    RunUnlessLinkLost([&] { written = WriteCompensation(checked); });
    if (!written) {
        compensation_->setChecked(!checked);
        compensation_->setIcon(ToolIcon(!checked ? 324 : 323, 16));
    }
}

bool CGainAdjustmentDlg::TakeLevel() {
    // The trimmed text must read as an integer; otherwise level_ and autoSetIndex_ stay unchanged
    // and the focus returns to the edit.
    const std::optional<int> value = ReadNumber<int>(levelEdit_->text().trimmed().toStdString(), TypedReading);
    if (!value) {
        ShowMessageBox("Please enter an integer.", ApplicationTitle, MbIcon::Warning, MbButtons::Ok);
        levelEdit_->setFocus();
        return false;
    }
    level_ = *value;
    autoSetIndex_ = autoSet_->currentIndex();
    return true;
}

void CGainAdjustmentDlg::OnComplete() {
    if (TakeLevel())
        accept();
}

void CGainAdjustmentDlg::OnPreviousStep() {
    if (!TakeLevel())
        return;
    // The result is set before the nested hint dialog runs, and this dialog then finishes as
    // accepted whatever that dialog returns.
    setResult(QDialog::Accepted);
    GainHintDlg hint(this);
    RunNestedDialog(hint);
    done(QDialog::Accepted);
}

void CGainAdjustmentDlg::closeEvent(QCloseEvent* event) {
    // Any answer but Yes keeps the window open.
    if (ShowMessageBox("Please confirm whether the current axis has exited gain adjustment mode.", "Hint",
                       MbIcon::Information, MbButtons::YesNo) != IDYES) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
