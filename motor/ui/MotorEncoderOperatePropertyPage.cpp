/*
 * A page that lists motor models from the database, optionally filtered by frame size, and shows
 * the selected model's rows in a grid. The buttons cover templates (generate, import, export,
 * delete) and drive commands (write, encoder zero, multi-turn and alarm clear, parameter read-out,
 * identification, and a pairing check from Write's context menu). Every drive command goes through
 * RunDriveOperation, so while it runs the drive buttons, database buttons, list and grid stay
 * disabled. The selected model travels as a saved motor name: SaveMotorName stores it and
 * ReselectSavedModel selects the matching list row and loads its grid rows.
 */
#include "MotorEncoderOperatePropertyPage.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "core/FirebirdDatabase.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/ui/ControlIds.h"
#include "core/ui/RunWithWaitWindow.h"
#include "core/ui/ThinDlg.h"
#include "motor/CurrentLoop.h"
#include "motor/MotorCommands.h"
#include "motor/MotorConfig.h"
#include "motor/MotorModelDatabase.h"
#include "motor/MotorModelFiles.h"
#include "motor/MotorTemplate.h"
#include "motor/ui/TessalineGridCtrl.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/qt/QtPlatform.h"

// 1 means locked. OnDecode sets it to 0 when a matching access code is entered and back to 1 when
// pressed again; the Decode button's caption follows it.
int MotorDbLocked = 1;

namespace {

using Page = CMotorEncoderOperatePropertyPage;

// The buttons that talk to the drive; they follow its online state.
constexpr int DriveButtons[] = {Page::IDC_WRITE,          Page::IDC_ADJUST_ZERO,      Page::IDC_READ_MOTOR,
                                Page::IDC_IDENTIFY_MODEL, Page::IDC_CLEAR_MULTI_TURN, Page::IDC_CLEAR_ALARM};

// Height in pixels of each list row's size hint; the width is left as Qt computes it.
constexpr int ItemHeight = 20;
// AddMotorModels refuses the whole selection if even one file name is longer than this: a single
// 31-character name stops every import before any file is read.
constexpr std::size_t MaxFileNameLength = 30;

struct FilterItem {
    int id;
    int filter;
    const char* caption;
};
// id is the menu command, filter is the index that MatchesFrameFilter takes (0 for every model, 1
// to 8 for one frame size each), and caption is the menu text.
constexpr FilterItem FilterItems[] = {
    {11011, 0, "All motor models"}, {11012, 1, "Frame size 40"},  {11013, 2, "Frame size 60"},
    {11014, 3, "Frame size 80"},    {11015, 4, "Frame size 90"},  {11017, 5, "Frame size 110"},
    {11018, 6, "Frame size 130"},   {11019, 7, "Frame size 150"}, {11020, 8, "Frame size 180"},
};

// The five access codes of the permission box; a setting, with these as the defaults.
std::string AccessCode(int n) {
    static constexpr const char* Defaults[] = {"tessaline.motor", "20181101088", "20190301066", "400-82816888-001",
                                               "021-68881234"};
    // Codes are looked up under "AccessCode1" to "AccessCode5" in the "Motor" settings group; n
    // selects Defaults[n - 1] when no setting exists.
    return SettingString("Motor", "AccessCode" + std::to_string(n), Defaults[n - 1]);
}

} // namespace

