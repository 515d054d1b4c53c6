/*
 * Sets up ConnectionFixture: a Firebird parameter database built once per process, short timing
 * settings, a shown main frame with one document, and a ConnectDevice dialog, all torn down in a
 * fixed order. Simulated drives are kept in a list and published as VELMORA_PORTS, which is
 * rewritten from the whole list on each AddDrive. Small helpers query the database and turn the
 * dock tree and the view tabs into text for checks.
 */
#include "ConnectionTestSupport.h"

#include <QComboBox>
#include <QMdiArea>
#include <cstdlib>

#include "core/DbStatement.h"
#include "core/OwedWrites.h"
#include "tests/support/FirebirdFixture.h"

namespace {
// Zero waits at port close keep the open and close tests fast.
const std::string TimingSettings = "[Timing]\n"
                                   "PortCloseSettleMs=0\n"
                                   "PortCloseWaitMs=0\n"
                                   "PollIntervalMs=100\n"
                                   "TimerGridMs=10\n"
                                   "ReplyWaitMs=60\n";
} // namespace

void PrepareParameterDatabase() {
    // Static, so the database is built on the first SetUp and kept for every later test in the
    // process.
    static std::unique_ptr<FirebirdFixture> database;
    if (database)
        return;
    std::vector<std::string> statements{
        "CREATE TABLE TB_SERVO_MONITOR (SEQUENCE_NUMBER INTEGER, AXISNO INTEGER, STATUS_NAME_EN VARCHAR(64), "
        "STATUS_VALUE VARCHAR(64), STATUS_UNITS VARCHAR(16), TYPE_NAME VARCHAR(32), TYPE_NO INTEGER)",
        // The state-machine page's popup lists it when the view is made.
        "CREATE TABLE TB_STATE_CIA402 (INDEX_ID INTEGER, MOTION_DESCRIPTION_EN VARCHAR(256))",
        // The alarm page: no alarm, and alarm 13 with one cause.
        "CREATE TABLE TB_SERVO_WARNING (WARNING_ID INTEGER, WARNING_CODE INTEGER, WARNING_CONTENT_EN VARCHAR(128), "
        "CLEAR_FLAG INTEGER)",
        "CREATE TABLE TB_WARNING_SOLUTION (SOLUTION_ID INTEGER, WARNING_ID INTEGER, WARNING_REASON_EN VARCHAR(256), "
        "WARNING_SOLUTION_EN VARCHAR(256))",
        "INSERT INTO TB_SERVO_WARNING VALUES (1, 0, 'Normal Operating', 1)",
        "INSERT INTO TB_SERVO_WARNING VALUES (14, 13, 'Regenerative overload', 1)",
        "INSERT INTO TB_WARNING_SOLUTION VALUES (1, 14, 'Energy too high', 'Add a resistor')"};
    for (const char* table : {"TB_KV2D_PLUS_ABSOLUTE", "TB_KV2D_PRO_PARAMETER"})
        statements.push_back(std::string("CREATE TABLE ") + table +
                             " (PARAMETER_SECTION INTEGER, SEQUENCE_NUMBER INTEGER, DISPLAY_FLAG INTEGER)");
    // Six axes of 23 rows give sequence numbers 1 to 138: axis 1 takes 1 to 23, axis 2 takes 24 to
    // 46, and so on.
    int sequence = 0;
    for (int axis = 1; axis <= 6; ++axis)
        for (int i = 0; i < 23; ++i) {
            ++sequence;
            statements.push_back("INSERT INTO TB_SERVO_MONITOR VALUES (" + std::to_string(sequence) + ", " +
                                 std::to_string(axis) + ", 'Item " + std::to_string(i) + " axis " +
                                 std::to_string(axis) + "', '0', '', 'All', 1)");
        }
    // Rows 239 to 242 of parameter section 2 get DISPLAY_FLAG 5 in both tables; DisplayFlag reads
    // them back.
    for (const char* table : {"TB_KV2D_PLUS_ABSOLUTE", "TB_KV2D_PRO_PARAMETER"})
        for (int seq = 239; seq <= 242; ++seq)
            statements.push_back(std::string("INSERT INTO ") + table + " VALUES (2, " + std::to_string(seq) + ", 5)");
    database = std::make_unique<FirebirdFixture>(statements, "DB_PARAMETER.FDB");
    // Points the program folder at the database's folder, which WritableProgramFolder returns
    // while that folder can be written.
    setenv("VELMORA_PROGRAM_DIR", database->Folder().c_str(), 1);
}

