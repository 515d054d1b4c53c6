/*
 * Holds the fixed drive family table and builds, per family code, the register maps and the
 * parameter-section layout that the rest of the program reads through shared globals.
 * BuildParameterSectionMap first tries the flat single-axis layouts and then the per-axis block
 * layouts. It writes SectionParamCounts, SectionBaseAddresses, SectionCount and RegisterMapIndex,
 * and CurrentRegisterMap later uses RegisterMapIndex to pick an entry of RegisterMaps.
 * PrepareStartupSectionMap and ResetDriveFamilyState put these globals into known states.
 */
#include "DriveFamilies.h"

#include "ProgramState.h"

// clang-format off
const std::array<DriveFamilyInfo, DriveFamilyRowCount + 1> DriveFamilyTable = {{
    {0, "未知系列", "Unknown type", "0", 0, 0, nullptr, nullptr},
    {88, "HX4B 刀架式", "HX4B Absolute", "TB_HX4B_ABSOLUTE", 5, 1, "", ""},
    {89, "HX4B 标准式", "HX4B Standard", "TB_HX4B_ABSOLUTE", 5, 1, nullptr, nullptr},
    {19, "KV2D Plus式", "KV2D Plus Absolute", "TB_KV2D_PLUS_ABSOLUTE", 4, 1, nullptr, nullptr},
    {97, "KV2D Plus MII式", "KV2D MII Absolute", "TB_KV2D_PLUS_MII", 4, 1, nullptr, nullptr},
    {24864, "KV2D Plus MII式(V20及以上版本)", "KV2D MII Absolute(Version 20 and above)", "TB_KV2D_PLUS_MII_V20", 4, 1, nullptr, nullptr},
    {98, "TR7N MIII式", "TR7N MIII Absolute", "TB_TR7N_MIII", 4, 1, nullptr, nullptr},
    {25120, "TR7N MIII式(V20及以上版本)", "TR7N MIII Absolute(Version 20 and above)", "TB_TR7N_MIII_V20", 4, 1, nullptr, nullptr},
    {96, "TR7N EtherCAT式", "TR7N EtherCAT", "TB_ETHERCAT_NK_ABSOLUTE", 4, 1, "TB_ETHERCAT_2000H", "TB_ETHERCAT_6000H"},
    {24608, "TR7N EtherCAT式(V20及以上版本)", "TR7N EtherCAT(Version 20 and above)", "TB_ETHERCAT_NK_ABSOLUTE_V20", 4, 1, "TB_ETHERCAT_2000H_V20", "TB_ETHERCAT_6000H_V20"},
    {80, "TR7N PowerLink式", "TR7N PowerLink", "TB_TR7N_INCREMENT", 4, 1, nullptr, nullptr},
    {99, "TR7N PROFINET式", "TR7N PROFINET", "TB_TR7N_PROFINET", 4, 1, nullptr, nullptr},
    {102, "DVK 双轴ECAT式(旧版本)", "DVK Absolute", "TB_DVK_ABSOLUTE", 16, 2, nullptr, nullptr},
    {105, "DVK 单轴动感座椅版", "DVK Single-axle dynamic seat", "TB_ETHERCAT_DVK_S", 4, 1, "TB_TR7N_SEAT_2000H_DICT", "TB_TR7N_SEAT_6000H_DICT"},
    {104, "TR7N 单轴动感座椅版", "TR7N Single-axle dynamic seat", "TB_ETHERCAT_DVK_S", 4, 1, "TB_TR7N_SEAT_2000H_DICT", "TB_TR7N_SEAT_6000H_DICT"},
    {112, "GW6S EtherCAT式", "GW6S EtherCAT", "TB_ETHERCAT_ZNR", 4, 1, nullptr, nullptr},
    {121, "GW6S SMART定制式", "GW6S SMART Customization", "TB_ETHERCAT_ZNRS", 4, 1, nullptr, nullptr},
    {120, "ZNR SMART RFZ", "ZNR SMART RFZ Customization", "TB_ETHERCAT_ZNRS", 4, 1, nullptr, nullptr},
    {103, "ZNR SMART JVD", "ZNR SMART JVD Customization", "TB_ETHERCAT_ZNRS", 4, 1, nullptr, nullptr},
    {128, "DVK 双轴EtherCAT标准版", "DVK Standard", "TB_ETHERCAT_DVK", 16, 2, nullptr, nullptr},
    {133, "DVK 双轴脉冲式", "DVK Pulse", "TB_PULSE_TYPE_DVK", 16, 2, nullptr, nullptr},
    {2193, "DVK 双轴动感座椅版DB25", "DVK ECAT Cinema", "TB_ETHERCAT_DVK_CINEMA", 16, 2, nullptr, nullptr},
    {2194, "DVK 双轴动感座椅版DB44", "DVK ECAT Cinema", "TB_ETHERCAT_DVK_CINEMA", 16, 2, nullptr, nullptr},
    {144, "MU9T 六轴EtherCAT式 ", "MU9T Standard", "TB_MU9T_STANDARD", 16, 6, nullptr, nullptr},
    {136, "DVK 三轴EtherCAT版", "DVK ECAT Three Axis", "TB_DVK_3AXIS_DYNAMIC_SEAT ", 16, 3, nullptr, nullptr},
    {20, "KV2D PRO式", "KV2D PRO series", "TB_KV2D_PRO_PARAMETER", 4, 1, nullptr, nullptr},
    {1, "YJ8 脉冲单板", "YJ8_GU_WD_HQ", "TB_YJ8_GU_WD_HQ", 16, 1, nullptr, nullptr},
    {2, "YJ8 脉冲标准型", "YJ8_GU_WD", "TB_YJ8_GU_WD_HQ", 16, 1, nullptr, nullptr},
    {3, "YJ8 EtherCat单板", "YJ8_GUR_WD_HQ", "TB_YJ8_GU_WD_HQ", 16, 1, nullptr, nullptr},
    {4, "YJ8 EtherCat标准型", "YJ8_GUR_WD", "TB_YJ8_GU_WD_HQ", 16, 1, nullptr, nullptr},
    {5, "YJ8 ProfiNet单板", "YJ8_GUS_WD_HQ", "TB_YJ8_GU_WD_HQ", 16, 1, nullptr, nullptr},
    {6, "YJ8 ProfiNet标准型", "YJ8_GUS_WD", "TB_YJ8_GU_WD_HQ", 16, 1, nullptr, nullptr},
    {87, "HX4B QYN 青禾定制款", "HX4B_QYN", "TB_HX4B_QYN_PARAMETER", 6, 1, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
}};
// clang-format on

int FindDriveFamilyRow(std::uint32_t code) {
    // Row 0 is searched too, so code 0 finds row 0, and the closing row is never reached; if two
    // rows shared a code, the first would win.
    for (int row = 0; row < DriveFamilyRowCount; ++row)
        if (DriveFamilyTable[row].code == code)
            return row;
    return -1;
}

bool IsLongFrameFamily(int code) {
    return code >= 1 && code <= 6;
}

std::vector<DriveRegisterMap> StandardRegisterMaps() {
    // Entry 0 is the flat map: sections from register 0, 256 registers apart, no axis stride.
    // Entry 1 is the axis-block map: sections from 8192, 100 apart, 2048 registers per axis.
    return {{3, 0, 4120, 4096, 256, 0}, {8195, 8192, 10016, 9992, 100, 2048}};
}

std::vector<DriveRegisterMap> LongFrameRegisterMaps() {
    // Both entries are the same map, so RegisterMapIndex 0 or 1 selects it alike.
    const DriveRegisterMap m{8195, 8192, 10202, 9792, 100, 2048};
    return {m, m};
}

SharedValue<std::vector<DriveRegisterMap>> RegisterMaps{StandardRegisterMaps()};

bool CurrentRegisterMap(DriveRegisterMap& map) {
    // Example: index 1 with two maps copies the second entry; -1 or 2 returns false and leaves map
    // unchanged.
    const int index = RegisterMapIndex.load();
    return RegisterMaps.Update([&](const std::vector<DriveRegisterMap>& maps) {
        if (index < 0 || static_cast<std::size_t>(index) >= maps.size())
            return false;
        map = maps[static_cast<std::size_t>(index)];
        return true;
    });
}

// Stays 0 until a layout is built; family codes without a layout leave it as it was.
std::atomic<int> SectionCount{0};
SharedValue<std::array<std::uint16_t, SectionMapSize>> SectionParamCounts;
SharedValue<std::array<int, SectionMapSize>> SectionBaseAddresses;

namespace {

struct FlatLayout {
    int sectionCount;
    // Only the first sectionCount counts are written into the section map; the rest stay zero
    // here.
    std::array<std::uint16_t, 6> counts;
};

// Single-axis families whose sections lie 256 registers apart from register 0.
bool FindFlatLayout(int code, FlatLayout& layout) {
    switch (code) {
    case 19:
        layout = {4, {100, 100, 30, 4}};
        return true;
    case 20:
        layout = {4, {100, 100, 96, 100}};
        return true;
    case 80:
    case 103:
    case 104:
    case 105:
    case 112:
    case 120:
    case 121:
        layout = {4, {100, 70, 30, 8}};
        return true;
    case 87:
        layout = {6, {100, 100, 100, 100, 100, 100}};
        return true;
    case 96:
    case 24608:
        layout = {4, {100, 70, 100, 8}};
        return true;
    case 97:
    case 98:
        layout = {4, {100, 90, 30, 8}};
        return true;
    case 99:
        layout = {4, {100, 70, 30, 61}};
        return true;
    case 24864:
    case 25120:
        layout = {4, {100, 90, 96, 8}};
        return true;
    default:
        return false;
    }
}

// Families with one register block of 2048 per axis slot: the slot count and section count.
bool FindAxisBlockLayout(int code, int& slots, int& sectionCount) {
    switch (code) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        // 8 slots of 16 sections fill all 128 entries of the section map exactly.
        slots = 8;
        sectionCount = 16;
        return true;
    case 102:
    case 128:
    case 133:
    case 2193:
    case 2194:
        slots = 2;
        sectionCount = 4;
        return true;
    case 136:
        slots = 3;
        sectionCount = 4;
        return true;
    case 144:
        slots = 6;
        sectionCount = 11;
        return true;
    default:
        return false;
    }
}

// The count per section for each of family 144's six slots; a 0 entry marks a section with no
// parameters.
constexpr std::array<std::uint16_t, SectionsPerAxisSlot> SixAxisCounts = {100, 100, 100, 100, 100, 100, 30, 0,
                                                                          56,  30,  25,  20,  0,   0,   0,  0};

} // namespace

