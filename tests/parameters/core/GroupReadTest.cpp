/*
 * Tests loading a family's user groups from the sample parameter database and reading a group's
 * values from a simulated drive. Each test builds the ParameterWorld fixture with StartDrive,
 * loads the groups with LoadUserGroups, and then calls ReadGroupValues with an item index, or with
 * -1 for the group root. The checks look at the completed and listed flags, the entries and rows
 * that come back, the requests the drive saw, and the CURRENT_VALUE that ends up in the family
 * table.
 */
#include "parameters/GroupRead.h"

#include "MessageBoxRecorder.h"
#include "ParameterTestSupport.h"
#include "parameters/ParameterRules.h"

namespace {

using namespace parameter_test;

class GroupRead : public ParameterWorld {};

// The sample database gives family 20 one group with two items. Changing DeviceFamily alone
// changes the result, so LoadUserGroups reads the family at call time; a family with no groups
// still succeeds and gives an empty list.
TEST_F(GroupRead, LoadsTheFamilysSampleGroupWithItsItems) {
    StartDrive(20);
    std::vector<UserGroup> groups;
    ASSERT_TRUE(LoadUserGroups(groups));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "Tuning");
    EXPECT_EQ(groups[0].groupNo, 1);
    EXPECT_EQ(groups[0].itemIds, (std::vector<int>{1, 2}));
    EXPECT_EQ(groups[0].itemNames, (std::vector<std::string>{"Speed", "Pos"}));
    DeviceFamily = 19; // a family without groups
    groups.clear();
    ASSERT_TRUE(LoadUserGroups(groups));
    EXPECT_TRUE(groups.empty());
}

TEST_F(GroupRead, GroupRootLoadsTheEntriesWithoutTouchingTheDrive) {
    StartDrive(20);
    std::vector<UserGroup> groups;
    ASSERT_TRUE(LoadUserGroups(groups));
    // Drops what the drive has seen so far, so the later check counts only requests made by
    // ReadGroupValues.
    TakeRequests();
    // Index -1 asks for the group root. It fills the entries from the database, lists no rows and
    // sends nothing to the drive.
    const GroupReadResult result = ReadGroupValues(groups[0], -1);
    EXPECT_TRUE(result.completed);
    EXPECT_FALSE(result.listed);
    EXPECT_TRUE(TakeRequests().empty());
    ASSERT_EQ(result.entries.size(), 3u);
    // Id 102 decodes to axis 1, section 1, sequence 1 under (axis − 1)·sections·100 + section·100
    // + sequence + 1.
    EXPECT_EQ(result.entries[0].parameterId, 102);
    EXPECT_EQ(result.entries[0].section, 1);
    EXPECT_EQ(result.entries[0].sequence, 1);
    EXPECT_EQ(result.entries[0].axis, 1);
}

// Reading one item reads and stores every entry of the group, but lists only the chosen item.
TEST_F(GroupRead, ItemReadStoresEveryEntryAndListsTheItem) {
    StartDrive(20);
    std::vector<UserGroup> groups;
    ASSERT_TRUE(LoadUserGroups(groups));
    TakeRequests();
    const GroupReadResult result = ReadGroupValues(groups[0], 1); // "Pos": parameter 101
    EXPECT_TRUE(result.completed);
    // One single-register read per entry of the group, at section base + section * 256 + q.
    EXPECT_EQ(TakeRequests(), (std::vector<SeenRequest>{{3, 257, 1}, {3, 258, 1}, {3, 256, 1}}));
    // The reads go in the order of the group's entries, not in register order: 257 and 258 come
    // before 256.
    ASSERT_TRUE(result.listed);
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows[0].section, 1);
    EXPECT_EQ(result.rows[0].sequence, 0);
    // The row has one decimal, so the stored value is the drive's initial register value divided
    // by 10.
    const float expected = static_cast<float>(sim::InitialParameterValue(20, 1, 1, 0)) / 10.0f;
    EXPECT_FLOAT_EQ(StoredValue("TB_KV2D_PRO_PARAMETER", 1, 0), expected);
    // Sequence 1 belongs to another item but is stored as well, because every entry of the group
    // was read.
    EXPECT_FLOAT_EQ(StoredValue("TB_KV2D_PRO_PARAMETER", 1, 1),
                    static_cast<float>(sim::InitialParameterValue(20, 1, 1, 1)) / 10.0f);
}

// With every read failing, the call still reports completed. Each entry is marked unread and the
// stored value stays as it was before.
TEST_F(GroupRead, AnEntryWhoseReadFailedIsNotStored) {
    StartDrive(20);
    std::vector<UserGroup> groups;
    ASSERT_TRUE(LoadUserGroups(groups));
    const float before = StoredValue("TB_KV2D_PRO_PARAMETER", 1, 0);
    drive_->SetFaults(sim::Faults{.exceptionCode = 1}); // every read answers 128
    const GroupReadResult result = ReadGroupValues(groups[0], 1);
    EXPECT_TRUE(result.completed);
    for (const GroupParameterEntry& e : result.entries)
        EXPECT_FALSE(e.read);
    EXPECT_FLOAT_EQ(StoredValue("TB_KV2D_PRO_PARAMETER", 1, 0), before);
}

// The drive was started and then marked offline. Item 0 is listed from the stored values (two
// rows), and no request reaches the drive.
TEST_F(GroupRead, OfflineListsTheStoredValueWithoutRequests) {
    StartDrive(96);
    PortOpen = false;
    DriveOnline = false;
    std::vector<UserGroup> groups;
    ASSERT_TRUE(LoadUserGroups(groups));
    TakeRequests();
    const GroupReadResult result = ReadGroupValues(groups[0], 0);
    EXPECT_TRUE(result.listed);
    EXPECT_EQ(result.rows.size(), 2u);
    EXPECT_TRUE(TakeRequests().empty());
}

// The name lists come from the database for the current family. The second item of group 1 carries
// the number 2.
TEST_F(GroupRead, GroupAndItemNameListsOfTheFamily) {
    StartDrive(96);
    std::vector<GroupNameEntry> names;
    ASSERT_TRUE(LoadFamilyGroupNames(names));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].name, "Tuning");
    std::vector<GroupNameEntry> items;
    ASSERT_TRUE(LoadGroupItemNameList(1, items));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].name, "Pos");
    EXPECT_EQ(items[1].number, 2);
}

} // namespace
