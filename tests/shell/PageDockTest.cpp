/*
 * Exercises the page dock through ConnectionFixture. Clicking an axis in the tree sets
 * CurrentAxis, retitles the group and the tabs, and sends an axis-change message to the shown tool
 * windows. MarkAxisAlarms and OnTimer set tree icons and lamps from AxisAlarmWords and
 * EtherCatIoWords, reusing the same images on each poll. A right click offers the mode menu
 * depending on the drive family and the item, and the mode commands write register 0x2130.
 * RecordingWindow stands in for the tool windows and keeps the messages it receives.
 */
#include <QImage>
#include <QLabel>
#include <QMenu>

#include "ConnectionTestSupport.h"
#include "core/Messages.h"
#include "platform/qt/QtPlatform.h"

namespace {

// A top-level window found by caption that records the messages it gets.
class RecordingWindow : public QWidget {
public:
    explicit RecordingWindow(const char* caption) {
        setWindowTitle(caption);
        // Each message delivered to this window is kept as its message number and wParam.
        RegisterMessageTarget(this, [this](const WindowMessage& m) -> LRESULT {
            received.emplace_back(m.message, m.wParam);
            return 0;
        });
    }
    std::vector<std::pair<unsigned, WPARAM>> received;
};

TEST_F(ConnectionFixture, AxisChangeReachesOnlyShownWindows) {
    AddDrive(3, 102);
    OpenPort(3);
    // With two axes the captions use letters, hence Axis B for axis 2.
    ASSERT_EQ(AxisCount, 2);
    RecordingWindow jog("Trial operation");
    RecordingWindow gain("Gain adjustment");
    RecordingWindow position("Trial run (position mode)");
    jog.show();
    position.show(); // the gain window stays hidden

    Dock().OnTreeClick(Dock().AxisTreeItem(2));
    EXPECT_EQ(CurrentAxis, 2);
    EXPECT_EQ(Dock().GroupCaption(), "Axis B");
    EXPECT_EQ(TabTexts(),
              (QStringList{"Axis B Monitor", "Axis B Alarm Fault", "Axis B State machine", "Axis B I/O state"}));
    // Delivery is not immediate, so the test waits until both shown windows have a message. It
    // then processes events once more, so a late extra message would still make the exact
    // comparisons below fail.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !jog.received.empty() && !position.received.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(jog.received, (std::vector<std::pair<unsigned, WPARAM>>{{WM_JOG_AXISCHANGED, 2}}));
    EXPECT_EQ(position.received, (std::vector<std::pair<unsigned, WPARAM>>{{WM_POSRUN_AXISCHANGED, 2}}));
    // The hidden gain window got nothing, even though a window with its caption exists.
    EXPECT_TRUE(gain.received.empty());

    // The series name is no axis.
    Dock().OnTreeClick(Dock().AxisTreeItem(0));
    // Item 0 is the series name, so the current axis stays 2.
    EXPECT_EQ(CurrentAxis, 2);
}

TEST_F(ConnectionFixture, ThePageShowsItsPictureAndTheAnimationsFirstFrameAndNoStatusLabel) {
    ASSERT_NE(Dock().Picture(), nullptr);
    // Both sizes scale with DpiScale, so the check holds at any display scale.
    EXPECT_EQ(Dock().Picture()->pixmap().size(), QSize(163, 69) * DpiScale.load());
    ASSERT_NE(Dock().Animation(), nullptr);
    EXPECT_EQ(Dock().Animation()->pixmap().size(), QSize(90, 90) * DpiScale.load());
    EXPECT_EQ(Dock().AnimationFrame(), 0);
    // Something is drawn: the pictures are not blank.
    QImage picture = Dock().Picture()->pixmap().toImage();
    EXPECT_NE(picture.pixel(20, 30), picture.pixel(120, 36));
    for (QLabel* label : Dock().findChildren<QLabel*>())
        EXPECT_NE(label->text(), QStringLiteral("Status:"));
}

TEST_F(ConnectionFixture, SixAxisCaptionsFollowTheClickedAxis) {
    AddDrive(3, 144);
    OpenPort(3);
    Dock().OnTreeClick(Dock().AxisTreeItem(5));
    EXPECT_EQ(CurrentAxis, 5);
    // With this family the axis is written as 5, not as a letter.
    EXPECT_EQ(Dock().GroupCaption(), "Axis 5");
    EXPECT_EQ(TabTexts(),
              (QStringList{"Axis 5 Monitor", "Axis 5 Alarm Fault", "Axis 5 State machine", "Axis 5 I/O state"}));
}

TEST_F(ConnectionFixture, AlarmMarksTouchOnlyExistingItems) {
    AddDrive(3, 102);
    OpenPort(3);
    AxisAlarmWords[2] = 0x21;
    Dock().MarkAxisAlarms();
    EXPECT_EQ(PAGEDOCK::ItemImage(Dock().AxisTreeItem(1)), PAGEDOCK::ImageNormal);
    EXPECT_EQ(PAGEDOCK::ItemImage(Dock().AxisTreeItem(2)), PAGEDOCK::ImageAlarm);
    // An axis count larger than the tree, and an empty tree.
    AxisCount = 6;
    AxisAlarmWords[5] = 3;
    Dock().MarkAxisAlarms();
    EXPECT_EQ(Dock().AxisTreeItem(5), nullptr);
    Dock().ClearAxisTree();
    Dock().MarkAxisAlarms();
    EXPECT_EQ(Dock().AxisTree()->topLevelItemCount(), 0);
}

TEST_F(ConnectionFixture, PollsReuseTheImagesTheyShow) {
    AddDrive(3, 102);
    OpenPort(3);
    // cacheKey identifies the pixmap data, so equal keys mean the same image is shown again rather
    // than a newly built one.
    auto key = [&](int axis) { return Dock().AxisTreeItem(axis)->icon(0).cacheKey(); };
    AxisAlarmWords[1] = 0;
    AxisAlarmWords[2] = 0x21;
    Dock().MarkAxisAlarms();
    const qint64 normal = key(1);
    const qint64 alarm = key(2);
    EXPECT_NE(normal, alarm);
    // Repeated polls, an alarm that goes and comes back: the same two images all along.
    for (std::uint16_t word : {0x21, 0, 0x21, 0x21}) {
        AxisAlarmWords[2] = word;
        Dock().MarkAxisAlarms();
        // Item 0, the series name, keeps the normal image on every poll.
        EXPECT_EQ(key(0), normal);
        EXPECT_EQ(key(1), normal);
        // When the word drops to 0 the item returns to the very image it had before, and a
        // returning alarm gets the first alarm image back.
        EXPECT_EQ(key(2), word == 0 ? normal : alarm);
    }

    auto lamp = [&](int index) { return Dock().Lamp(index)->pixmap().cacheKey(); };
    EtherCatIoWords[0] = 1;
    EtherCatIoWords[1] = 0;
    // OnTimer reads EtherCatIoWords: a nonzero word lights its lamp, and 0 leaves it dark.
    Dock().OnTimer();
    const qint64 lit = lamp(0);
    const qint64 dark = lamp(1);
    EXPECT_NE(lit, dark);
    for (std::uint16_t word : {1, 0, 1, 1}) {
        EtherCatIoWords[0] = word;
        Dock().OnTimer();
        EXPECT_EQ(lamp(0), word == 0 ? dark : lit);
        EXPECT_EQ(lamp(1), dark);
    }
}

// One right-click case: the drive family, the tree item clicked and whether the mode menu should
// appear.
struct RightClickCase {
    int family;
    int item;
    bool menu;
};

// Gives readable case descriptions in test failure output.
void PrintTo(const RightClickCase& c, std::ostream* os) {
    *os << "family " << c.family << " item " << c.item << (c.menu ? " -> menu" : " -> no menu");
}

class DockRightClick : public ConnectionFixture, public ::testing::WithParamInterface<RightClickCase> {};

TEST_P(DockRightClick, OffersTheModeMenuOnlyOnTheFirstAxisOfEtherCatDrives) {
    const RightClickCase& c = GetParam();
    AddDrive(3, c.family);
    OpenPort(3);
    ASSERT_EQ(DeviceFamily, c.family);
    EXPECT_EQ(Dock().OnTreeRightClick(Dock().AxisTreeItem(c.item)), c.menu);
    // The menu is hidden after each case so it does not stay open for the next one.
    Dock().ModeMenu()->hide();
}

// Item 1 of families 96 and 144 opens the menu; item 2, the series item 0 and family 20 do not.
// The generated names run from Case0 to Case4.
INSTANTIATE_TEST_SUITE_P(Cases, DockRightClick,
                         ::testing::Values(RightClickCase{96, 1, true}, RightClickCase{144, 1, true},
                                           RightClickCase{144, 2, false}, RightClickCase{96, 0, false},
                                           RightClickCase{20, 1, false}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(ConnectionFixture, ModeCommandsWriteP304) {
    auto& drive = AddDrive(3, 144);
    OpenPort(3);
    Dock().OnEtherCatMode();
    EXPECT_EQ(drive.Register(0x2130), 1);
    Dock().OnNormalMode();
    EXPECT_EQ(drive.Register(0x2130), 0);
}

TEST_F(ConnectionFixture, LampsAndAlStatusFollowTheLink) {
    AddDrive(3, 96);
    OpenPort(3);
    g_strAlStatusCode.Set("OP");
    EtherCatIoWords[0] = 1;
    EtherCatIoWords[1] = 0;
    Dock().OnTimer();
    EXPECT_EQ(Dock().AlStatusText(), "OP");
    EXPECT_EQ(Dock().InputLampIcon(), PAGEDOCK::IconLampOn);
    EXPECT_EQ(Dock().OutputLampIcon(), PAGEDOCK::IconLampOff);
    // After the port closes, the timer clears the AL status and turns the input lamp off, although
    // EtherCatIoWords[0] is still 1.
    ClosePort();
    Dock().OnTimer();
    EXPECT_EQ(Dock().AlStatusText(), "");
    EXPECT_EQ(Dock().InputLampIcon(), PAGEDOCK::IconLampOff);
}

} // namespace
