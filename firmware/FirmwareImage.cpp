/*
 * Derives the catalogue key from the five chip words, turns a stored sum and that key into the
 * checksum the drive compares, and builds the padded little-endian word stream the bootloaders
 * receive.
 */
#include "firmware/FirmwareImage.h"

#include <cstdio>

std::uint64_t ChipKey(const ChipUid& w) {
    // Words 0 to 3 fill the 64 bits from high to low, word 4 is multiplied and XORed in, and the
    // top bit is then cleared so the key stays non-negative in a signed BIGINT.
    std::uint64_t key = (std::uint64_t{w[0]} << 48) | (std::uint64_t{w[1]} << 32) | (std::uint64_t{w[2]} << 16) | w[3];
    key ^= std::uint64_t{w[4]} * 0x9E3779B1ULL;
    return key & 0x7FFFFFFFFFFFFFFFULL;
}

std::uint32_t ChecksumAdjustment(std::uint64_t chipKey) {
    return static_cast<std::uint32_t>((chipKey & 0xFFFFFFFFULL) ^ (chipKey >> 32));
}

std::uint32_t DriveChecksum(std::int32_t storedSum, std::uint64_t chipKey) {
    return static_cast<std::uint32_t>(storedSum) - ChecksumAdjustment(chipKey);
}

std::uint32_t ImageByteSum(const std::vector<std::uint8_t>& image) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : image)
        sum += b;
    return sum;
}

std::string ChipUidText(const ChipUid& w) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%04x%04x%04x%04x%04x", w[0], w[1], w[2], w[3], w[4]);
    return text;
}

std::vector<std::uint16_t> ImageWords(const std::vector<std::uint8_t>& image) {
    std::vector<std::uint8_t> padded(image);
    // (n + 7) / 8 * 8 rounds up: a 13-byte image becomes 16 bytes, which is 8 words with the last
    // three bytes zero.
    padded.resize((image.size() + 7) / 8 * 8, 0);
    std::vector<std::uint16_t> words(padded.size() / 2);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint16_t>(padded[2 * i] | (padded[2 * i + 1] << 8));
    return words;
}
