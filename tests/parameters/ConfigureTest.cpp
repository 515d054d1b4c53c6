/*
 * Tests of the "Parameter Setting" window (Configure) against a simulated drive, each run inside
 * the ParameterWorld fixture that supplies the drive, the family identification, the database and
 * the captured request list. Open shows a window and waits for its first show, which reads section
 * 0 and enables the tool bar and tree. Tests then drive the window's handlers directly and compare
 * the requests sent, the list and tree contents, the message boxes recorded and the program-wide
 * flags (ParameterUnlocked, ParameterReadBusy, PortOpen, DriveOnline). The tree's first top-level
 * item is the axis item, whose children are the sections; later top-level items are user groups.
 * The last test checks that the tool-window registry builds this window.
 */
#include "parameters/ui/Configure.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QTreeWidget>

#include <atomic>
#include <cerrno>

#include "MessageBoxRecorder.h"
#include "QtWait.h"
#include "core/DriveLink.h"
#include "core/Messages.h"
#include "core/SerialPort.h"
#include "parameters/LinkLost.h"
#include "platform/qt/QtPlatform.h"
#include "tests/parameters/core/ParameterTestSupport.h"

namespace {

using namespace parameter_test;

// Fixture that owns the window under test; the helpers read the window's tree and list through its
// accessors.
class ConfigureWindow : public ParameterWorld {
protected:
    void TearDown() override {
        // The window is destroyed before the world is torn down, and its destructor also clears
        // ParameterUnlocked, as ConstructionAndDestructionClearTheUnlock shows.
        window_.reset();
        ParameterWorld::TearDown();
    }

    // The window, shown and through its first show.
    Configure& Open(WindowHandle mainView = NoWindow) {
        // A second Open builds the new window before the previous one is destroyed, since
        // make_unique runs before the assignment.
        window_ = std::make_unique<Configure>(mainView);
        window_->show();
        // EXPECT rather than ASSERT, so a first show that never finishes fails the test but still
        // returns the window.
        EXPECT_TRUE(ProcessEventsUntil([&] { return window_->FirstShowDone(); }));
        return *window_;
    }

    // Children of the axis item are indexed by section number; an empty tree gives nullptr.
    QTreeWidgetItem* Section(int section) const {
        QTreeWidgetItem* root = window_->Tree()->topLevelItem(0);
        return root ? root->child(section) : nullptr;
    }
    // Texts of one column over all list rows, in list order, so a whole column can be compared at
    // once.
    QStringList Column(int column) const {
        QStringList texts;
        for (int i = 0; i < window_->List()->topLevelItemCount(); ++i)
            texts << window_->List()->topLevelItem(i)->text(column);
        return texts;
    }
    // First top-level item with this text, or nullptr; used to find user groups by name.
    QTreeWidgetItem* TopLevel(const QString& text) const {
        for (int i = 0; i < window_->Tree()->topLevelItemCount(); ++i)
            if (window_->Tree()->topLevelItem(i)->text(0) == text)
                return window_->Tree()->topLevelItem(i);
        return nullptr;
    }

