#pragma once
// The statements behind the user-group commands of the parameter window, each command in one
// transaction: a failure rolls all of it back and shows the engine's error once, so the tables
// never keep half a group. Names are bound values; the tables are the fixed group tables and the
// family's link table.
#include <optional>
#include <string>
#include <vector>

// Bytes a name takes in the drives' tools' code page: ASCII one, every other character two.
int NameByteLength(const std::string& utf8);
constexpr int MaxNameBytes = 6;
constexpr int MaxUserGroups = 8;
constexpr int MaxGroupItems = 9;
// The placeholder item of a new group: "Segment0" for the family's first group.
constexpr const char* FirstPlaceholderName = "Segment0";
constexpr const char* PlaceholderName = "Segment 0";
constexpr int PlaceholderParameterId = 4;

// A new group of the family (GROUPNO highest + 1, or 1) with its placeholder item and link row.
// The new GROUPNO, or nothing after a failure.
std::optional<int> AddGroupRows(const std::string& name);
bool RenameGroupRow(int groupNo, const std::string& name);
// Deletes the group's items (TOTAL above 1 only lowers TOTAL) and the group row when its GTOTAL
// allows.
bool DeleteGroupRows(int groupNo, const std::vector<int>& itemIds);

// Adding an item: the placeholder taken over (the item gets ITEMID 1), an existing item linked
// again (TOTAL + 1 and a link row), or a new item with ITEMID last + 1.
enum class ItemAdd { Placeholder, Existing, New };
bool AddItemRows(int groupNo, const std::string& name, ItemAdd kind, int itemId);
// Deletes an item; the group's last item turns back into the placeholder "Segment 0".
bool DeleteItemRows(int groupNo, int itemId, bool lastItem);

// The link rows of an item: its ITEMID and whether the parameter is linked already; the last
// row's PARAMID tells whether only the placeholder link (4) is there.
struct ItemLinks {
    int itemId = 0;
    int lastParameterId = 0;
    bool conflict = false;
    bool found = false;
};
ItemLinks LookupItemLinks(int groupNo, const std::string& itemName, int parameterId);
// Whether a link row of any group of the family carries the item name.
bool ItemNameLinkedInFamily(const std::string& itemName);
// Links the parameter: replaces the placeholder link 4 or adds a row.
bool LinkParameterToItem(int groupNo, const std::string& itemName, const ItemLinks& links, int parameterId);

// (group counted from 1, position counted from 1) of an "Add to" command number (10000 and up)
// over the items per group; nothing outside.
struct GroupPosition {
    int group = 0;
    int position = 0;
    bool operator==(const GroupPosition&) const = default;
};
std::optional<GroupPosition> DecodeAddToCommand(int command, const std::vector<int>& groupItemCounts);
constexpr int FirstAddToCommand = 10000;
constexpr int LastAddToCommand = 10085;
