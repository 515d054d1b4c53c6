/*
 * Sets up a simulated drive as a given family. The family's identification value goes into one of
 * two registers: the one the program will find, while the other holds 0. The boot state, version
 * and product-information registers are set, along with the six-axis power codes and the I/O
 * counts. A behaviour is added that answers or refuses the one-register read of register 3.
 * ApplyBootMode runs ApplyFamily and then overwrites either the identification register or the
 * boot state.
 */
#include "DriveProfile.h"

#include <cstdio>
#include <memory>
#include <string>

namespace sim {

namespace {
constexpr std::uint8_t IllegalDataAddress = 2;
constexpr std::uint16_t FirstMapIdentification = 3;
constexpr std::uint16_t SecondMapIdentification = 8195;

bool LongFrame(int familyCode) {
    return familyCode >= 1 && familyCode <= 6;
}

// A drive of the 2048-stride layout has no register 3: the read is refused, so the program
// moves on to its second register map. A single-axis drive answers there from its memory.
class IdentificationRegisters : public Behaviour {
public:
    explicit IdentificationRegisters(bool secondMap) : secondMap_(secondMap) {}
    std::optional<Answer> Handle(SimDrive& drive, const Request& request) override {
        if ((request.function != 3 && request.function != 4) || request.PduLength() < 5)
            return std::nullopt;
        // Only the one-register read of register 3 is handled; all other reads fall through to the
        // other behaviours.
        if (request.Word(1) != FirstMapIdentification || request.Word(3) != 1)
            return std::nullopt;
        // Second-map families refuse the read with exception 2, so the program goes on to register
        // 8195.
        if (secondMap_)
            return SimDrive::Exception(request, IllegalDataAddress);
        std::uint16_t v = drive.Register(FirstMapIdentification);
        Answer a;
        // The answer carries the value high byte first, after a byte count of 2.
        a.body = {request.station, request.function, 2, static_cast<std::uint8_t>(v >> 8),
                  static_cast<std::uint8_t>(v & 0xFF)};
        return a;
    }

private:
    bool secondMap_;
};

int DigitCountOfIoFamily(int familyCode) {
    switch (familyCode) {
    case 104:
    case 105:
        return 1;
    case 136:
    case 2193:
    case 2194:
        return 2;
    default:
        return 0;
    }
}
} // namespace

bool AnswersAtSecondMap(int familyCode) {
    switch (familyCode) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 102:
    case 128:
    case 133:
    case 136:
    case 144:
    case 2193:
    case 2194:
        return true;
    default:
        return false;
    }
}

std::uint16_t IdentificationRegister(int familyCode) {
    return AnswersAtSecondMap(familyCode) ? SecondMapIdentification : FirstMapIdentification;
}

std::uint16_t IdentificationValue(int familyCode, int subCode) {
    // For example, family 3 with sub-code 1234 gives 300 + 34 = 334.
    if (LongFrame(familyCode)) // one leading digit: the value must not have four digits
        return static_cast<std::uint16_t>(familyCode * 100 + subCode % 100);
    if (familyCode == 2193)
        return 8900;
    if (familyCode == 2194)
        return 8901;
    // The family code's hex digits are read as a decimal number: family 96 prints "60", giving
    // 6000 + subCode % 100, and 0x6020 prints "6020", giving 6020.
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", familyCode);
    std::string digits = hex;
    if (digits.size() == 4) // 0x6020 and its kin: the drive reports the four digits
        return static_cast<std::uint16_t>(std::stoi(digits));
    return static_cast<std::uint16_t>(std::stoi(digits) * 100 + subCode % 100);
}

void SetAxisPowerCodes(SimDrive& drive, const std::array<std::uint16_t, 6>& codes) {
    // Axis p's code lies at 8193 + p * 2048; for the six-axis drive, axis 2 (p = 1) holds 6 at
    // 10241.
    for (std::uint32_t p = 0; p < codes.size(); ++p)
        drive.SetRegister(p * 2048 + 8193, codes[p]);
}

bool IsIdentificationRegister(std::uint32_t address) {
    return address == FirstMapIdentification || address == SecondMapIdentification;
}

void ApplyFamily(SimDrive& drive, int familyCode, int subCode) {
    const bool second = AnswersAtSecondMap(familyCode);
    const std::uint16_t v = IdentificationValue(familyCode, subCode);
    // The map that does not hold the value reads 0.
    drive.SetRegister(FirstMapIdentification, second ? 0 : v);
    drive.SetRegister(SecondMapIdentification, second ? v : 0);
    drive.SetRegister(BootStateRegister, 0);
    // The newest profile is asked first, so a later ApplyFamily replaces this one.
    drive.AddBehaviour(std::make_shared<IdentificationRegisters>(second));

    if (familyCode == 144)
        SetAxisPowerCodes(drive, {1, 6, 13, 14, 24, 0});
    drive.SetRegister(VersionRegisterB, 20517);
    drive.SetRegister(VersionRegisterH, 0x1A);
    for (int i = 0; i < ProductInfoRegisterCount; ++i)
        drive.SetRegister(ProductInfoFirstRegister + i, static_cast<std::uint16_t>(0x100 + 0x11 * i));

    // Digital input and output counts of the families that report them.
    switch (DigitCountOfIoFamily(familyCode)) {
    case 1:
        drive.SetRegister(864, 5);
        drive.SetRegister(865, 3);
        break;
    case 2:
        // Three axis blocks each get counts 8 and 4, e.g. registers 10636 and 10637 for the second
        // block.
        for (std::uint32_t axis = 0; axis < 3; ++axis) {
            drive.SetRegister(axis * 2048 + 8588, 8);
            drive.SetRegister(axis * 2048 + 8589, 4);
        }
        break;
    default:
        break;
    }
}

void ApplyBootMode(SimDrive& drive, int familyCode, BootMode mode) {
    ApplyFamily(drive, familyCode);
    // AllOnes fills the identification register with 0xFFFF; every other mode writes 21 into the
    // boot-state register instead.
    if (mode == BootMode::AllOnes)
        drive.SetRegister(IdentificationRegister(familyCode), 0xFFFF);
    else
        drive.SetRegister(BootStateRegister, 21);
}

} // namespace sim
