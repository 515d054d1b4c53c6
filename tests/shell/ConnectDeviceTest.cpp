/*
 * Drives the online and offline pages of the ConnectDevice dialog against simulated drives mapped
 * through VELMORA_PORTS. It checks the port scan, opening and closing a port, and the choice of an
 * offline family. ConnectionFixture supplies the frame, view, dialog and recorded boxes, and
 * results are read from program-wide values such as PortOpen, DriveOnline and DeviceFamily, from
 * the frame's status pane and from the dock.
 */
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "ConnectionTestSupport.h"
#include "core/Messages.h"

namespace {

TEST_F(ConnectionFixture, ScanListsCom3AndCom12) {
    // Each simulated drive is mapped to the given COM number and built with the given family code.
    AddDrive(3, 88);
    AddDrive(12, 102);
    ConOnline& online = dialog->OnlinePage();
    EXPECT_EQ(online.ScanPorts(), 2);
    ASSERT_EQ(online.PortCombo()->count(), 2);
    // Items read as a tab, "COM" and the number, then a space; after the scan the last item is
    // selected.
    EXPECT_EQ(online.PortCombo()->itemText(0), "\tCOM3 ");
    EXPECT_EQ(online.PortCombo()->itemText(1), "\tCOM12 ");
    EXPECT_EQ(online.PortCombo()->currentIndex(), 1);
    EXPECT_EQ(PortList.Get(), (std::vector<int>{3, 12}));
}

TEST_F(ConnectionFixture, TheOnlinePageShowsItsPictureInItsUpperHalf) {
    ConOnline& online = dialog->OnlinePage();
    dialog->resize(420, 360);
    dialog->show();
    // Waits until layout gives the picture a height, then runs one more round of events so the
    // pixmap is scaled to it.
    ASSERT_TRUE(ProcessEventsUntil([&] { return online.Picture()->height() > 0; }));
    QCoreApplication::processEvents();
    QLabel* picture = online.Picture();
    ASSERT_FALSE(picture->pixmap().isNull());
    EXPECT_EQ(picture->pixmap().size(), picture->contentsRect().size());
    // The picture's top lies within the first quarter of the page, and its height is at least a
    // third of the page.
    EXPECT_LT(picture->geometry().top(), online.height() / 4);
    EXPECT_GE(picture->height(), online.height() / 3);
    dialog->hide();
}

TEST_F(ConnectionFixture, OpenAfterRescanOpensTheChosenPort) {
    AddDrive(3, 88);
    auto& twelve = AddDrive(12, 102);
    ConOnline& online = dialog->OnlinePage();
    online.ScanPorts();
    online.PortCombo()->setCurrentIndex(1); // COM12
    // A new adapter appears below the chosen one before Open is pressed.
    AddDrive(1, 136);
    // COM12 opens with family 102, the combo still shows it, and the status pane and buttons
    // reflect the open port.
    online.OnOpenClosePort();
    EXPECT_TRUE(PortOpen);
    EXPECT_EQ(DeviceFamily, 102);
    EXPECT_GT(twelve.RequestCount(), 0);
    EXPECT_EQ(SelectedPortNumber(), 12);
    EXPECT_EQ(online.PortCombo()->currentText(), "\tCOM12 ");
    EXPECT_EQ(frame->StatusPaneText(0), "Connection state: COM12  connection is successful");
    EXPECT_EQ(online.OpenButton()->text(), "Close serial port");
    EXPECT_FALSE(online.ScanButton()->isEnabled());
}

TEST_F(ConnectionFixture, VanishedPortIsReportedAndNotOpened) {
    AddDrive(3, 88);
    ConOnline& online = dialog->OnlinePage();
    online.ScanPorts();
    // Emptying the mapping makes COM3 vanish between the scan and Open.
    setenv("VELMORA_PORTS", "", 1);
    boxes.Expect("This serial number does not exist.", IDOK, "Hint");
    online.OnOpenClosePort();
    EXPECT_FALSE(PortOpen);
    EXPECT_EQ(DeviceFamily, 0);
}

TEST_F(ConnectionFixture, NoPortFound) {
    ConOnline& online = dialog->OnlinePage();
    EXPECT_EQ(online.ScanPorts(), 0);
    // With no drive mapped, the selection is NoPortFound and Open only shows a hint.
    EXPECT_EQ(SelectedPortNumber(), NoPortFound);
    boxes.Expect("No port is connected", IDOK, "Hint");
    online.OnOpenClosePort();
    EXPECT_FALSE(PortOpen);
}

TEST_F(ConnectionFixture, ClosingThePortTellsViewAndFrame) {
    AddDrive(3, 102);
    OpenPort(3);
    ASSERT_TRUE(DriveOnline);
    // Set by hand to show that closing the port clears it.
    LinkWatchEnabled = true;
    ClosePort();
    EXPECT_FALSE(PortOpen);
    EXPECT_FALSE(DriveOnline);
    EXPECT_FALSE(LinkWatchEnabled);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Dock().StatusText() == "Offline"; }));
    // The frame's text first, then the view's when it handles the posted loss.
    EXPECT_EQ(frame->StatusPaneText(0), "Connection state: the connection is disconnected.");
    EXPECT_EQ(DeviceFamily, 0);
    EXPECT_EQ(dialog->OnlinePage().OpenButton()->text(), "Open serial port");
}

