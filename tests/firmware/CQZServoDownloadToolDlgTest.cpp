// The download window offscreen, against the simulated drive on a pty and the sample firmware
// catalogue on the test set-up's Firebird server, reached as a user that may only read the
// table and run the counter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <memory>

#include "FirebirdFixture.h"
#include "MessageBoxRecorder.h"
#include "QtWait.h"
#include "core/DriveLink.h"
#include "core/FirebirdDatabase.h"
#include "core/ProgramState.h"
#include "core/ui/ControlIds.h"
#include "ethercat/CardControlKT.h"
#include "firmware/BootloaderProtocol.h"
#include "firmware/EtherCatTransfer.h"
#include "firmware/Reachability.h"
#include "firmware/ui/CFirmwareGridCtrl.h"
#include "firmware/ui/CQZServoDownloadToolDlg.h"
#include "platform/Settings.h"
#include "sim/FirmwareBoot.h"
#include "sim/RegisterAccess.h"
#include "sim/SerialBootloaders.h"
#include "sim/SimDrive.h"

namespace {
// The COM number that the settings map to the simulated drive's device path; it is the only entry
// in the port list and the port the connection runner opens.
constexpr int Port = 12;
// One reader per test process: the suites run side by side on one server.
const std::string ReaderUser = "VELMORA_FW" + std::to_string(getpid());
const char* const ReaderPassword = "fw-reader-7";

// The suite's firmware catalogue, a private copy of the sample database on the test server. Name
// gives the host:path form the connection takes. Sysdba runs statements as the administrator,
// outside the reader user's limits. DownloadTimes reads a record's download counter as the
// administrator and gives -1 when the connection fails.
struct Catalogue {
    FirebirdTestServer server;
    std::string path;
    std::string Name() const { return server.host + ":" + path; }
    void Sysdba(const std::vector<std::string>& statements) const {
        RunFirebirdStatements(Name(), statements, false, "SYSDBA", server.password);
    }
    int DownloadTimes(int id) const {
        CFirebirdDatabase db;
        db.SetServerName(server.host);
        db.SetLogin("SYSDBA", server.password);
        int n = -1;
        if (db.ConnectServer(path))
            db.QueryInt("SELECT DOWNLOADTIMES FROM TB_FIRMWARE WHERE FIRMWAREID = ?", "DOWNLOADTIMES", &n,
                        {static_cast<long long>(id)});
        return n;
    }
};
// Created once in SetUpTestSuite and shared by every test of the suite; TearDownTestSuite deletes
// it.
Catalogue* catalogue = nullptr;

class FirmwareWindow : public ::testing::Test {
protected:
    // Finds the server and fails the suite if it is absent. It then copies the sample database to
    // a file named after this process, hands the file to the server's own user and creates the
    // reader. The reader may only select from TB_FIRMWARE and execute UPD_DOWNLOAD_TIMES. The
    // update right and the exception's usage go to the procedure, so the counter can be raised
    // only through that procedure.
    static void SetUpTestSuite() {
        auto server = FindFirebirdTestServer();
        ASSERT_TRUE(server) << "the Firebird server of the test set-up is not running";
        // The process id in the file name keeps suites that run side by side on one server apart.
        catalogue = new Catalogue{*server, server->dataFolder + "catalogue" + std::to_string(getpid()) + ".fdb"};
        namespace fs = std::filesystem;
        fs::copy_file(std::string(VELMORA_BINARY_DIR) + "/bin/DB_FIRMWARE.FDB", catalogue->path,
                      fs::copy_options::overwrite_existing);
        // The server runs as its own user and needs the file; nobody else does.
        ASSERT_EQ(
            std::system(
                ("chown firebird:firebird '" + catalogue->path + "' && chmod 660 '" + catalogue->path + "'").c_str()),
            0);
        // The user is created before the grants that name it.
        catalogue->Sysdba({"CREATE OR ALTER USER " + ReaderUser + " PASSWORD '" + ReaderPassword + "'",
                           std::string("GRANT SELECT ON TB_FIRMWARE TO ") + ReaderUser,
                           std::string("GRANT EXECUTE ON PROCEDURE UPD_DOWNLOAD_TIMES TO ") + ReaderUser,
                           "GRANT UPDATE ON TB_FIRMWARE TO PROCEDURE UPD_DOWNLOAD_TIMES",
                           "GRANT USAGE ON EXCEPTION E_NO_FIRMWARE_RECORD TO PROCEDURE UPD_DOWNLOAD_TIMES"});
    }
    // Database connections are closed before the user is dropped and the file removed; a failing
    // DROP USER is swallowed, so the file is still removed and the pointer cleared.
    static void TearDownTestSuite() {
        CloseAllDbConnections();
        if (catalogue) {
            try {
                catalogue->Sysdba({"DROP USER " + ReaderUser});
            } catch (const std::exception&) {
            }
            std::filesystem::remove(catalogue->path);
        }
        delete catalogue;
        catalogue = nullptr;
    }

