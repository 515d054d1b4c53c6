#pragma once
// The object dictionaries' value rules, shared by the grids and the transfers: range texts,
// register words to shown text and back, and what the value cell holds when a row is loaded
// and when an edit is committed.
#include <cstdint>
#include <optional>
#include <string>

// Which dictionary a grid shows: the EtherCAT families' two tables, or the PROFINET table.
enum class DictionaryTable { Objects2000h, Objects6000h, Profinet };

// Splits a "lower-upper" range at its last '-' (the lower bound may carry its own minus sign);
// each side is read as atof reads it. No '-': lower 0, the whole text is the upper bound.
// The integer form truncates the lower bound to int and the upper bound to 64 bits.
void ParseMinMaxInteger(const std::string& range, int& lower, std::int64_t& upper);
void ParseMinMaxFloat(const std::string& range, float& lower, float& upper);
// The bounds as written, exactly (a double holds every 32-bit bound).
void ParseMinMaxDouble(const std::string& range, double& lower, double& upper);

// The leading number of a text, 0 when there is none or it is NaN (atof in the C locale, but
// for hexadecimal).
double LeadingNumber(const std::string& text);

// Shown text of a 0x2000h object: the low word, signed when the object's sign flag says so
// (an unsigned value above 32767 stays positive), divided by 10^n (100 for n outside 0 to 3,
// printed with n decimals, at most 9).
std::string ObjectText2000h(std::uint16_t low, bool negative, int decimals);
// Shown text of a 0x6000h object: 32 bits with the object's sign rule, unscaled.
std::int64_t ObjectValue6000h(std::uint16_t high, std::uint16_t low, bool negative);
std::string ObjectText6000h(std::uint16_t high, std::uint16_t low, bool negative);
// Shown text of a PROFINET object: the 0x6000h sign rule, then scaled as a 0x2000h object. An
// unsigned value of 2^31 or more stays unsigned.
std::string ObjectTextProfinet(std::uint16_t high, std::uint16_t low, bool negative, int decimals);

// The register value of an entered text: n = 0 the value truncated (64 bits, saturated); n = 1
// to 3 floor(value * 10^n + 0.0001). Nothing for any other n.
std::optional<std::int64_t> ObjectRawValue(const std::string& text, int decimals);
// Whether an object of one or two registers holds the register value without wrapping.
bool ObjectHolds(std::int64_t raw, bool twoRegisters);
// Register words of ObjectRawValue: its bits 0 to 15 and 16 to 31. False (nothing to write)
// for decimals outside 0 to 3.
bool ObjectWords(const std::string& text, int decimals, std::uint16_t& low, std::uint16_t& high);

// Whether a typed or filed value has the form of the object's numbers: digits after at most one
// leading minus, and a point only between digits with at most `decimals` after it (none for an
// integer object). "1.000" for an integer or "2.555" for two decimals is refused, not truncated
// or rounded into a number nobody typed.
bool ObjectValueForm(const std::string& text, int decimals);

// What a grid's value cell holds.
enum class ValueCellKind { Text, Int32, Int64 };
struct DictionaryValueCell {
    ValueCellKind kind = ValueCellKind::Text;
    std::string text;        // as shown, and as written to SETTING_VALUE after a commit
    std::int64_t number = 0; // the integer kinds' value
    bool spin = false;       // the editor is bounded by spinLow..spinHigh
    int spinLow = 0;
    int spinHigh = 0;
};

// The value cell as a row is loaded, from its stored SETTING_VALUE (float in 0x2000h tables,
// 64-bit integer in 0x6000h tables, double in the PROFINET table).
DictionaryValueCell LoadedCell2000h(float stored, int decimals, const std::string& range);
DictionaryValueCell LoadedCell6000h(std::int64_t stored, const std::string& range);
DictionaryValueCell LoadedCellProfinet(double stored, int decimals, const std::string& range);

// The value cell after an edit: the entered text brought to the object's kind, decimals and
// range. False when no value results (decimals outside 0 to 3): nothing may be stored then.
// negative is the PROFINET row's sign flag (an unsigned value stays unsigned).
bool CommittedCell(DictionaryTable table, const std::string& entered, int decimals, const std::string& range,
                   bool negative, DictionaryValueCell& cell);

// True for rows whose value the user may not change.
bool IsLockedObject(DictionaryTable table, const std::string& mainIndex, const std::string& attrib);
// The object the EtherCAT save never writes, though the grid may mark it.
bool IsNeverWrittenObject(const std::string& mainIndex);

// The 0x6000h range end that keeps a text value cell.
constexpr std::int64_t UnsignedRangeEnd = 4294967295LL;
