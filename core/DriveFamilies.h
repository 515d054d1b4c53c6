#pragma once
// What the program knows about each drive family: the family table, the register maps tried at
// identification and the per-family map of parameter sections.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "SharedValue.h"

struct DriveFamilyInfo {
    std::uint32_t code; // 0 = not recognised
    const char* chineseName;
    const char* englishName;
    const char* parameterTable;
    std::uint32_t sectionCount;
    std::uint32_t axisCount;     // informative; AxisCount is derived from the code
    const char* dictionary2000h; // nullptr: the family has none
    const char* dictionary6000h;
};

// Row 0 is the unrecognised drive, rows 1 to 32 the families in series-list order; a row of
// zeros closes the table.
constexpr int DriveFamilyRowCount = 33;
extern const std::array<DriveFamilyInfo, DriveFamilyRowCount + 1> DriveFamilyTable;

// Row of the family with this code among rows 0 to 32, or -1.
int FindDriveFamilyRow(std::uint32_t code);
// Codes 1 to 6: answers may be long frames with their own check rules.
bool IsLongFrameFamily(int code);

struct DriveRegisterMap {
    int identificationRegister; // two below it (plus the axis offset) holds the rating code
    int sectionBase;
    int alarmWordBase;    // alarm word of axis 1
    int monitorBlockBase; // first of the 29 monitor registers of axis 1
    int sectionSpan;      // registers per parameter section
    int axisStride;       // registers between the axes' blocks
    bool operator==(const DriveRegisterMap&) const = default;
};

// The two maps tried at identification, and the pair that replaces them for codes 1 to 6.
std::vector<DriveRegisterMap> StandardRegisterMaps();
std::vector<DriveRegisterMap> LongFrameRegisterMaps();

// The candidate maps (the standard pair from the start); RegisterMapIndex (ProgramState.h)
// selects the one in use.
extern SharedValue<std::vector<DriveRegisterMap>> RegisterMaps;
// The map RegisterMapIndex selects; false when the list has no such entry.
bool CurrentRegisterMap(DriveRegisterMap& map);

// Entry a * 16 + s of the section arrays belongs to axis slot a and section s.
constexpr int SectionsPerAxisSlot = 16;
constexpr int SectionMapSize = 128;
// Entries of SectionBaseAddresses with a meaning of their own.
constexpr int MotorParameterSectionEntry = 8;
constexpr int WaveSettingSectionEntry = 9; // P901 lies at its base + 1, P907 at + 7

extern std::atomic<int> SectionCount;
extern SharedValue<std::array<std::uint16_t, SectionMapSize>> SectionParamCounts;
extern SharedValue<std::array<int, SectionMapSize>> SectionBaseAddresses;

// Writes the section globals and RegisterMapIndex for the family code; codes without a layout
// (0, 88, 89 and unknown codes) leave them as they are, and entries a layout does not name keep
// their content.
void BuildParameterSectionMap(int familyCode);
// The same for DeviceFamily.
void BuildParameterSectionMap();
// Before any identification the section globals hold the six-axis layout (the main view's
// constructor calls this).
void PrepareStartupSectionMap();

// Back to the program's start values (tests).
void ResetDriveFamilyState();