    // Builds the simulated drive from three behaviours: register access, the firmware boot, and a
    // new bootloader bound to that boot. It starts the drive on its pty and sets two registers
    // before the window exists. The connection dialog is replaced by a runner that opens port 12
    // itself, stores in PortOpen whether OpenDriveLink returned 1, and returns IDCANCEL. The
    // window is created and shown last, after the settings and the port list are in place.
    void SetUp() override {
        drive.AddBehaviour(std::make_shared<sim::RegisterAccess>());
        boot = std::make_shared<sim::FirmwareBoot>();
        drive.AddBehaviour(boot);
        fresh = std::make_shared<sim::NewBootloaderSim>(boot);
        // A 20 ms flash writing time keeps each transfer short.
        fresh->SetWritingTime(std::chrono::milliseconds(20));
        drive.AddBehaviour(fresh);
        ASSERT_TRUE(drive.Start());
        drive.SetRegister(StatusRegister, 20);
        drive.SetRegister(IdentificationRegister, 2037);
        Settings();
        PortList.Set({Port});
        SelectedPortIndex = 0;
        SetConnectionDialogRunner([](QWidget*) {
            PortOpen = OpenDriveLink(Port) == 1;
            return static_cast<int>(IDCANCEL);
        });
        window = std::make_unique<CQZServoDownloadToolDlg>();
        window->show();
    }
    // Pumps events until neither a detection nor a transfer is running, so the window is not
    // destroyed while a worker is still busy. It then restores each hook and global the tests
    // change: the dialog runner, the ping override, the transfer paths, the drive link, the port,
    // online and bootloader flags, fast timing and the settings text.
    void TearDown() override {
        if (window)
            ProcessEventsUntil([&] { return !window->DetectRunning() && !window->TransferRunning(); });
        window.reset();
        SetConnectionDialogRunner({});
        SetPingOverride({});
        TransferPaths() = DefaultTransferPaths();
        CloseDriveLink();
        PortOpen = false;
        DriveOnline = false;
        g_bNewBootloader = false;
        DownloadFastTiming = false;
        UseSettingsText("");
    }
    // The drive answers at once; the reply waits only bound a silent one. Generous, so that a
    // loaded machine's late answer is taken, not resent into the bootloader.
    void Settings(const std::string& more = {}, int replyWaitMs = 500) {
        // Both reply waits take the same value, and WaitScalePercent=1 shrinks the firmware waits.
        // The server section points at this suite's catalogue as the reader user, and the port
        // section maps COM12 to the drive's pty. Any extra text in more goes last.
        const std::string wait = std::to_string(replyWaitMs);
        UseSettingsText("[Timing]\nReplyWaitMs=" + wait + "\nFastReplyWaitMs=" + wait +
                        "\n[Firmware]\nWaitScalePercent=1\n"
                        "[FirmwareServer]\nHost=" +
                        catalogue->server.host + "\nDatabasePath=" + catalogue->path + "\nUser=" + ReaderUser +
                        "\nPassword=" + ReaderPassword + "\nLanGateway=192.0.2.1\nLanHost=" + catalogue->server.host +
                        "\n[Ports]\nCOM" + std::to_string(Port) + "=" + drive.DevicePath() + "\n" + more);
    }
    // Starts a detection and pumps events until DetectionFinished fires; gives false when
    // ProcessEventsUntil gives up first.
    bool Detect() {
        bool finished = false;
        // Dropped afterwards: a later detection must not reach this call's flag.
        const auto connection =
            QObject::connect(window.get(), &CQZServoDownloadToolDlg::DetectionFinished, [&] { finished = true; });
        window->OnDetect();
        const bool ok = ProcessEventsUntil([&] { return finished; });
        QObject::disconnect(connection);
        return ok;
    }
    // Looks a control up by its id; gives null when that control is not a push button.
    QPushButton* Button(int id) { return qobject_cast<QPushButton*>(FindControl(window.get(), id)); }

    sim::SimDrive drive;
    std::shared_ptr<sim::FirmwareBoot> boot;
    std::shared_ptr<sim::NewBootloaderSim> fresh;
    std::unique_ptr<CQZServoDownloadToolDlg> window;
};
} // namespace

