/*
 * Reads user parameter groups from the parameter database and their values from the drive.
 * LoadUserGroups builds the tree from TB_GROUPCONFIG joined to the family's link table.
 * LoadGroupParameterEntries turns a group's link rows into axis, section and sequence entries.
 * ReadGroupValues then reads those entries register by register, stores them into the family table
 * through StoreGroupValues and lists the item through ListGroupItemRows. Database errors are shown
 * in a message box and make the loaders return false, and every function here depends on
 * DeviceFamily, the drive reads also on PortOpen and DriveOnline.
 */
#include "GroupRead.h"

#include <algorithm>

#include "ParameterRules.h"
#include "core/DriveFamilies.h"
#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "platform/MessageBox.h"

bool LoadUserGroups(std::vector<UserGroup>& groups) {
    const int family = DeviceFamily.load();
    const std::string link = GroupLinkTableName(family);
    DbConnectionPtr connection = ParameterConnection();
    // A missing connection or link table counts as success, with groups left untouched.
    if (!connection || link.empty())
        return true;
    // The DEVCODE filter sits in the join condition, and rows come sorted by group and then item,
    // so all rows of one group arrive together; the grouping below relies on that order.
    const std::string sql =
        "SELECT TB_GROUPCONFIG.GROUPNO, " + link + ".ITEMID, TB_GROUPCONFIG.GROUPNAME, " + link + ".ITEMNAME, " + link +
        ".PARAMID FROM TB_GROUPCONFIG INNER JOIN " + link + " ON TB_GROUPCONFIG.GROUPNO = " + link +
        ".GROUPNO AND TB_GROUPCONFIG.DEVCODE = ? ORDER BY " + link + ".GROUPNO, " + link + ".ITEMID";
    std::string error;
    // previousGroup starts at 0, but the groups.empty() test still makes the first row open a
    // group, even one with GROUPNO 0.
    int previousGroup = 0;
    std::string lastItem;
    QueryRows(
        sql, BindValues(static_cast<long long>(family)),
        [&](DbStatement& row) {
            int groupNo = 0;
            int itemId = 0;
            std::string groupName;
            std::string itemName;
            // A missing column returns false, which ends the query with the statement's error.
            if (!row.Get("GROUPNO", groupNo) || !row.Get("ITEMID", itemId) || !row.Get("GROUPNAME", groupName) ||
                !row.Get("ITEMNAME", itemName))
                return false;
            // A new group always stores its first item id, even -1, which gives the {-1}
            // placeholder with no names; lastItem is cleared so the group's first name is never
            // compared with the previous group's.
            if (groups.empty() || groupNo != previousGroup) {
                groups.push_back({groupName, groupNo, {itemId}, {}});
                previousGroup = groupNo;
                lastItem.clear();
                if (itemId != -1) {
                    groups.back().itemNames.push_back(itemName);
                    lastItem = itemName;
                }
            } else if (itemName != lastItem) { // a further parameter of the same item adds nothing
                // Rows (item 1, "A"), (item 1, "A"), (item 2, "B") give itemIds {1, 2} and
                // itemNames {"A", "B"}.
                groups.back().itemIds.push_back(itemId);
                groups.back().itemNames.push_back(itemName);
                lastItem = itemName;
            }
            return true;
        },
        error);
    // Groups gathered before the error stay in groups.
    if (!error.empty()) {
        ShowMessageBox(error, ApplicationTitle, MbIcon::None, MbButtons::Ok);
        return false;
    }
    return true;
}

namespace {
// Each row's name and number column goes into one entry; shared by the two name-list loaders
// below.
bool LoadNames(const std::string& sql, const DbParams& params, const char* nameColumn, const char* numberColumn,
               std::vector<GroupNameEntry>& names) {
    std::string error;
    QueryRows(
        sql, params,
        [&](DbStatement& row) {
            GroupNameEntry entry;
            if (!row.Get(nameColumn, entry.name) || !row.Get(numberColumn, entry.number))
                return false;
            names.push_back(std::move(entry));
            return true;
        },
        error);
    if (!error.empty()) {
        ShowMessageBox(error, ApplicationTitle, MbIcon::None, MbButtons::Ok);
        return false;
    }
    return true;
}
} // namespace

bool LoadFamilyGroupNames(std::vector<GroupNameEntry>& names) {
    return LoadNames("SELECT GROUPNAME, GROUPNO FROM TB_GROUPCONFIG WHERE DEVCODE = ? ORDER BY GROUPNO",
                     BindValues(static_cast<long long>(DeviceFamily.load())), "GROUPNAME", "GROUPNO", names);
}

