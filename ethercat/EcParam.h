#pragma once
// The EtherCAT master's table of 100 numbered settings, loaded from "ecmaster.ini".
// Rows 70 to 89 also carry a text (row 70: the remembered network adapter). Rows 95 to 99 are
// mirrored by the runtime's working copies (EcWorkingCopies.h).
#include <cstdint>

constexpr int ECPARAM_ROWS = 100;
constexpr int ECPARAM_TEXT_SIZE = 128;

struct ecparam_entry {
    std::uint32_t number; // row number; the flag bytes above it are not kept
    const char* range;    // "[min,max]", empty for undefined rows
    double defaultValue;
    std::int32_t kind; // 1 real-valued, 0 otherwise
    const char* unit;
    char name[ECPARAM_TEXT_SIZE]; // rows 70..89: the row's text value
    double value;
    double copy;
};

// Row value; rows outside 0..99 give 0 (callers pass valid rows).
double ecparam_get(int row);
std::int32_t ecparam_get_int(int row);
// Name or text of the row (at most 127 characters); "" outside 0..99.
const char* ecparam_text(int row);
// 0 done; -1 row outside 0..99; -2 the row has no usable range; -3 value outside the range.
int ecparam_set(int row, double value);
// Defaults first, then the file's lines. 1 whole file read, 0 no file, -n line n was bad
// (rows of earlier lines keep their new values).
int ecparam_load(const char* path);
// The row itself (tests and the runtime's readers); nullptr outside 0..99.
const ecparam_entry* ecparam_row(int row);
