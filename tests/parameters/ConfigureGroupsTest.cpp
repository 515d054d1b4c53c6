// User parameter groups in the "Parameter Setting" window.
#include "parameters/ui/Configure.h"

#include <QAction>
#include <QMenu>
#include <QTreeWidget>

#include <deque>

#include "MessageBoxRecorder.h"
#include "QtWait.h"
#include "parameters/UserGroups.h"
#include "parameters/ui/ConfigAction.h"

#include "tests/parameters/core/ParameterTestSupport.h"
#include <QLineEdit>

namespace {

using namespace parameter_test;

// Each test's name box is replaced by a queue. Every question is recorded as caption/label, and
// the box answers with the next queued name.
class ConfigureGroups : public ParameterWorld {
protected:
    void SetUp() override {
        ParameterWorld::SetUp();
        Configure::SetNameBoxRunner([this](const std::string& caption, const std::string& label) {
            asked_.push_back(caption + "/" + label);
            // An empty queue answers with no name, so the command gets the same result as a
            // cancelled box.
            if (names_.empty())
                return std::optional<std::string>();
            std::string name = names_.front();
            names_.pop_front();
            return std::optional<std::string>(name);
        });
    }
    // The window is destroyed before the name box runner is cleared, so anything the window still
    // runs on the way out uses the test's runner.
    void TearDown() override {
        window_.reset();
        Configure::SetNameBoxRunner({});
        ParameterWorld::TearDown();
    }
    Configure& Open() {
        window_ = std::make_unique<Configure>();
        window_->show();
        EXPECT_TRUE(ProcessEventsUntil([&] { return window_->FirstShowDone(); }));
        return *window_;
    }
    QStringList TopLevel() const {
        QStringList texts;
        for (int i = 0; i < window_->Tree()->topLevelItemCount(); ++i)
            texts << window_->Tree()->topLevelItem(i)->text(0);
        return texts;
    }
    QTreeWidgetItem* Top(int i) const { return window_->Tree()->topLevelItem(i); }
    void Select(QTreeWidgetItem* item) { window_->Tree()->setCurrentItem(item); }

