#pragma once
// The drive's frequency-characteristic run (FN7) as the program and the simulated drive both
// know it: the period register, the command and status registers with their words, the two
// recorded blocks and their layout.
#include <cstdint>

constexpr std::uint16_t FrequencyPeriodRegister = 0x5907; // drives with fewer than two axes
constexpr std::uint16_t FrequencyCommandRegister = 0x1100;
constexpr std::uint16_t FrequencyStatusRegister = 0x1101;
constexpr std::uint16_t FrequencyCommand = 0xF007;
constexpr std::uint16_t FrequencyDone = 0x07F0;
constexpr std::uint16_t FrequencyFailed = 0x0780;
constexpr std::uint16_t FrequencyBusy = 0x00FF;
constexpr std::uint16_t FrequencyFirstBlock = 0x101D;
constexpr std::uint16_t FrequencySecondBlock = 0x101E;
constexpr int FrequencySampleCount = 4096;
constexpr int FrequencyBlockWords = 4136;
constexpr int FrequencyBlockHeaderWords = 40; // words before the samples in each block
constexpr std::uint16_t FrequencyAmplitudeRegister = 0x25C;