// A detection with the default drive shows no message box, Online and the serial number read from
// the boot. It lists the chip's two catalogue builds, the newest in row 0 and selected.
TEST_F(FirmwareWindow, DetectShowsOnlineTheSerialNumberAndTheChipsBuildsNewestFirst) {
    MessageBoxRecorder boxes;
    ASSERT_TRUE(Detect());
    // FlushPosted delivers the window's posted updates before its texts are read.
    window->FlushPosted();
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_EQ(window->Text(CQZServoDownloadToolDlg::IDC_ONLINE), "Online");
    EXPECT_EQ(window->Text(CQZServoDownloadToolDlg::IDC_SERIAL_NO), "0x003400374b5257330021");
    CFirmwareGridCtrl& grid = window->Grid();
    ASSERT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.item(0, 1)->text(), "TR7N-ECAT V20.05"); // uploaded 2026-05-20
    EXPECT_EQ(grid.item(0, 2)->text(), "2026/5/20 14:5:10");
    EXPECT_EQ(grid.item(1, 1)->text(), "TR7N-ECAT V20.01");
    EXPECT_EQ(grid.SelectedRow(), 0);
    // The description arrives after the grid, so the test waits for it.
    ProcessEventsUntil([&] { return !window->Text(CQZServoDownloadToolDlg::IDC_DESCRIPTION).isEmpty(); });
    EXPECT_TRUE(
        window->Text(CQZServoDownloadToolDlg::IDC_DESCRIPTION).startsWith("Sample build for the new bootloader"));
    EXPECT_TRUE(Button(CQZServoDownloadToolDlg::IDC_UPDATE)->isEnabled());
    EXPECT_TRUE(window->LinkWatchRunning());
    EXPECT_TRUE(window->LogLines().back().endsWith("The server is connecting..."));
    // When the screenshot folder variable is set, the detected window is saved as a picture.
    if (const char* dir = std::getenv("VELMORA_SCREENSHOT_DIR"))
        window->grab().save(QString::fromUtf8(dir) + "/firmware-detected.png");
}

TEST_F(FirmwareWindow, AnUnknownChipListsNothing) {
    MessageBoxRecorder boxes;
    // A chip the catalogue does not know brings the abnormal serial number box, an empty grid and
    // a disabled Update button.
    boot->SetChip({1, 2, 3, 4, 5});
    boxes.Expect("The serial number is abnormal. Please try again or contact the dealer.", IDOK, "Hint ");
    ASSERT_TRUE(Detect());
    window->FlushPosted();
    boxes.VerifyAllShown();
    EXPECT_EQ(window->Grid().rowCount(), 0);
    EXPECT_FALSE(Button(CQZServoDownloadToolDlg::IDC_UPDATE)->isEnabled());
    EXPECT_TRUE(window->LogLines().back().endsWith("No firmware records were queried in the database."));
}

TEST_F(FirmwareWindow, LanModeNeedsAllThreeEchoes) {
    MessageBoxRecorder boxes;
    int asked = 0;
    // The override checks the request the window makes (three echoes, TTL 128, a 500 ms timeout)
    // and answers 2, one short of all three.
    SetPingOverride([&](const PingRequest& r) {
        ++asked;
        EXPECT_EQ(r.host, "192.0.2.1");
        EXPECT_EQ(r.count, 3);
        EXPECT_EQ(r.ttl, 128);
        EXPECT_EQ(r.timeoutMs, 500);
        return 2;
    });
    // LAN mode is switched on before the detection, so the detection pings the gateway first.
    qobject_cast<QAbstractButton*>(FindControl(window.get(), CQZServoDownloadToolDlg::IDC_LAN_MODE))->setChecked(true);
    boxes.Expect("The database server is not ping. Please confirm that the current network and ping functions are "
                 "normal and try again.");
    ASSERT_TRUE(Detect());
    boxes.VerifyAllShown();
    EXPECT_EQ(asked, 1);
    // A failed ping keeps the window from connecting to the database.
    EXPECT_FALSE(FirmwareDatabase.IsConnected());

    // With all 3 echoes the same detection succeeds. The link is closed and the boot restarted
    // first, so the drive is ready for a fresh detection.
    SetPingOverride([](const PingRequest&) { return 3; });
    CloseDriveLink();
    PortOpen = false;
    boot->Restart(drive);
    ASSERT_TRUE(Detect());
    window->FlushPosted();
    EXPECT_EQ(window->Grid().rowCount(), 2);
}

