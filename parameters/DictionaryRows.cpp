/*
 * Builds the dictionary grids' rows from the parameter database. DictionarySelect gives the query
 * for a table kind, FetchDictionaryRows runs it and turns each fetched row into grid cells and a
 * value cell through ReadRow, and StoredValueCell rebuilds a value cell from stored text. The
 * PROFINET kind reads its own columns (PARAMETER_ID, DEFAULT_VALUE, NEGATIVE_FLAG) and shows one
 * more grid column than the EtherCAT kinds. How each kind's SETTING_VALUE appears is decided by
 * the value rules in DictionaryRules.
 */
#include "DictionaryRows.h"

#include <cctype>
#include <cstdint>

#include "core/Conversions.h"
#include "core/FirebirdDatabase.h"
#include "platform/NumberText.h"

// Objects2000h and Objects6000h share the EtherCAT value column 6; only Profinet uses 7, matching
// where ReadRow puts value.text in cells.
int DictionaryValueColumn(DictionaryTable table) {
    return table == DictionaryTable::Profinet ? ProfinetValueColumn : EtherCatValueColumn;
}

// tableName is pasted into the query text, so a name that fails IsPlainTableName gives an empty
// string instead of a query.
std::string DictionarySelect(DictionaryTable table, const std::string& tableName) {
    if (!IsPlainTableName(tableName))
        return {};
    if (table == DictionaryTable::Profinet)
        return "SELECT r.PARAMETER_ID, r.SUB_INDEX, r.OBJECT_NAME_EN, r.DATA_TYPE, r.ATTRIB,r.DEFAULT_VALUE, "
               "r.MIN_MAX, r.SETTING_VALUE, r.DECIMAL_LENGTH, r.UNITS , r.DISPLAY_FLAG, r.NEGATIVE_FLAG FROM " +
               tableName + " r ORDER BY r.PARAMETER_ID ASC, r.SUB_INDEX ASC";
    return "SELECT r.MAIN_INDEX, r.SUB_INDEX, r.OBJECT_NAME_EN, r.DATA_TYPE, r.ATTRIB, r.MIN_MAX, r.SETTING_VALUE, "
           "r.DECIMAL_LENGTH, r.UNITS ,r.DISPLAY_FLAG FROM " +
           tableName + " r ORDER BY r.MAIN_INDEX ASC, r.SUB_INDEX ASC";
}

namespace {

// Removes leading and trailing whitespace; empty or all-space text gives "". The unsigned char
// cast keeps isspace defined for bytes above 127.
std::string Trimmed(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
        --last;
    return text.substr(first, last - first);
}

// Reads the columns both queries share, then the kind's own; any failed Get returns false and
// leaves row partly filled. shown is set from DISPLAY_FLAG before the kind-specific reads.
// SETTING_VALUE is read as double for PROFINET, as float for 2000h and as a 64-bit integer for
// 6000h, each matching the loader it feeds.
bool ReadRow(DictionaryTable table, DbStatement& st, DictionaryRow& row, bool& shown) {
    std::string mainIndex, subIndex, name, type, attrib, units;
    int decimals = 0;
    int display = 1;
    bool ok = st.Get("SUB_INDEX", subIndex) && st.Get("OBJECT_NAME_EN", name) && st.Get("DATA_TYPE", type) &&
              st.Get("ATTRIB", attrib) && st.Get("MIN_MAX", row.range) && st.Get("DECIMAL_LENGTH", decimals) &&
              st.Get("DISPLAY_FLAG", display) && st.Get("UNITS", units);
    if (!ok)
        return false;
    shown = display != 0;
    row.decimals = decimals;
    if (table == DictionaryTable::Profinet) {
        int id = 0;
        double defaultValue = 0;
        double stored = 0;
        int negative = 0;
        if (!st.Get("PARAMETER_ID", id) || !st.Get("DEFAULT_VALUE", defaultValue) || !st.Get("SETTING_VALUE", stored) ||
            !st.Get("NEGATIVE_FLAG", negative))
            return false;
        row.negative = negative != 0;
        row.value = LoadedCellProfinet(stored, decimals, row.range);
        row.cells = {IntToString(id),
                     subIndex,
                     name,
                     type,
                     attrib,
                     DoubleToString(defaultValue, decimals),
                     row.range,
                     row.value.text,
                     std::string(),
                     Trimmed(units)};
        // PROFINET locking depends only on the attribute, so no main index is passed.
        row.locked = IsLockedObject(table, {}, attrib);
        return true;
    }
    if (!st.Get("MAIN_INDEX", mainIndex))
        return false;
    if (table == DictionaryTable::Objects2000h) {
        float stored = 0;
        if (!st.Get("SETTING_VALUE", stored))
            return false;
        row.value = LoadedCell2000h(stored, decimals, row.range);
    } else {
        long long stored = 0;
        if (!st.Get("SETTING_VALUE", stored))
            return false;
        row.value = LoadedCell6000h(stored, row.range);
    }
    // Nine cells for the EtherCAT grids; the empty cell after the value is left blank here.
    row.cells = {mainIndex, subIndex, name, type, attrib, row.range, row.value.text, std::string(), Trimmed(units)};
    row.locked = IsLockedObject(table, mainIndex, attrib);
    return true;
}

} // namespace

// With no connection it returns true and leaves rows untouched. An Execute failure returns the
// statement's error without a rollback, while a row read failure or a failed fetch loop rolls
// back. Rows appended before a failure stay in rows, and hidden rows are never appended.
bool FetchDictionaryRows(DictionaryTable table, const std::string& sql, std::vector<DictionaryRow>& rows,
                         std::string& error) {
    DbConnectionPtr connection = ParameterDatabase.Handle();
    if (!connection)
        return true; // nothing open: no rows, as every query on a closed database
    DbStatement st(connection);
    if (!st.Execute(sql)) {
        error = st.Error();
        return false;
    }
    while (st.Fetch()) {
        DictionaryRow row;
        bool shown = true;
        if (!ReadRow(table, st, row, shown)) {
            // A failed Get may leave no statement error, so a fixed text makes sure error is never
            // empty on this path.
            error = st.Error().empty() ? "A dictionary row could not be read." : st.Error();
            st.Rollback();
            return false;
        }
        if (shown)
            rows.push_back(std::move(row));
    }
    if (st.Failed()) {
        error = st.Error();
        st.Rollback();
        return false;
    }
    st.Commit();
    return true;
}

// Parses the stored text into the type each loader takes: float for 2000h, a strtoll integer for
// 6000h (0 when none is read), and double for PROFINET.
DictionaryValueCell StoredValueCell(DictionaryTable table, const std::string& stored, int decimals,
                                    const std::string& range) {
    switch (table) {
    case DictionaryTable::Objects2000h:
        return LoadedCell2000h(static_cast<float>(LeadingNumber(stored)), decimals, range);
    case DictionaryTable::Objects6000h:
        return LoadedCell6000h(ReadNumber<long long>(stored, StrtollReading).value_or(0), range);
    case DictionaryTable::Profinet:
        return LoadedCellProfinet(LeadingNumber(stored), decimals, range);
    }
    // Reached only for a value outside the three enumerators.
    return {};
}
