#pragma once
// The oscilloscope's recordable quantities in the 2048-stride register layout, and their copies
// for each of the six axis slots, which the oscilloscope reads for the selected axis.
#include <array>
#include <cstdint>
#include <string>

#include "SharedValue.h"

struct WaveChannelRow {
    const char* name;
    std::uint32_t categoryMask;
    int registerAddress;
    int widthBytes;
    int itemNumber;
};

constexpr int WaveChannelCount = 29;
constexpr int AxisSlotCount = 6;
constexpr int AxisRegisterStride = 2048;

extern const std::array<WaveChannelRow, WaveChannelCount> AxisWaveChannelTable;

using AxisWaveChannelList = std::array<WaveChannelRow, WaveChannelCount>;
// Slot s holds the table's rows with every register s * 2048 higher.
extern SharedValue<std::array<AxisWaveChannelList, AxisSlotCount>> AxisWaveChannels;

void BuildAxisWaveChannels();
