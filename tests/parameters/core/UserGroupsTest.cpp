/*
 * Tests the user group and item tables of one device family against the parameter database. Groups
 * are added, numbered and deleted. Items take over and give back a placeholder row, parameters are
 * linked to items, and add-to menu commands decode into a group and a position. The fixture
 * selects family 19 after the base world is set up. Count and Text read one column of a query, so
 * each test can inspect TB_GROUPCONFIG, TB_ITEMCONFIG and the per-family TB_GROUPCONFIG_19
 * directly.
 */
#include "parameters/UserGroups.h"

#include "MessageBoxRecorder.h"
#include "ParameterTestSupport.h"
#include "parameters/GroupRead.h"

namespace {

using namespace parameter_test;

class UserGroups : public ParameterWorld {
protected:
    void SetUp() override {
        ParameterWorld::SetUp();
        IdentifyFamily(19, false); // a family without sample groups
    }
    // -1 is what comes back if QueryInt leaves n unwritten, so each query must name its count
    // column N.
    static int Count(const std::string& sql) {
        int n = -1;
        ParameterDatabase.QueryInt(sql, "N", &n);
        return n;
    }
    // Returns an empty string if QueryString leaves s untouched; column names the result column to
    // read.
    static std::string Text(const std::string& sql, const std::string& column) {
        std::string s;
        ParameterDatabase.QueryString(sql, column, &s);
        return s;
    }
};

TEST_F(UserGroups, NamesCountCodePageBytes) {
    EXPECT_EQ(NameByteLength("abcdef"), 6);
    // The two CJK characters count two bytes each: 2*2 + 3 = 7, where UTF-8 would give 9.
    EXPECT_EQ(NameByteLength("增益abc"), 7);
    EXPECT_EQ(NameByteLength("增益ab"), 6);
}

TEST_F(UserGroups, NumbersAndPlaceholders) {
    // Group numbers start at 1. A new group gets a placeholder item row named Segment0 and one
    // link row with ITEMID -1 and PARAMID 4.
    EXPECT_EQ(AddGroupRows("First"), 1);
    EXPECT_EQ(Text("SELECT ITEMNAME FROM TB_ITEMCONFIG WHERE DEVCODE = 19 AND GROUPNO = 1", "ITEMNAME"), "Segment0");
    EXPECT_EQ(Count("SELECT COUNT(*) AS N FROM TB_GROUPCONFIG_19 WHERE GROUPNO = 1 AND ITEMID = -1 AND PARAMID = 4"),
              1);
    EXPECT_EQ(AddGroupRows("Second"), 2);
    EXPECT_EQ(Text("SELECT ITEMNAME FROM TB_ITEMCONFIG WHERE DEVCODE = 19 AND GROUPNO = 2", "ITEMNAME"), "Segment 0");
    // Deleting group 1 with the item list {-1} removes its item rows and its links, leaving only
    // the second group.
    EXPECT_TRUE(DeleteGroupRows(1, {-1}));
    EXPECT_EQ(Count("SELECT COUNT(*) AS N FROM TB_GROUPCONFIG WHERE DEVCODE = 19"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) AS N FROM TB_GROUPCONFIG_19 WHERE GROUPNO = 1"), 0);
    // The next group is 3, not 1, so a deleted group's number is not handed out again here.
    EXPECT_EQ(AddGroupRows("Third"), 3);
}

TEST_F(UserGroups, ItemsTakeOverThePlaceholderAndTheLastOneGivesItBack) {
    ASSERT_EQ(AddGroupRows("G"), 1);
    // The first item takes over the placeholder row instead of adding one: ITEMID 1, TOTAL 1, and
    // its link row is renamed too.
    ASSERT_TRUE(AddItemRows(1, "Speed", ItemAdd::Placeholder, 1));
    EXPECT_EQ(Count("SELECT COUNT(*) AS N FROM TB_ITEMCONFIG WHERE DEVCODE = 19 AND ITEMID = 1 AND TOTAL = 1 AND "
                    "ITEMNAME = 'Speed'"),
              1);
    EXPECT_EQ(Count("SELECT COUNT(*) AS N FROM TB_GROUPCONFIG_19 WHERE ITEMID = 1 AND ITEMNAME = 'Speed'"), 1);
    ASSERT_TRUE(AddItemRows(1, "Pos", ItemAdd::New, 2));
    ASSERT_TRUE(DeleteItemRows(1, 2, false));
    EXPECT_EQ(Count("SELECT COUNT(*) AS N FROM TB_ITEMCONFIG WHERE DEVCODE = 19 AND GROUPNO = 1"), 1);
    // With true, the last item's row turns back into the placeholder "Segment 0" with TOTAL 0, and
    // its link gets PARAMID 4 again.
    ASSERT_TRUE(DeleteItemRows(1, 1, true));
    EXPECT_EQ(Count("SELECT COUNT(*) AS N FROM TB_ITEMCONFIG WHERE DEVCODE = 19 AND ITEMID = -1 AND ITEMNAME = "
                    "'Segment 0' AND TOTAL = 0"),
              1);
    EXPECT_EQ(Count("SELECT COUNT(*) AS N FROM TB_GROUPCONFIG_19 WHERE ITEMID = -1 AND PARAMID = 4"), 1);
}

TEST_F(UserGroups, AddToReplacesThePlaceholderLinkThenAddsAndRefusesTheSameAgain) {
    ASSERT_EQ(AddGroupRows("G"), 1);
    ASSERT_TRUE(AddItemRows(1, "Speed", ItemAdd::Placeholder, 1));
    // Parameter 102 is not linked yet, so there is no conflict. The 4 seen is the placeholder link
    // that the first real link replaces.
    ItemLinks links = LookupItemLinks(1, "Speed", 102);
    EXPECT_FALSE(links.conflict);
    EXPECT_EQ(links.lastParameterId, 4);
    ASSERT_TRUE(LinkParameterToItem(1, "Speed", links, 102));
    EXPECT_EQ(Count("SELECT COUNT(*) AS N FROM TB_GROUPCONFIG_19 WHERE ITEMNAME = 'Speed'"), 1);
    links = LookupItemLinks(1, "Speed", 103);
    // A second parameter adds a row instead of replacing one, and asking for 103 again reports a
    // conflict.
    ASSERT_TRUE(LinkParameterToItem(1, "Speed", links, 103));
    EXPECT_EQ(Count("SELECT COUNT(*) AS N FROM TB_GROUPCONFIG_19 WHERE ITEMNAME = 'Speed'"), 2);
    EXPECT_TRUE(LookupItemLinks(1, "Speed", 103).conflict);
}

TEST_F(UserGroups, AddToCommandsDecodeIntoGroupAndPosition) {
    // Two groups hold 3 and 2 items, and commands count from 10000 across them. So 10000..10002
    // are group 1, positions 1..3, and 10003..10004 are group 2. 10005 is past the last item, 9999
    // is below the base, and with no groups nothing decodes.
    const std::vector<int> counts = {3, 2};
    EXPECT_EQ(DecodeAddToCommand(10000, counts), (GroupPosition{1, 1}));
    EXPECT_EQ(DecodeAddToCommand(10002, counts), (GroupPosition{1, 3}));
    EXPECT_EQ(DecodeAddToCommand(10003, counts), (GroupPosition{2, 1}));
    EXPECT_EQ(DecodeAddToCommand(10004, counts), (GroupPosition{2, 2}));
    EXPECT_FALSE(DecodeAddToCommand(10005, counts));
    EXPECT_FALSE(DecodeAddToCommand(9999, counts));
    EXPECT_FALSE(DecodeAddToCommand(10000, {}));
}

TEST_F(UserGroups, RenameKeepsAnotherFamilysGroupOfTheSameNumber) {
    IdentifyFamily(20, false);
    // Only family 20's group 1 is renamed, and family 96's group keeps "Tuning". The apostrophe is
    // stored as typed and loads back unchanged.
    ASSERT_TRUE(RenameGroupRow(1, "O'Neil"));
    EXPECT_EQ(Text("SELECT GROUPNAME FROM TB_GROUPCONFIG WHERE DEVCODE = 20", "GROUPNAME"), "O'Neil");
    EXPECT_EQ(Text("SELECT GROUPNAME FROM TB_GROUPCONFIG WHERE DEVCODE = 96", "GROUPNAME"), "Tuning");
    std::vector<UserGroup> groups;
    ASSERT_TRUE(LoadUserGroups(groups));
    EXPECT_EQ(groups.at(0).name, "O'Neil");
}

TEST_F(UserGroups, AFailingStatementLeavesAllThreeTablesAsBefore) {
    // Without the per-family table, AddGroupRows fails part way. The zero counts show its earlier
    // group and item inserts were undone as well.
    ASSERT_TRUE(ParameterDatabase.Execute("DROP TABLE TB_GROUPCONFIG_19"));
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    EXPECT_FALSE(AddGroupRows("G"));
    EXPECT_EQ(boxes.Count(), 1) << "the error once";
    EXPECT_EQ(Count("SELECT COUNT(*) AS N FROM TB_GROUPCONFIG WHERE DEVCODE = 19"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) AS N FROM TB_ITEMCONFIG WHERE DEVCODE = 19"), 0);
}

} // namespace
