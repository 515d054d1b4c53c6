/*
 * Identifies the drive for the encoder tool from its identification register. The decimal digits
 * give both the version text and, read as hexadecimal, the drive code; code 137 is refined by a
 * second read. IdentifyEncoderDrive stores that code in EncoderToolFamily, which later selects
 * command blocks and the pairing rule. The remaining functions place the motor-parameter and
 * line-count registers by AxisCount, DeviceFamily, CurrentAxis and the section tables.
 */
#include "EncoderIdentification.h"

#include <algorithm>

#include "core/Conversions.h"
#include "core/DriveCommandHelper.h"
#include "core/DriveFamilies.h"
#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "core/RatingCodes.h"
#include "motor/MotorTemplate.h"
#include "platform/MessageBox.h"

namespace {
constexpr int AxisBlock = 2048;

// A code missing from the drive-family table gets an empty name.
const char* FamilyName(int code) {
    const int row = FindDriveFamilyRow(static_cast<std::uint32_t>(code));
    return row < 0 ? "" : DriveFamilyTable[static_cast<std::size_t>(row)].englishName;
}

// Axis 1 gives 0 and axis 2 gives 2048; 0 or below counts as axis 1.
int AxisOffset() {
    return (std::max(CurrentAxis.load(), 1) - 1) * AxisBlock;
}
} // namespace

// Twenty-two slots are listed. The remaining ten are value-initialised to code 0 with a null text,
// which the lookup in IdentifyEncoderDrive skips.
const std::array<SeriesNameSlot, 32> SeriesNameTable = {{
    {0, "Unknown Series"},    {19, FamilyName(19)},   {80, FamilyName(80)},   {88, FamilyName(88)},
    {89, FamilyName(89)},     {97, FamilyName(97)},   {98, FamilyName(98)},   {96, FamilyName(96)},
    {99, FamilyName(99)},     {102, FamilyName(102)}, {144, FamilyName(144)}, {112, FamilyName(112)},
    {121, FamilyName(121)},   {120, FamilyName(120)}, {103, FamilyName(103)}, {105, FamilyName(105)},
    {104, FamilyName(104)},   {128, FamilyName(128)}, {133, FamilyName(133)}, {2193, FamilyName(2193)},
    {2194, FamilyName(2194)}, {136, FamilyName(136)},
}};

std::string EncoderVersionText(std::uint16_t identification) {
    std::string text = std::to_string(identification);
    if (text.size() > 2)
        text.insert(2, ".");
    return text;
}

// 1346 becomes "13" and gives 0x13 = 19; a five-digit 13460 keeps "130" and gives 0x130 = 304.
int EncoderDriveCode(std::uint16_t identification) {
    std::string text = std::to_string(identification);
    if (text.size() > 2)
        text.erase(2, 2);
    return HexTextToInt(text);
}

// The second value's decimal text is read as hexadecimal: 8900 gives 0x8900 and so 2193, 8901
// gives 2194, and anything below keeps 137.
int RefineCinemaCode(int code, std::uint16_t secondRead) {
    if (code != 137)
        return code;
    const int value = HexTextToInt(std::to_string(secondRead));
    if (value == 0x8900)
        return 2193;
    if (value > 0x8900)
        return 2194;
    return code;
}

// identity is reset only after both reads succeeded, so a failure leaves it untouched. The rating
// loop keeps the last matching row, and a code found in no slot still sets EncoderToolFamily.
int IdentifyEncoderDrive(EncoderDriveIdentity& identity) {
    const bool multiAxis = AxisCount.load() >= 2;
    std::uint16_t identification = 0;
    LinkResult r = ReadHoldingRegisters(0, multiAxis ? 8195 : 3, 1, &identification);
    if (IsLinkFailure(r)) {
        ShowMessageBox("Servo Drive Offline", ApplicationTitle);
        return 0;
    }
    std::uint16_t rating = 0;
    r = ReadHoldingRegisters(0, multiAxis ? 8193 : 1, 1, &rating);
    if (IsLinkFailure(r)) {
        ShowCommandLinkError(r);
        return 0;
    }
    identity = {};
    identity.version = EncoderVersionText(identification);
    int code = EncoderDriveCode(identification);
    // The refinement reads 8195 even on single-axis drives.
    if (code == 137) {
        std::uint16_t second = 0;
        // Only a refinement of the family the first read named: a failed read keeps 137.
        if (!IsLinkFailure(ReadHoldingRegisters(0, 8195, 1, &second)))
            code = RefineCinemaCode(code, second);
    }
    identity.code = code;
    for (const RatingCode& row : DriveRatingTable)
        if (row.value == rating)
            identity.rating = row.text;
    while (!identity.rating.empty() && identity.rating.back() == ' ')
        identity.rating.pop_back();
    while (!identity.rating.empty() && identity.rating.front() == ' ')
        identity.rating.erase(0, 1);
    for (const SeriesNameSlot& slot : SeriesNameTable)
        if (slot.text && slot.code == code && (code != 0 || slot.text[0] != '\0'))
            identity.driveText = std::string(slot.text) + "\\" + identity.rating + "\\" + identity.version;
    EncoderToolFamily = code;
    return 1;
}

// For example, on a multi-axis drive, axis 2, sequence 5 gives the section base + 2048 + 5.
std::uint16_t MotorParameterRegister(int sequence) {
    if (AxisCount.load() < 2 && DeviceFamily.load() != 1)
        return static_cast<std::uint16_t>(CombineHexParts(0x58, sequence));
    const int base = SectionBaseAddresses.Get()[MotorParameterSectionEntry];
    return static_cast<std::uint16_t>(base + AxisOffset() + sequence);
}

int MotorParameterSequenceCount() {
    if (AxisCount.load() < 2 && DeviceFamily.load() != 1)
        return MotorBlockSequenceCount;
    // Past its section the axis block holds the next sections (the six-axis drive's ninth lies
    // behind the password).
    return SectionParamCounts.Get()[MotorParameterSectionEntry];
}

// Tests AxisCount alone, so a single-axis family-1 drive still reads 22560 while its other motor
// parameters use the axis-block layout.
std::uint16_t EncoderLineCountRegister() {
    if (AxisCount.load() < 2)
        return 22560;
    const int base = SectionBaseAddresses.Get()[MotorParameterSectionEntry];
    return static_cast<std::uint16_t>(base + AxisOffset() + 32);
}

// count is left unchanged on failure.
int ReadEncoderLineCount(int& count) {
    std::uint16_t value = 0;
    const LinkResult r = ReadHoldingRegisters(0, EncoderLineCountRegister(), 1, &value);
    if (IsLinkFailure(r)) {
        ShowCommandLinkError(r);
        return 0;
    }
    count = value;
    return 1;
}

std::string EncoderLineCountTitle(int count) {
    return "(Encoder Line Count:" + std::to_string(count) + " Bit)";
}
