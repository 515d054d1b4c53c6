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

// The new bootloader's transfer registers.
namespace NewBoot {
constexpr std::uint16_t LengthLow = 0x2786, LengthHigh = 0x2787, SumLow = 0x2788, SumHigh = 0x2789;
constexpr std::uint16_t Begin = 0x278A, End = 0x278B, State = 0x278C, ErrorCode = 0x278D, Version = 0x278E;
constexpr std::uint16_t Data = 0x2790, SegmentSizeLow = 0x2791, SegmentSizeHigh = 0x2792, SegmentCommand = 0x2793;
constexpr std::uint16_t SegmentSumLow = 0x2794, SegmentSumHigh = 0x2795, SegmentState = 0x2796, SegmentCount = 0x2797;
constexpr std::uint32_t SegmentBytes = 0x20000;
} // namespace NewBoot

// The old bootloader's transfer registers (per station).
namespace OldBoot {
constexpr std::uint16_t Data = 0x1200, Erase = 0x1300, Begin = 0x1301, LengthLow = 0x1302, LengthHigh = 0x1303;
constexpr std::uint16_t End = 0x1304, State = 0x1305, SumLow = 0x1306, SumHigh = 0x1307, FlashKind = 0x1308;
} // namespace OldBoot