TEST_F(FirmwareWindow, TheImageIsCheckedBeforeTheDownloadIsCounted) {
    MessageBoxRecorder boxes;
    ASSERT_TRUE(Detect());
    window->FlushPosted();
    // Record 1 holds 1001 bytes; its counter is read first so the rise can be measured.
    window->Grid().selectRow(1); // record 1: 1001 bytes
    const int before = catalogue->DownloadTimes(1);
    std::optional<PreparedFirmware> prepared;
    // The transfer worker asks for the image; here a path does it and records what it got.
    TransferPaths().newBootloader = [&](CQZServoDownloadToolDlg& w) {
        prepared = w.PrepareSelectedFirmware(FirmwarePart::First);
        return TransferVerdict::Failure;
    };
    bool done = false;
    QObject::connect(window.get(), &CQZServoDownloadToolDlg::TransferFinished, [&] { done = true; });
    window->OnUpdate();
    ASSERT_TRUE(ProcessEventsUntil([&] { return done; }));
    window->FlushPosted();
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->imageBytes, 1001u);
    EXPECT_EQ(prepared->words.size(), 504u);
    // Preparing counts the download: the counter rises by exactly one, and both size fields show
    // 1001.
    EXPECT_EQ(catalogue->DownloadTimes(1), before + 1);
    EXPECT_EQ(window->Text(CQZServoDownloadToolDlg::IDC_FIRMWARE_SIZE), "1001");
    EXPECT_EQ(window->Text(CQZServoDownloadToolDlg::IDC_FETCHED_SIZE), "1001");
    // The list was read again and shows the raised count.
    ProcessEventsUntil([&] { return window->Grid().rowCount() == 2; });
    EXPECT_EQ(window->Grid().item(1, 3)->text(), QString::number(before + 1));

    // A stored checksum that does not fit the image: refused, nothing counted.
    catalogue->Sysdba({"UPDATE TB_FIRMWARE SET SUMCHECK = SUMCHECK + 1 WHERE FIRMWAREID = 1"});
    boxes.Expect(ImageChecksumMismatchText, IDOK, "Hint");
    std::optional<PreparedFirmware> refused;
    TransferPaths().newBootloader = [&](CQZServoDownloadToolDlg& w) {
        refused = w.PrepareSelectedFirmware(FirmwarePart::First);
        return TransferVerdict::Failure;
    };
    window->Grid().selectRow(1);
    // Called directly here, the preparation refuses and shows the mismatch box; the counter keeps
    // its earlier value because the check comes before counting.
    EXPECT_FALSE(refused = window->PrepareSelectedFirmware(FirmwarePart::First));
    // The checksum is put back before the checks that follow, so a failing check does not leave
    // the catalogue altered.
    catalogue->Sysdba({"UPDATE TB_FIRMWARE SET SUMCHECK = SUMCHECK - 1 WHERE FIRMWAREID = 1"});
    boxes.VerifyAllShown();
    EXPECT_EQ(catalogue->DownloadTimes(1), before + 1);
}

TEST_F(FirmwareWindow, AFailingCounterSendsNothing) {
    MessageBoxRecorder boxes;
    ASSERT_TRUE(Detect());
    window->FlushPosted();
    // With the execute right revoked, the counter procedure fails and the preparation gives
    // nothing, so no transfer could get an image.
    catalogue->Sysdba({std::string("REVOKE EXECUTE ON PROCEDURE UPD_DOWNLOAD_TIMES FROM ") + ReaderUser});
    boxes.AnswerAllWith(IDOK); // the wrapper's "Error" box with the server's text
    window->OnUpdate();        // selects the newest build
    EXPECT_FALSE(window->PrepareSelectedFirmware(FirmwarePart::First));
    // The right is given back before any assertion, so a failing assertion cannot leave it revoked
    // for later tests.
    catalogue->Sysdba({std::string("GRANT EXECUTE ON PROCEDURE UPD_DOWNLOAD_TIMES TO ") + ReaderUser});
    ASSERT_EQ(boxes.Count() >= 1, true);
    // The last box is the database wrapper's error box.
    EXPECT_EQ(boxes.Boxes().back().caption, "Error");
}

TEST_F(FirmwareWindow, UpdateWithoutASelectionOrWithoutATransferPath) {
    MessageBoxRecorder boxes;
    boxes.Expect("Select the firmware for the specified servo driver.", IDOK, "Hint");
    // Without a detection nothing is selected: a hint box appears and no transfer starts.
    window->OnUpdate();
    boxes.VerifyAllShown();
    EXPECT_FALSE(window->TransferRunning());

    ASSERT_TRUE(Detect());
    window->FlushPosted();
    // With a null new-bootloader path, the transfer ends with the not-available hint and a Failure
    // status.
    TransferPaths().newBootloader = nullptr;
    boxes.Expect(TransferNotAvailableText, IDOK, "Hint");
    bool done = false;
    QObject::connect(window.get(), &CQZServoDownloadToolDlg::TransferFinished, [&] { done = true; });
    window->OnUpdate();
    ASSERT_TRUE(ProcessEventsUntil([&] { return done; }));
    // The Detect button being enabled again marks the window's return to idle.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Button(CQZServoDownloadToolDlg::IDC_DETECT)->isEnabled(); }));
    window->FlushPosted();
    boxes.VerifyAllShown();
    EXPECT_EQ(window->Text(CQZServoDownloadToolDlg::IDC_STATUS), "Failure");
    // After the failed transfer, the window does not show the drive online with a running link
    // watch.
    EXPECT_FALSE(window->LinkWatchRunning() && window->Text(CQZServoDownloadToolDlg::IDC_ONLINE) == "Online" &&
                 DriveOnline);
}