CMotorEncoderOperatePropertyPage::CMotorEncoderOperatePropertyPage(CFirebirdDatabase& db, QWidget* parent)
    : QWidget(parent), db_(db) {
    setWindowTitle("Motor encoder operation");
    setMouseTracking(true);

    auto* modelLabel = new QLabel("Motor model:", this);
    SetControlId(modelLabel, 1145);
    list_ = new QListWidget(this);
    SetControlId(list_, IDC_MODEL_LIST);
    // Context-menu handling is deferred to the page, whose contextMenuEvent shows the filter menu
    // when the click lies inside the list.
    list_->setContextMenuPolicy(Qt::NoContextMenu);
    list_->setMinimumWidth(170);
    list_->installEventFilter(this);
    list_->setMouseTracking(true);
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] { OnModelSelChange(); });

    // The grid lives in a plain frame outside the layouts. resizeEvent sizes it to the frame and
    // sets its column widths.
    gridFrame_ = new QWidget(this);
    SetControlId(gridFrame_, IDC_GRID_FRAME);
    grid_ = new CTessalineGridCtrl(db_, gridFrame_);
    grid_->setFont(font());

    auto* dbGroup = new QGroupBox("Database operation", this);
    SetControlId(dbGroup, 317);
    auto* dbLayout = new QGridLayout(dbGroup);
    dbLayout->addWidget(AddButton(IDC_GENERATE_TEMPLATE, "Generate model template"), 0, 0);
    dbLayout->addWidget(AddButton(IDC_READ_MOTOR, "Read motor parameters"), 0, 1);
    dbLayout->addWidget(AddButton(IDC_ADD_MODEL, "Add motor model"), 1, 0);
    dbLayout->addWidget(AddButton(IDC_EXPORT, "Exporting current parameters"), 1, 1);
    dbLayout->addWidget(AddButton(IDC_DELETE_MODEL, "Delete motor model"), 2, 0);
    dbLayout->addWidget(AddButton(IDC_DELETE_ALL, "Delete all motors"), 2, 1);

    auto* writeGroup = new QGroupBox("Write operation", this);
    SetControlId(writeGroup, 1146);
    auto* writeLayout = new QGridLayout(writeGroup);
    writeLayout->addWidget(AddButton(IDC_WRITE, "Write"), 0, 0);
    writeLayout->addWidget(AddButton(IDC_ADJUST_ZERO, "Adjust encoder zero"), 0, 1);
    writeLayout->addWidget(AddButton(IDC_CLEAR_MULTI_TURN, "The encoder clears multi-turn values"), 1, 0);
    writeLayout->addWidget(AddButton(IDC_CLEAR_ALARM, "Encoder alarm clears"), 1, 1);
    QPushButton* identify = AddButton(IDC_IDENTIFY_MODEL, "Identification motor model");
    identify->hide();
    // The filter catches Write's context menu and opens the pairing-check menu from it.
    Button(IDC_WRITE)->installEventFilter(this);

    permissionBox_ = new QGroupBox("permissions", this);
    auto* permissionLayout = new QHBoxLayout(permissionBox_);
    permissionLayout->addWidget(new QLabel("password", permissionBox_));
    accessCode_ = new QLineEdit(permissionBox_);
    accessCode_->setEchoMode(QLineEdit::Password);
    SetControlId(accessCode_, IDC_ACCESS_CODE);
    permissionLayout->addWidget(accessCode_);
    permissionLayout->addWidget(AddButton(IDC_DECODE, "Decode"));
    permissionLayout->addWidget(AddButton(IDC_FILL_ACCESS_CODE, "?"));
    permissionBox_->hide(); // nothing shows it

    auto* left = new QVBoxLayout;
    left->addWidget(modelLabel);
    left->addWidget(list_, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(gridFrame_, 1);
    auto* groups = new QHBoxLayout;
    groups->addWidget(dbGroup);
    groups->addWidget(writeGroup);
    right->addLayout(groups);
    right->addWidget(permissionBox_);
    auto* top = new QHBoxLayout(this);
    top->addLayout(left, 0);
    top->addLayout(right, 1);

    connect(Button(IDC_GENERATE_TEMPLATE), &QPushButton::clicked, this, [this] { GenerateTemplate(0); });
    connect(Button(IDC_ADD_MODEL), &QPushButton::clicked, this, [this] { AddMotorModels(0); });
    connect(Button(IDC_EXPORT), &QPushButton::clicked, this, [this] { OnExportParameters(); });
    connect(Button(IDC_DELETE_MODEL), &QPushButton::clicked, this, [this] { OnDeleteMotorModel(); });
    connect(Button(IDC_DELETE_ALL), &QPushButton::clicked, this, [this] { OnDeleteAllMotors(); });
    connect(Button(IDC_DECODE), &QPushButton::clicked, this, [this] { OnDecode(); });
    connect(Button(IDC_FILL_ACCESS_CODE), &QPushButton::clicked, this, [this] { OnFillAccessCode(); });
    // DriveCommand is emitted before the command runs, so connected receivers see it first.
    for (int id : DriveButtons)
        connect(Button(id), &QPushButton::clicked, this, [this, id] {
            emit DriveCommand(id);
            RunDriveCommand(id);
        });

    handle_ = RegisterMessageTarget(this, [this](const WindowMessage& m) { return OnMessage(m); });

    // Only a result of exactly 1 counts as connected. Without a connection, OnSetActive does not
    // reselect, and AddMotorModels and OnDeleteMotorModel refuse to work.
    databaseConnected_ = OpenMotorDatabase(db_, MotorDatabasePath()) == 1;
    EnsureConfigIni();
    // The final steps fill the list without a filter, reselect the saved model when connected, and
    // then, through SetDbButtons, enable the database buttons and reselect the last imported name.
    FillModelList(0);
    OnSetActive();
    SetDbButtons(0);
}