TEST_F(ConnectionFixture, QuietPageLeavesTheViewAlone) {
    AddDrive(3, 102);
    // With Quiet set, the open does not reach the view: DriveOnline and DeviceFamily stay unset
    // while the frame still reports success.
    dialog->OnlinePage().Quiet = true;
    OpenPort(3);
    EXPECT_TRUE(PortOpen);
    EXPECT_FALSE(DriveOnline);
    EXPECT_EQ(DeviceFamily, 0);
    EXPECT_EQ(frame->StatusPaneText(0), "Connection state: COM3  connection is successful");
}

// One series choice: the combo index, the family code it must set and the axis count the tree must
// show.
struct OfflineCase {
    int comboIndex;
    int code;
    int axes;
};

// Lets gtest print a case as its index, family and axes.
void PrintTo(const OfflineCase& c, std::ostream* os) {
    *os << "index " << c.comboIndex << " -> family " << c.code << ", " << c.axes << " axes";
}

class OfflineMode : public ConnectionFixture, public ::testing::WithParamInterface<OfflineCase> {};

TEST_P(OfflineMode, ChosenSeriesBecomesTheFamily) {
    const OfflineCase& c = GetParam();
    OFFLine& offline = dialog->OfflinePage();
    ASSERT_EQ(offline.SeriesCombo()->count(), 32);
    offline.SeriesCombo()->setCurrentIndex(c.comboIndex);
    offline.OnEnterOfflineMode();
    // Combo index 0 is row 1 of DriveFamilyTable; for example, index 4 selects row 5, family
    // 24864, with 2 axes under the root.
    const int row = c.comboIndex + 1;
    EXPECT_EQ(OfflineSeriesRow, row);
    EXPECT_EQ(DeviceFamily, c.code);
    EXPECT_EQ(AxisCount, c.axes);
    EXPECT_FALSE(DriveOnline);
    EXPECT_EQ(Dock().StatusText(), "Offline Mode");
    EXPECT_FALSE(Dock().StatusBlinking());
    const QString root = QString::fromUtf8(DriveFamilyTable[static_cast<std::size_t>(row)].englishName);
    ASSERT_GE(Dock().AxisTree()->topLevelItemCount(), 1);
    EXPECT_EQ(Dock().AxisTree()->topLevelItem(0)->text(0), root);
    EXPECT_EQ(Dock().AxisTree()->topLevelItem(0)->childCount(), c.axes);
    // Entering offline mode leads to at least one reset of the state-machine page, which can
    // arrive later through events.
    EXPECT_TRUE(ProcessEventsUntil([&] { return view->StateMachinePage().ResetCount() >= 1; }));
}

// Each case is named after its combo index, such as Index22.
INSTANTIATE_TEST_SUITE_P(Series, OfflineMode,
                         ::testing::Values(OfflineCase{0, 88, 1}, OfflineCase{4, 24864, 2}, OfflineCase{22, 144, 6},
                                           OfflineCase{11, 102, 2}),
                         [](const auto& info) { return "Index" + std::to_string(info.param.comboIndex); });

TEST_F(ConnectionFixture, OfflineModeWithThePortOpenTurnsTheStatusBarRed) {
    AddDrive(3, 88);
    OpenPort(3);
    ASSERT_TRUE(PortOpen);
    // Index 2 gives family 19; entering offline mode closes the open port and turns pane 0 red.
    dialog->OfflinePage().SeriesCombo()->setCurrentIndex(2);
    dialog->OfflinePage().OnEnterOfflineMode();
    EXPECT_FALSE(PortOpen);
    EXPECT_EQ(DeviceFamily, 19);
    EXPECT_EQ(frame->StatusPaneText(0), "Connection state:  connection is disconnected");
    EXPECT_EQ(frame->StatusPaneColor(0), StatusRed);
}

} // namespace