TEST_F(FirmwareWindow, KeysMenuAndClosing) {
    MessageBoxRecorder boxes;
    // F3 while "Detect(F3)" is disabled is swallowed; Esc and Enter keep the window open.
    Button(CQZServoDownloadToolDlg::IDC_DETECT)->setEnabled(false);
    QTest::keyClick(window.get(), Qt::Key_F3);
    EXPECT_FALSE(window->DetectRunning());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_TRUE(window->isVisible());
    Button(CQZServoDownloadToolDlg::IDC_DETECT)->setEnabled(true);

    // "Remove" only inside the log list.
    int menus = 0;
    // The runner stands in for showing the menu: it checks that the only action is Remove and
    // triggers it.
    window->SetMenuRunner([&](QMenu& menu, const QPoint&) {
        ++menus;
        ASSERT_EQ(menu.actions().size(), 1);
        EXPECT_EQ(menu.actions()[0]->text(), "Remove");
        menu.actions()[0]->trigger();
    });
    window->AppendLog("one");
    window->FlushPosted();
    QWidget* log = FindControl(window.get(), CQZServoDownloadToolDlg::IDC_LOG);
    // A point outside the log list opens no menu; inside it the menu removes the line just added.
    EXPECT_FALSE(window->OnContextMenuAt(window->mapToGlobal(QPoint(2, 2))));
    EXPECT_TRUE(window->OnContextMenuAt(log->mapToGlobal(QPoint(5, 5))));
    EXPECT_EQ(menus, 1);
    EXPECT_TRUE(window->LogLines().isEmpty());
    // LogStamp pads the hour, minute and second to two places with blanks and ends with three
    // blanks.
    EXPECT_EQ(CQZServoDownloadToolDlg::LogStamp(9, 5, 7), " 9: 5: 7   ");

    // Closing is refused while a detection runs (a silent drive keeps it busy), then immediate.
    sim::Faults silent;
    // A silent drive with a 30 ms reply wait keeps the detection busy long enough to try closing
    // the window.
    silent.silent = true;
    drive.SetFaults(silent);
    Settings({}, 30);      // nothing will answer: every try takes the whole wait
    SelectedPortIndex = 5; // straight to the probe, which waits for the drive
    bool finished = false;
    QObject::connect(window.get(), &CQZServoDownloadToolDlg::DetectionFinished, [&] { finished = true; });
    // Two boxes are expected: the refusal to close, and the detection's failure to read from BOOT
    // mode.
    boxes.Expect("The window can not be closed until the detection or update process is completed.");
    boxes.Expect("Read a series of marked value exceptions, please confirm whether the BOOT mode has entered");
    window->OnDetect();
    // Closing while the detection runs is refused; once it has finished, closing succeeds and the
    // link watch stops.
    EXPECT_FALSE(window->OnClose());
    ASSERT_TRUE(ProcessEventsUntil([&] { return finished; }));
    EXPECT_TRUE(window->OnClose());
    EXPECT_FALSE(window->LinkWatchRunning());
    boxes.VerifyAllShown();
}

// After a detection "Update (F4)" has the focus and the newest build is selected: Return, the
// keypad's Enter and Escape, wherever they land, neither start the transfer nor count a download.
TEST_F(FirmwareWindow, ReturnEnterAndEscapeAfterADetectionStartNothing) {
    MessageBoxRecorder boxes;
    ASSERT_TRUE(Detect());
    window->FlushPosted();
    QPushButton* update = Button(CQZServoDownloadToolDlg::IDC_UPDATE);
    ASSERT_TRUE(update->isEnabled());
    // The newest build's id and counter are kept to show afterwards that nothing was counted.
    const int newest = window->Grid().SelectedRecordId();
    const int before = catalogue->DownloadTimes(newest);
    // Atomic, since a transfer path runs on the transfer worker.
    std::atomic<bool> transferred{false};
    TransferPaths().newBootloader = [&](CQZServoDownloadToolDlg&) {
        transferred = true;
        return TransferVerdict::Success;
    };
    // The window is activated and Update focused, so the keys reach them as a user's keys would.
    window->activateWindow();
    update->setFocus();
    // Each of the three keys goes to the button, the grid and the window in turn, with posted
    // updates delivered after each key.
    for (QWidget* target :
         {static_cast<QWidget*>(update), static_cast<QWidget*>(&window->Grid()), static_cast<QWidget*>(window.get())})
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QTest::keyClick(target, key);
            window->FlushPosted();
        }
    EXPECT_TRUE(update->isEnabled()) << "the transfer disables it as it starts";
    EXPECT_FALSE(window->TransferRunning());
    EXPECT_FALSE(transferred);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_EQ(catalogue->DownloadTimes(newest), before);
}

