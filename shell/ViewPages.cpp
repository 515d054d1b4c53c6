/*
 * Builds the widgets behind the view's four tab pages and fills the two that carry data. The
 * monitor page opens the parameter database in OnInitDialog. LoadRows then queries
 * TB_SERVO_MONITOR for the current axis and either rebuilds its rows or rewrites the existing ones
 * in order. The alarm page shows the alarm word of the current axis and records it as its alarm
 * state. The state-machine page registers a message target that clears its label on
 * WM_STATE_DIAGRAM_RESET. CurrentAxis and g_nMonitorCategory are read afresh at each load.
 */
#include "shell/ViewPages.h"

#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/FirebirdDatabase.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "platform/MessageBox.h"
#include "platform/qt/QtPlatform.h"

PAGE01::PAGE01(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({"Name", "Value", "Unit"});
    layout->addWidget(list_);
}

// LoadRows relies on the connection opened here and returns false while the database gives no
// handle.
bool PAGE01::OnInitDialog() {
    ParameterDatabase.SetDatabasePath("DB_PARAMETER.FDB");
    if (!ParameterDatabase.Connect()) {
        ShowMessageBox("Connection to database failed", ApplicationTitle);
        return false;
    }
    return true;
}

void PAGE01::ClearValueList() {
    list_->clear();
}

bool PAGE01::LoadRows(bool rebuild) {
    DbConnectionPtr connection = ParameterDatabase.Handle();
    if (!connection)
        return false;
    std::string sql = "SELECT STATUS_NAME_EN,STATUS_VALUE,STATUS_UNITS,TYPE_NAME,TYPE_NO FROM TB_SERVO_MONITOR "
                      "WHERE AXISNO = ?";
    DbParams params{static_cast<long long>(CurrentAxis.load())};
    const int category = g_nMonitorCategory;
    // Categories 1 to 7 narrow the list to one TYPE_NO; any other value, such as 0, lists every
    // type for the axis.
    if (category >= 1 && category <= 7) {
        sql += " AND TYPE_NO = ?";
        params.emplace_back(static_cast<long long>(category));
    }
    sql += " ORDER BY SEQUENCE_NUMBER";
    DbStatement statement(connection);
    if (!statement.Execute(sql, params))
        return false;
    // The list is cleared only after Execute succeeds, so a failed query leaves the old rows on
    // screen.
    if (rebuild)
        list_->clear();
    int row = 0;
    while (statement.Fetch()) {
        std::string name, value, unit;
        statement.Get("STATUS_NAME_EN", name);
        statement.Get("STATUS_VALUE", value);
        statement.Get("STATUS_UNITS", unit);
        // On refresh the nth fetched row overwrites the nth existing item, so the ORDER BY must
        // match the rebuild. Extra fetched rows stop the loop at the first missing item, and fewer
        // rows leave the trailing items unchanged.
        QTreeWidgetItem* item = rebuild ? new QTreeWidgetItem(list_) : list_->topLevelItem(row);
        if (!item)
            break;
        item->setText(0, QString::fromStdString(name));
        item->setText(1, QString::fromStdString(value));
        item->setText(2, QString::fromStdString(unit));
        ++row;
    }
    return !statement.Failed();
}

void PAGE01::ReloadValueList() {
    LoadRows(true);
}
void PAGE01::RefreshValues() {
    LoadRows(false);
}

int PAGE01::RowCount() const {
    return list_->topLevelItemCount();
}

QString PAGE01::RowText(int row, int column) const {
    QTreeWidgetItem* item = list_->topLevelItem(row);
    return item ? item->text(column) : QString();
}

PAGE02::PAGE02(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    tree_ = new QTreeWidget(this);
    tree_->setHeaderHidden(true);
    layout->addWidget(tree_);
}

void PAGE02::ClearAlarmTree() {
    tree_->clear();
}

void PAGE02::RefreshAlarm() {
    const int axis = CurrentAxis;
    // Axes run from 1 to MaxAxes; outside that range the tree and the alarm state keep their
    // previous contents.
    if (axis < 1 || axis > MaxAxes)
        return;
    const int code = AxisAlarmWords[static_cast<std::size_t>(axis)];
    tree_->clear();
    auto* item = new QTreeWidgetItem(tree_);
    item->setText(0, code == 0 ? QString::fromUtf8("无") : QString::asprintf("AL.%03d", code));
    // Code 0 is stored as -1, the same value ResetAlarmState uses; code 7, for example, shows
    // "AL.007" and stores 7. Only the first element changes, and the three markers keep their
    // values.
    alarmState_[0] = code == 0 ? -1 : code;
}

int PAGE02::ItemCount() const {
    return tree_->topLevelItemCount();
}

CStateMachineDlg::CStateMachineDlg(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    state_ = new QLabel(this);
    layout->addWidget(state_);
    // Every message returns 0; only WM_STATE_DIAGRAM_RESET clears the label and raises ResetCount,
    // so callers can check that a reset arrived.
    handle_ = RegisterMessageTarget(this, [this](const WindowMessage& m) -> LRESULT {
        if (m.message == WM_STATE_DIAGRAM_RESET) {
            ++resetCount_;
            state_->clear();
            update();
        }
        return 0;
    });
}

CIOStateDlg::CIOStateDlg(QWidget* parent) : QWidget(parent) {
    new QVBoxLayout(this);
}
