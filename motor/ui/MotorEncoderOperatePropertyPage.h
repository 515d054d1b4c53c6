#pragma once
// The first page of the encoder-software tool: the motor models of the motor-model database
// with the selected model's parameters, the database and template-file operations, and the
// drive buttons that follow the drive's online state.
#include <QPoint>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "motor/ui/DriveOperationRunner.h"
#include "platform/Messaging.h"

class QListWidget;
class QPushButton;
class QLineEdit;
class QMenu;
class QGroupBox;
class CTessalineGridCtrl;
class CFirebirdDatabase;

class CMotorEncoderOperatePropertyPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int IDD = 231;
    enum : int {
        IDC_MODEL_LIST = 11000,
        IDC_WRITE = 11001,
        IDC_ADJUST_ZERO = 11002,
        IDC_GENERATE_TEMPLATE = 11003,
        IDC_READ_MOTOR = 11004,
        IDC_ADD_MODEL = 11005,
        IDC_IDENTIFY_MODEL = 11006,
        IDC_DELETE_MODEL = 11007,
        IDC_DELETE_ALL = 11008,
        IDC_DECODE = 11009,
        IDC_ACCESS_CODE = 11010,
        IDC_FILL_ACCESS_CODE = 11022,
        IDC_EXPORT = 1256,
        IDC_CLEAR_MULTI_TURN = 1142,
        IDC_CLEAR_ALARM = 1190,
        IDC_GRID_FRAME = 1189,
        ID_FILTER_ALL = 11011,
        ID_FILTER_LAST = 11020,
        ID_PAIRING_CHECK = 11021,
    };

    // The file dialogs; tests put their own answers in.
    using SaveFileChooser = std::function<std::string(const std::string& initialName)>;
    using OpenFilesChooser = std::function<std::vector<std::string>()>;

    explicit CMotorEncoderOperatePropertyPage(CFirebirdDatabase& db, QWidget* parent = nullptr);
    ~CMotorEncoderOperatePropertyPage() override;

    WindowHandle Handle() const { return handle_; }
    CTessalineGridCtrl& Grid() { return *grid_; }
    QListWidget& ModelList() { return *list_; }
    QPushButton* Button(int id) const;
    bool DatabaseConnected() const { return databaseConnected_; }

    void SetSaveFileChooser(SaveFileChooser chooser) { saveChooser_ = std::move(chooser); }
    // Where WM_ENCODER_WRITE_RESULT goes (the tool window).
    void SetToolWindow(WindowHandle window) { toolWindow_ = window; }
    // The tool window's link-lost path, run when the port vanishes under an operation.
    void SetLinkLostHandler(std::function<void()> handler) { drive_.SetLinkLostHandler(std::move(handler)); }
    // Controls of other pages that stay disabled while a drive operation runs.
    void SetSharedControls(std::function<std::vector<QWidget*>()> controls) {
        drive_.SetSharedControls(std::move(controls));
    }
    void SetOpenFilesChooser(OpenFilesChooser chooser) { openChooser_ = std::move(chooser); }

    // The page's message handler (WM_MOTOR_PAGE_*).
    LRESULT OnMessage(const WindowMessage& message);

    int FillModelList(int filter);
    void OnModelSelChange();
    void ReselectSavedModel();
    void SetDbButtons(int locked);
    void OnSetActive();
    void EnableDriveButtons(bool enable);
    // The filter command 11011 .. 11020 (11016 is none).
    void OnFilterCommand(int id);
    int CurrentFilter() const { return filter_; }

    void GenerateTemplate(int mode);
    void AddMotorModels(int mode);
    // 1 done, 0 empty name, -1 rows not inserted (file refused or an insert failed), -2 the name
    // exists, -3 the name could not be inserted.
    int ImportModelFile(const std::string& fileName, const std::string& path);
    void OnDeleteMotorModel();
    void OnDeleteAllMotors();
    void OnExportParameters();

    // The drive operations (buttons 11001, 11002, 1142, 1190, 11004, 11006; menu 11021).
    void OnWrite();
    void OnAdjustEncoderZero();
    void OnClearMultiTurn();
    void OnClearEncoderAlarm();
    void OnReadMotorParameters();
    void OnIdentifyMotorModel();
    void CheckEncoderPairing();
    bool DriveOperationRunning() const { return drive_.Running(); }
    DriveOperationRunner& Operations() { return drive_; }

    void OnDecode();
    void OnFillAccessCode();
    const std::string& LastImportedName() const { return lastImportedName_; }
    // Where the progress pop-up shows: the last mouse position over the page.
    QPoint LastMousePosition() const { return lastMouse_; }
    // The screen point of the "In progress . . . " pop-up's corner: inside the tool window.
    QPoint PopupPosition() const;

signals:
    // A drive button was clicked (the drive operations connect here).
    void DriveCommand(int id);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* AddButton(int id, const char* text);
    void ShowFilterMenu(const QPoint& globalPos);
    void ShowPairingMenu(const QPoint& globalPos);
    void RunDriveCommand(int id);
    void ClearEncoderCommand(bool multiTurn);
    // Runs op with every drive control disabled; a vanished port takes the link-lost path.
    void RunDriveOperation(const std::function<void()>& op);
    std::string ChooseSaveFile(const std::string& initialName);
    // Writes text to a file the user names after a timestamp; false when cancelled or refused.
    bool SaveTemplateAs(const std::string& text);
    // After an import: the list again with its delete buttons, and the imported model selected.
    void ShowImportedModel();
    void EnableDeleteButtons(bool enable);
    std::vector<std::string> ChooseOpenFiles();

    CFirebirdDatabase& db_;
    WindowHandle handle_ = NoWindow;
    QListWidget* list_ = nullptr;
    CTessalineGridCtrl* grid_ = nullptr;
    QWidget* gridFrame_ = nullptr;
    QGroupBox* permissionBox_ = nullptr;
    QLineEdit* accessCode_ = nullptr;
    QMenu* filterMenu_ = nullptr;
    QMenu* pairingMenu_ = nullptr;
    WindowHandle toolWindow_ = NoWindow;
    DriveOperationRunner drive_;
    bool databaseConnected_ = false;
    std::string lastImportedName_;
    int lastImportFlag_ = 0;
    int filter_ = 0;
    QPoint lastMouse_;
    SaveFileChooser saveChooser_;
    OpenFilesChooser openChooser_;
};

// Program-wide lock state of the permission box: 1 locked.
extern int MotorDbLocked;
