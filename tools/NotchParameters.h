#pragma once
// The frequency window's notch-filter parameters and the excitation amplitude: the 14 rows with
// their registers and limits, the check of a typed value, and their reads and writes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/FrequencyTestWords.h"

struct NotchRow {
    std::string name;
    const char* unit;
    std::uint16_t reg;
    int minimum;
    int maximum;
};

constexpr int NotchRowCount = 14;
constexpr std::uint16_t AmplitudeRegister = FrequencyAmplitudeRegister;
constexpr int AmplitudeMinimum = 10;
constexpr int AmplitudeMaximum = 100;

const std::array<NotchRow, NotchRowCount>& NotchRows();

// The value of a typed notch or amplitude text: one number of the characters "-0123456789."
// (the amplitude may carry blanks around it), its decimals cut off, saturated at the int range.
// Nothing for any other text ("-", "12abc", "1-2", "").
std::optional<int> NotchTextValue(const std::string& text);
// Only the characters "-0123456789.".
bool IsNumericText(const std::string& text);

enum class EntryCheck { Accepted, NotNumeric, AboveMaximum, BelowMinimum };
EntryCheck CheckNotchEntry(int row, const std::string& text);
// The message of a refused entry ("Error", error icon).
std::string EntryCheckText(EntryCheck check);

enum class AmplitudeCheck { Accepted, NotNumeric, AboveMaximum, BelowMinimum };
std::optional<int> AmplitudeValue(const std::string& text);
AmplitudeCheck CheckAmplitude(const std::string& text);
std::string AmplitudeCheckText(AmplitudeCheck check);

// Reads the 14 registers, then the amplitude, in order; stops at the first read that did not
// answer 0. values holds the rows read so far (amplitude last); true when all 15 came.
bool ReadNotchValues(std::vector<std::uint16_t>& values);
// Writes the values of the 14 texts in order; the index of the first failed write, or -1 when
// all were written. A text that is no number writes nothing at all and gives its index.
int WriteNotchValues(const std::array<std::string, NotchRowCount>& texts);
// Writes the amplitude; false when the write failed.
bool WriteAmplitude(int value);
