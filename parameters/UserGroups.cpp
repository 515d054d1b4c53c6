/*
 * Keeps the user group tables of the connected drive family in step. TB_GROUPCONFIG holds one row
 * per group with its GTOTAL, TB_ITEMCONFIG one row per item of a group with its TOTAL, and the
 * family's link table ties items to parameter ids. Each change runs as one transaction through
 * InTransaction, and callers chain their statements with && so the first failure stops the rest
 * and everything rolls back. An empty group is held as a placeholder item with ITEMID -1 and a
 * link row carrying PlaceholderParameterId; adding the first real item turns it into item 1, and
 * removing the last item restores it. LinkParameterToItem relies on the result of a
 * LookupItemLinks call made before it.
 */
#include "UserGroups.h"

#include <functional>

#include "ParameterList.h"
#include "core/ProgramState.h"
#include "platform/MessageBox.h"

namespace {

// Runs the steps in one transaction; the first failing statement rolls everything back and
// its error is shown once.
bool InTransaction(const std::function<bool(DbStatement&)>& steps) {
    // Without a connection the steps never run and nothing is shown.
    DbConnectionPtr connection = ParameterConnection();
    if (!connection)
        return false;
    std::string error;
    {
        DbStatement statement(connection);
        // A step answering false and a failed commit are handled alike; when the statement has no
        // error text, the fixed sentence is shown instead.
        if (!steps(statement) || !statement.Commit())
            error =
                statement.Error().empty() ? std::string("The group tables could not be changed.") : statement.Error();
        // Rollback is called on every path, after a successful commit too; the error box comes
        // only once the statement's scope has closed.
        statement.Rollback();
    }
    if (!error.empty()) {
        ShowDatabaseError(error);
        return false;
    }
    return true;
}

// One integer of the first row (the statement stays in its transaction).
bool QueryOne(DbStatement& statement, const std::string& sql, const DbParams& params, const char* column, int& out) {
    if (!statement.Execute(sql, params))
        return false;
    // Each fetched row overwrites out, so the last row's value remains; with no row out keeps what
    // the caller put there, which is why callers start from 0.
    while (statement.Fetch())
        if (!statement.Get(column, out))
            return false;
    // Success also needs Failed() to be false once fetching stops.
    return !statement.Failed();
}

// The family as the long long that the bound parameters take.
long long Family() {
    return DeviceFamily.load();
}

// The link table is chosen per family, so its statements key on GROUPNO and ITEMID alone; an empty
// name makes every caller stop before touching the database.
std::string LinkTable() {
    return GroupLinkTableName(DeviceFamily.load());
}

} // namespace

// ASCII bytes count 1, each lead byte of a multi-byte character counts 2 and continuation bytes
// count nothing, so a two-byte and a three-byte character each add 2.
int NameByteLength(const std::string& utf8) {
    int bytes = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80)
            bytes += 1;
        else if ((c & 0xC0) != 0x80) // the lead byte of a multi-byte character
            bytes += 2;
    }
    return bytes;
}

std::optional<int> AddGroupRows(const std::string& name) {
    const std::string link = LinkTable();
    if (link.empty())
        return std::nullopt;
    int groupNo = 0;
    // A family's first group is number 1 and gets FirstPlaceholderName; later ones take the
    // highest GROUPNO plus one, so with groups 1, 2 and 5 the new group is 6 even though only
    // three exist.
    const bool ok = InTransaction([&](DbStatement& st) {
        int highest = 0;
        int count = 0;
        if (!QueryOne(st, "SELECT COUNT(*) AS N FROM TB_GROUPCONFIG WHERE DEVCODE = ?", BindValues(Family()), "N",
                      count))
            return false;
        if (count > 0 && !QueryOne(st, "SELECT MAX(GROUPNO) AS M FROM TB_GROUPCONFIG WHERE DEVCODE = ?",
                                   BindValues(Family()), "M", highest))
            return false;
        groupNo = count == 0 ? 1 : highest + 1;
        const std::string placeholder = count == 0 ? FirstPlaceholderName : PlaceholderName;
        DbParams group = BindValues(static_cast<long long>(groupNo), Family());
        // The name goes in front so that it meets the first ?, ahead of the numbers BindValues
        // supplies.
        group.insert(group.begin(), DbValue(std::in_place_type<std::string>, name));
        // The placeholder item has ITEMID -1 and TOTAL 0, and its link row carries
        // PlaceholderParameterId, so the new group holds one empty entry.
        DbParams item = BindValues(-1LL, static_cast<long long>(groupNo), 0LL, Family());
        item.insert(item.begin(), DbValue(std::in_place_type<std::string>, placeholder));
        DbParams linkRow = BindValues(static_cast<long long>(PlaceholderParameterId));
        linkRow.emplace_back(std::in_place_type<std::string>, placeholder);
        linkRow.emplace_back(std::in_place_type<long long>, groupNo);
        linkRow.emplace_back(std::in_place_type<long long>, -1);
        return st.Execute("INSERT INTO TB_GROUPCONFIG (GROUPNAME, GROUPNO, GTOTAL, DEVCODE) VALUES (?, ?, 1, ?)",
                          group) &&
               st.Execute(
                   "INSERT INTO TB_ITEMCONFIG (ITEMNAME, ITEMID, GROUPNO, TOTAL, DEVCODE) VALUES (?, ?, ?, ?, ?)",
                   item) &&
               st.Execute("INSERT INTO " + link + " (PARAMID, ITEMNAME, GROUPNO, ITEMID) VALUES (?, ?, ?, ?)", linkRow);
    });
    // groupNo is only returned once the transaction has committed.
    if (!ok)
        return std::nullopt;
    return groupNo;
}