    std::deque<std::string> names_;
    std::vector<std::string> asked_;
    std::unique_ptr<Configure> window_;
};

// The toolbar and the menu ask with different caption/label pairs. Groups get numbers 1 and 2 in
// the order they are added, while their tree items carry one more than that: Gains is group 1 with
// item data 2.
TEST_F(ConfigureGroups, GroupsFromTheToolbarAndTheMenuAreNumberedAndPlaceholdered) {
    IdentifyFamily(19, false);
    Configure& window = Open();
    Select(Top(0));
    names_ = {"Gains", "More"};
    window.OnToolbarAddGroup();
    window.OnAddGroup();
    EXPECT_EQ(asked_, (std::vector<std::string>{"Add New Group/New Group", "New Group Name/New Group Name"}));
    EXPECT_EQ(TopLevel(), (QStringList{"Axis 1", "Gains", "More"}));
    EXPECT_EQ(Top(1)->data(0, Qt::UserRole).toInt(), 2);
    EXPECT_EQ(Top(2)->data(0, Qt::UserRole).toInt(), 3);
    ASSERT_EQ(window.UserGroups().size(), 2u);
    EXPECT_EQ(window.UserGroups()[0].groupNo, 1);
    EXPECT_EQ(window.UserGroups()[1].groupNo, 2);
    EXPECT_EQ(window.UserGroupCount(), 2);

    // Items: the first takes the placeholder over, the tenth is refused.
    Select(Top(1));
    names_ = {"I1", "I2", "I3", "I4", "I5", "I6", "I7", "I8", "I9", "I10"};
    for (int i = 0; i < 9; ++i)
        window.OnToolbarAddItem();
    // The first item's id, 1, stands where the group's placeholder -1 stood. That -1 comes back at
    // the end of the test.
    EXPECT_EQ(window.UserGroups()[0].itemIds.front(), 1);
    EXPECT_EQ(Top(1)->childCount(), 9);
    MessageBoxRecorder boxes;
    boxes.Expect("Item number exceeds valid range", IDOK, "Hint");
    window.OnToolbarAddItem();
    boxes.VerifyAllShown();

    // Deleting the group's items down to the last turns it back into the placeholder.
    boxes.AnswerAllWith(IDYES);
    while (Top(1)->childCount() > 0) {
        Select(Top(1)->child(0));
        window.OnDeleteItem();
    }
    EXPECT_EQ(window.UserGroups()[0].itemIds, std::vector<int>{-1});
}

// Gains, five ASCII letters, was accepted in the test above, but a five-character name with two
// Chinese characters is refused here. So the length limit is not a plain count of characters.
TEST_F(ConfigureGroups, LimitsAndTheFixedLabel) {
    IdentifyFamily(19, false);
    Configure& window = Open();
    MessageBoxRecorder boxes;
    Select(Top(0));
    names_ = {"abcdefg"};
    boxes.Expect("输入字符数超限", IDOK, "错误");
    window.OnAddGroup();
    names_ = {"增益abc"};
    boxes.Expect("输入字符数超限", IDOK, "错误");
    window.OnAddGroup();
    names_ = {"Axis A"};
    boxes.Expect("New group name cannot be same with existed group name", IDOK, "Error");
    window.OnAddGroup();
    // An empty name is refused from the toolbar as well. It ends with its own lowercase "error"
    // caption.
    names_ = {""};
    boxes.Expect("Groupname cannot be empty", IDOK, "error");
    window.OnToolbarAddGroup();
    // Eight groups reach the limit. The ninth is refused before any name is asked for, which is
    // why asked_ is cleared first and then checked to be empty.
    names_ = {"G1", "G2", "G3", "G4", "G5", "G6", "G7", "G8"};
    for (int i = 0; i < 8; ++i)
        window.OnAddGroup();
    EXPECT_EQ(window.UserGroupCount(), 8);
    asked_.clear();
    boxes.Expect("Group number exceeds quantity limit ", IDOK, "Hint");
    window.OnAddGroup();
    EXPECT_TRUE(asked_.empty()) << "refused before the name box";
    // The toolbar gives two different refusals. With a second-level item selected it refuses the
    // level. With the top item selected and eight groups present it refuses the count, in wording
    // that differs from the menu's box.
    Select(Top(0)->child(1));
    boxes.Expect("Cannot add  group in second level", IDOK, "hint");
    window.OnToolbarAddGroup();
    Select(Top(0));
    boxes.Expect("Group number exeeds limitation ", IDOK, "error");
    window.OnToolbarAddGroup();
    // Top(1) is G1. Renaming it to AxisA is refused as clashing with the fixed group's name.
    Select(Top(1));
    names_ = {"AxisA"};
    boxes.Expect("The modified group name cannot be the same as the existing fixed group name.", IDOK, "Error ");
    window.OnModifyGroup();
    boxes.VerifyAllShown();
}

// The fourth queued name, Bee, is used by the rename of Top(2), which is group B. The group keeps
// both its place in the tree and its group number 2.
TEST_F(ConfigureGroups, RenamingTheSecondOfThreeKeepsTheOrder) {
    IdentifyFamily(19, false);
    Configure& window = Open();
    names_ = {"A", "B", "C", "Bee"};
    for (int i = 0; i < 3; ++i)
        window.OnAddGroup();
    Select(Top(2));
    window.OnToolbarModifyGroup();
    EXPECT_EQ(TopLevel(), (QStringList{"Axis 1", "A", "Bee", "C"}));
    EXPECT_EQ(window.UserGroups()[1].name, "Bee");
    EXPECT_EQ(window.UserGroups()[1].groupNo, 2);
}

// With the link table dropped, loading the groups fails once during Open. That is why the answer
// is set up before Open. Adding a group then shows exactly one more box and leaves both the tree
// and the group list unchanged.
TEST_F(ConfigureGroups, AFailingStatementLeavesTheTreeAsItWas) {
    IdentifyFamily(19, false);
    ASSERT_TRUE(ParameterDatabase.Execute("DROP TABLE TB_GROUPCONFIG_19"));
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    Configure& window = Open(); // the groups cannot be loaded: one box
    const int before = boxes.Count();
    names_ = {"G"};
    window.OnAddGroup();
    EXPECT_EQ(boxes.Count(), before + 1) << "the error once";
    EXPECT_EQ(TopLevel(), QStringList{"Axis 1"});
    EXPECT_TRUE(window.UserGroups().empty());
}

// The window is destroyed and opened again, so the quoted name must be read back from the
// database.
TEST_F(ConfigureGroups, ANameWithAQuoteComesBackInTheNextWindow) {
    IdentifyFamily(19, false);
    Open();
    names_ = {"O'K"};
    window_->OnAddGroup();
    window_.reset();
    Open();
    EXPECT_EQ(TopLevel(), (QStringList{"Axis 1", "O'K"}));
}

// The list row with sequence 5 is right-clicked. The menu runner collects each submenu entry as
// menu text/item text/action name, and the item actions are numbered from 10000 in menu order.
TEST_F(ConfigureGroups, AddToLinksTheRightClickedParameterOnce) {
    StartDrive(20);
    Configure& window = Open();
    window.OnTreeClick(Top(0)->child(1));
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < window.List()->topLevelItemCount(); ++i)
        if (window.List()->topLevelItem(i)->text(1) == QStringLiteral("5"))
            row = window.List()->topLevelItem(i);
    ASSERT_NE(row, nullptr);
    QStringList entries;
    window.SetMenuRunner([&](QMenu& menu, const QPoint&) {
        for (QAction* action : menu.actions())
            if (action->menu())
                for (QAction* item : action->menu()->actions())
                    entries << action->text() + "/" + item->text() + "/" + item->objectName();
    });
    window.OnListRightClick(row, QPoint());
    EXPECT_EQ(entries, (QStringList{"Add to [Tuning]/Speed/action10000", "Add to [Tuning]/Pos/action10001"}));
    // Command 10001 links the row to Pos, giving exactly one link row with PARAMID 106. Running
    // the same command again is refused with the conflict box.
    window.OnCommand(10001);
    int linked = 0;
    ParameterDatabase.QueryInt("SELECT COUNT(*) AS N FROM TB_GROUPCONFIG_20 WHERE ITEMNAME = 'Pos' AND PARAMID = 106",
                               "N", &linked);
    EXPECT_EQ(linked, 1);
    MessageBoxRecorder boxes;
    boxes.Expect("parameter to be added is conflicted with current parameter,", IDOK, "error");
    window.OnCommand(10001);
    boxes.VerifyAllShown();
}

