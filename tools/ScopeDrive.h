#pragma once
// What the oscilloscope writes to and reads from the drive: the wave command and data blocks of
// each layout, the channel records, the command words and the two drive values P901 and P907.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "core/LinkLostPath.h"
#include "core/LinkResult.h"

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
// The oscilloscope's text when it gives up a lost link.
constexpr const char* ScopeLinkLostText =
    "Communication eror occurted when recording wave data, please do reconnection";
// A drive-link call of the oscilloscope, from any of its threads. A vanished port takes the
// program's link-lost path at once (the window hears of it through its link-loss watch, shows
// its text and closes) and answers nothing: the caller only stops.
template <typename F> std::optional<LinkResult> ScopeLinkCall(F&& call) {
    std::optional<LinkResult> result;
    RunUnlessLinkLost([&] { result = call(); }, [] { TakeLinkLostPath(NoWindow, {}); });
    return result;
}
