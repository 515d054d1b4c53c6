/*
 * Drives the main view's connection path against simulated drives. AddDrive puts a simulated drive
 * on a port and OpenPort connects to it. The tests then check the program's globals (DeviceFamily,
 * AxisCount, RegisterMaps and the family strings), the dock's tree and status, the tab captions
 * and the frame's status pane. Identification is checked for each family, and also for boot-mode
 * drives, unknown codes, refused reads and drives that answer only with exceptions; each of these
 * failures must leave DeviceFamily at 0 and the tree empty. Later tests cover monitor and alarm
 * values flowing from registers to the pages, link loss, tab and splitter behaviour, the routing
 * of link messages, and owed writes that the view retries and reports; message boxes are matched
 * through boxes.Expect.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

#include "ConnectionTestSupport.h"
#include "core/Messages.h"
#include "core/OwedWrites.h"
#include "diagnostics/ui/DiagnosticsPages.h"
#include "firmware/SerialTransfer.h"
#include "shell/Workspace.h"
#include "sim/DriveStatus.h"
#include "sim/FirmwareBoot.h"
#include "sim/SerialBootloaders.h"
#include "sim/TrialRun.h"
#include "tools/JogParameters.h"
#include "tools/TrialRunRegisters.h"
#include "tools/ui/JogDlg.h"

namespace {

// A register the drive refuses to read (exception 2).
class RefuseRegister : public sim::Behaviour {
public:
    // Holds the one register number whose reads are refused.
    explicit RefuseRegister(std::uint16_t reg) : reg_(reg) {}
    // A read (function 3 or 4) whose Word(1) equals reg_ gets exception 2. Every other request,
    // including a write to reg_, gets std::nullopt, so this behaviour does not answer it.
    std::optional<sim::Answer> Handle(sim::SimDrive&, const sim::Request& request) override {
        if ((request.function == 3 || request.function == 4) && request.Word(1) == reg_)
            return sim::SimDrive::Exception(request, 2);
        return std::nullopt;
    }

private:
    std::uint16_t reg_;
};

// One parameter row: the family the drive simulates, the code that identification must turn it
// into, and the tree and captions the view must then show.
struct FamilyCase {
    int simFamily;        // the family the simulated drive is
    int expectedCode;     // DeviceFamily after identification
    int axes;             // AxisCount
    const char* root;     // series name at the tree's root
    const char* firstTab; // caption of the monitor tab
    const char* stateTab; // caption of the state-machine tab
    // Expected LongFrameFamily. A 1 also makes LongFrameRegisterMaps the expected register maps
    // instead of StandardRegisterMaps.
    int longFrame;
};

// Lets googletest print a failing case as its family, expected code, axis count and root text.
void PrintTo(const FamilyCase& c, std::ostream* os) {
    *os << "family " << c.simFamily << " -> " << c.expectedCode << ", " << c.axes << " axes, \"" << c.root << "\"";
}

// simFamily and expectedCode differ only for 24608. Its profile reports 6020, and the leading
// digits read as hex give 0x60 = 96.
const FamilyCase FamilyCases[] = {
    {88, 88, 1, "HX4B Absolute", "Axis A Monitor", "Axis A State machine", 0},
    {102, 102, 2, "DVK Absolute", "Axis A Monitor", "Axis A State machine", 0},
    {136, 136, 3, "DVK ECAT Three Axis", "Axis A Monitor", "Axis A State machine", 0},
    {144, 144, 6, "MU9T Standard", "Axis 1 Device Monitor", "Axis1 State machine", 0},
    {1, 1, 1, "YJ8_GU_WD_HQ", "Axis A Monitor", "Axis A State machine", 1},
    {6, 6, 1, "YJ8_GUS_WD", "Axis A Monitor", "Axis A State machine", 1},
    {2193, 2193, 2, "DVK ECAT Cinema", "Axis A Monitor", "Axis A State machine", 0},
    {2194, 2194, 2, "DVK ECAT Cinema", "Axis A Monitor", "Axis A State machine", 0},
    // A version-20 drive reports its base family's digits.
    {24608, 96, 1, "TR7N EtherCAT", "Axis A Monitor", "Axis A State machine", 0},
    {20, 20, 1, "KV2D PRO series", "Axis A Monitor", "Axis A State machine", 0},
};

class IdentifyFamily : public ConnectionFixture, public ::testing::WithParamInterface<FamilyCase> {};

// Tree text of an axis. Family 144 numbers its axes, so axis 2 gives "Axis 2". Every other family
// uses letters from 'A', so axis 2 gives 'A' + 1, "Axis B".
QString AxisName(int family, int axis) {
    return family == 144 ? QString("Axis %1").arg(axis) : QString("Axis %1").arg(QChar('A' + axis - 1));
}

TEST_P(IdentifyFamily, SetsFamilyGlobalsTreeAndCaptions) {
    const FamilyCase& c = GetParam();
    AddDrive(3, c.simFamily);
    OpenPort(3);

    EXPECT_TRUE(PortOpen);
    EXPECT_TRUE(DriveOnline);
    EXPECT_EQ(DeviceFamily, c.expectedCode);
    EXPECT_EQ(AxisCount, c.axes);
    EXPECT_EQ(CurrentAxis, 1);
    EXPECT_EQ(LongFrameFamily, c.longFrame);
    // The row comes from the same lookup the program uses, so the family globals are compared
    // field by field with that row of DriveFamilyTable rather than with fixed strings.
    const int row = FindDriveFamilyRow(static_cast<std::uint32_t>(c.expectedCode));
    EXPECT_EQ(FamilyEnglishName.Get(), DriveFamilyTable[static_cast<std::size_t>(row)].englishName);
    EXPECT_EQ(FamilyParameterTable.Get(), DriveFamilyTable[static_cast<std::size_t>(row)].parameterTable);
    EXPECT_EQ(FamilySectionCount, static_cast<int>(DriveFamilyTable[static_cast<std::size_t>(row)].sectionCount));
    EXPECT_EQ(DockSeriesRow, row);
    // If there is no series combo, row is compared with itself and the check passes.
    EXPECT_EQ(frame->SeriesCombo() ? frame->SeriesCombo()->currentIndex() : row, row);

    // The expected tree is the series name and then one entry per axis; family 102, for example,
    // gives "DVK Absolute", "Axis A", "Axis B".
    QStringList expectedTree{c.root};
    for (int axis = 1; axis <= c.axes; ++axis)
        expectedTree << AxisName(c.expectedCode, axis);
    EXPECT_EQ(TreeTexts(), expectedTree);
    EXPECT_EQ(TabTexts()[0], c.firstTab);
    EXPECT_EQ(TabTexts()[2], c.stateTab);
    EXPECT_EQ(Dock().StatusText(), "Init Completed");
    EXPECT_EQ(Dock().GroupCaption(), AxisName(c.expectedCode, 1));
    EXPECT_EQ(frame->StatusPaneText(0), "Connection state: COM3  connection is successful");
    EXPECT_EQ(RegisterMaps.Get(), c.longFrame ? LongFrameRegisterMaps() : StandardRegisterMaps());
    // The monitor page holds the current axis's rows of the parameter database.
    EXPECT_EQ(view->MonitorPage().RowCount(), 23);
    // The state-machine page may reach two resets only after more events, so the event loop is
    // pumped until it does.
    EXPECT_TRUE(ProcessEventsUntil([&] { return view->StateMachinePage().ResetCount() == 2; }));
}

// Instances are named after their simulated family, for example Family144; each simFamily in
// FamilyCases is distinct, so the names do not clash.
INSTANTIATE_TEST_SUITE_P(Families, IdentifyFamily, ::testing::ValuesIn(FamilyCases),
                         [](const auto& info) { return "Family" + std::to_string(info.param.simFamily); });

// Pins the exact model text, with one power per axis, and the firmware string built from registers
// 8195, 10039 and 10040 for a six-axis drive, together with a SectionCount of 11.
TEST_F(ConnectionFixture, SixAxisDriveGivesModelAndFirmwareTexts) {
    auto& drive = AddDrive(3, 144);
    drive.SetRegister(8195, 9012);
    drive.SetRegister(10039, 20517);
    drive.SetRegister(10040, 0x1A);
    OpenPort(3);
    ASSERT_EQ(DeviceFamily, 144);
    EXPECT_EQ(DriveModelText.Get(), "MU9T-ABCDEX-EC\r\nAxis 1:0.2KW/Axis 2:0.4KW/Axis 3:0.75KW/Axis 4:1.5KW/Axis "
                                    "5:2.5KW/Axis 6:0KW/");
    EXPECT_EQ(FirmwareVersionText.Get(), "90.12 - 2.1A.51.7");
    EXPECT_EQ(SectionCount, 11);
}

// One refused read during six-axis identification aborts the whole identification: the read-error
// box and the Unknown box appear, and nothing partial is applied.
TEST_F(ConnectionFixture, SixAxisReadFailureAppliesNothing) {
    auto& drive = AddDrive(3, 144);
    // The power register of axis slot 3 cannot be read.
    drive.AddBehaviour(std::make_shared<RefuseRegister>(3 * 2048 + 8193));
    boxes.Expect("读取异常");
    boxes.Expect("Unknown");
    // Marker values set before connecting; they must come through unchanged.
    FamilyParameterTable.Set("TB_BEFORE");
    DriveModelText.Set("before");
    OpenPort(3);
    EXPECT_FALSE(DriveOnline);
    EXPECT_EQ(DeviceFamily, 0);
    EXPECT_EQ(AxisCount, 0);
    EXPECT_EQ(FamilyParameterTable.Get(), "TB_BEFORE");
    EXPECT_EQ(DriveModelText.Get(), "before");
    EXPECT_TRUE(TreeTexts().isEmpty());
}

TEST_F(ConnectionFixture, UnknownFamilyCodeLeavesNoFamilyOnline) {
    auto& drive = AddDrive(3, 88);
    drive.SetRegister(3, 1937); // 0x19 = 25 has no row
    // A family chosen earlier must not survive.
    OfflineSeriesRow = 3;
    // Sending the connection-state message with 2 while OfflineSeriesRow is 3 puts family 19 in
    // place before connecting, so the test can see identification clear it.
    SendMessageTo(MainViewWindow, WM_CONNECTION_STATE, 0, 2);
    ASSERT_EQ(DeviceFamily, 19);
    boxes.Expect("Unknown");
    OpenPort(3);
    EXPECT_TRUE(PortOpen);
    EXPECT_FALSE(DriveOnline);
    EXPECT_EQ(DeviceFamily, 0);
    EXPECT_EQ(AxisCount, 0);
    EXPECT_TRUE(TreeTexts().isEmpty());
}

struct BootCase {
    int family;
    sim::BootMode mode;
    const char* text;
};

void PrintTo(const BootCase& c, std::ostream* os) {
    *os << "family " << c.family << (c.mode == sim::BootMode::AllOnes ? " all ones" : " boot register") << " -> \""
        << c.text << "\"";
}

class BootMode : public ConnectionFixture, public ::testing::WithParamInterface<BootCase> {};

// Whatever family was chosen offline, a drive in its bootloader must be reported with the given
// text and left unidentified, with the family cleared.
TEST_P(BootMode, IsReportedAndLeavesTheDriveUnidentified) {
    const BootCase& c = GetParam();
    auto& drive = AddDrive(3, c.family);
    // Makes the simulated drive look like a drive in its bootloader, either through all-ones
    // identification words or through the boot state register.
    sim::ApplyBootMode(drive, c.family, c.mode);
    // Row 8 gives family 96 before connecting, which identification must then clear.
    OfflineSeriesRow = 8;
    SendMessageTo(MainViewWindow, WM_CONNECTION_STATE, 0, 2);
    ASSERT_EQ(DeviceFamily, 96);
    boxes.Expect(c.text);
    OpenPort(3);
    EXPECT_TRUE(PortOpen);
    EXPECT_FALSE(DriveOnline);
    EXPECT_EQ(DeviceFamily, 0);
    EXPECT_TRUE(TreeTexts().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, BootMode,
                         ::testing::Values(BootCase{88, sim::BootMode::AllOnes, "The servo drive is in BOOT mode."},
                                           BootCase{102, sim::BootMode::BootRegister,
                                                    "The servo drive is in BOOT mode"},
                                           BootCase{1, sim::BootMode::AllOnes, "The servo drive is in BOOT mode."}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// A drive restarted by its bootloader after a serial firmware update runs its new firmware:
// connected again, it is identified, not taken for a drive in BOOT mode.
class AfterFirmwareUpdate : public ConnectionFixture, public ::testing::WithParamInterface<sim::BootKind> {
protected:
    // Shortens the fast-reply wait and scales firmware waits to 1 percent so the transfer finishes
    // quickly. It is assigned in the constructor, so it is in place before SetUp runs.
    AfterFirmwareUpdate() { moreTimings = "FastReplyWaitMs=60\n[Firmware]\nWaitScalePercent=1\n"; }
};

TEST_P(AfterFirmwareUpdate, TheDriveConnectsAsARunningDrive) {
    const bool newBootloader = GetParam() == sim::BootKind::New;
    auto& drive = AddDrive(3, 20);
    auto boot = std::make_shared<sim::FirmwareBoot>();
    boot->SetBootloader(GetParam());
    // Both bootloader simulators share boot, so whichever one handles the transfer moves the same
    // boot state on to Running.
    auto fresh = std::make_shared<sim::NewBootloaderSim>(boot);
    auto old = std::make_shared<sim::OldBootloaderSim>(boot);
    fresh->SetWritingTime(std::chrono::milliseconds(20));
    old->SetEraseTime(std::chrono::milliseconds(40));
    drive.AddBehaviour(boot);
    drive.AddBehaviour(fresh);
    drive.AddBehaviour(old);
    boot->EnterBootloader(drive); // as the simulated drive's --boot starts it
    // Opens the raw link instead of calling OpenPort, so no identification runs while the drive is
    // in its bootloader. The two flags are then set by hand for the transfer functions.
    ASSERT_EQ(OpenDriveLink(3), 1);
    PortOpen = true;
    DriveOnline = true;
    // A 4096-byte image whose byte i is (i*7+3) mod 256; byte 40, for example, is 283 mod 256 =
    // 27.
    std::vector<std::uint8_t> image(4096);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // Every reporter callback is filled in. The display callbacks do nothing, and prepare hands
    // over the image's words, its byte sum and its size.
    TransferReporter reporter;
    reporter.log = [](const std::string&) {};
    reporter.status = [](const std::string&) {};
    reporter.percent = [](int) {};
    reporter.waitCursor = [](bool) {};
    reporter.prepare = [&image](FirmwarePart, PreparedFirmware& prepared) {
        prepared = PreparedFirmware{ImageWords(image), ImageByteSum(image), image.size()};
        return ImageOutcome::Ready;
    };
    reporter.countDownload = [] { return true; };
    reporter.seriesIdentifier = NewBootloaderSeries;
    ASSERT_EQ(newBootloader ? TransferToNewBootloader(reporter) : TransferToOldBootloader(reporter),
              TransferVerdict::Success);
    // The bootloader starts the new firmware only later, so events are pumped until the simulated
    // boot state is Running.
    ASSERT_TRUE(ProcessEventsUntil([&] { return boot->State() == sim::BootState::Running; }));
    // Closes the raw link and clears both flags, so OpenPort starts from a disconnected state and
    // identifies the drive anew.
    CloseDriveLink();
    PortOpen = false;
    DriveOnline = false;
    OpenPort(3); // any box (BOOT mode) fails the test
    EXPECT_TRUE(DriveOnline);
    EXPECT_EQ(DeviceFamily, 20);
    EXPECT_FALSE(TreeTexts().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Bootloaders, AfterFirmwareUpdate, ::testing::Values(sim::BootKind::New, sim::BootKind::Old),
                         [](const auto& info) { return info.param == sim::BootKind::New ? "New" : "Old"; });

// Identification must drop the long-frame state of a previous connection. After family 1 the same
// drive becomes family 88, and LongFrameFamily and RegisterMaps must return to the standard ones.
TEST_F(ConnectionFixture, SingleAxisDriveIsFoundAfterALongFrameDrive) {
    auto& drive = AddDrive(3, 1);
    OpenPort(3);
    ASSERT_EQ(DeviceFamily, 1);
    ASSERT_EQ(RegisterMaps.Get(), LongFrameRegisterMaps());
    ClosePort();
    sim::ApplyFamily(drive, 88);
    OpenPort(3);
    EXPECT_EQ(DeviceFamily, 88);
    EXPECT_EQ(LongFrameFamily, 0);
    EXPECT_EQ(RegisterMaps.Get(), StandardRegisterMaps());
}

// Opening a second document must not redo identification or the section setup; the family,
// SectionCount and register maps stay as the first connection left them.
TEST_F(ConnectionFixture, SecondViewDoesNotRedoTheProgramInitialisation) {
    AddDrive(3, 1);
    OpenPort(3);
    ASSERT_EQ(DeviceFamily, 1);
    const int sections = SectionCount;
    frame->OpenNewDocument();
    EXPECT_EQ(DeviceFamily, 1);
    EXPECT_EQ(SectionCount, sections);
    EXPECT_EQ(RegisterMaps.Get(), LongFrameRegisterMaps());
}

// Every request is answered with exception 2, so no register map answers. The port stays open,
// nothing is identified, and the dock keeps its placeholder status.
TEST_F(ConnectionFixture, NoAnsweringMapChangesNothing) {
    auto& drive = AddDrive(3, 88);
    sim::Faults faults;
    faults.exceptionCode = 2;
    drive.SetFaults(faults);
    OpenPort(3);
    EXPECT_TRUE(PortOpen);
    EXPECT_FALSE(DriveOnline);
    EXPECT_EQ(DeviceFamily, 0);
    EXPECT_EQ(Dock().StatusText(), "- - -");
}

// Sub-code 39 makes the drive identify as 1439. The test pins the third section's parameter count
// and the display flags of parameters 240 to 242.
TEST_F(ConnectionFixture, ProSubCodeSetsTheDisplayFlag) {
    auto& drive = AddDrive(3, 20);
    sim::ApplyFamily(drive, 20, 39);
    OpenPort(3);
    ASSERT_EQ(DeviceFamily, 20);
    EXPECT_EQ(SectionParamCounts.Get()[2], 42);
    EXPECT_EQ(DisplayFlag("TB_KV2D_PRO_PARAMETER", 240), 1);
    EXPECT_EQ(DisplayFlag("TB_KV2D_PRO_PARAMETER", 241), 1);
    EXPECT_EQ(DisplayFlag("TB_KV2D_PRO_PARAMETER", 242), 5);
}

TEST_F(ConnectionFixture, MonitorValuesReachTheDatabaseAndThePage) {
    auto& drive = AddDrive(3, 88);
    // Zero-initialised, so only the three words set below carry values.
    std::array<std::uint16_t, sim::MonitorWordCount> words{};
    words[0] = 1234;
    words[11] = 21; // value 7, shown as "%.1f" of a tenth
    words[18] = 5;  // value 14, the input states
    OpenPort(3);
    ASSERT_TRUE(DriveOnline);
    // Set after the drive is online, so the values can only arrive through the running monitor
    // updates.
    sim::SetMonitorWords(drive, 88, 1, words);
    ASSERT_TRUE(ProcessEventsUntil([] { return MonitorValueText(1) == "1234"; }));
    // 21 tenths is shown as 2.1.
    EXPECT_EQ(MonitorValueText(8), "2.1");
    // 5 is binary 101, so the last three signs read "+ - +", with the lowest bit as the rightmost
    // sign.
    EXPECT_EQ(MonitorValueText(15), "- - + - +");
    EXPECT_TRUE(ProcessEventsUntil([&] { return view->MonitorPage().RowText(0, 1) == "1234"; }));
}

// The lowest bit is the last sign. The 29 set bits of 0x1FFFFFFF give 29 plus signs even with a
// count of 100, and a negative count gives an empty string.
TEST(FormatBitSigns, KeepsTheLowestBitsHighestFirst) {
    EXPECT_EQ(CVelmoraStandardEnView::FormatBitSigns(5, 9), "- - + - +");
    EXPECT_EQ(CVelmoraStandardEnView::FormatBitSigns(1, 1), "+");
    EXPECT_EQ(CVelmoraStandardEnView::FormatBitSigns(0x1FFFFFFF, 100).count('+'), 29);
    EXPECT_EQ(CVelmoraStandardEnView::FormatBitSigns(7, -1), "");
}

// A drive falling silent must take the whole program offline: flags and family are cleared, the
// tree, monitor page and alarm page are emptied, the status blinks "Offline", and the status pane
// shows the disconnected text in its set colour.
TEST_F(ConnectionFixture, LinkLossTurnsEverythingOffline) {
    auto& drive = AddDrive(3, 102);
    OpenPort(3);
    ASSERT_TRUE(DriveOnline);
    ASSERT_EQ(TreeTexts().size(), 3);
    ASSERT_EQ(view->MonitorPage().RowCount(), 23);
    sim::Faults faults;
    faults.silent = true;
    drive.SetFaults(faults);
    // Nothing is closed by the test; the view has to notice the silence itself, so events are
    // pumped until the dock reads Offline.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Dock().StatusText() == "Offline"; }));
    EXPECT_FALSE(PortOpen);
    EXPECT_FALSE(DriveOnline);
    EXPECT_EQ(DeviceFamily, 0);
    EXPECT_TRUE(Dock().StatusBlinking());
    EXPECT_TRUE(TreeTexts().isEmpty());
    EXPECT_EQ(view->MonitorPage().RowCount(), 0);
    EXPECT_EQ(view->AlarmPage().ItemCount(), 0);
    EXPECT_EQ(frame->StatusPaneText(0), "Connection state: the connection is disconnected.");
    EXPECT_EQ(frame->StatusPaneColor(0), QColor(0xF3, 0x31, 0x65));
}

} // namespace

namespace {

// The stored TabStyle is not n itself (2 stores 4, 5 stores 8, 7 stores 0). Changing the current
// tab of either tab widget updates ActiveViewTab.
TEST_F(ConnectionFixture, TabStyleIsStoredAndTabChangesSetTheActiveTab) {
    struct {
        int n;
        int stored;
    } cases[] = {{1, 1}, {2, 4}, {3, 5}, {4, 6}, {5, 8}, {7, 0}};
    for (const auto& c : cases) {
        view->SetTabStyle(c.n);
        EXPECT_EQ(OpenWorkspaceSection()->value("TabStyle").toInt(), c.stored) << c.n;
    }
    view->SetTabStyle(1);
    EXPECT_TRUE(view->LeftTabs()->tabIcon(0).isNull());
    view->LeftTabs()->setCurrentIndex(1);
    EXPECT_EQ(ActiveViewTab, 1);
    view->LeftTabs()->setCurrentIndex(0);
    EXPECT_EQ(ActiveViewTab, 0);
    // A change on the right tabs sets ActiveViewTab as well.
    view->RightTabs()->setCurrentIndex(1);
    EXPECT_EQ(ActiveViewTab, 1);
}

// Until the handle is moved, the left tabs keep 60 percent of the two panes' width at every size.
// After a user move, the chosen third is kept through a resize.
TEST_F(ConnectionFixture, TheMonitorPaneHasThreeFifthsOfTheViewUntilTheUserMovesTheHandle) {
    QSplitter* splitter = view->PaneSplitter();
    ASSERT_NE(splitter, nullptr);
    auto share = [&] {
        const int both = view->LeftTabs()->width() + view->RightTabs()->width();
        return both > 0 ? double(view->LeftTabs()->width()) / both : 0.0;
    };
    for (QSize size : {QSize(600, 400), QSize(1000, 600), QSize(700, 500)}) {
        view->resize(size);
        EXPECT_NEAR(share(), 0.6, 0.01) << size.width();
    }
    // A share the user chose stays through resizes.
    const int width = splitter->width() - splitter->handleWidth();
    splitter->setSizes({width / 3, width - width / 3});
    // setSizes does not emit splitterMoved, so the signal is emitted by hand to make the view
    // treat the change as a user move.
    emit splitter->splitterMoved(width / 3, 1);
    view->resize(900, 600);
    EXPECT_LT(share(), 0.5);
}

// The drive clears alarm 13 and raises it again, and the user looks at an axis without an alarm
// and back; the alarm words keep reserved high bits set, of which the page sees nothing.
TEST_F(ConnectionFixture, AnAlarmThatComesBackIsShownEachTime) {
    auto& drive = AddDrive(3, 144);
    OpenPort(3);
    ASSERT_TRUE(DriveOnline);
    // An alarm display message must bring the alarm tab forward before the page is examined.
    SendMessageTo(MainViewWindow, WM_ALARM_DISPLAY, 1, 0);
    ASSERT_EQ(ActiveViewTab, 1);
    PAGE02& page = view->AlarmPage();
    // Alarm 13 is shown as three items with row 0 selected, one heading child with its name and
    // code, and one cause child.
    auto shown = [&] {
        QTreeWidgetItem* heading = page.AlarmTree()->topLevelItem(0);
        QTreeWidgetItem* cause = page.AlarmTree()->topLevelItem(1);
        return page.ItemCount() == 3 && page.IsRowSelected(0) && heading->childCount() == 1 &&
               heading->child(0)->text(0) == "Regenerative overload(Alarm code:13)" && cause->childCount() == 1 &&
               cause->child(0)->text(0) == "Energy too high";
    };
    auto none = [&] { return page.ItemCount() == 0 && !page.IsRowSelected(0) && !page.IsRowSelected(1); };
    // Axis 1's word raises alarm 13 through its low byte 0x0D and clears it with 0x00, while the
    // high byte 0x8D stays set. Axis 3's 0x4000 has a zero low byte and never shows an alarm.
    struct Step {
        int axis;
        std::uint16_t axis1;
        std::uint16_t axis3;
        bool alarm;
    } steps[] = {{1, 0x8D0D, 0x4000, true},  {1, 0x8D00, 0x4000, false}, {1, 0x8D0D, 0x4000, true},
                 {3, 0x8D0D, 0x4000, false}, {1, 0x8D0D, 0x4000, true},  {3, 0x8D0D, 0x4000, false},
                 {1, 0x8D0D, 0x4000, true}};
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(n++);
        sim::SetAlarmWord(drive, 144, 1, step.axis1);
        sim::SetAlarmWord(drive, 144, 3, step.axis3);
        // Switches axis through the dock's tree, as a user click would, and only when the step
        // asks for another axis.
        if (CurrentAxis != step.axis)
            Dock().OnTreeClick(Dock().AxisTreeItem(step.axis));
        if (step.alarm)
            EXPECT_TRUE(ProcessEventsUntil(shown));
        else
            EXPECT_TRUE(ProcessEventsUntil(none));
    }
}

// No drive is needed; the message alone must set both tab widgets and mark the alarm page as
// brought forward.
TEST_F(ConnectionFixture, AlarmDisplayBringsTheAlarmPageForward) {
    SendMessageTo(MainViewWindow, WM_ALARM_DISPLAY, 1, 0);
    EXPECT_EQ(view->LeftTabs()->currentIndex(), 1);
    EXPECT_EQ(view->RightTabs()->currentIndex(), 0);
    EXPECT_TRUE(view->AlarmPage().broughtToFront);
}

} // namespace

namespace {

// MainViewWindow follows the active document: it moves to a newly opened view and returns to the
// first one when that one is activated again.
TEST_F(ConnectionFixture, LinkMessagesGoToTheActiveDocumentsView) {
    const WindowHandle first = view->Handle();
    ASSERT_EQ(MainViewWindow, first);
    frame->OpenNewDocument();
    CVelmoraStandardEnView* second = frame->ActiveView();
    ASSERT_NE(second, view);
    EXPECT_EQ(MainViewWindow, second->Handle());
    frame->MdiArea()->activatePreviousSubWindow();
    EXPECT_EQ(frame->ActiveView(), view);
    EXPECT_EQ(MainViewWindow, first);
}

// The view retries what is owed every 100 ms.
class ConnectionQuickRetry : public ConnectionFixture {
protected:
    // moreTimings is assigned before the base SetUp runs.
    void SetUp() override {
        moreTimings = "OwedStopRetryMs=100\n";
        ConnectionFixture::SetUp();
    }
    void TearDown() override {
        // Drops anything still owed before the base teardown, so nothing owed carries into another
        // test.
        ForgetOwed();
        ConnectionFixture::TearDown();
    }
};

// What a window writes of what is owed (its showing, a press, its commits write it first) is said
// by the main view, once: what was put back and what was not.
TEST_F(ConnectionQuickRetry, WhatAWindowWroteOfTheOwedIsSaidOnceByTheView) {
    // Register of the jog control mode on a single-axis drive.
    constexpr std::uint16_t ControlMode = trialrun::JogRegistersSingleAxis[trialrun::ControlMode];
    sim::SimDrive& drive = AddDrive(3, 20);
    drive.AddBehaviour(std::make_shared<sim::TrialRun>(20));
    drive.SetRegister(ControlMode, 1);
    OpenPort(3);
    ASSERT_TRUE(DriveOnline);
    // Every box is answered with OK so the view's reports do not block; the texts are checked at
    // the end.
    boxes.AnswerAllWith(IDOK);
    const OwedWrite owed{OwedKind::JogWriteBack, 20, 1, {{ControlMode, 2}}, true, 1, {{ControlMode, 1, 1}},
                         "control mode 2"};
    OweWrite(owed);
    ASSERT_TRUE(WriteOwed(20)); // as a window writes it
    // The owed value already reached the drive; the view only reports on it afterwards.
    ASSERT_EQ(drive.Register(ControlMode), 2);
    EXPECT_TRUE(ProcessEventsUntil([&] { return boxes.Count() == 1; }, 20000));
    OweWrite(owed); // the drive holds 2 now, not what the trial left
    ASSERT_TRUE(WriteOwed(20));
    EXPECT_TRUE(ProcessEventsUntil([&] { return boxes.Count() == 2; }, 20000));
    // Pumps events for 300 ms with nothing to wait for, so a third box would have appeared before
    // the texts are compared.
    ProcessEventsUntil([] { return false; }, 300);
    std::vector<std::string> said;
    for (const auto& box : boxes.Boxes())
        said.push_back(box.text);
    EXPECT_EQ(said, (std::vector<std::string>{
                        "The drive's own settings, changed for the interrupted jog, were put back.",
                        "The drive's own settings, changed for the interrupted jog, were not put back: the drive "
                        "holds other values than the jog left there. Before the jog they were: control mode 2."}));
    // The second report changes nothing on the drive, which still holds 2.
    EXPECT_EQ(drive.Register(ControlMode), 2);
}

// A held jog's release whose stop is lost on the line while the link stays up (a drive that
// drops a request now and then): the view writes the owed stop again on its own, and the drive
// stands with nobody touching anything.
TEST_F(ConnectionFixture, AStopLostOnTheLineReachesTheDriveWithNoUserAction) {
    constexpr std::uint16_t JogSpeed = trialrun::JogRegistersSingleAxis[trialrun::JogSpeed];
    sim::SimDrive& drive = AddDrive(3, 20);
    auto trial = std::make_shared<sim::TrialRun>(20);
    drive.AddBehaviour(trial);
    // Drops writes to the jog speed register while it is armed and counts them in Lost().
    auto lossy = std::make_shared<sim::LostWrites>(JogSpeed, 0);
    drive.AddBehaviour(lossy);
    OpenPort(3);
    ASSERT_TRUE(DriveOnline);
    CJogDlg jog(frame.get());
    jog.show();
    jog.OnServoButton();
    ASSERT_EQ(jog.ServoButton()->text(), "Servo OFF");
    // Ctrl+A selects the edit's text, so the typed "100" replaces it.
    QTest::keyClick(jog.SpeedEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(jog.SpeedEdit(), "100");
    QTest::mousePress(jog.CcwButton(), Qt::LeftButton);
    ASSERT_EQ(trial->TurningSpeed(1), 100);

    // Armed only around the release, so only the release's stop write is lost.
    lossy->Arm(true);
    QTest::mouseRelease(jog.CcwButton(), Qt::LeftButton);
    lossy->Arm(false);
    ASSERT_GT(lossy->Lost(), 0) << "the release's stop was lost on the line";
    ASSERT_EQ(trial->TurningSpeed(1), 100) << "the drive did not get it";
    ASSERT_TRUE(AnythingOwed(20));
    // Nothing is touched from here on: the view's own retry must bring both the trial's speed and
    // the register to 0 within 20 s.
    EXPECT_TRUE(ProcessEventsUntil([&] { return trial->TurningSpeed(1) == 0 && drive.Register(JogSpeed) == 0; }, 20000))
        << "the owed stop is written again while the drive answers";
    EXPECT_FALSE(AnythingOwed(20));
    EXPECT_TRUE(DriveOnline) << "the link stayed up";
    jog.close();
}

} // namespace