void BuildParameterSectionMap(int familyCode) {
    FlatLayout flat{};
    int slots = 0;
    int sectionCount = 0;
    // The flat and block switches share no code, so each code matches at most one layout.
    if (FindFlatLayout(familyCode, flat)) {
        SectionParamCounts.Update([&](auto& counts) {
            // Entries from sectionCount onward keep whatever an earlier build wrote.
            for (int s = 0; s < flat.sectionCount; ++s)
                counts[static_cast<std::size_t>(s)] = flat.counts[static_cast<std::size_t>(s)];
        });
        SectionBaseAddresses.Update([&](auto& bases) {
            for (int s = 0; s < flat.sectionCount; ++s)
                bases[static_cast<std::size_t>(s)] = s * 256;
        });
        SectionCount = flat.sectionCount;
        RegisterMapIndex = 0;
        return;
    }
    // Codes 0, 88, 89 and unlisted codes return here without touching any global, RegisterMapIndex
    // included.
    if (!FindAxisBlockLayout(familyCode, slots, sectionCount))
        return;
    const bool sixAxis = familyCode == 144;
    SectionParamCounts.Update([&](auto& counts) {
        // All 16 sections of each slot are written even when sectionCount is smaller, such as 4
        // for the two-axis families.
        for (int a = 0; a < slots; ++a)
            for (int s = 0; s < SectionsPerAxisSlot; ++s)
                counts[static_cast<std::size_t>(a * SectionsPerAxisSlot + s)] =
                    sixAxis ? SixAxisCounts[static_cast<std::size_t>(s)] : 100;
    });
    SectionBaseAddresses.Update([&](auto& bases) {
        for (int a = 0; a < slots; ++a)
            for (int s = 0; s < SectionsPerAxisSlot; ++s)
                bases[static_cast<std::size_t>(a * SectionsPerAxisSlot + s)] = 8192 + a * 2048 + s * 100;
    });
    SectionCount = sectionCount;
    // Codes 1 to 6 select entry 0, which is the flat map in the standard pair and the axis-block
    // map in the long-frame pair; other block families select entry 1.
    RegisterMapIndex = IsLongFrameFamily(familyCode) ? 0 : 1;
}

void BuildParameterSectionMap() {
    BuildParameterSectionMap(DeviceFamily.load());
}

void PrepareStartupSectionMap() {
    // Family 144 fills six slots of 16 entries, with SectionCount 11 and RegisterMapIndex 1.
    BuildParameterSectionMap(144);
}

void ResetDriveFamilyState() {
    // The arrays are set to all zeros; RegisterMapIndex is not touched.
    RegisterMaps.Set(StandardRegisterMaps());
    SectionCount = 0;
    SectionParamCounts.Set({});
    SectionBaseAddresses.Set({});
}
