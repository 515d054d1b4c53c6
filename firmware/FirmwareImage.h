#pragma once
// The chip key under which the catalogue files a build, the checksum the drive checks, and the
// words the serial bootloaders receive.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

using ChipUid = std::array<std::uint16_t, 5>;

// The five chip words folded into 63 bits, so the key fits the catalogue's signed BIGINT.
std::uint64_t ChipKey(const ChipUid& words);
// What the stored SUMCHECK exceeds the drive's checksum by, for this chip.
std::uint32_t ChecksumAdjustment(std::uint64_t chipKey);
// SUMCHECK − adjustment, as the 32-bit value the bootloader compares.
std::uint32_t DriveChecksum(std::int32_t storedSum, std::uint64_t chipKey);
// 32-bit sum of every byte.
std::uint32_t ImageByteSum(const std::vector<std::uint8_t>& image);
// "0x%04x%04x%04x%04x%04x", words in order.
std::string ChipUidText(const ChipUid& words);

// The image padded with zeros to a multiple of 8 bytes, as little-endian 16-bit words.
std::vector<std::uint16_t> ImageWords(const std::vector<std::uint8_t>& image);

// A build as fetched and checked, ready for a bootloader.
struct PreparedFirmware {
    std::vector<std::uint16_t> words; // padded to 8 bytes, little-endian
    std::uint32_t checksum = 0;       // what the bootloader compares
    std::size_t imageBytes = 0;       // before padding
};
