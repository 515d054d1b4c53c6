#pragma once
// The "Parameter Setting" window (dialog 180): the drive's parameter sections and the user's
// parameter groups in a tree, the chosen section's or item's parameters in a list. The drive
// and database work lives in the Qt-free parameter core; this class only shows it, and changes
// its widgets on the GUI thread alone.
#include <QDialog>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/DriveCommandHelper.h"
#include "core/WaitWindow.h"
#include "parameters/GroupRead.h"
#include "parameters/ParameterList.h"
#include "parameters/ParameterRules.h"
#include "parameters/ParameterValues.h"
#include "platform/Messaging.h"

class InPlaceEdit;
class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QMenuBar;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

class Configure : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 180;
    static constexpr int IDC_TREE = 1087;
    static constexpr int IDC_LIST = 1089;
    static constexpr int IDC_TELEGRAM = 1081;
    static constexpr int IDC_VALUE_EDIT = 1134;
    static constexpr int MENU_BAR = 195;
    static constexpr int MENU_TREE = 196;
    static constexpr int MENU_LIST = 197;

    // Commands of the menus and the toolbar.
    static constexpr int ID_READ_SELECTED = 32943;
    static constexpr int ID_READ_ALL = 32939;
    static constexpr int ID_PASSWORD_WINDOW = 33078;
    static constexpr int ID_CANCEL_PASSWORD = 33080;
    static constexpr int ID_CAPTURE_WINDOW = 33082;
    static constexpr int ID_ADD_GROUP = 32975;
    static constexpr int ID_DELETE_GROUP = 32976;
    static constexpr int ID_MODIFY_GROUP = 32977;
    static constexpr int ID_ADD_ITEM = 32978;
    static constexpr int ID_DELETE_ITEM = 32979;
    static constexpr int ID_EDIT_PARAMETER = 32891;
    static constexpr int ID_WRITE_ALL = 32892;
    static constexpr int ID_READ_PARAMETER = 32893;
    static constexpr int ID_IMPORT = 506;
    static constexpr int ID_EXPORT = 507;
    static constexpr int ID_WRITE_AND_SAVE = 508;
    static constexpr int ID_RESTORE_FACTORY = 509;
    static constexpr int FirstToolbarButton = 501;
    static constexpr int LastToolbarButton = 509;

    // mainView hears WM_CONNECTION_STATE when the port is lost.
    explicit Configure(WindowHandle mainView = NoWindow, QWidget* parent = nullptr);
    ~Configure() override;

    // Handlers, also called by tests.
    void OnTreeClick(QTreeWidgetItem* item);
    void OnTreeRightClick(QTreeWidgetItem* item, const QPoint& globalPosition);
    void OnReadSelected();
    void OnReadAll();
    // The tree item under the cursor, or null.
    QTreeWidgetItem* HitTestTree() const;

    // The list's menu and its editing (menu 197). The edit command opens the editor over the
    // right-clicked row; the value goes to that row's parameter alone (the editor's rules are
    // InPlaceEdit's: a click elsewhere, Tab or Enter write it, Escape cancels it).
    void OnListRightClick(QTreeWidgetItem* item, const QPoint& globalPosition);
    void OnEditParameter();
    // Reads the parameter of the listed row (section, sequence) back from the drive.
    int ReadBackParameter(int treeContext, int section, int sequence);
    // Writes every listed value (the skipped rows aside), then reads what is shown again.
    int WriteAllParameters();
    void OnReadParameter();
    void OnWriteAll();
    void OnWriteAndSave();
    void OnRestoreFactory();
    void OnPasswordWindow();
    void OnCancelPassword();
    // User groups: menu 196 and toolbar 501 to 505, and the list menu's "Add to" entries.
    void OnAddGroup();
    void OnToolbarAddGroup();
    void OnModifyGroup();
    void OnToolbarModifyGroup();
    void OnDeleteGroup();
    void OnToolbarDeleteGroup();
    void OnAddItem();
    void OnToolbarAddItem();
    void OnDeleteItem();
    void OnToolbarDeleteItem();
    struct GroupBoxes;
    std::optional<std::string> AskGroupName(const GroupBoxes& boxes);
    void AskAndAddGroup(const GroupBoxes& boxes);
    void AskAndRenameGroup(const GroupBoxes& boxes);
    bool AddGroup(const std::string& name);
    bool RenameGroup(const std::string& name, int groupData);
    bool AddGroupItem(const std::string& name);
    // An "Add to" command (10000 to 10085): links the right-clicked row's parameter to the item.
    void OnCommand(int command);

    // The name box ("Edit Value"): caption and label in, the text out, nothing when cancelled.
    using NameBoxRunner =
        std::function<std::optional<std::string>(const std::string& caption, const std::string& label)>;
    static void SetNameBoxRunner(NameBoxRunner runner);

    // The XML parameter file (506, 507) and the window's picture (33082).
    void OnImportParameters();
    void OnExportParameters();
    void OnCaptureWindow();
    // Saves the window's picture under "Photo" of the current directory; the path, or empty.
    std::string SaveWindowScreenshot();

    // File dialogs (tests answer them): save true for the export. An empty answer cancels.
    using FileDialogRunner = std::function<std::string(bool save, const std::string& suggestedName)>;
    static void SetFileDialogRunner(FileDialogRunner runner);
    // The screen depth the picture is saved with (0: the screen's own).
    static void SetScreenDepthForPictures(int bits);

    // The shell's permission-password box, run modally for the window given (the window cannot
    // reach the shell); it goes when that window closes.
    using PasswordWindowRunner = std::function<void(QWidget* window)>;
    static void SetPasswordWindowRunner(PasswordWindowRunner runner);

    QLineEdit* ValueEdit() const { return valueEdit_; }
    QComboBox* TelegramCombo() const { return telegramCombo_; }
    bool TelegramRowSelected() const { return telegramRowSelected_; }
    // True while a value or telegram edit is open.
    bool Editing() const;
    // True while a drive command runs; the window's controls are disabled meanwhile.
    bool CommandRunning() const { return commandRunning_; }

    // Reads and lists a section of CurrentAxis (the axis argument is the tree context, as the
    // callers pass it); false after a failed drive request or a lost port.
    bool ReadParameterSection(int axis, int section, bool refreshDescription);
    // Loads a group's entries (item -1) or reads and lists one of its items.
    bool ReadParameterGroup(int groupData, int item);

    // The family's group names (true when one equals name), and a group's item names: 1 when
    // one equals name, 2 when the group has only its placeholder, else 0.
    bool LoadGroupNames(const std::string& name);
    int LoadGroupItemNames(const std::string& name, int& itemId, int groupData);

    QTreeWidget* Tree() const { return tree_; }
    QTreeWidget* List() const { return list_; }
    QToolBar* ToolBar() const { return toolBar_; }
    QMenuBar* MenuBar() const { return menuBar_; }
    QAction* Action(int id) const;
    int TreeContext() const { return treeContext_; }
    int SectionIndex() const { return index_; }
    bool FirstShowDone() const { return firstShowDone_; }
    const std::array<ParameterAttribute, MaxSectionParameters>& Attributes() const { return attributes_; }
    const std::vector<UserGroup>& UserGroups() const { return userGroups_; }
    int UserGroupCount() const { return userGroupCount_; }
    const std::vector<GroupNameEntry>& GroupNames() const { return groupNames_; }
    const std::vector<GroupNameEntry>& ItemNames() const { return itemNames_; }
    const std::vector<GroupParameterEntry>& GroupEntries() const { return groupEntries_; }

    // Context menus are run through this (tests look at the menu instead of showing it).
    using MenuRunner = std::function<void(QMenu& menu, const QPoint& globalPosition)>;
    void SetMenuRunner(MenuRunner runner) { menuRunner_ = std::move(runner); }

