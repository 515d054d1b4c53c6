#pragma once
// What the oscilloscope writes to and reads from the drive: the wave command and data blocks of
// each layout, the channel records, the command words and the two drive values P901 and P907.
#include <array>
#include <atomic>
#include <cstdint>

#include "core/LinkResult.h"
#include "core/SerialPort.h"

enum class WaveLayout { SingleAxis, MultiAxis, LongFrame };

constexpr std::uint16_t WaveConfigureCommand = 0x8801;
constexpr std::uint16_t WaveStartCommand = 0x8803;
constexpr std::uint16_t WavePauseCommand = 0x8804;
constexpr std::uint16_t WaveStopCommand = 0x8805;
constexpr std::uint16_t WavePollRegisters = 2000;
constexpr int RecordPollPeriodMs = 30;

// From LongFrameFamily and AxisCount.
WaveLayout CurrentWaveLayout();
std::uint16_t WaveCommandBlock(WaveLayout layout, int axis);
std::uint16_t WaveDataBlock(WaveLayout layout);
std::uint8_t WavePollStation(WaveLayout layout);
// The five words of one channel's record.
std::array<std::uint16_t, 5> WaveChannelRecord(WaveLayout layout, int channel, int row, int axis, bool enabled);

// Module state kept between window openings.
extern std::atomic<int> ScopeP901;
extern std::atomic<int> ScopeP907;

// Reads P901 and P907 when the window opens (defaults 100 and 500; 1250 and no read offline).
// Every result but 0 keeps the default; failures show their text and set WaveRecordState -1.
void ReadScopeDriveValues();

// "通讯超时", "写入异常" or "读取异常" for 131, 133 and 134 (the start sequence's texts).
const char* ScopeLinkText(LinkResult result);
// A drive-link call with a vanished port counted as 133.
template <typename F> LinkResult GuardedLinkCall(F&& call) {
    try {
        return call();
    } catch (const CSerialException&) {
        return 133;
    }
}