bool RenameGroupRow(int groupNo, const std::string& name) {
    return InTransaction([&](DbStatement& st) {
        DbParams params = BindValues(static_cast<long long>(groupNo), Family());
        params.insert(params.begin(), DbValue(std::in_place_type<std::string>, name));
        return st.Execute("UPDATE TB_GROUPCONFIG SET GROUPNAME = ? WHERE GROUPNO = ? AND DEVCODE = ?", params);
    });
}

bool DeleteGroupRows(int groupNo, const std::vector<int>& itemIds) {
    const std::string link = LinkTable();
    if (link.empty())
        return false;
    return InTransaction([&](DbStatement& st) {
        // GTOTAL is read before any item is removed, and that value alone decides at the end
        // whether the group row itself goes.
        int groupTotal = 0;
        if (!QueryOne(st, "SELECT GTOTAL FROM TB_GROUPCONFIG WHERE GROUPNO = ? AND DEVCODE = ?",
                      BindValues(static_cast<long long>(groupNo), Family()), "GTOTAL", groupTotal))
            return false;
        // Any failing item aborts the whole deletion, so items already handled come back with the
        // rollback.
        for (int itemId : itemIds) {
            int total = 0;
            const DbParams key = BindValues(static_cast<long long>(groupNo), static_cast<long long>(itemId), Family());
            const DbParams linkKey = BindValues(static_cast<long long>(groupNo), static_cast<long long>(itemId));
            if (!QueryOne(st, "SELECT TOTAL FROM TB_ITEMCONFIG WHERE GROUPNO = ? AND ITEMID = ? AND DEVCODE = ?", key,
                          "TOTAL", total))
                return false;
            // An item counted more than once loses all its link rows in this group and one from
            // TOTAL, so TOTAL 3 becomes 2; at TOTAL 1 or below it loses its item row and its
            // links.
            if (total - 1 > 0) {
                if (!st.Execute("DELETE FROM " + link + " WHERE GROUPNO = ? AND ITEMID = ?", linkKey) ||
                    !st.Execute("UPDATE TB_ITEMCONFIG SET TOTAL = ? WHERE GROUPNO = ? AND ITEMID = ? AND DEVCODE = ?",
                                BindValues(static_cast<long long>(total - 1), static_cast<long long>(groupNo),
                                           static_cast<long long>(itemId), Family())))
                    return false;
            } else if (!st.Execute("DELETE FROM TB_ITEMCONFIG WHERE GROUPNO = ? AND ITEMID = ? AND DEVCODE = ?", key) ||
                       !st.Execute("DELETE FROM " + link + " WHERE GROUPNO = ? AND ITEMID = ?", linkKey)) {
                return false;
            }
        }
        // A group row with a GTOTAL above 1 stays, as the drives' tools left it.
        if (groupTotal - 1 <= 0)
            return st.Execute("DELETE FROM TB_GROUPCONFIG WHERE GROUPNO = ? AND DEVCODE = ?",
                              BindValues(static_cast<long long>(groupNo), Family()));
        return true;
    });
}

