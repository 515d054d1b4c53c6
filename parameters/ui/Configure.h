#pragma once
// The "Parameter Setting" window (dialog 180): the drive's parameter sections and the user's
// parameter groups in a tree, the chosen section's or item's parameters in a list. The drive
// and database work lives in the Qt-free parameter core; this class only shows it, and changes
// its widgets on the GUI thread alone.
#include <QDialog>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "parameters/GroupRead.h"
#include "parameters/ParameterList.h"
#include "parameters/ParameterRules.h"
#include "parameters/ParameterValues.h"
#include "platform/Messaging.h"

class QAction;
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
    void keyPressEvent(QKeyEvent* event) override;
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
};
