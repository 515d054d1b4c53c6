#pragma once
// Windows bitmap files of window pictures: the 14-byte file header, the 40-byte information
// header, a colour table for 8 bits per pixel or fewer, and uncompressed rows bottom-up, each
// padded to a multiple of 4 bytes.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct BitmapImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0xAARRGGBB, rows top-down, width * height entries
};

// The file's bits per pixel for a screen of this depth (bits times planes): 1, 4, 8, 24 or 32.
int BitmapBitsForDepth(int screenBits);
// Bytes of the pixel rows: ((bits * width + 31) / 32) * 4 * height.
std::uint32_t BitmapImageSize(int bits, int width, int height);
// The whole file.
std::vector<std::uint8_t> EncodeBitmap(const BitmapImage& image, int bits);
// Writes the file (a file of that name is replaced); false when it cannot be written whole.
bool SaveBitmapFile(const BitmapImage& image, int bits, const std::string& path);

// "Parameter configuration" and the local time "%4d-%.2d-%.2d %.2d：%.2d：%.2d" (full-width
// colons, UTF-8).
std::string MakeScreenshotName(const std::tm& local);
