#pragma once
// What the parameter window decides by drive family, without a window: which table convention a
// family uses, how many sections its tree shows, which registers a section read asks for, and
// the PARAMETER_ID key of the family tables. Reads the section map of core/DriveFamilies.h.
#include <cstdint>
#include <optional>

// Families 1 to 6 share one table whose flags have the opposite sense of the others' tables:
// DISPLAY_FLAG 0 is shown, NEGATIVE_FLAG 0 is signed, and the decimals are DISPLAY_LENGHT.
bool UsesSharedTable(int family);
// The DISPLAY_FLAG value of a shown row.
int ShownDisplayFlag(int family);
// True when a row's 16-bit value is signed under the family's NEGATIVE_FLAG sense.
bool IsSignedWord(int family, int negativeFlag);

// Sections under the axis item of the tree; NoTree for family 16, EmptyTree for 0 and 32.
constexpr int NoTree = -1;
constexpr int EmptyTree = -2;
int TreeSectionCount(int family);

// Families whose sections lie in a 2048-register block per axis from 0x2000.
bool HasAxisBlocks(int family);
// Index of (axis, section) in SectionParamCounts and SectionBaseAddresses: the axis' row for the
// families with axis blocks, the row of axis 1 for the single-block families.
int SectionSlot(int family, int axis, int section);

struct RegisterSpan {
    std::uint16_t first = 0;
    std::uint16_t count = 0;
};
// The value read of a section (function code 3); nothing for families without a read rule
// (88, 89 and unknown codes) and for sections the map gives no registers.
std::optional<RegisterSpan> SectionReadSpan(int family, int axis, int section);
// Registers of the section per the map (first register and count), whatever the family; used
// by the description read of families 1 to 6 and the first show's snapshot.
std::optional<RegisterSpan> SectionMapSpan(int family, int axis, int section);

// PARAMETER_ID - 1 = (axis - 1) * sectionCount * 100 + section * 100 + sequence.
int EncodeParameterId(int axis, int section, int sequence, int sectionCount);
struct ParameterKey {
    int axis = 1;
    int section = 0;
    int sequence = 0;
    bool operator==(const ParameterKey&) const = default;
};
ParameterKey DecodeParameterId(int parameterId, int sectionCount);

// Family 144 keeps sections 4 to 10 closed until the permission password opened them.
bool IsSectionLocked(int family, int section, bool unlocked);
constexpr const char* SectionLockedText =
    "The series of drive 4-10 segment parameters to view, you need to enter the permission password in the window "
    "menu.";

// Most parameters a section holds; every buffer of a section read has this many words.
constexpr int MaxSectionParameters = 100;
