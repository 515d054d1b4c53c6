/*
 * Checks that EncodeBitmap writes a BMP file: a 14-byte file header and a 40-byte info header in
 * little-endian order, then an optional colour table and bottom-up pixel rows padded to four
 * bytes. Image builds a small picture whose colour channels encode each pixel's position, so
 * single bytes can be traced back to a pixel. It also checks how a screen depth maps to bits per
 * pixel and how a screenshot name is built from a broken-down time.
 */
#include "core/BitmapFile.h"

#include <gtest/gtest.h>

namespace {

// Reads a little-endian 32-bit field; the last byte is cast before shifting so that bit 31 does
// not go through a signed int.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// Every pixel is opaque, with red = x * 40, green = y * 40 and blue fixed at 0x11.
BitmapImage Image(int w, int h) {
    BitmapImage image{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.pixels.push_back(0xFF000000u | static_cast<std::uint32_t>(x * 40) << 16 |
                                   static_cast<std::uint32_t>(y * 40) << 8 | 0x11);
    return image;
}

TEST(BitmapFile, TwentyFourBitsWithAnOddWidthPadsEveryRow) {
    const auto bytes = EncodeBitmap(Image(5, 3), 24);
    // Rows round up to whole 32-bit words: 5 * 24 = 120 bits, so (120 + 31) / 32 = 4 words, which
    // is 16 bytes.
    const std::uint32_t rowBytes = (24 * 5 + 31) / 32 * 4; // 16
    ASSERT_EQ(bytes.size(), 54 + rowBytes * 3);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    // The size field at offset 2 must count the whole buffer, headers included.
    EXPECT_EQ(U32(bytes, 2), bytes.size());
    EXPECT_EQ(U32(bytes, 6), 0u);
    EXPECT_EQ(U32(bytes, 10), 54u);
    EXPECT_EQ(U32(bytes, 14), 40u);
    EXPECT_EQ(U32(bytes, 18), 5u);
    EXPECT_EQ(U32(bytes, 22), 3u);
    EXPECT_EQ(U16(bytes, 26), 1);
    EXPECT_EQ(U16(bytes, 28), 24);
    EXPECT_EQ(U32(bytes, 30), 0u);
    EXPECT_EQ(U32(bytes, 34), rowBytes * 3);
    // The first row in the file is the picture's bottom row: pixel (1, 2) as B, G, R.
    EXPECT_EQ(bytes[54 + 3], 0x11);
    // Pixel 1 starts 3 bytes into the row, and the bottom row has y = 2, so green is 80 and red is
    // 40.
    EXPECT_EQ(bytes[54 + 4], 80);
    EXPECT_EQ(bytes[54 + 5], 40);
    // Five pixels fill 15 bytes of the 16-byte row, so byte 15 is the one pad byte.
    EXPECT_EQ(bytes[54 + 15], 0) << "padding";
}

TEST(BitmapFile, EightBitsCarryAColourTableOf256Entries) {
    const auto bytes = EncodeBitmap(Image(3, 2), 8);
    // The pixel offset moves past the 256 * 4 = 1024-byte colour table.
    EXPECT_EQ(U32(bytes, 10), 54u + 1024u);
    EXPECT_EQ(U16(bytes, 28), 8);
    // At 8 bits, 3 pixels take 24 bits, which round up to one 4-byte word per row, and there are
    // two rows.
    EXPECT_EQ(bytes.size(), 54u + 1024u + 4u * 2u);
    EXPECT_EQ(U32(bytes, 54 + 255 * 4), 0x00FFFFFFu) << "the table's last entry is white";
}

TEST(BitmapFile, BitsFollowTheScreenDepth) {
    EXPECT_EQ(BitmapBitsForDepth(1), 1);
    EXPECT_EQ(BitmapBitsForDepth(2), 4);
    EXPECT_EQ(BitmapBitsForDepth(8), 8);
    // A depth of 16 is written at 24 bits, and a depth of 2 at 4 bits.
    EXPECT_EQ(BitmapBitsForDepth(16), 24);
    EXPECT_EQ(BitmapBitsForDepth(24), 24);
    EXPECT_EQ(BitmapBitsForDepth(32), 32);
    // For a 9-pixel row at 1 bit, 9 bits round up to one word, so 4 bytes per row and 8 for two
    // rows.
    EXPECT_EQ(BitmapImageSize(1, 9, 2), 8u);
    // A 16-bit request gives 28-byte rows, which is the 24-bit size: 9 * 24 = 216 bits round up to
    // 224 bits.
    EXPECT_EQ(EncodeBitmap(Image(9, 2), 16).size(), 54u + 28u * 2u);
}

TEST(BitmapFile, NameCarriesTheLocalTimeWithFullWidthColons) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    // tm_mon counts from zero, so 11 appears as month 12 in the name.
    t.tm_mon = 11;
    t.tm_mday = 12;
    t.tm_hour = 22;
    t.tm_min = 5;
    t.tm_sec = 3;
    EXPECT_EQ(MakeScreenshotName(t), "Parameter configuration2026-12-12 22：05：03");
}

} // namespace
