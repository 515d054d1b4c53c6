#pragma once
// The parameter list of the "Parameter Setting" window as data: the rows a section or a group
// item lists, with every cell's text, read from the family table of the parameter database.
// Table names come only from the drive-family table; every value is bound.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ParameterValues.h"
#include "core/DbStatement.h"

// Images of the list's first column: restart classes and the edited mark.
constexpr int ImageRestartNeeded = 0;
constexpr int ImageRestartAfterPowerCycle = 1;
constexpr int ImageImmediate = 2;
constexpr int ImageEdited = 5;

struct ParameterListRow {
    int axis = 1; // the axis the row's register belongs to (a group item may hold several)
    int section = 0;
    int sequence = 0;
    std::string name;
    std::string minimum;
    std::string maximum;
    std::string defaultValue;
    std::string current;
    std::string unit;
    int image = ImageImmediate;
    int restartFlag = 0; // RESTART_FLAG, or READONLY_FLAG in the shared table
    int decimals = 0;    // the row's display decimals
};

// Bound values of a statement, each converted in place (a braced list of variants trips the
// compiler's uninitialised-value check).
template <typename... Values> DbParams BindValues(Values... values) {
    DbParams params;
    params.reserve(sizeof...(Values));
    (params.emplace_back(std::in_place_type<std::conditional_t<std::is_floating_point_v<Values>, double, long long>>,
                         values),
     ...);
    return params;
}

// The eight list columns.
constexpr int ParameterListColumns = 8;
extern const char* const ParameterListHeadings[ParameterListColumns];

// True for a table name of the drive-family table (trailing blank included) or a group table.
bool IsFamilyTableName(const std::string& table);
// "TB_GROUPCONFIG_" + the family code, for a family of the drive-family table; empty otherwise.
std::string GroupLinkTableName(int family);

// The open connection of ParameterDatabase, or empty.
DbConnectionPtr ParameterConnection();
// Runs a statement on ParameterDatabase's connection in a transaction of its own and hands every
// fetched row to onRow (false: the row could not be read, its error ends the query). Answers
// false with the engine's text in error; true without a connection (nothing to read).
bool QueryRows(const std::string& sql, const DbParams& params, const std::function<bool(DbStatement&)>& onRow,
               std::string& error);
// A database error in a box captioned "Error" (as the database layer shows its own).
void ShowDatabaseError(const std::string& text);
// A failed drive request's fixed text (131, 133, 134) in a box with the application's title.
void ShowLinkFailure(unsigned result);

// Rows of a section as the list shows them (the family's shown rows of CurrentAxis, by
// sequence number). registerThree is the drive's identification register when it was read
// (the P042 rule of families 96 and 24608), nothing when it was not or could not be.
bool ListSectionRows(int section, const std::optional<std::uint16_t>& registerThree,
                     std::vector<ParameterListRow>& rows);
// Rows of one group item (the link table's parameters of the group and item).
bool ListGroupItemRows(int groupNo, int itemId, std::vector<ParameterListRow>& rows);

struct CurrentValue {
    int axis = 1;
    int section = 0;
    int sequence = 0;
    double value = 0;
};
// Stores CURRENT_VALUE of the rows in one transaction (the axis counts on drives with two or
// more axes); a failing row's error is shown and the others are kept.
void StoreCurrentValues(const std::vector<CurrentValue>& values);

// Attributes of the family table's rows of a section, keyed by sequence number, in one query.
bool LoadSectionAttributes(int section, int axis, std::map<int, ParameterAttribute>& attributes);
// Attributes of one row by PARAMETER_ID.
bool LoadParameterAttribute(int parameterId, ParameterAttribute& attribute);