bool AddItemRows(int groupNo, const std::string& name, ItemAdd kind, int itemId) {
    const std::string link = LinkTable();
    if (link.empty())
        return false;
    return InTransaction([&](DbStatement& st) {
        auto named = [&](DbParams params) {
            params.insert(params.begin(), DbValue(std::in_place_type<std::string>, name));
            return params;
        };
        switch (kind) {
        // Placeholder turns the group's empty entry into item 1 with the given name in both tables
        // and sets GTOTAL to 1; itemId is not used here.
        case ItemAdd::Placeholder:
            return st.Execute("UPDATE TB_GROUPCONFIG SET GTOTAL = 1 WHERE GROUPNO = ? AND DEVCODE = ?",
                              BindValues(static_cast<long long>(groupNo), Family())) &&
                   st.Execute("UPDATE TB_ITEMCONFIG SET ITEMNAME = ?, ITEMID = 1, TOTAL = 1 WHERE GROUPNO = ? AND "
                              "DEVCODE = ? AND ITEMID = -1",
                              named(BindValues(static_cast<long long>(groupNo), Family()))) &&
                   st.Execute("UPDATE " + link + " SET ITEMNAME = ?, ITEMID = 1 WHERE GROUPNO = ? AND ITEMID = -1",
                              named(BindValues(static_cast<long long>(groupNo))));
        // Existing raises the item's TOTAL by one and adds another link row, which carries the
        // placeholder parameter id until a parameter is linked.
        case ItemAdd::Existing: {
            DbParams linkRow = BindValues(static_cast<long long>(groupNo), static_cast<long long>(itemId));
            linkRow.emplace_back(std::in_place_type<std::string>, name);
            linkRow.emplace_back(std::in_place_type<long long>, PlaceholderParameterId);
            return st.Execute(
                       "UPDATE TB_ITEMCONFIG SET TOTAL = TOTAL + 1 WHERE GROUPNO = ? AND ITEMID = ? AND DEVCODE = ?",
                       BindValues(static_cast<long long>(groupNo), static_cast<long long>(itemId), Family())) &&
                   st.Execute("INSERT INTO " + link + " (GROUPNO, ITEMID, ITEMNAME, PARAMID) VALUES (?, ?, ?, ?)",
                              linkRow);
        }
        // New creates the item with TOTAL 1 and its first link row, again with the placeholder
        // parameter id.
        case ItemAdd::New: {
            DbParams item = BindValues(static_cast<long long>(groupNo), static_cast<long long>(itemId));
            item.emplace_back(std::in_place_type<std::string>, name);
            item.emplace_back(std::in_place_type<long long>, 1);
            item.emplace_back(std::in_place_type<long long>, Family());
            DbParams linkRow = BindValues(static_cast<long long>(PlaceholderParameterId));
            linkRow.emplace_back(std::in_place_type<std::string>, name);
            linkRow.emplace_back(std::in_place_type<long long>, groupNo);
            linkRow.emplace_back(std::in_place_type<long long>, itemId);
            return st.Execute(
                       "INSERT INTO TB_ITEMCONFIG (GROUPNO, ITEMID, ITEMNAME, TOTAL, DEVCODE) VALUES (?, ?, ?, ?, ?)",
                       item) &&
                   st.Execute("INSERT INTO " + link + " (PARAMID, ITEMNAME, GROUPNO, ITEMID) VALUES (?, ?, ?, ?)",
                              linkRow);
        }
        }
        // A kind outside the three cases fails the transaction, and with no statement run the
        // fixed error text is shown.
        return false;
    });
}

bool DeleteItemRows(int groupNo, int itemId, bool lastItem) {
    const std::string link = LinkTable();
    if (link.empty())
        return false;
    return InTransaction([&](DbStatement& st) {
        int total = 0;
        const DbParams key = BindValues(static_cast<long long>(groupNo), static_cast<long long>(itemId), Family());
        const DbParams linkKey = BindValues(static_cast<long long>(groupNo), static_cast<long long>(itemId));
        if (!QueryOne(st, "SELECT TOTAL FROM TB_ITEMCONFIG WHERE GROUPNO = ? AND ITEMID = ? AND DEVCODE = ?", key,
                      "TOTAL", total))
            return false;
        // An item counted more than once only drops one from TOTAL and loses its link rows in this
        // group, as in DeleteGroupRows.
        if (total - 1 > 0)
            return st.Execute("UPDATE TB_ITEMCONFIG SET TOTAL = ? WHERE GROUPNO = ? AND ITEMID = ? AND DEVCODE = ?",
                              BindValues(static_cast<long long>(total - 1), static_cast<long long>(groupNo),
                                         static_cast<long long>(itemId), Family())) &&
                   st.Execute("DELETE FROM " + link + " WHERE GROUPNO = ? AND ITEMID = ?", linkKey);
        // With other items left in the group, the item and its links go entirely.
        if (!lastItem)
            return st.Execute("DELETE FROM TB_ITEMCONFIG WHERE GROUPNO = ? AND ITEMID = ? AND DEVCODE = ?", key) &&
                   st.Execute("DELETE FROM " + link + " WHERE GROUPNO = ? AND ITEMID = ?", linkKey);
        // The group's last item becomes the placeholder entry instead: ITEMID -1, TOTAL 0,
        // PlaceholderName and a placeholder link row, so the group keeps one empty entry; GTOTAL
        // is not touched.
        DbParams placeholderLink = BindValues(static_cast<long long>(PlaceholderParameterId));
        placeholderLink.emplace_back(std::in_place_type<std::string>, PlaceholderName);
        placeholderLink.emplace_back(std::in_place_type<long long>, -1);
        placeholderLink.emplace_back(std::in_place_type<long long>, groupNo);
        // key already holds group, item and family in the order of the WHERE clause; only the name
        // is put in front.
        DbParams item = key;
        item.insert(item.begin(), DbValue(std::in_place_type<std::string>, PlaceholderName));
        return st.Execute("DELETE FROM " + link + " WHERE GROUPNO = ? AND ITEMID = ?", linkKey) &&
               st.Execute("UPDATE TB_ITEMCONFIG SET TOTAL = 0, ITEMID = -1, ITEMNAME = ? WHERE GROUPNO = ? AND "
                          "ITEMID = ? AND DEVCODE = ?",
                          item) &&
               st.Execute("INSERT INTO " + link + " (PARAMID, ITEMNAME, ITEMID, GROUPNO) VALUES (?, ?, ?, ?)",
                          placeholderLink);
    });
}