CMotorEncoderOperatePropertyPage::~CMotorEncoderOperatePropertyPage() {
    UnregisterMessageTarget(handle_);
}

QPushButton* CMotorEncoderOperatePropertyPage::AddButton(int id, const char* text) {
    auto* button = new QPushButton(text, this);
    SetControlId(button, id);
    return button;
}

QPushButton* CMotorEncoderOperatePropertyPage::Button(int id) const {
    return qobject_cast<QPushButton*>(FindControl(this, id));
}

LRESULT CMotorEncoderOperatePropertyPage::OnMessage(const WindowMessage& message) {
    switch (message.message) {
    case WM_MOTOR_PAGE_REFRESH:
        ReselectSavedModel();
        return 1;
    case WM_MOTOR_PAGE_DISABLE:
        EnableDriveButtons(false);
        return 1;
    case WM_MOTOR_PAGE_ENABLE:
        EnableDriveButtons(true);
        return 1;
    // The reply is 0 when another operation is already running (Run returns without calling op) or
    // when the link is lost before op sets ok.
    case WM_MOTOR_PAGE_STORE_ENCODER: {
        int ok = 0;
        RunDriveOperation([&ok] { ok = StoreToEncoder(); });
        return ok;
    }
    case WM_MOTOR_PAGE_COMMIT: {
        int ok = 0;
        RunDriveOperation([&ok] { ok = CommitMotorParameters(); });
        return ok;
    }
    default:
        return 0;
    }
}

void CMotorEncoderOperatePropertyPage::EnableDriveButtons(bool enable) {
    for (int id : DriveButtons)
        drive_.SetEnabled(Button(id), enable);
}

// The list is filled with its signals blocked, so clear, add and setCurrentRow do not each reload
// the grid; OnModelSelChange runs once at the end. The first row's name is saved. The return value
// counts every model name in the database, not the filtered rows: with 10 names of which the
// filter keeps 3, it returns 10.
int CMotorEncoderOperatePropertyPage::FillModelList(int filter) {
    const std::vector<std::string> names = QueryModelNames(db_);
    {
        const QSignalBlocker blocker(list_);
        list_->clear();
        for (const std::string& name : names) {
            const std::string trimmed = TrimText(name);
            if (!MatchesFrameFilter(trimmed, filter))
                continue;
            auto* item = new QListWidgetItem(QString::fromStdString(trimmed), list_);
            item->setSizeHint(QSize(item->sizeHint().width(), ItemHeight));
        }
        if (list_->count() > 0)
            list_->setCurrentRow(0);
    }
    if (list_->count() > 0) {
        std::string saved;
        LoadMotorName(saved);
        SaveMotorName(list_->item(0)->text().toStdString());
    }
    OnModelSelChange();
    return static_cast<int>(names.size());
}

// An empty list only clears the grid. A current item that is not selected gives an empty name,
// which is saved and loaded like any other. The name is also kept in SelectedMotorName.
void CMotorEncoderOperatePropertyPage::OnModelSelChange() {
    if (list_->count() == 0) {
        grid_->RemoveAllRows();
        return;
    }
    const QListWidgetItem* item = list_->currentItem();
    const std::string name = item && item->isSelected() ? item->text().toStdString() : std::string();
    SelectedMotorName = name;
    SaveMotorName(name);
    grid_->LoadModelRows(name);
}

