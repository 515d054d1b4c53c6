#pragma once
// The motor template files: 31 rows of seven TAB-terminated fields (SEQUENCE_NUMBER,
// PARAMETER_NAME, PARAMETER_VALUE, PARAMETER_UNIT, DISPLAY_FLAG, NEGATIVE_FLAG, DECIMAL_LENGTH),
// one row a line. Text only; the page decides where files go.
#include <array>
#include <ctime>
#include <string>
#include <vector>

constexpr int MotorTemplateRowCount = 31;

// The motor-parameter block holds sequence numbers 0 to 255 (0x5800 to 0x58FF on a single-axis
// drive). A number beyond would name another register through the same formula: 4352 is the
// command register 0x1100.
constexpr int MotorBlockSequenceCount = 256;
constexpr bool InMotorBlock(int sequence) {
    return sequence >= 0 && sequence < MotorBlockSequenceCount;
}

struct MotorRowLayoutEntry {
    int sequence;
    int display;
    int negative;
    int decimals;
};
// The rows of the default template in file order; the read-out takes its registers from it.
extern const std::array<MotorRowLayoutEntry, MotorTemplateRowCount> MotorRowLayout;

struct MotorTemplateDefault {
    int sequence;
    const char* name;
    const char* value;
    const char* unit;
};
extern const std::array<MotorTemplateDefault, MotorTemplateRowCount> MotorTemplateDefaults;

// One row as an import reads it.
struct MotorTemplateRow {
    std::string model;
    int sequence = 0;
    std::string name;
    double value = 0;
    std::string unit;
    int display = 0;
    int negative = 0;
    int decimals = 0;
};
using MotorTemplateRows = std::array<MotorTemplateRow, MotorTemplateRowCount>;

// The default template; valueTexts, when it holds 31 texts, replaces the value fields.
std::string DefaultTemplateText(const std::vector<std::string>& valueTexts = {}, const char* lineEnd = "\n");

// The most decimals a motor value is shown and scaled with.
constexpr int MaxMotorDecimals = 3;

// Reads a template. Only a text whose first 31 lines each carry all seven fields, with whole
// numbers where numbers belong (values a single-precision column holds, DECIMAL_LENGTH 0 to
// MaxMotorDecimals), is taken; anything else answers false and leaves rows alone.
// CR before a line end and DEL characters are ignored; text after the seventh TAB too.
bool ParseTemplateText(const std::string& text, const std::string& model, MotorTemplateRows& rows);

// "%.*f" in the C locale; decimals outside 0 to 3 count as 0.
std::string FormatMotorValue(double value, int decimals);
// A whole number text in the C locale ("1.5", "-3", " 2 ") that single precision holds; false
// for anything else, NaN and infinities included.
bool ParseMotorNumber(const std::string& text, double& value);

// Replaces the value field (between the second and the third TAB) of each of the first 31
// lines by values[i] with row i's decimals of MotorRowLayout; lines joined by lineEnd, none
// after the last. False when the text has fewer than 31 lines with three TABs.
bool ReplaceTemplateValues(const std::string& text, const std::vector<double>& values, std::string& out,
                           const char* lineEnd = "\r\n");

// "TB_%4d_%.2d_%.2d_%.2d_%.2d_%.2d" of the local time.
std::string MakeTimestampName(const std::tm& local);
std::string MakeTimestampName();

// Filter 0 takes every name; 1 to 8 the frame sizes "040" ... "180" at characters 4 to 6.
bool MatchesFrameFilter(const std::string& name, int filter);
// Leading and trailing white space removed.
std::string TrimText(const std::string& text);