// Item B links the axis 2 parameter and item C links PARAMID 4. Clicking B lists one row, and
// command 10001, the second entry, adds that row to C.
TEST_F(ConfigureGroups, AddToFromAGroupLinksTheRowsOwnAxis) {
    // CurrentAxis is 1; the group lists a parameter of axis 2.
    StartDrive(144);
    const int axis2Id = EncodeParameterId(2, 1, 0, 11);
    ASSERT_TRUE(ParameterDatabase.Execute("INSERT INTO TB_GROUPCONFIG (GROUPNAME, GROUPNO, GTOTAL, DEVCODE) "
                                          "VALUES ('Axes', 1, 2, 144)"));
    ASSERT_TRUE(ParameterDatabase.Execute("INSERT INTO TB_ITEMCONFIG (ITEMNAME, ITEMID, GROUPNO, TOTAL, DEVCODE) "
                                          "VALUES ('B', 1, 1, 1, 144)"));
    ASSERT_TRUE(ParameterDatabase.Execute("INSERT INTO TB_ITEMCONFIG (ITEMNAME, ITEMID, GROUPNO, TOTAL, DEVCODE) "
                                          "VALUES ('C', 2, 1, 1, 144)"));
    ASSERT_TRUE(ParameterDatabase.Execute("INSERT INTO TB_GROUPCONFIG_144 (PARAMID, ITEMNAME, GROUPNO, ITEMID) "
                                          "VALUES (?, 'B', 1, 1)",
                                          BindValues(static_cast<long long>(axis2Id))));
    ASSERT_TRUE(ParameterDatabase.Execute("INSERT INTO TB_GROUPCONFIG_144 (PARAMID, ITEMNAME, GROUPNO, ITEMID) "
                                          "VALUES (4, 'C', 1, 2)"));
    Configure& window = Open();
    QTreeWidgetItem* group = Top(1);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->childCount(), 2);
    window.OnTreeClick(group->child(0));
    ASSERT_EQ(window.List()->topLevelItemCount(), 1);
    QStringList entries;
    window.SetMenuRunner([&](QMenu& menu, const QPoint&) {
        for (QAction* action : menu.actions())
            if (action->menu())
                for (QAction* item : action->menu()->actions())
                    entries << item->text();
    });
    window.OnListRightClick(window.List()->topLevelItem(0), QPoint());
    ASSERT_EQ(entries, (QStringList{"B", "C"}));
    window.OnCommand(10001);
    int linked = 0;
    ParameterDatabase.QueryInt("SELECT PARAMID FROM TB_GROUPCONFIG_144 WHERE ITEMNAME = 'C'", "PARAMID", &linked);
    // C's link is expected to carry the id of the listed row's axis 2 parameter, not one built
    // from the current axis.
    EXPECT_EQ(linked, axis2Id);
}