std::string MonitorValueText(int sequenceNumber) {
    // Returned unchanged if QueryString sets nothing.
    std::string value;
    ParameterDatabase.QueryString("SELECT STATUS_VALUE FROM TB_SERVO_MONITOR WHERE SEQUENCE_NUMBER = ?", "STATUS_VALUE",
                                  &value, {static_cast<long long>(sequenceNumber)});
    return value;
}

int DisplayFlag(const std::string& table, int sequenceNumber) {
    // Stays -1 if the query does not set the flag.
    int flag = -1;
    ParameterDatabase.QueryInt("SELECT DISPLAY_FLAG FROM " + table +
                                   " WHERE PARAMETER_SECTION = 2 AND SEQUENCE_NUMBER = ?",
                               "DISPLAY_FLAG", &flag, {static_cast<long long>(sequenceNumber)});
    return flag;
}

// The database and settings are in place before the program state is reset. The frame is shown and
// given a document before the dialog is made with the frame as its parent.
void ConnectionFixture::SetUp() {
    PrepareParameterDatabase();
    UseSettingsText(TimingSettings + moreTimings);
    ResetProgramState();
    ForgetOwed();
    ResetDriveFamilyState();
    frame = std::make_unique<CMainFrame>();
    frame->show();
    frame->OpenNewDocument();
    view = frame->ActiveView();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(frame->DockPage(), nullptr);
    dialog = std::make_unique<ConnectDevice>(frame.get());
}

void ConnectionFixture::TearDown() {
    // The poller stops first, and the link is closed only if it is still open; both flags are
    // cleared either way.
    LinkPoller.Stop();
    if (PortOpen)
        CloseDriveLink();
    PortOpen = false;
    DriveOnline = false;
    dialog.reset();
    QCoreApplication::processEvents();
    // The children go while the frame is whole: their activation signals reach a complete frame.
    frame->MdiArea()->closeAllSubWindows();
    QCoreApplication::processEvents();
    frame.reset();
    // The simulated drives stop only after the frame is gone.
    for (auto& [port, drive] : drives)
        drive->Stop();
    drives.clear();
    unsetenv("VELMORA_PORTS");
    ParameterDatabase.Disconnect();
    // Fails the test if an expected box never appeared.
    boxes.VerifyAllShown();
}

sim::SimDrive& ConnectionFixture::AddDrive(int port, int familyCode) {
    auto drive = std::make_unique<sim::SimDrive>();
    EXPECT_TRUE(drive->Start());
    sim::BuildStandardDrive(*drive, familyCode);
    // Each drive is held by a unique_ptr, so the returned reference stays valid as more drives are
    // added.
    drives.emplace_back(port, std::move(drive));
    MapPorts();
    return *drives.back().second;
}

void ConnectionFixture::MapPorts() {
    std::string text;
    for (auto& [port, drive] : drives)
        text += (text.empty() ? "" : ",") + std::to_string(port) + "=" + drive->DevicePath();
    setenv("VELMORA_PORTS", text.c_str(), 1);
}

void ConnectionFixture::OpenPort(int port) {
    ConOnline& online = dialog->OnlinePage();
    online.ScanPorts();
    // Finds the combo item in its tab, "COM", number and space form; a port the scan did not list
    // fails here.
    const int index = online.PortCombo()->findText(QString::asprintf("\tCOM%d ", port));
    ASSERT_GE(index, 0);
    online.PortCombo()->setCurrentIndex(index);
    online.OnOpenClosePort();
}

void ConnectionFixture::ClosePort() {
    ASSERT_TRUE(PortOpen);
    dialog->OnlinePage().OnOpenClosePort();
    // Runs queued events so the posted loss reaches the view.
    QCoreApplication::processEvents();
}

QStringList ConnectionFixture::TreeTexts() {
    // Each root is followed by its children, in tree order.
    QStringList texts;
    QTreeWidget* tree = Dock().AxisTree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* root = tree->topLevelItem(i);
        texts << root->text(0);
        for (int c = 0; c < root->childCount(); ++c)
            texts << root->child(c)->text(0);
    }
    return texts;
}

QStringList ConnectionFixture::TabTexts() {
    // The first two tabs of the left side, then the first two of the right.
    return {view->LeftTabs()->tabText(0), view->LeftTabs()->tabText(1), view->RightTabs()->tabText(0),
            view->RightTabs()->tabText(1)};
}
