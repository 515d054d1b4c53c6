/*
 * Encodes a picture of 0xAARRGGBB pixels as an uncompressed Windows bitmap and writes it to disk.
 * EncodeBitmap first rounds the requested depth with BitmapBitsForDepth and builds a palette for
 * depths of 8 or fewer. It then writes both headers and the colour table, and emits the rows
 * bottom-up, turning each pixel into direct BGR bytes or a palette index. SaveBitmapFile only adds
 * the file write, and MakeScreenshotName forms a file name from a local time.
 */
#include "BitmapFile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>

namespace {
// Little-endian, as the bitmap headers require: Put16(out, 0x1234) appends 0x34 and then 0x12.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

int Red(std::uint32_t p) {
    return static_cast<int>(p >> 16 & 0xFF);
}
int Green(std::uint32_t p) {
    return static_cast<int>(p >> 8 & 0xFF);
}
int Blue(std::uint32_t p) {
    return static_cast<int>(p & 0xFF);
}

// The palettes of the small depths: black and white; the 16 standard colours; 3-3-2 RGB.
std::vector<std::uint32_t> Palette(int bits) {
    std::vector<std::uint32_t> palette;
    if (bits == 1)
        return {0x000000, 0xFFFFFF};
    if (bits == 4)
        return {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    // Any depth other than 1 or 4 gets the 256-entry table, with index bits rrrgggbb scaled to
    // 0..255. Example: index 224 gives 0xFF0000 and index 255 gives 0xFFFFFF.
    for (int i = 0; i < 256; ++i) {
        const std::uint32_t r = static_cast<std::uint32_t>((i >> 5) * 255 / 7);
        const std::uint32_t g = static_cast<std::uint32_t>((i >> 2 & 7) * 255 / 7);
        const std::uint32_t b = static_cast<std::uint32_t>((i & 3) * 255 / 3);
        palette.push_back(r << 16 | g << 8 | b);
    }
    return palette;
}

int NearestIndex(const std::vector<std::uint32_t>& palette, std::uint32_t p, int bits) {
    // At 8 bits the index is computed, not searched: the top 3 bits of red, 3 of green and 2 of
    // blue. 0xFF8040 gives 7 << 5 | 4 << 2 | 1 = 241, whose entry is 0xFF9155.
    if (bits == 8)
        return (Red(p) >> 5) << 5 | (Green(p) >> 5) << 2 | Blue(p) >> 6;
    // Other depths take the least squared RGB distance; on a tie the strict comparison keeps the
    // lower index.
    int best = 0;
    long bestDistance = -1;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const long dr = Red(p) - Red(palette[i]);
        const long dg = Green(p) - Green(palette[i]);
        const long db = Blue(p) - Blue(palette[i]);
        const long d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}
} // namespace

int BitmapBitsForDepth(int screenBits) {
    // Depths between the steps round up: 16 gives 24, anything above 24 gives 32, and 0 or less
    // gives 1.
    if (screenBits <= 1)
        return 1;
    if (screenBits <= 4)
        return 4;
    if (screenBits <= 8)
        return 8;
    if (screenBits <= 24)
        return 24;
    return 32;
}

std::uint32_t BitmapImageSize(int bits, int width, int height) {
    // Each row rounds up to whole 32-bit words. Example: 24 bits at width 3 is (72 + 31) / 32 = 3
    // words, so 12 bytes per row; 1 bit at width 10 is 4 bytes.
    return static_cast<std::uint32_t>((bits * width + 31) / 32 * 4 * height);
}

std::vector<std::uint8_t> EncodeBitmap(const BitmapImage& image, int bits) {
    bits = BitmapBitsForDepth(bits);
    // Negative sizes count as 0, which gives headers and a colour table with no rows.
    const int width = std::max(image.width, 0);
    const int height = std::max(image.height, 0);
    const std::vector<std::uint32_t> palette = bits <= 8 ? Palette(bits) : std::vector<std::uint32_t>{};
    // Full table of 2^bits entries of 4 bytes each: 8, 64 or 1024 bytes; 0 for 24 and 32 bits.
    const std::uint32_t tableBytes = bits <= 8 ? (1u << bits) * 4u : 0u;
    const std::uint32_t imageSize = BitmapImageSize(bits, width, height);
    std::vector<std::uint8_t> out;
    out.reserve(54 + tableBytes + imageSize);
    out.push_back('B');
    out.push_back('M');
    // File size, two reserved words, then the offset of the pixel data, which follows the 54
    // header bytes and the colour table.
    Put32(out, 54 + tableBytes + imageSize);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, 54 + tableBytes);
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(width));
    // A positive height marks the rows as stored bottom-up, which the row loop below follows.
    Put32(out, static_cast<std::uint32_t>(height));
    Put16(out, 1);
    Put16(out, static_cast<std::uint32_t>(bits));
    Put32(out, 0); // no compression
    Put32(out, imageSize);
    // Resolution in both directions, colours used and important colours, all left 0.
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    for (std::uint32_t i = 0; i < tableBytes / 4; ++i) {
        const std::uint32_t c = i < palette.size() ? palette[i] : 0;
        // Table entries are stored blue, green, red, then a zero byte.
        out.push_back(static_cast<std::uint8_t>(Blue(c)));
        out.push_back(static_cast<std::uint8_t>(Green(c)));
        out.push_back(static_cast<std::uint8_t>(Red(c)));
        out.push_back(0);
    }
    // The padded row length, so each zero-filled row vector already reaches the 4-byte boundary.
    const std::uint32_t rowBytes = height > 0 ? imageSize / static_cast<std::uint32_t>(height) : 0;
    // When pixels holds fewer than width * height entries, no pixel is read and every pixel is
    // taken as 0 (black).
    const bool whole = image.pixels.size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (int y = height - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(rowBytes, 0);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = whole ? image.pixels[static_cast<std::size_t>(y) * width + x] : 0;
            switch (bits) {
            case 32:
                // The fourth byte stays 0, so alpha is dropped.
                row[x * 4] = static_cast<std::uint8_t>(Blue(p));
                row[x * 4 + 1] = static_cast<std::uint8_t>(Green(p));
                row[x * 4 + 2] = static_cast<std::uint8_t>(Red(p));
                break;
            case 24:
                row[x * 3] = static_cast<std::uint8_t>(Blue(p));
                row[x * 3 + 1] = static_cast<std::uint8_t>(Green(p));
                row[x * 3 + 2] = static_cast<std::uint8_t>(Red(p));
                break;
            case 8:
                row[x] = static_cast<std::uint8_t>(NearestIndex(palette, p, bits));
                break;
            case 4:
                // Two pixels per byte, with the even column in the high nibble.
                row[x / 2] |= static_cast<std::uint8_t>(NearestIndex(palette, p, bits) << (x % 2 == 0 ? 4 : 0));
                break;
            default:
                // Eight pixels per byte, with column 0 in the most significant bit.
                row[x / 8] |= static_cast<std::uint8_t>(NearestIndex(palette, p, bits) << (7 - x % 8));
                break;
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

bool SaveBitmapFile(const BitmapImage& image, int bits, const std::string& path) {
    const std::vector<std::uint8_t> bytes = EncodeBitmap(image, bits);
    // trunc replaces any earlier file; the stream's state after close also reflects failed writes
    // and a failed flush.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return static_cast<bool>(file);
}

std::string MakeScreenshotName(const std::tm& local) {
    char stamp[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections; the stamp follows the
    // prefix with no separator.
    std::snprintf(stamp, sizeof stamp, "%4d-%.2d-%.2d %.2d\xEF\xBC\x9A%.2d\xEF\xBC\x9A%.2d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return std::string("Parameter configuration") + stamp;
}