// Every link row of the item within the group is visited: any row sets found, itemId and
// lastParameterId come from the row visited last, and conflict marks a row that already holds
// parameterId.
ItemLinks LookupItemLinks(int groupNo, const std::string& itemName, int parameterId) {
    ItemLinks links;
    const std::string link = LinkTable();
    if (link.empty())
        return links;
    DbParams params = BindValues(static_cast<long long>(groupNo));
    params.emplace_back(std::in_place_type<std::string>, itemName);
    std::string error;
    QueryRows(
        "SELECT ITEMID, PARAMID FROM " + link + " WHERE GROUPNO = ? AND ITEMNAME = ?", params,
        [&](DbStatement& row) {
            int id = 0;
            if (!row.Get("ITEMID", links.itemId) || !row.Get("PARAMID", id))
                return false;
            links.found = true;
            links.lastParameterId = id;
            if (id == parameterId)
                links.conflict = true;
            return true;
        },
        error);
    if (!error.empty())
        ShowDatabaseError(error);
    return links;
}

// Searches the family's whole link table, across all groups, for any row with that name.
bool ItemNameLinkedInFamily(const std::string& itemName) {
    const std::string link = LinkTable();
    if (link.empty())
        return false;
    DbParams params;
    params.emplace_back(std::in_place_type<std::string>, itemName);
    bool found = false;
    std::string error;
    QueryRows(
        "SELECT ITEMNAME FROM " + link + " WHERE ITEMNAME = ?", params,
        [&](DbStatement&) {
            found = true;
            return true;
        },
        error);
    if (!error.empty())
        ShowDatabaseError(error);
    return found;
}

// links must come from LookupItemLinks for the same group and item name; without a found row
// nothing is written.
bool LinkParameterToItem(int groupNo, const std::string& itemName, const ItemLinks& links, int parameterId) {
    const std::string link = LinkTable();
    if (link.empty() || !links.found)
        return false;
    return InTransaction([&](DbStatement& st) {
        // If the last row seen still holds the placeholder parameter id, that row takes
        // parameterId; otherwise a new link row joins the item's existing ones.
        if (links.lastParameterId == PlaceholderParameterId) {
            DbParams params = BindValues(static_cast<long long>(parameterId), static_cast<long long>(groupNo));
            params.emplace_back(std::in_place_type<std::string>, itemName);
            params.emplace_back(std::in_place_type<long long>, links.itemId);
            return st.Execute("UPDATE " + link + " SET PARAMID = ? WHERE GROUPNO = ? AND ITEMNAME = ? AND ITEMID = ?",
                              params);
        }
        DbParams row = BindValues(static_cast<long long>(parameterId));
        row.emplace_back(std::in_place_type<std::string>, itemName);
        row.emplace_back(std::in_place_type<long long>, groupNo);
        row.emplace_back(std::in_place_type<long long>, links.itemId);
        return st.Execute("INSERT INTO " + link + " (PARAMID, ITEMNAME, GROUPNO, ITEMID) VALUES (?, ?, ?, ?)", row);
    });
}

// The commands number the items of all groups one after another from FirstAddToCommand. The loop
// subtracts each group's count until the rest fits, then answers 1-based group and item positions.
std::optional<GroupPosition> DecodeAddToCommand(int command, const std::vector<int>& groupItemCounts) {
    if (command < FirstAddToCommand || command > LastAddToCommand || groupItemCounts.empty())
        return std::nullopt;
    int n = command - (FirstAddToCommand - 1);
    for (std::size_t g = 0; g < groupItemCounts.size(); ++g) {
        n -= groupItemCounts[g];
        // With counts {2, 3} and FirstAddToCommand + 3, n starts at 4, drops to 2 after group 1
        // and to -1 after group 2, giving group 2, item 2; a group with no items is passed over
        // because n is still above 0 when it is reached.
        if (n <= 0)
            return GroupPosition{static_cast<int>(g) + 1, n + groupItemCounts[g]};
    }
    // A command past the last item answers nothing.
    return std::nullopt;
}