// Without a saved name nothing changes. A known name selects each row that matches, with signals
// blocked, and loads the grid explicitly; if no row matches, the selection is left as it was. The
// unknown-model name selects the first row instead.
void CMotorEncoderOperatePropertyPage::ReselectSavedModel() {
    std::string saved;
    if (!LoadMotorName(saved))
        return;
    if (saved != UnknownMotorName) {
        for (int i = 0; i < list_->count(); ++i) {
            if (list_->item(i)->text().toStdString() != saved)
                continue;
            {
                const QSignalBlocker blocker(list_);
                list_->setCurrentRow(i);
            }
            list_->update();
            OnModelSelChange();
        }
        return;
    }
    if (list_->count() == 0)
        return;
    {
        const QSignalBlocker blocker(list_);
        list_->setCurrentRow(0);
    }
    list_->update();
    OnModelSelChange();
}

// A locked value of 0 enables the four buttons that change the database, and any other value
// disables them; Export is not among them. The last imported name is then saved and reselected.
void CMotorEncoderOperatePropertyPage::SetDbButtons(int locked) {
    for (int id : {IDC_ADD_MODEL, IDC_DELETE_ALL, IDC_DELETE_MODEL, IDC_GENERATE_TEMPLATE})
        Button(id)->setEnabled(locked == 0);
    SaveMotorName(lastImportedName_);
    ReselectSavedModel();
}

void CMotorEncoderOperatePropertyPage::OnSetActive() {
    if (databaseConnected_)
        ReselectSavedModel();
}

// An id that is not in FilterItems is ignored. The matching action is the only one left checked,
// and the list is refilled with that filter.
void CMotorEncoderOperatePropertyPage::OnFilterCommand(int id) {
    for (const FilterItem& f : FilterItems) {
        if (f.id != id)
            continue;
        filter_ = f.filter;
        if (filterMenu_)
            for (QAction* action : filterMenu_->actions())
                action->setChecked(action->data().toInt() == id);
        FillModelList(f.filter);
        return;
    }
}

// The menu is built on first use, with only the "all models" entry checked. Later calls reuse the
// same menu, so the checks set by OnFilterCommand stay.
void CMotorEncoderOperatePropertyPage::ShowFilterMenu(const QPoint& globalPos) {
    if (!filterMenu_) {
        filterMenu_ = new QMenu(this);
        for (const FilterItem& f : FilterItems) {
            QAction* action = filterMenu_->addAction(f.caption);
            action->setCheckable(true);
            action->setData(f.id);
            action->setChecked(f.id == ID_FILTER_ALL);
            connect(action, &QAction::triggered, this, [this, id = f.id] { OnFilterCommand(id); });
        }
    }
    filterMenu_->popup(globalPos);
}

// Built once on first use, like the filter menu.
void CMotorEncoderOperatePropertyPage::ShowPairingMenu(const QPoint& globalPos) {
    if (!pairingMenu_) {
        pairingMenu_ = new QMenu(this);
        QAction* action = pairingMenu_->addAction("Encoder pairing check");
        action->setData(ID_PAIRING_CHECK);
        connect(action, &QAction::triggered, this, [this] { CheckEncoderPairing(); });
    }
    pairingMenu_->popup(globalPos);
}

void CMotorEncoderOperatePropertyPage::contextMenuEvent(QContextMenuEvent* event) {
    // The list's geometry is in page coordinates, the same as event->pos(), because the list is a
    // direct child of the page.
    if (list_->geometry().contains(event->pos()))
        ShowFilterMenu(event->globalPos());
}

// Where the pointer is, as the click that started the operation left it. Moves are seen only
// over a few controls, and a button pressed by key has no pointer at all: a pointer outside the
// window puts the pop-up over the page instead of at the screen's corner.
QPoint CMotorEncoderOperatePropertyPage::PopupPosition() const {
    const QPoint cursor = QCursor::pos();
    if (window()->frameGeometry().contains(cursor))
        return cursor;
    return mapToGlobal(rect().center());
}

