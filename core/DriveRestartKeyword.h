#pragma once
// The keyword that makes a drive restart: five upper-case letters written as five registers,
// one letter per register, from DriveRestartKeywordRegister on. The drive (and the simulated
// drive) restarts only on exactly this sequence, so a stray write cannot reboot it.
#include <array>
#include <cstdint>

constexpr std::uint16_t DriveRestartKeywordRegister = 0xF020;
// Reads 1 once the drive is back from the restart.
constexpr std::uint16_t DriveRestartStatusRegister = 0xF002;
constexpr char DriveRestartKeywordText[] = "RESET";
constexpr int DriveRestartKeywordLength = 5;

constexpr std::array<std::uint16_t, DriveRestartKeywordLength> DriveRestartKeyword() {
    std::array<std::uint16_t, DriveRestartKeywordLength> words{};
    for (int i = 0; i < DriveRestartKeywordLength; ++i)
        words[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(DriveRestartKeywordText[i]);
    return words;
}
