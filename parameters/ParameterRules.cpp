/*
 * Decides by drive family, without a window, which table convention applies, how many sections the
 * tree shows, and which registers a section read asks for, and it encodes and decodes
 * PARAMETER_ID. SectionReadSpan chooses one of three rules: shared-table families and 144 take the
 * register count from the section map and the address from the axis block; the whole-block
 * families read 100 registers from the block; the map families read the map's span at axis 1's
 * row. SectionSlot indexes the SectionParamCounts and SectionBaseAddresses arrays, sized by
 * FamilySectionCount.
 */
#include "ParameterRules.h"

#include <algorithm>

#include "core/DriveFamilies.h"
#include "core/ProgramState.h"

namespace {
bool In(int family, std::initializer_list<int> families) {
    return std::find(families.begin(), families.end(), family) != families.end();
}

// Families whose section read takes 100 registers whatever the count table says.
bool ReadsWholeBlock(int family) {
    return In(family, {102, 128, 133, 136, 2193, 2194});
}

bool ReadsMapSection(int family) {
    return In(family, {16, 17, 18, 19, 20,  48,  49,  50,  51,  52,  80,    81,    82,   87,
                       96, 97, 98, 99, 103, 104, 105, 112, 120, 121, 24608, 24864, 25120});
}
} // namespace

bool UsesSharedTable(int family) {
    return family >= 1 && family <= 6;
}

int ShownDisplayFlag(int family) {
    return UsesSharedTable(family) ? 0 : 1;
}

bool IsSignedWord(int family, int negativeFlag) {
    return UsesSharedTable(family) ? negativeFlag == 0 : negativeFlag != 0;
}

int TreeSectionCount(int family) {
    if (UsesSharedTable(family))
        return 16;
    // Families not listed fall to four sections. Family 16 answers NoTree and families 0 and 32
    // answer EmptyTree, so callers must test for these negative codes before using the result as a
    // count.
    switch (family) {
    case 17:
        return 2;
    case 48:
    case 49:
    case 51:
    case 52:
    case 87:
        return 6;
    case 50:
        return 7;
    case 88:
        return 5;
    case 136:
    case 144:
        return 11;
    case 16:
        return NoTree;
    case 0:
    case 32:
        return EmptyTree;
    default:
        return 4;
    }
}

bool HasAxisBlocks(int family) {
    return UsesSharedTable(family) || family == 144 || ReadsWholeBlock(family);
}

int SectionSlot(int family, int axis, int section) {
    if (!HasAxisBlocks(family))
        return section;
    // A FamilySectionCount of 0 or below counts as 1, and an axis below 1 counts as axis 1. For
    // example, with width 11, axis 2 and section 3, the slot is 1 * 11 + 3 = 14.
    const int width = std::clamp(FamilySectionCount.load(), 1, SectionsPerAxisSlot);
    return (std::max(axis, 1) - 1) * width + section;
}

std::optional<RegisterSpan> SectionMapSpan(int family, int axis, int section) {
    const int slot = SectionSlot(family, axis, section);
    // This refuses sections outside one axis row and slots beyond the map. A count of 0 or below
    // also means the section has no registers.
    if (section < 0 || section >= SectionsPerAxisSlot || slot < 0 || slot >= SectionMapSize)
        return std::nullopt;
    const int count = SectionParamCounts.Get()[static_cast<std::size_t>(slot)];
    if (count <= 0)
        return std::nullopt;
    const int base = SectionBaseAddresses.Get()[static_cast<std::size_t>(slot)];
    // The count is capped at MaxSectionParameters so that a 100-word buffer always holds the read,
    // and the base keeps only its low 16 bits.
    return RegisterSpan{static_cast<std::uint16_t>(base & 0xFFFF),
                        static_cast<std::uint16_t>(std::min(count, MaxSectionParameters))};
}

std::optional<RegisterSpan> SectionReadSpan(int family, int axis, int section) {
    if (section < 0 || section >= SectionsPerAxisSlot)
        return std::nullopt;
    const auto blockStart = [&] {
        // For example, axis 2 and section 3 give 0x2000 + 0x800 + 300 = 10540 (0x292C).
        return static_cast<std::uint16_t>(0x2000 + (std::max(axis, 1) - 1) * 0x800 + section * 100);
    };
    if (UsesSharedTable(family) || family == 144) {
        auto span = SectionMapSpan(family, axis, section);
        if (!span)
            return std::nullopt;
        return RegisterSpan{blockStart(), span->count};
    }
    if (ReadsWholeBlock(family))
        return RegisterSpan{blockStart(), MaxSectionParameters};
    // Map families always read axis 1's row of the map, whatever axis is asked.
    if (ReadsMapSection(family))
        return SectionMapSpan(family, 1, section);
    return std::nullopt;
}

// For example, axis 2, section 3, sequence 5 and sectionCount 11 give 1 * 11 * 100 + 300 + 5 + 1 =
// 1406.
int EncodeParameterId(int axis, int section, int sequence, int sectionCount) {
    return (axis - 1) * sectionCount * 100 + section * 100 + sequence + 1;
}

ParameterKey DecodeParameterId(int parameterId, int sectionCount) {
    const int n = parameterId - 1;
    const int count = std::max(sectionCount, 1);
    // Decoding 1406 with sectionCount 11 gives n = 1405, so axis = 1405 / 1100 + 1 = 2, section =
    // 14 % 11 = 3 and sequence = 5. The round trip holds only while the sequence is below 100 and
    // the section is below sectionCount.
    return {n / (count * 100) + 1, (n / 100) % count, n % 100};
}

bool IsSectionLocked(int family, int section, bool unlocked) {
    return family == 144 && !unlocked && section >= 4 && section <= 10;
}