bool LoadGroupItemNameList(int groupNo, std::vector<GroupNameEntry>& items) {
    return LoadNames("SELECT ITEMNAME, ITEMID FROM TB_ITEMCONFIG WHERE GROUPNO = ? AND DEVCODE = ? ORDER BY ITEMID",
                     BindValues(static_cast<long long>(groupNo), static_cast<long long>(DeviceFamily.load())),
                     "ITEMNAME", "ITEMID", items);
}

bool LoadGroupParameterEntries(int groupNo, std::vector<GroupParameterEntry>& entries) {
    const std::string link = GroupLinkTableName(DeviceFamily.load());
    // Unlike LoadUserGroups, a missing connection or link table returns false here.
    DbConnectionPtr connection = ParameterConnection();
    if (!connection || link.empty())
        return false;
    std::string error;
    QueryRows(
        "SELECT PARAMID, ITEMID FROM " + link + " WHERE GROUPNO = ? ORDER BY ITEMID",
        BindValues(static_cast<long long>(groupNo)),
        [&](DbStatement& row) {
            GroupParameterEntry e;
            if (!row.Get("PARAMID", e.parameterId) || !row.Get("ITEMID", e.itemId))
                return false;
            entries.push_back(e);
            return true;
        },
        error);
    // Decoding runs before the error check, so rows gathered before a database error are decoded
    // too.
    const int sectionCount = SectionCount.load();
    for (GroupParameterEntry& e : entries) {
        const ParameterKey key = DecodeParameterId(e.parameterId, sectionCount);
        e.axis = key.axis;
        e.section = key.section;
        e.sequence = key.sequence;
    }
    if (!error.empty()) {
        ShowMessageBox(error, ApplicationTitle, MbIcon::None, MbButtons::Ok);
        return false;
    }
    return true;
}

namespace {

// Attributes are keyed by the entry's index in entries, so they line up with
// GroupReadResult::entries; an entry whose attribute does not load is skipped and stores nothing.
void StoreGroupValues(const std::vector<GroupParameterEntry>& entries, std::map<int, ParameterAttribute>& attributes) {
    const int family = DeviceFamily.load();
    std::vector<CurrentValue> stored;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const GroupParameterEntry& e = entries[i];
        ParameterAttribute a;
        if (!LoadParameterAttribute(e.parameterId, a))
            continue;
        attributes[static_cast<int>(i)] = a;
        // The register is turned into text with its attribute and parsed back; text that does not
        // parse is stored as 0.
        if (e.read) // a failed read stores nothing
            stored.push_back(
                {e.axis, e.section, e.sequence, ParseNumber(RegisterToText(family, e.value, a)).value_or(0.0)});
    }
    StoreCurrentValues(stored);
}

} // namespace

// A negative item loads only the entries and reports completed without any drive traffic.
GroupReadResult ReadGroupValues(const UserGroup& group, int item) {
    GroupReadResult result;
    LoadGroupParameterEntries(group.groupNo, result.entries);
    if (item < 0) {
        result.completed = true;
        return result;
    }
    if (PortOpen.load()) {
        DriveRegisterMap map{};
        // Without a register map every entry stays unread, yet the item is still listed below.
        if (CurrentRegisterMap(map)) {
            for (GroupParameterEntry& e : result.entries) {
                // With sectionBase 1000, axisStride 500 and sectionSpan 100, axis 2, section 3,
                // sequence 4 reads address 1000 + 500 + 300 + 4 = 1804.
                const int address =
                    map.sectionBase + (e.axis - 1) * map.axisStride + e.section * map.sectionSpan + e.sequence;
                ++result.requests;
                const LinkResult r = ReadHoldingRegisters(0, static_cast<std::uint16_t>(address), 1, &e.value);
                // A link failure is shown and returns at once with completed false and nothing
                // stored; later entries stay unread, while other results only leave read false.
                if (IsLinkFailure(r)) {
                    ShowLinkFailure(r);
                    return result;
                }
                e.read = r == LinkDone;
            }
        }
    }
    if (DriveOnline.load())
        StoreGroupValues(result.entries, result.attributes);
    // An item index past itemIds returns with completed false, after the values were stored.
    if (item >= static_cast<int>(group.itemIds.size()))
        return result;
    result.listed = ListGroupItemRows(group.groupNo, group.itemIds[static_cast<std::size_t>(item)], result.rows);
    result.completed = true;
    return result;
}
