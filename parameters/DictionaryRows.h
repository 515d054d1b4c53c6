#pragma once
// The rows of a dictionary grid as the parameter database holds them: the SELECT each window
// hands its grid, and the fetch that turns its rows into cells with the value rules.
#include <string>
#include <vector>

#include "DictionaryRules.h"

struct DictionaryRow {
    std::vector<std::string> cells; // one per grid column; the value column holds value.text
    DictionaryValueCell value;
    std::string range; // MIN_MAX
    int decimals = 0;
    bool negative = false; // PROFINET rows: NEGATIVE_FLAG
    bool locked = false;
    int mark = -1; // 1: the user changed the value since the last load or save
};

// Column counts and value columns of the two grids.
constexpr int EtherCatGridColumns = 9;
constexpr int EtherCatValueColumn = 6;
constexpr int ProfinetGridColumns = 10;
constexpr int ProfinetValueColumn = 7;
int DictionaryValueColumn(DictionaryTable table);

// The grid's SELECT for a table (empty for a name that is not plain).
std::string DictionarySelect(DictionaryTable table, const std::string& tableName);

// Runs sql on ParameterDatabase and appends the shown rows (DISPLAY_FLAG not 0). False after an
// SQL error, whose text is in error; the rows fetched before it stay.
bool FetchDictionaryRows(DictionaryTable table, const std::string& sql, std::vector<DictionaryRow>& rows,
                         std::string& error);

// The value cell a row shows for its stored SETTING_VALUE text (after a read stored it).
DictionaryValueCell StoredValueCell(DictionaryTable table, const std::string& stored, int decimals,
                                    const std::string& range);