// The filter is installed on the list and the Write button, so MouseMove is recorded only while
// the pointer is over those two. Returning true for a context menu stops the default handling.
bool CMotorEncoderOperatePropertyPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove)
        lastMouse_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    if (watched == list_ && event->type() == QEvent::ContextMenu) {
        ShowFilterMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    // A disabled button gets no events, so the pairing menu only comes while Write is enabled.
    if (watched == Button(IDC_WRITE) && event->type() == QEvent::ContextMenu) {
        ShowPairingMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CMotorEncoderOperatePropertyPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The grid is not managed by a layout, so it is sized to its frame here.
    grid_->setGeometry(0, 0, gridFrame_->width(), gridFrame_->height());
    grid_->SetColumnWidthsFor(gridFrame_->width());
}

// A set saveChooser_ replaces the dialog completely. An empty result means cancelled. The dialog
// appends TXT to a name that has no suffix and starts in the working directory.
std::string CMotorEncoderOperatePropertyPage::ChooseSaveFile(const std::string& initialName) {
    if (saveChooser_)
        return saveChooser_(initialName);
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("TXT");
    dialog.setNameFilters({"Text file(*.TXT *.Txt *.txt)", "All Files(*)"});
    dialog.setDirectory(QString::fromStdString(GetWorkingDirectory()));
    dialog.selectFile(QString::fromStdString(initialName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front().toStdString();
}

// Returns an empty list on cancel and every selected path otherwise, or the result of openChooser_
// when it is set.
std::vector<std::string> CMotorEncoderOperatePropertyPage::ChooseOpenFiles() {
    if (openChooser_)
        return openChooser_();
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setDefaultSuffix("TXT");
    dialog.setNameFilters({"文本文件(*.TXT *.Txt *.txt)", "All Files(*)"});
    dialog.setDirectory(QString::fromStdString(GetWorkingDirectory()));
    std::vector<std::string> files;
    if (dialog.exec() == QDialog::Accepted)
        for (const QString& f : dialog.selectedFiles())
            files.push_back(f.toStdString());
    return files;
}

// The suggested name is MakeTimestampName of the current local time. A nonzero result from
// WriteTemplateFile is shown as a number and counts as failure.
bool CMotorEncoderOperatePropertyPage::SaveTemplateAs(const std::string& text) {
    const std::string path = ChooseSaveFile(MakeTimestampName());
    if (path.empty())
        return false;
    if (const int error = WriteTemplateFile(path, text)) {
        ShowMessageBox("Reason of data write operation failure:" + std::to_string(error), "Hint", MbIcon::Information);
        return false;
    }
    return true;
}

// Uses the default values and the default "\n" line ends; only the read-out passes a nonzero mode.
void CMotorEncoderOperatePropertyPage::GenerateTemplate(int mode) {
    if (mode != 0)
        return; // the read-out writes its own template
    if (SaveTemplateAs(DefaultTemplateText()))
        ShowMessageBox("File generated successfully!", "Hint", MbIcon::Information);
}

// Wraps the global ImportModelFile, reached through ::, and keeps the model name it reports.
// lastImportedName_ changes only for a non-empty file name.
int CMotorEncoderOperatePropertyPage::ImportModelFile(const std::string& fileName, const std::string& path) {
    std::string model;
    const int result = ::ImportModelFile(db_, fileName, path, model);
    if (!fileName.empty())
        lastImportedName_ = model;
    return result;
}

// Every file name is checked before the first import. The imports then run in order and stop at
// the first failure, so files imported earlier stay in the database. -2 and -3 get the
// duplicate-or-name message and -1 the parameter message; any other result counts as success.
void CMotorEncoderOperatePropertyPage::AddMotorModels(int mode) {
    if (mode != 0)
        return; // the read-out imports the file it wrote itself
    if (!databaseConnected_) {
        ShowMessageBox("The database is not connected.", "Hint", MbIcon::Warning);
        return;
    }
    const std::vector<std::string> paths = ChooseOpenFiles();
    if (paths.empty())
        return;
    for (const std::string& path : paths) {
        if (FileNameOf(path).size() > MaxFileNameLength) {
            ShowMessageBox("File name characters are too long!", "Hint", MbIcon::Warning);
            return;
        }
    }
    for (const std::string& path : paths) {
        const std::string fileName = FileNameOf(path);
        const int result = ImportModelFile(fileName, path);
        if (result == -2 || result == -3) {
            ShowMessageBox("Insert" + fileName +
                               "Failure to insert file name in database or duplicate file name in database!",
                           "Hint", MbIcon::Warning);
            return;
        }
        if (result == -1) {
            ShowMessageBox("Insert" + fileName + "File parameter insert database failed!", "Hint", MbIcon::Warning);
            return;
        }
    }
    ShowMessageBox("Insert successful!", "Hint", MbIcon::Information);
    ShowImportedModel();
}

// The list is refilled unfiltered. The delete buttons are enabled only when it is not empty, and
// the last imported model is then selected.
void CMotorEncoderOperatePropertyPage::ShowImportedModel() {
    FillModelList(0);
    if (list_->count() > 0)
        EnableDeleteButtons(true);
    SaveMotorName(lastImportedName_);
    ReselectSavedModel();
}

void CMotorEncoderOperatePropertyPage::EnableDeleteButtons(bool enable) {
    // A read-out changes the list inside an operation: the buttons follow it at the operation's end.
    drive_.SetEnabled(Button(IDC_DELETE_MODEL), enable);
    drive_.SetEnabled(Button(IDC_DELETE_ALL), enable);
}

// The table flag comes from CurrentMotorName, not from the list's selection. It starts at 0 and is
// passed unchanged if LookupTableFlag does not set it. The list is refilled whether or not the
// delete succeeded.
void CMotorEncoderOperatePropertyPage::OnDeleteMotorModel() {
    if (!databaseConnected_) {
        ShowMessageBox("Database not connected!", "Hint", MbIcon::Warning);
        return;
    }
    int flag = 0;
    LookupTableFlag(db_, CurrentMotorName.Get(), flag);
    // Only a delete that took both the rows and the name is reported as done; the database layer
    // has shown any error.
    if (DeleteModel(db_, flag))
        ShowMessageBox("Delete succeeded.", "Hint", MbIcon::Information);
    FillModelList(0);
    if (list_->count() > 0) {
        ReselectSavedModel();
        return;
    }
    EnableDeleteButtons(false);
    grid_->RemoveAllRows();
}

// Each name is trimmed before its flag is looked up, as FillModelList does. If even one delete
// fails (for example 4 of 5), the page returns silently and the list still shows the old names,
// including those that were deleted.
void CMotorEncoderOperatePropertyPage::OnDeleteAllMotors() {
    if (ShowMessageBox("Are you sure to delete all files?", ApplicationTitle, MbIcon::Question, MbButtons::OkCancel) !=
        IDOK)
        return;
    const std::vector<std::string> names = QueryModelNames(db_);
    std::size_t deleted = 0;
    for (const std::string& name : names) {
        int flag = 0;
        LookupTableFlag(db_, TrimText(name), flag);
        if (DeleteModel(db_, flag))
            ++deleted;
    }
    if (deleted != names.size())
        return;
    ShowMessageBox("Deletion Done Successfully!", "Hint", MbIcon::Information);
    EnableDeleteButtons(false);
    {
        const QSignalBlocker blocker(list_);
        list_->clear();
    }
    grid_->RemoveAllRows();
}

// The grid is reloaded from the current item, which may be unselected, and must hold exactly
// MotorTemplateRowCount rows. The value texts are written exactly as the grid shows them, with
// "\r\n" line ends.
void CMotorEncoderOperatePropertyPage::OnExportParameters() {
    if (list_->count() == 0) {
        grid_->RemoveAllRows();
        return;
    }
    const QListWidgetItem* item = list_->currentItem();
    const std::string name = item ? item->text().toStdString() : std::string();
    SaveMotorName(name);
    grid_->LoadModelRows(name);
    if (grid_->rowCount() != MotorTemplateRowCount) {
        ShowMessageBox("The current parameters obtained in the database are missing from the template comparison!",
                       ApplicationTitle);
        return;
    }
    std::vector<std::string> values;
    for (int r = 0; r < MotorTemplateRowCount; ++r)
        values.push_back(grid_->ValueText(r).toStdString());
    if (SaveTemplateAs(DefaultTemplateText(values, "\r\n")))
        ShowMessageBox("File generation successful!", "Hint", MbIcon::Information);
}

// While locked, an empty text does nothing and so does a text that matches none of the five codes.
// A match unlocks and renames the button to "Encode". Pressing it while unlocked locks again
// without looking at the text.
void CMotorEncoderOperatePropertyPage::OnDecode() {
    QPushButton* button = Button(IDC_DECODE);
    if (MotorDbLocked == 1) {
        const std::string text = accessCode_->text().toStdString();
        if (text.empty())
            return;
        for (int n = 1; n <= 5; ++n) {
            if (text != AccessCode(n))
                continue;
            MotorDbLocked = 0;
            SetDbButtons(0);
            button->setText("Encode");
            return;
        }
        return;
    }
    button->setText("Decode");
    MotorDbLocked = 1;
    SetDbButtons(0);
}

void CMotorEncoderOperatePropertyPage::OnFillAccessCode() {
    accessCode_->setText(QString::fromStdString(AccessCode(2)));
}

namespace {
bool OnlineOrHint() {
    if (DriveOnline)
        return true;
    ShowMessageBox("No connection or abnormal communication between serial port.", "Hint", MbIcon::Warning);
    return false;
}

// LinkWatchEnabled is set again on every way out of Write and the encoder zero.
struct LinkWatchPause {
    LinkWatchPause() { LinkWatchEnabled = false; }
    ~LinkWatchPause() { LinkWatchEnabled = true; }
    LinkWatchPause(const LinkWatchPause&) = delete;
    LinkWatchPause& operator=(const LinkWatchPause&) = delete;
};
} // namespace

void CMotorEncoderOperatePropertyPage::RunDriveOperation(const std::function<void()>& op) {
    std::vector<QWidget*> controls;
    for (int id : DriveButtons)
        controls.push_back(Button(id));
    for (int id : {IDC_ADD_MODEL, IDC_DELETE_MODEL, IDC_DELETE_ALL, IDC_GENERATE_TEMPLATE, IDC_EXPORT})
        controls.push_back(Button(id));
    controls.push_back(list_);
    controls.push_back(grid_);
    drive_.Run(controls, op);
}

void CMotorEncoderOperatePropertyPage::RunDriveCommand(int id) {
    switch (id) {
    case IDC_WRITE:
        OnWrite();
        break;
    case IDC_ADJUST_ZERO:
        OnAdjustEncoderZero();
        break;
    case IDC_CLEAR_MULTI_TURN:
        OnClearMultiTurn();
        break;
    case IDC_CLEAR_ALARM:
        OnClearEncoderAlarm();
        break;
    case IDC_READ_MOTOR:
        OnReadMotorParameters();
        break;
    case IDC_IDENTIFY_MODEL:
        OnIdentifyMotorModel();
        break;
    default:
        break;
    }
}

// The online check happens before the operation starts. The sequences come from the grid's
// sequence column, where toInt turns a non-number into 0. WriteMotorRows reporting false stops the
// operation without a message from here. The result goes to toolWindow_ as 1 or 0 rather than as a
// message box, and the popup's scope closes before it is posted.
void CMotorEncoderOperatePropertyPage::OnWrite() {
    if (!OnlineOrHint())
        return;
    RunDriveOperation([this] {
        LinkWatchPause pause;
        if (list_->count() == 0)
            return;
        std::vector<int> sequences;
        for (int r = 0; r < grid_->rowCount(); ++r)
            sequences.push_back(grid_->SequenceText(r).toInt());
        std::vector<MotorWriteRow> rows;
        int badRow = 0;
        // Every value is checked before the first write, so a bad row leaves the drive untouched.
        if (!PrepareMotorWrite(db_, sequences, rows, badRow)) {
            ShowMessageBox("The value of row " + std::to_string(badRow) + " cannot be written.", "Hint",
                           MbIcon::Warning);
            return;
        }
        if (!WriteMotorRows(rows))
            return;
        bool ok = false;
        {
            InProgressScope popup(PopupPosition());
            ok = CommitMotorParameters() && StoreToEncoder();
        }
        PostMessageTo(toolWindow_, WM_ENCODER_WRITE_RESULT, ok ? 1 : 0);
    });
}

void CMotorEncoderOperatePropertyPage::OnAdjustEncoderZero() {
    if (!OnlineOrHint())
        return;
    RunDriveOperation([this] {
        LinkWatchPause pause;
        bool ok = false;
        {
            InProgressScope popup(PopupPosition());
            // The store runs only if the zero command succeeded. After success, the zero point is
            // shown in the grid only when it can be read back, but the success message is shown
            // either way.
            ok = SendEncoderZero() && StoreToEncoder();
        }
        if (!ok) {
            ShowMessageBox("Motor zero setting failed!", "Hint", MbIcon::Warning);
            return;
        }
        double zeroPoint = 0;
        if (ReadBackZeroPoint(db_, zeroPoint))
            grid_->ShowZeroPoint(zeroPoint);
        ShowMessageBox("Motor zero set successfully!", "Hint", MbIcon::Information);
    });
}

void CMotorEncoderOperatePropertyPage::ClearEncoderCommand(bool multiTurn) {
    if (!OnlineOrHint())
        return;
    RunDriveOperation([this, multiTurn] {
        const EncoderClear what = multiTurn ? EncoderClear::MultiTurn : EncoderClear::Alarm;
        EncoderClearResult result;
        {
            InProgressScope popup(PopupPosition());
            result = ClearEncoder(what);
        }
        const std::string text = EncoderClearText(what, result);
        // The icon is Information only for Done, and Warning for every other result, except that a
        // multi-turn clear with no matching drive shows no icon.
        MbIcon icon = result == EncoderClearResult::Done ? MbIcon::Information : MbIcon::Warning;
        if (result == EncoderClearResult::NoMatchingDrive && multiTurn)
            icon = MbIcon::None;
        ShowMessageBox(text, ApplicationTitle, icon);
    });
}

void CMotorEncoderOperatePropertyPage::OnClearMultiTurn() {
    ClearEncoderCommand(true);
}

void CMotorEncoderOperatePropertyPage::OnClearEncoderAlarm() {
    ClearEncoderCommand(false);
}

// On an empty path or a failed read the operation stops silently, and a template already written
// stays in "Parameter". An import result other than 1 counts as failure. The list is refreshed
// after the import whether it succeeded or not.
void CMotorEncoderOperatePropertyPage::OnReadMotorParameters() {
    if (!OnlineOrHint())
        return;
    RunDriveOperation([this] {
        // A fresh template beside the others in "Parameter"; nothing there is removed.
        const std::string path = WriteReadOutTemplate(GetWorkingDirectory() + "/Parameter");
        if (path.empty())
            return;
        std::vector<double> values;
        if (!ReadMotorParameterValues(values))
            return;
        UpdateTemplateValues(path, values);
        const std::string fileName = FileNameOf(path);
        if (ImportModelFile(fileName, path) != 1)
            ShowMessageBox("Insert" + fileName + "Failed or the same name file appears in the database.", "Hint",
                           MbIcon::Information);
        else
            ShowMessageBox("Insertion done successfully!", "Hint", MbIcon::Information);
        ShowImportedModel();
    });
}

// There is no online check here. A name other than the unknown-model name is saved and selected in
// the list; the unknown name gets a warning and leaves the selection as it was.
void CMotorEncoderOperatePropertyPage::OnIdentifyMotorModel() {
    RunDriveOperation([this] {
        const std::string name = IdentifyMotorModel(db_);
        if (name != UnknownMotorName) {
            SaveMotorName(name);
            ReselectSavedModel();
            return;
        }
        ShowMessageBox("Motor Model No Unknown!", "Hint", MbIcon::Warning);
    });
}

void CMotorEncoderOperatePropertyPage::CheckEncoderPairing() {
    RunDriveOperation([this] {
        // The step command waits about 4 s: the wait window keeps the program painted meanwhile.
        const PairingResult result = RunWithWaitWindow(WaitWindowRequest{}, [] { return RunEncoderPairingCheck(); });
        switch (result) {
        case PairingResult::CanPair:
            ShowMessageBox("Servo drive is able to pair with encoder", "Hint", MbIcon::Information);
            break;
        case PairingResult::CannotPair:
            ShowMessageBox("Servo drive cannot pair with encoder!", "Hint", MbIcon::Warning);
            break;
        case PairingResult::StepFailed:
            ShowMessageBox("Read Failure!", "Hint", MbIcon::Warning);
            break;
        case PairingResult::SamplesFailed:
            ShowMessageBox("Failed to read I segment parameter!", "Hint", MbIcon::Warning);
            break;
        // This page shows no message for ReadFailed.
        case PairingResult::ReadFailed:
            break;
        }
    });
}