TEST_F(FirmwareWindow, UpdateLoadsTheNewestBuildIntoTheNewBootloader) {
    MessageBoxRecorder boxes;
    ASSERT_TRUE(Detect());
    window->FlushPosted();
    // Record 2 holds 150000 bytes and is sent in two segments.
    ASSERT_EQ(window->Grid().SelectedRecordId(), 2); // 150000 bytes: two segments
    // Once the image is in, the drive is busy writing its flash and answers late, beyond all
    // tries of a short reply wait; the state polls must still get their answers.
    drive.SetRequestObserver([this](const sim::Request& r) {
        // When the request carrying NewBoot::End arrives, the drive is switched to answering 300
        // ms late.
        if (r.function == 6 && r.Word(1) == NewBoot::End) {
            sim::Faults late;
            late.lateMilliseconds = 300;
            drive.SetFaults(late);
        }
    });
    bool done = false;
    QObject::connect(window.get(), &CQZServoDownloadToolDlg::TransferFinished, [&] { done = true; });
    window->OnUpdate();
    ASSERT_TRUE(ProcessEventsUntil([&] { return done; }));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Button(CQZServoDownloadToolDlg::IDC_DETECT)->isEnabled(); }));
    window->FlushPosted();
    EXPECT_EQ(boxes.Count(), 0);
    // The status text, the full 100% and the logged segment count confirm the transfer.
    EXPECT_EQ(window->Text(CQZServoDownloadToolDlg::IDC_STATUS), "Successful");
    EXPECT_EQ(window->Text(CQZServoDownloadToolDlg::IDC_PERCENT), "100%");
    const QStringList log = window->LogLines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [](const QString& l) { return l.endsWith("The firmware is sent in segments of 2."); }));
    // What the drive stored is the record's image, byte for byte (padding aside).
    CFirebirdDatabase db;
    // The record is fetched again as the administrator and compared byte for byte with the
    // simulated flash.
    db.SetServerName(catalogue->server.host);
    db.SetLogin("SYSDBA", catalogue->server.password);
    ASSERT_TRUE(db.ConnectServer(catalogue->path));
    std::vector<std::uint8_t> record;
    ASSERT_TRUE(FetchFirmwareBlob(db, 2, FirmwarePart::First, record, {}, {}));
    ASSERT_EQ(record.size(), 150000u);
    std::vector<std::uint8_t> stored = fresh->Flash();
    ASSERT_EQ(stored.size(), 150000u);
    EXPECT_TRUE(stored == record);
    if (const char* dir = std::getenv("VELMORA_SCREENSHOT_DIR"))
        window->grab().save(QString::fromUtf8(dir) + "/firmware-updated.png");
}

// A transfer that fails after all its data went out: the bar and its text go back to 0 instead
// of standing at 100 %; "Update (F4)" ended the link watch, and a new detection does not start
// it again.
TEST_F(FirmwareWindow, AFailedTransferShowsNoFullBarAndTheEndedWatchStaysEnded) {
    MessageBoxRecorder boxes;
    // Every box is answered with OK.
    boxes.AnswerAllWith(IDOK);
    ASSERT_TRUE(Detect());
    window->FlushPosted();
    ASSERT_TRUE(window->LinkWatchRunning());
    sim::BootloaderFaults flash;
    flash.flashFault = true; // state 6, code 2, after the end of the data
    // The new bootloader reports a flash fault once all the data has been sent.
    fresh->SetFaults(flash);
    bool done = false;
    QObject::connect(window.get(), &CQZServoDownloadToolDlg::TransferFinished, [&] { done = true; });
    window->OnUpdate();
    ASSERT_TRUE(ProcessEventsUntil([&] { return done; }));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Button(CQZServoDownloadToolDlg::IDC_DETECT)->isEnabled(); }));
    window->FlushPosted();
    ASSERT_TRUE(boxes.Count() >= 1);
    EXPECT_EQ(boxes.Boxes().back().text, "Firmware update failed.");
    EXPECT_EQ(window->Text(CQZServoDownloadToolDlg::IDC_STATUS), "Failure");
    // The failed transfer sets both the percent text and the bar back to 0.
    EXPECT_EQ(window->Text(CQZServoDownloadToolDlg::IDC_PERCENT), "0%");
    EXPECT_EQ(qobject_cast<QProgressBar*>(FindControl(window.get(), CQZServoDownloadToolDlg::IDC_PROGRESS))->value(),
              0);
    // The Update press ended the link watch.
    EXPECT_TRUE(ProcessEventsUntil([&] { return !window->LinkWatchRunning(); }));

    // With the fault cleared, a new detection shows Online but does not start the watch again.
    fresh->SetFaults({});
    ASSERT_TRUE(Detect());
    window->FlushPosted();
    EXPECT_EQ(window->Text(CQZServoDownloadToolDlg::IDC_ONLINE), "Online");
    EXPECT_FALSE(window->LinkWatchRunning());
}

