#pragma once
// User parameter groups as the window reads them: the family's groups and items for the tree,
// a group's parameter links, and the read of one item's parameters from the drive into the
// family table and the list. Touches no window; a vanished serial port surfaces as
// CSerialException for the caller's link-lost path.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ParameterList.h"
#include "ParameterValues.h"

struct UserGroup {
    std::string name;
    int groupNo = 0;
    std::vector<int> itemIds;           // in tree order; {-1} for a group with its placeholder only
    std::vector<std::string> itemNames; // the tree's children (the placeholder has none)
};

// The family's groups and items in GROUPNO, ITEMID order; false after a database error (shown).
bool LoadUserGroups(std::vector<UserGroup>& groups);

struct GroupNameEntry {
    std::string name;
    int number = 0;
};
// The family's groups of TB_GROUPCONFIG by GROUPNO; false after a database error (shown).
bool LoadFamilyGroupNames(std::vector<GroupNameEntry>& names);
// The items of TB_ITEMCONFIG of a group of the family by ITEMID.
bool LoadGroupItemNameList(int groupNo, std::vector<GroupNameEntry>& items);

struct GroupParameterEntry {
    int axis = 1;
    int sequence = 0;
    int section = 0;
    std::uint16_t value = 0;
    int parameterId = 0;
    int itemId = 0;
    bool read = false; // value came from a read that returned 0
};

// The link rows of a group, ordered by ITEMID, with axis, section and sequence from PARAMID.
bool LoadGroupParameterEntries(int groupNo, std::vector<GroupParameterEntry>& entries);

struct GroupReadResult {
    bool completed = false;
    bool listed = false;
    std::vector<GroupParameterEntry> entries;
    std::vector<ParameterListRow> rows;
    std::map<int, ParameterAttribute> attributes; // by entry index
    int requests = 0;
};

// Loads the group's entries; for an item (index into group.itemIds, -1 for none) reads every
// entry from the drive, stores what was read and lists the item.
GroupReadResult ReadGroupValues(const UserGroup& group, int item);
