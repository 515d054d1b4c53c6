#pragma once
// What the drive's bootloaders and the download window must agree on: the entry keyword, the
// register blocks of the two serial bootloaders and their identifiers. The simulated drive
// includes this header too, so both ends change together.
#include <array>
#include <cstdint>

// Four characters, one per register (low byte), written with function 16 to the running
// firmware; only this sequence makes it restart into its bootloader.
constexpr std::uint16_t BootEntryRegister = 0xF010;
constexpr char BootEntryKeywordText[] = "BOOT";
constexpr int BootEntryKeywordLength = 4;

constexpr std::array<std::uint16_t, BootEntryKeywordLength> BootEntryKeyword() {
    std::array<std::uint16_t, BootEntryKeywordLength> words{};
    for (int i = 0; i < BootEntryKeywordLength; ++i)
        words[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(BootEntryKeywordText[i]);
    return words;
}

// The running firmware.
constexpr std::uint16_t StatusRegister = 3;                // 0xFFFF in a bootloader
constexpr std::uint16_t IdentificationRegister = 0x2003;   // 0xFFFF in a bootloader
constexpr std::uint16_t MultiAxisServoStateRegister = 0x2726; // + 2048 × (axis − 1)
constexpr std::uint16_t SingleAxisServoStateRegister = 0x101E;
constexpr std::uint16_t ServoEnabledState = 16;
constexpr std::uint16_t NewBootRequestRegister = 0x224B;    // write 1: restart into the new bootloader

// The old bootloader (0x1300 block).
constexpr std::uint16_t OldSeriesRegister = 0x1032;
constexpr std::uint16_t OldChipUidRegister = 0x130A; // five words
constexpr std::uint16_t TwoPartSeries = 23;

// The new bootloader (0x2780 block).
constexpr std::uint16_t NewSeriesRegister = 0x278F;
constexpr std::uint16_t NewHandshakeRegister = 0x2780; // 1: asks for the host's 2; 2: ready
constexpr std::uint16_t NewChipUidRegister = 0x2781;   // five words
constexpr std::uint16_t NewBootloaderSeries = 21;

constexpr int ChipUidWords = 5;