// An image refused by its check was downloaded: the log says so, not that the server failed.
TEST_F(FirmwareWindow, ARefusedImageIsNotLoggedAsAFailedDownload) {
    MessageBoxRecorder boxes;
    ASSERT_TRUE(Detect());
    window->FlushPosted();
    // The selected record's checksum is raised by one so the image check refuses it.
    const int id = window->Grid().SelectedRecordId();
    ASSERT_GT(id, 0);
    catalogue->Sysdba({"UPDATE TB_FIRMWARE SET SUMCHECK = SUMCHECK + 1 WHERE FIRMWAREID = " + std::to_string(id)});
    boxes.Expect(ImageChecksumMismatchText, IDOK, "Hint");
    bool done = false;
    QObject::connect(window.get(), &CQZServoDownloadToolDlg::TransferFinished, [&] { done = true; });
    window->OnUpdate();
    const bool finished = ProcessEventsUntil([&] { return done; });
    // Put back before asserting on finished, so a timeout does not leave the catalogue altered.
    catalogue->Sysdba({"UPDATE TB_FIRMWARE SET SUMCHECK = SUMCHECK - 1 WHERE FIRMWAREID = " + std::to_string(id)});
    ASSERT_TRUE(finished);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Button(CQZServoDownloadToolDlg::IDC_DETECT)->isEnabled(); }));
    window->FlushPosted();
    boxes.VerifyAllShown();
    const QStringList log = window->LogLines();
    auto logged = [&](const char* text) {
        return std::any_of(log.begin(), log.end(), [&](const QString& l) { return l.endsWith(text); });
    };
    // The fetch itself succeeded, so the log reports the download and not a server failure.
    EXPECT_FALSE(logged("Failed to download firmware from server."));
    EXPECT_TRUE(logged("Firmware downloaded successfully from server."));
    // The log's last line tells of the fetch alone: the status line gives the verdict.
    EXPECT_EQ(window->Text(CQZServoDownloadToolDlg::IDC_STATUS), "Failure");
    EXPECT_EQ(window->Text(CQZServoDownloadToolDlg::IDC_PERCENT), "0%");
    // The refused image never reached the flash.
    EXPECT_TRUE(fresh->Flash().empty());
}

TEST_F(FirmwareWindow, FoeModeOnABusWithoutDrives) {
    MessageBoxRecorder boxes;
    // An EtherCAT bus with no slave: the master starts on the adapter, finds nobody.
    struct EmptyBus : EtherCatFacade {
        int Init(const CardControlSettings&, std::string&) override { return 0; }
        int Boot(const CardControlSettings&, std::string&) override { return 0; }
        int UnInit() override {
            ++uninits;
            return 0;
        }
        int SdoRead(int, std::uint16_t, std::uint8_t, int, void*, std::string&) override { return -1; }
        int SdoWrite(int, std::uint16_t, std::uint8_t, int, const void*, std::string&) override { return -1; }
        int FoeWrite(int, const char*, std::uint32_t, const void*, int) override { return -1; }
        int GetSlaveCount() override { return 0; }
        int GetSlaveFirstAxis(int) override { return 0; }
        int SetSlaveState(int, int, std::string&) override { return 0; }
        int GetAdapterList(std::vector<std::string>& list) override {
            list = {"1. Unknown Adapter -----: veth-test"};
            return 0;
        }
        int uninits = 0;
    } bus;
    // SetDownloadFacade returns the facade it replaces, which is put back at the end.
    EtherCatFacade* previous = SetDownloadFacade(&bus);
    auto* foe = qobject_cast<QAbstractButton*>(FindControl(window.get(), CQZServoDownloadToolDlg::IDC_FOE_MODE));
    ASSERT_TRUE(foe->isEnabled());
    foe->setChecked(true);
    // FOE mode shows the slave count control.
    EXPECT_TRUE(FindControl(window.get(), CQZServoDownloadToolDlg::IDC_SLAVE_COUNT)->isVisibleTo(window.get()));
    boxes.Expect("No drive detected!");
    ASSERT_TRUE(Detect());
    window->FlushPosted();
    boxes.VerifyAllShown();
    EXPECT_TRUE(window->LogLines().front().endsWith("EtherCAT starting the connection..."));
    EXPECT_FALSE(Button(CQZServoDownloadToolDlg::IDC_UPDATE)->isEnabled());
    EXPECT_TRUE(window->OnClose());
    EXPECT_EQ(bus.uninits, 1); // the window closes the master
    SetDownloadFacade(previous);
}