    std::unique_ptr<Configure> window_;
};

TEST_F(ConfigureWindow, TreeShowsTheFamilysSections) {
    // Pairs of family code and section count. For {87, 6} the last child is "Segment 5" with user
    // data 60, the count times ten.
    const std::pair<int, int> families[] = {{1, 16}, {144, 11}, {87, 6}, {88, 5}, {96, 4}, {136, 11}};
    for (const auto& [family, sections] : families) {
        IdentifyFamily(family, false);
        // Built without being shown: the tree exists right after construction.
        Configure window;
        ASSERT_EQ(window.Tree()->topLevelItemCount(), 1) << family;
        QTreeWidgetItem* root = window.Tree()->topLevelItem(0);
        EXPECT_EQ(root->text(0), QStringLiteral("Axis 1"));
        EXPECT_EQ(root->data(0, Qt::UserRole).toInt(), 1);
        ASSERT_EQ(root->childCount(), sections) << family;
        EXPECT_EQ(root->child(sections - 1)->text(0), QStringLiteral("Segment %1").arg(sections - 1));
        EXPECT_EQ(root->child(sections - 1)->data(0, Qt::UserRole).toInt(), sections * 10);
    }
    // Family 16 gets no axis item at all.
    IdentifyFamily(16, false);
    Configure none;
    EXPECT_EQ(none.Tree()->topLevelItemCount(), 0);
}

TEST_F(ConfigureWindow, ConstructionAndDestructionClearTheUnlock) {
    IdentifyFamily(144, false);
    // Set beforehand so the check after construction proves the constructor cleared it; it is set
    // again inside the block to prove the same of the destructor.
    ParameterUnlocked = true;
    {
        Configure window;
        EXPECT_FALSE(ParameterUnlocked);
        ParameterUnlocked = true;
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Parameter Setting"));
        EXPECT_FALSE(window.ToolBar()->isEnabled()) << "until the first show has read";
        EXPECT_EQ(window.List()->headerItem()->text(7), QStringLiteral("Unit"));
        EXPECT_EQ(window.Action(501)->text(), QStringLiteral("Add Group"));
        EXPECT_EQ(window.Action(509)->text(), QStringLiteral("Factory Reset"));
        EXPECT_EQ(window.Action(Configure::ID_READ_ALL)->text(), QStringLiteral("All Reading"));
    }
    EXPECT_FALSE(ParameterUnlocked);
}

// After the first show on family 20 the list holds section 0 read from the drive, and the tree
// also carries the sample "Tuning" group.
TEST_F(ConfigureWindow, FirstShowListsSectionZeroAndEnablesTheWindow) {
    StartDrive(20);
    Configure& window = Open();
    EXPECT_TRUE(window.ToolBar()->isEnabled());
    EXPECT_TRUE(window.Tree()->isEnabled());
    EXPECT_FALSE(ParameterReadBusy);
    ASSERT_GT(window.List()->topLevelItemCount(), 10);
    EXPECT_EQ(Column(0).first(), QStringLiteral("0"));
    // Column 6 holds the value read, here axis 1, section 0, parameter 5.
    EXPECT_EQ(window.List()->topLevelItem(5)->text(6),
              QString::number(sim::InitialParameterValue(20, 1, 0, 5))); // read from the drive
    // The sample group with its two items after the axis item.
    QTreeWidgetItem* group = TopLevel(QStringLiteral("Tuning"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->data(0, Qt::UserRole).toInt(), 2);
    ASSERT_EQ(group->childCount(), 2);
    EXPECT_EQ(group->child(1)->text(0), QStringLiteral("Pos"));
    EXPECT_EQ(group->child(1)->data(0, Qt::UserRole).toInt(), 20);
    EXPECT_EQ(window.UserGroupCount(), 1);
}

// The value snapshot and the descriptions are read only by the first window of a run. With family
// 3 that costs 16×5 = 80 function-4 requests and 16 + 1 = 17 function-3 requests. The flags then
// stay set, so a second window sends only section 0's read of 100 registers at 0x2000.
TEST_F(ConfigureWindow, SnapshotAndDescriptionsAreTakenOncePerRun) {
    sim::SimDrive& drive = StartDrive(3);
    auto descriptions = std::make_shared<sim::ParameterDescriptions>(3);
    drive.AddBehaviour(descriptions);
    Open();
    auto requests = TakeRequests();
    // Captures requests by reference, so it also counts the list taken again after the second
    // Open.
    const auto count = [&](int function) {
        return std::count_if(requests.begin(), requests.end(),
                             [&](const SeenRequest& r) { return r.function == function; });
    };
    EXPECT_EQ(count(4), 16 * 5) << "five description reads for each of the 16 sections";
    EXPECT_EQ(count(3), 16 + 1) << "the snapshot of 16 sections, then section 0";
    EXPECT_TRUE(DriveValueSnapshotTaken);
    EXPECT_TRUE(DescriptionRefreshed);
    // The snapshot is indexed by section, then by parameter: here section 5, parameter 0.
    EXPECT_EQ(DriveValueSnapshot.Get()[5][0], sim::InitialParameterValue(3, 1, 5, 0));
    window_.reset();

    Open();
    requests = TakeRequests();
    EXPECT_EQ(count(4), 0);
    EXPECT_EQ(requests, (std::vector<SeenRequest>{{3, 0x2000, 100}}));
}

// Close is refused while ParameterReadBusy is set and accepted once it is cleared.
TEST_F(ConfigureWindow, CloseIsIgnoredWhileTheFirstShowReads) {
    StartDrive(20);
    Configure& window = Open();
    ParameterReadBusy = true;
    window.close();
    EXPECT_TRUE(window.isVisible());
    ParameterReadBusy = false;
    window.close();
    EXPECT_FALSE(window.isVisible());
}

// On family 144 sections 4 to 10 are refused until ParameterUnlocked is set. A refused left or
// right click shows SectionLockedText, sends nothing and leaves section 3, its list and its tree
// selection in place. Read All still reads section 3 at 0x2000 + 3×100; once unlocked, section 5
// reads at 0x2000 + 500 and section 10 reads only 25 registers at 0x2000 + 1000.
TEST_F(ConfigureWindow, SixAxisSectionsFourToTenNeedThePassword) {
    StartDrive(144);
    Configure& window = Open();
    // A runner that does nothing, so the right click below returns without a popup.
    window.SetMenuRunner([](QMenu&, const QPoint&) {});
    window.OnTreeClick(Section(3));
    ASSERT_EQ(window.SectionIndex(), 3);
    const QStringList shown = Column(1);
    // Drains the reads of the opening and of section 3, so the later checks see only what the
    // refused clicks send.
    TakeRequests();

    MessageBoxRecorder boxes;
    boxes.Expect(SectionLockedText, IDOK, "Hint");
    window.OnTreeClick(Section(5));
    boxes.Expect(SectionLockedText, IDOK, "Hint");
    window.OnTreeRightClick(Section(6), QPoint());
    boxes.VerifyAllShown();
    EXPECT_TRUE(TakeRequests().empty());
    EXPECT_EQ(window.SectionIndex(), 3) << "a refused click keeps the section shown";
    EXPECT_EQ(Column(1), shown);
    EXPECT_EQ(window.Tree()->currentItem(), Section(3));

    window.OnReadAll();
    EXPECT_EQ(TakeRequests(), (std::vector<SeenRequest>{{3, 0x2000 + 300, 100}}));

    ParameterUnlocked = true;
    window.OnTreeClick(Section(5));
    EXPECT_EQ(window.SectionIndex(), 5);
    EXPECT_EQ(TakeRequests(), (std::vector<SeenRequest>{{3, 0x2000 + 500, 100}}));
    window.OnTreeClick(Section(10));
    EXPECT_EQ(TakeRequests(), (std::vector<SeenRequest>{{3, 0x2000 + 1000, 25}}));
}

TEST_F(ConfigureWindow, TreeMenuGreysByPosition) {
    StartDrive(20);
    Configure& window = Open();
    std::vector<bool> enabled;
    // Records the enabled state of each non-separator action of the context menu built on a right
    // click.
    window.SetMenuRunner([&](QMenu& menu, const QPoint&) {
        enabled.clear();
        for (QAction* action : menu.actions())
            if (!action->isSeparator())
                enabled.push_back(action->isEnabled());
    });
    // Add Group, Delete Group, Modify Group, Add Item, Delete Item.
    window.OnTreeRightClick(window.Tree()->topLevelItem(0), QPoint());
    // On the axis item and on a section only Delete Group and Delete Item are enabled; on a group
    // item all five are.
    EXPECT_EQ(enabled, (std::vector<bool>{false, true, false, false, true}));
    window.OnTreeRightClick(Section(2), QPoint());
    EXPECT_EQ(enabled, (std::vector<bool>{false, true, false, false, true}));
    // A right click on a section also makes it the shown section.
    EXPECT_EQ(window.SectionIndex(), 2);
    window.OnTreeRightClick(TopLevel(QStringLiteral("Tuning")), QPoint());
    EXPECT_EQ(enabled, (std::vector<bool>{true, true, true, true, true}));
}

// Clicking a group item lists nothing and sends no request, but it fills GroupEntries and sets
// TreeContext to 2. Clicking one of its items reads from the drive, lists that item's parameters
// and keeps TreeContext at 2.
TEST_F(ConfigureWindow, GroupRootLoadsWithoutRequestsAndAnItemReadsAndLists) {
    StartDrive(20);
    Configure& window = Open();
    TakeRequests();
    QTreeWidgetItem* group = TopLevel(QStringLiteral("Tuning"));
    ASSERT_NE(group, nullptr);
    window.OnTreeClick(group);
    EXPECT_TRUE(TakeRequests().empty());
    EXPECT_EQ(window.List()->topLevelItemCount(), 0);
    EXPECT_EQ(window.GroupEntries().size(), 3u);
    EXPECT_EQ(window.TreeContext(), 2);

    window.OnTreeClick(group->child(0)); // "Speed": parameters 1 and 2 of section 1
    EXPECT_EQ(TakeRequests().size(), 3u);
    EXPECT_EQ(Column(1), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(window.TreeContext(), 2);
    EXPECT_EQ(window.SectionIndex(), 0);
    // The database holds the drive's raw value divided by ten for this parameter.
    EXPECT_FLOAT_EQ(StoredValue("TB_KV2D_PRO_PARAMETER", 1, 2),
                    static_cast<float>(sim::InitialParameterValue(20, 1, 1, 2)) / 10.0f);
}

// The read commands check in this order: a selected row (Read Selected only), then an open port,
// then a non-empty list; each failing check shows its own box.
TEST_F(ConfigureWindow, ReadCommandsNameWhatIsMissing) {
    StartDrive(20);
    Configure& window = Open();
    MessageBoxRecorder boxes;
    window.List()->clearSelection();
    boxes.Expect("数据项没有选中", IDOK, "提示");
    window.OnReadSelected();
    window.List()->topLevelItem(0)->setSelected(true);
    PortOpen = false;
    boxes.Expect("串口未连接", IDOK, "提示");
    window.OnReadSelected();
    boxes.Expect("串口未连接", IDOK, "提示");
    window.OnReadAll();
    // Clicking the axis item clears the list, which leads to the third message.
    window.OnTreeClick(window.Tree()->topLevelItem(0)); // the axis item empties the list
    EXPECT_EQ(window.List()->topLevelItemCount(), 0);
    boxes.Expect("没有数据项显示在列表中", IDOK, "提示");
    window.OnReadSelected();
    boxes.Expect("没有数据项显示在列表中", IDOK, "提示");
    window.OnReadAll();
    boxes.VerifyAllShown();
}

// Takes the line away: before the section read (the adapter pulled while the window was idle),
// or while the read waits for its answer.
class PullTheLine : public sim::Behaviour {
public:
    // Passes every request while unarmed. Once armed, the first function-3 request unplugs the
    // drive; after that every request is answered with an empty body.
    std::optional<sim::Answer> Handle(sim::SimDrive& drive, const sim::Request& r) override {
        if (!armed || (r.function != 3 && !drive.Unplugged()))
            return std::nullopt;
        drive.Unplug();
        return sim::Answer{{}, sim::Check::Crc, true};
    }
    // Armed by the test after the drive is started; until then the drive answers normally.
    std::atomic<bool> armed{false};
};

// Runs once with the drive unplugged before the section read and once with the line pulled during
// it. Either way the user sees ParameterLinkLostText, the port is closed, DriveOnline is cleared,
// the device path is emptied, and the window closes later. The main view also receives
// WM_CONNECTION_STATE with wParam 0 and lParam 1.
TEST_F(ConfigureWindow, LostLineTellsTheViewClosesThePortAndTheWindow) {
    for (const bool duringTheRead : {false, true}) {
        SCOPED_TRACE(duringTheRead ? "during the read" : "before the read");
        sim::SimDrive& drive = StartDrive(20);
        auto pull = std::make_shared<PullTheLine>();
        drive.AddBehaviour(pull);
        QObject view;
        std::vector<std::pair<WPARAM, LPARAM>> heard;
        // The view is registered as a message target, and its handle becomes the window's main
        // view, so the window can post to it.
        const WindowHandle handle = RegisterMessageTarget(&view, [&](const WindowMessage& m) -> LRESULT {
            if (m.message == WM_CONNECTION_STATE)
                heard.emplace_back(m.wParam, m.lParam);
            return 0;
        });
        Configure& window = Open(handle);
        if (duringTheRead)
            pull->armed = true;
        else
            drive.Unplug();
        MessageBoxRecorder boxes;
        boxes.Expect(ParameterLinkLostText, IDOK, ParameterLinkLostCaption);
        window.OnTreeClick(Section(1));
        boxes.VerifyAllShown();
        EXPECT_TRUE(drive.Unplugged());
        EXPECT_FALSE(PortOpen);
        EXPECT_FALSE(DriveOnline);
        EXPECT_EQ(DriveLinkDevicePath(), "");
        // Closing and the message arrive through the event loop, so the test waits for both.
        EXPECT_TRUE(ProcessEventsUntil([&] { return !window.isVisible() && !heard.empty(); }));
        EXPECT_EQ(heard.front(), (std::pair<WPARAM, LPARAM>{0, 1}));
    }
}

TEST_F(ConfigureWindow, EnterMovesTheFocusOnAndEscapeKeepsTheWindowOpen) {
    StartDrive(20);
    Configure& window = Open();
    // Neither an Escape key press nor a direct reject() hides the window, and Enter does not close
    // it either.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &escape);
    window.reject();
    EXPECT_TRUE(window.isVisible());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(window.isVisible());
}

} // namespace

#include "shell/SubsystemToolWindows.h"
#include "shell/ToolWindowRegistry.h"

namespace {
// Runs without the fixture, so the family is identified and the program state reset by hand.
TEST(ParameterToolWindows, TheConfigureCommandBuildsTheParameterWindow) {
    ToolWindowRegistry registry;
    RegisterParameterToolWindows(registry);
    ASSERT_TRUE(registry.Has(ToolWindow::Configure));
    IdentifyFamily(20, false);
    // BuildModal returns a QDialog; the cast proves the registry built a Configure.
    std::unique_ptr<QDialog> window = registry.BuildModal(ToolWindow::Configure);
    ASSERT_NE(dynamic_cast<Configure*>(window.get()), nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Parameter Setting"));
    ResetProgramState();
}
} // namespace
