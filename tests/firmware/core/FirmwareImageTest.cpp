#include <gtest/gtest.h>

#include "firmware/FirmwareImage.h"

TEST(FirmwareImage, PadsToEightBytesAndPacksLittleEndianWords) {
    std::vector<std::uint8_t> image(1001);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const auto words = ImageWords(image);
    ASSERT_EQ(words.size(), 504u); // 1008 bytes
    EXPECT_EQ(words[0], image[0] | image[1] << 8);
    EXPECT_EQ(words[499], image[998] | image[999] << 8);
    EXPECT_EQ(words[500], image[1000]); // the last byte, then seven zeros
    EXPECT_EQ(words[501], 0);
    EXPECT_EQ(words[503], 0);
    EXPECT_EQ(ImageWords(std::vector<std::uint8_t>(16, 1)).size(), 8u); // a multiple of 8 stays
    EXPECT_TRUE(ImageWords({}).empty());
}

TEST(FirmwareImage, ChipTextKeyAndChecksum) {
    const ChipUid chip = {0x0034, 0x0037, 0x4B52, 0x5733, 0x0021};
    EXPECT_EQ(ChipUidText(chip), "0x003400374b5257330021");
    const std::uint64_t key = ChipKey(chip);
    EXPECT_LT(key, 1ULL << 63); // fits the catalogue's signed column
    EXPECT_NE(ChipKey(chip), ChipKey({0x0034, 0x0037, 0x4B52, 0x5733, 0x0022}));
    // The stored sum is the byte sum plus the chip's adjustment, wrapping at 32 bits.
    const std::vector<std::uint8_t> image = {0xFF, 0xFF, 0x10};
    const std::uint32_t stored = ImageByteSum(image) + ChecksumAdjustment(key);
    EXPECT_EQ(ImageByteSum(image), 0x20Eu);
    EXPECT_EQ(DriveChecksum(static_cast<std::int32_t>(stored), key), 0x20Eu);
}
