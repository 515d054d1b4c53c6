#pragma once
// The encoder tool's own identification of the drive (EncoderToolFamily), its series texts and
// the motor-parameter block where the encoder line count lies. Drive reads on the calling thread.
#include <array>
#include <cstdint>
#include <string>

struct SeriesNameSlot {
    int code;
    const char* text;
};
// Slot 0 is the unknown series, slots 1 to 21 the drives the tool knows, the rest empty.
extern const std::array<SeriesNameSlot, 32> SeriesNameTable;

struct EncoderDriveIdentity {
    std::string version;   // "13.46"
    std::string rating;    // rating text, empty when the code is in no row
    std::string driveText; // "series\rating\version", empty when the code is in no slot
    int code = 0;          // the drive code, also EncoderToolFamily
};

// "13.46" from 1346: the decimal text with a dot after its first two characters.
std::string EncoderVersionText(std::uint16_t identification);
// The drive code: the decimal text without its third and fourth characters, read as
// hexadecimal digits (1346 gives 0x13 = 19).
int EncoderDriveCode(std::uint16_t identification);
// Code 137 is told apart by a second read of 8195: exactly 0x8900 is 2193, above it 2194.
int RefineCinemaCode(int code, std::uint16_t secondRead);

// Reads the identification and rating registers and sets EncoderToolFamily. 1 identified;
// 0 after "Servo Drive Offline" (identification read failed) or the link-result box (rating).
int IdentifyEncoderDrive(EncoderDriveIdentity& identity);

// Register of the motor parameter with sequence number s: 0x5800 + s on single-axis drives
// other than family 1, else the motor section's base + (CurrentAxis - 1) x 2048 + s.
std::uint16_t MotorParameterRegister(int sequence);
// How many sequence numbers the connected drive's motor-parameter block holds: 256 in the
// single-axis block, the axis block's motor section (section 8) on the others.
int MotorParameterSequenceCount();
// The register the line count is read from (22560, or the motor block + 32 on multi-axis drives).
std::uint16_t EncoderLineCountRegister();
// Reads the encoder line count; 0 after the link-result box.
int ReadEncoderLineCount(int& count);

constexpr const char* EncoderToolInitialTitle = "Tessaline Standard V1.0.0.36  (Encoder Line Count:XX Bit)";
std::string EncoderLineCountTitle(int count);