TEST_F(ConfigureGroups, AnItemNameLinkedInAnotherGroupOfTheFamilyIsConflicted) {
    // "Speed" is an item of "Tuning" with its links; "Other" lists the name without a link row.
    IdentifyFamily(20, false);
    ASSERT_TRUE(ParameterDatabase.Execute("INSERT INTO TB_GROUPCONFIG (GROUPNAME, GROUPNO, GTOTAL, DEVCODE) "
                                          "VALUES ('Other', 2, 1, 20)"));
    ASSERT_TRUE(ParameterDatabase.Execute("INSERT INTO TB_ITEMCONFIG (ITEMNAME, ITEMID, GROUPNO, TOTAL, DEVCODE) "
                                          "VALUES ('Acc', 1, 2, 1, 20)"));
    ASSERT_TRUE(ParameterDatabase.Execute("INSERT INTO TB_GROUPCONFIG_20 (PARAMID, ITEMNAME, GROUPNO, ITEMID) "
                                          "VALUES (4, 'Acc', 2, 1)"));
    ASSERT_TRUE(ParameterDatabase.Execute("INSERT INTO TB_ITEMCONFIG (ITEMNAME, ITEMID, GROUPNO, TOTAL, DEVCODE) "
                                          "VALUES ('Speed', 2, 2, 1, 20)"));
    Open();
    // The tree shows the fixed axis, then the groups in the order of their numbers.
    ASSERT_EQ(TopLevel(), (QStringList{"Axis 1", "Tuning", "Other"}));
    Select(Top(2));
    names_ = {"Speed"};
    MessageBoxRecorder boxes;
    boxes.Expect("Name conflicted", IDOK, "Hint");
    // The refused name adds no link: Other keeps only Acc's link row, and the tree still shows one
    // item under it.
    window_->OnAddItem();
    boxes.VerifyAllShown();
    int links = -1;
    ParameterDatabase.QueryInt("SELECT COUNT(*) AS N FROM TB_GROUPCONFIG_20 WHERE GROUPNO = 2", "N", &links);
    EXPECT_EQ(links, 1);
    EXPECT_EQ(Top(2)->childCount(), 1);
}

// Text takes the edit's content only through OnOK. An empty edit still accepts the dialog, and
// text typed before reject leaves Text empty until the next OnOK.
TEST(ConfigActionBox, OkReturnsTheTextAndCancelKeepsIt) {
    ConfigAction box;
    box.SetCaption(QStringLiteral("New Item"));
    box.SetLabel(QStringLiteral("New Item"));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("New Item"));
    box.OnOK();
    EXPECT_EQ(box.Text(), QString());
    EXPECT_EQ(box.result(), QDialog::Accepted);
    box.Edit()->setText(QStringLiteral("Speed"));
    box.reject();
    EXPECT_EQ(box.Text(), QString());
    box.OnOK();
    EXPECT_EQ(box.Text(), QStringLiteral("Speed"));
}

} // namespace
