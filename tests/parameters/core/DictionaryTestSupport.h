#pragma once
// The dictionary tests' world: the parameter world with the family's dictionary tables named
// as the identification names them, and the rows of a dictionary table as the grid loads them.
#include "core/DriveFamilies.h"
#include "parameters/DictionaryRows.h"
#include "parameters/DictionaryState.h"
#include "parameters/DictionaryTransfer.h"
#include "sim/DictionaryObjects.h"
#include "tests/parameters/core/ParameterTestSupport.h"

namespace dictionary_test {

inline void NameDictionaries(int family) {
    const int row = FindDriveFamilyRow(static_cast<std::uint32_t>(family));
    const char* t2000 = row >= 0 ? DriveFamilyTable[row].dictionary2000h : nullptr;
    const char* t6000 = row >= 0 ? DriveFamilyTable[row].dictionary6000h : nullptr;
    Dictionary2000hTable.Set(t2000 ? t2000 : "");
    Dictionary6000hTable.Set(t6000 ? t6000 : "");
}

inline std::vector<DictionaryRow> Rows(DictionaryTable table, const std::string& name) {
    std::vector<DictionaryRow> rows;
    std::string error;
    EXPECT_TRUE(FetchDictionaryRows(table, DictionarySelect(table, name), rows, error)) << error;
    return rows;
}

inline std::vector<DictionaryTransferRow> TransferRows(const std::vector<DictionaryRow>& rows, DictionaryTable table) {
    std::vector<DictionaryTransferRow> out;
    for (const DictionaryRow& row : rows)
        out.push_back({row.cells[0], row.cells[1], row.mark == 1,
                       row.cells[static_cast<std::size_t>(DictionaryValueColumn(table))]});
    return out;
}

} // namespace dictionary_test