signals:
    void FirstShowFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
public slots:
    void reject() override;

private:
    void BuildMenuBar();
    void BuildToolBar();
    void BuildList();
    void SelectFamily();
    void BuildParameterTree(int sections);
    void FirstShowRead();
    void AddUserGroupsToTree();
    void ShowRows(const std::vector<ParameterListRow>& rows);
    void SetAttributes(const std::map<int, ParameterAttribute>& attributes);
    void SetDriveControlsEnabled(bool enabled);
    void LinkLost();
    void RestoreShownSelection();
    QTreeWidgetItem* AxisItem() const;
    void ReadSectionZero();
    std::optional<std::string> AskName(const char* caption, const char* label);
    bool NameFits(const std::string& name);
    std::string FixedGroupLabel(bool withBlank) const;
    void RenumberGroups();
    int GroupDataOf(QTreeWidgetItem* item) const;
    WaitWindowRequest FileWaitRequest(const char* text) const;
    QTreeWidgetItem* SelectedListItem() const;
    void LinkLostWith(const char* text, const char* caption);
    // An in-place edit's parameter and the rules it is checked by, taken from its row when the
    // edit opens; the row is found again by what it shows (axis, section, sequence number).
    struct ValueEditTarget {
        int rowAxis = 1; // the axis the row is listed with
        int axis = 1;    // the axis written
        int section = 0;
        int sequence = 0;
        int decimals = 0;
        std::optional<int> negativeFlag;
        QString name;
        QString minimum;
        QString maximum;
        QString before; // the cell's text when the edit opened
    };
    ValueEditTarget BindEditTarget(const QTreeWidgetItem& item) const;
    QTreeWidgetItem* ListRowOf(int rowAxis, int section, int sequence) const;
    QTreeWidgetItem* ListRowOf(const ValueEditTarget& target) const;
    void PlaceEditor(QWidget* editor, const QTreeWidgetItem& item);
    void OnValueEditKillFocus(const ValueEditTarget& target);
    void OnTelegramKillFocus(const ValueEditTarget& target);
    // Checks value and writes it to the target's parameter at once; the cell shows the outcome.
    void CheckAndWriteValue(const ValueEditTarget& target, const QString& value);
    int WriteParameterNow(const ValueEditTarget& target, const std::string& text);
    // Ends an open edit whose row is about to go (the list is filled again, the window closes):
    // nothing is written, and a changed value is named to the user.
    void DropOpenEdit();
    // One value's register write with the row's decimals and its stored CURRENT_VALUE.
    enum class RowWrite { Written, Refused, Missing, Lost };
    RowWrite WriteRowValue(int axis, int section, int sequence, const std::string& text, LinkResult& result);
    // Runs an auxiliary command of the drive; nothing when the port was lost (link-lost path taken).
    std::optional<int> RunDriveCommand(int (DriveCommandHelper::*command)());
    friend class CommandScope;

    WindowHandle mainView_;
    QMenuBar* menuBar_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QTreeWidget* list_ = nullptr;
    std::map<int, QAction*> actions_;
    MenuRunner menuRunner_;

    int treeContext_ = 1;
    int index_ = 0;
    QTreeWidgetItem* shownItem_ = nullptr; // the tree item whose parameters the list shows
    std::array<ParameterAttribute, MaxSectionParameters> attributes_{};
    std::vector<UserGroup> userGroups_;
    int userGroupCount_ = -1;
    std::vector<GroupNameEntry> groupNames_;
    std::vector<GroupNameEntry> itemNames_;
    std::vector<GroupParameterEntry> groupEntries_;
    bool firstShowStarted_ = false;
    bool firstShowDone_ = false;
    bool linkLost_ = false;

    QLineEdit* valueEdit_ = nullptr;
    QComboBox* telegramCombo_ = nullptr;
    InPlaceEdit* valueEditing_ = nullptr;
    InPlaceEdit* telegramEditing_ = nullptr;
    std::optional<ValueEditTarget> editTarget_; // of the open edit
    int selectedRow_ = -1;
    int selectedColumn_ = 0;
    int editedDecimals_ = 0;
    int editedDecimalFlag_ = 0;
    std::optional<int> editedNegativeFlag_; // of the row the list menu opened on
    int clickedSequence_ = 0;
    int clickedSection_ = 0;
    // A group's list holds rows of several axes: "Add to" links the row's own axis.
    int clickedAxis_ = 1;
    bool telegramRowSelected_ = false;
    bool commandRunning_ = false;
    DriveCommandHelper commands_;
};
