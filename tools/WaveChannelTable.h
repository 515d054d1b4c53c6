#pragma once
// The oscilloscope's recordable quantities. The row index is a quantity's identity everywhere:
// combo item data, "ChanDataSel" of the settings file and the plot's scaling.
#include <array>
#include <cstdint>

struct WaveChannelItem {
    const char* name;
    std::uint16_t categoryMask;
    std::uint16_t registerAxis1; // drives with two or more axes
    std::uint16_t widthBytes;    // 2 or 4
    std::uint16_t itemNumber;
};

constexpr int WaveChannelTableRows = 33;
// Rows 29 to 32 are empty slots; the named rows are the core's AxisWaveChannelTable.
const std::array<WaveChannelItem, WaveChannelTableRows>& WaveChannelTable();

constexpr std::uint16_t WaveMaskPosition = 0x0001;
constexpr std::uint16_t WaveMaskSpeed = 0x0002;
constexpr std::uint16_t WaveMaskTorque = 0x0004;
constexpr std::uint16_t WaveMaskLoad = 0x0008;
constexpr std::uint16_t WaveMaskDigitalIn = 0x0010;
constexpr std::uint16_t WaveMaskDigitalOut = 0x0020;
constexpr std::uint16_t WaveMaskMotorCurrent = 0x0040; // plotted divided by 10
constexpr std::uint16_t WaveMaskWarning = 0x0080;
constexpr std::uint16_t WaveMaskCurrentLoop = 0x0200; // plotted divided by P901