TEST_F(FirmwareWindow, FoeModeAfterATwoPartSerialDetectionTakesTheEtherCatPath) {
    MessageBoxRecorder boxes;
    // A serial detection finds the old bootloader of the two-part series.
    boot->SetBootloader(sim::BootKind::Old, TwoPartSeries);
    ASSERT_TRUE(Detect());
    window->FlushPosted();
    ASSERT_EQ(window->Detection().seriesIdentifier, TwoPartSeries);
    ASSERT_TRUE(Button(CQZServoDownloadToolDlg::IDC_UPDATE)->isEnabled());
    // The drive goes away; the window returns to idle and offers "FOE mode" again.
    auto* foe = qobject_cast<QAbstractButton*>(FindControl(window.get(), CQZServoDownloadToolDlg::IDC_FOE_MODE));
    // The link watch's read in flight when the flag drops may raise it once more: drop it until
    // the window has seen it down.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        DriveOnline = false;
        return foe->isEnabled();
    }));

    // Like EmptyBus but with one slave, so the EtherCAT detection finds a drive.
    struct OneDriveBus : EtherCatFacade {
        int Init(const CardControlSettings&, std::string&) override { return 0; }
        int Boot(const CardControlSettings&, std::string&) override { return 0; }
        int UnInit() override { return 0; }
        int SdoRead(int, std::uint16_t, std::uint8_t, int, void*, std::string&) override { return -1; }
        int SdoWrite(int, std::uint16_t, std::uint8_t, int, const void*, std::string&) override { return -1; }
        int FoeWrite(int, const char*, std::uint32_t, const void*, int) override { return -1; }
        int GetSlaveCount() override { return 1; }
        int GetSlaveFirstAxis(int) override { return 0; }
        int SetSlaveState(int, int, std::string&) override { return 0; }
        int GetAdapterList(std::vector<std::string>& list) override {
            list = {"1. Unknown Adapter -----: veth-test"};
            return 0;
        }
    } bus;
    // Restore puts the previous facade back in its destructor, even when an assertion returns
    // early.
    struct Restore {
        EtherCatFacade* previous;
        ~Restore() { SetDownloadFacade(previous); }
    } restore{SetDownloadFacade(&bus)};
    foe->setChecked(true);
    ASSERT_TRUE(Detect());
    window->FlushPosted();
    ASSERT_TRUE(Button(CQZServoDownloadToolDlg::IDC_UPDATE)->isEnabled());
    // The EtherCAT detection sets the series identifier to 0.
    EXPECT_EQ(window->Detection().seriesIdentifier, 0);

    // Atomic counters, since the paths run on the transfer worker.
    std::atomic<int> etherCat{0}, serial{0};
    TransferPaths().etherCat = [&](CQZServoDownloadToolDlg&) {
        ++etherCat;
        return TransferVerdict::Success;
    };
    // One serial path stands in for all three serial transfer kinds and shares one counter.
    const FirmwareTransferPath serialPath = [&](CQZServoDownloadToolDlg&) {
        ++serial;
        return TransferVerdict::Success;
    };
    TransferPaths().newBootloader = serialPath;
    TransferPaths().oldTwoPart = serialPath;
    TransferPaths().oldSingle = serialPath;
    bool done = false;
    QObject::connect(window.get(), &CQZServoDownloadToolDlg::TransferFinished, [&] { done = true; });
    window->OnUpdate();
    ASSERT_TRUE(ProcessEventsUntil([&] { return done; }));
    EXPECT_EQ(etherCat, 1);
    EXPECT_EQ(serial, 0);

    // Whatever a serial detection may have left, "FOE mode" never takes a serial path.
    window->Detection().seriesIdentifier = TwoPartSeries;
    g_bNewBootloader = true;
    done = false;
    window->OnUpdate();
    ASSERT_TRUE(ProcessEventsUntil([&] { return done; }));
    EXPECT_EQ(etherCat, 2);
    EXPECT_EQ(serial, 0);
    EXPECT_EQ(boxes.Count(), 0);
}
