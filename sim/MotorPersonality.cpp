/*
 * Fills every motor-parameter block with the sample model and answers two kinds of
 * command-register writes. The encoder zero stores the configured zero point at sequence 33. The
 * current step writes 100 samples of the chosen curve, then a status word picked by the step mode.
 * The settings are atomics read at each command, so they can change between commands.
 */
#include "MotorPersonality.h"

#include <array>
#include <utility>

namespace sim {

namespace {
// Sequence number and register word of the sample model (values scaled by their decimals).
constexpr std::array<std::pair<int, std::uint16_t>, 19> SampleModel = {{
    {0, 150},
    {1, 30},
    {3, 780},
    {4, 9},
    {5, 3},
    {6, 3000},
    {7, 31},
    {8, 22},
    {9, 4},
    {10, 120},
    {12, 300},
    {15, 1000},
    {32, SampleEncoderLineCount},
    {33, 1000},
    {36, 0},
    {39, 1},
    {40, 950},
    {41, 950},
    {42, 0},
}};

constexpr int AxisBlock = 2048;
constexpr std::uint16_t StepWord = 0xFF28;
constexpr std::uint16_t StepDone = 0x28CC;

// The axis slot (0 based) of a command register of the three blocks, -1 for the short block,
// -2 for none; longFrame tells the family-1 block.
int CommandSlot(std::uint16_t address, bool& familyOneBlock) {
    // Example: 0x2F6C is 0x276C + 2048, so slot 1 in the plain block; 0x27FE gives slot 0 and sets
    // familyOneBlock.
    familyOneBlock = false;
    if (address == 0x1100)
        return -1;
    for (int k = 0; k < MotorBlockAxisSlots; ++k) {
        if (address == 0x276C + k * AxisBlock)
            return k;
        if (address == 0x27FE + k * AxisBlock) {
            familyOneBlock = true;
            return k;
        }
    }
    return -2;
}
} // namespace

std::uint16_t MotorBlockRegister(int slot, int sequence) {
    // Example: slot 1, sequence 33 gives 8992 + 2048 + 33 = 11073; slot -1 gives 0x5800 + 33.
    if (slot < 0)
        return static_cast<std::uint16_t>(SingleAxisMotorBlock + sequence);
    return static_cast<std::uint16_t>(AxisMotorBlock + slot * AxisBlock + sequence);
}

void ApplyMotorBlocks(SimDrive& drive, int /*familyCode*/) {
    // Slot -1 is the single-axis block, followed by the six axis blocks. Each gets the 19 model
    // words and 100 in sequences 44 to 55.
    for (int slot = -1; slot < MotorBlockAxisSlots; ++slot) {
        for (const auto& [sequence, word] : SampleModel)
            drive.SetRegister(MotorBlockRegister(slot, sequence), word);
        for (int sequence = 44; sequence <= 55; ++sequence)
            drive.SetRegister(MotorBlockRegister(slot, sequence), 100);
    }
}

std::int32_t MotorPersonality::Sample(Curve curve, int i) {
    if (curve == Curve::Pairing) // reaches 1500 at sample 15 and stays there
        return i < 15 ? 100 * i : 1500;
    // Overshoot rises by 250 per sample to 2500 at sample 10, then falls by 10 per sample,
    // reaching 1610 at sample 99.
    return i < 10 ? 250 * i : 2500 - 10 * (i - 10); // overshoots to 2500
}

std::optional<Answer> MotorPersonality::Handle(SimDrive&, const Request&) {
    return std::nullopt; // everything here lives in the register memory
}

void MotorPersonality::OnRegisterWritten(SimDrive& drive, std::uint16_t address, std::uint16_t value) {
    bool familyOneBlock = false;
    const int slot = CommandSlot(address, familyOneBlock);
    if (slot == -2)
        return;
    const auto status = static_cast<std::uint16_t>(address + 1);
    if (value == 0xF008 || value == 0x5500) {
        ++zeros_;
        // The signed tenths are stored as their 16-bit pattern: the default -123 becomes 0xFF85.
        const auto word = static_cast<std::uint16_t>(zeroPoint_.load());
        drive.SetRegister(MotorBlockRegister(slot < 0 ? -1 : slot, 33), word);
        // The short block and slot 0 also write sequence 33 of the single-axis block.
        if (slot <= 0)
            drive.SetRegister(MotorBlockRegister(-1, 33), word);
        if (familyOneBlock) // the other blocks' zero words are answered by the zero-offset command
            drive.SetRegister(status, value == 0xF008 ? 0x08F0 : 0xAAFF);
        return;
    }
    if (value != StepWord)
        return;
    ++steps_;
    // The short block uses the sample area of axis 1.
    const int axisBase = (slot < 0 ? 1 : slot + 1) * AxisBlock;
    for (int i = 0; i < 100; ++i) {
        const std::int32_t sample = Sample(curve_.load(), i);
        const auto low = static_cast<std::uint16_t>(sample & 0xFFFF);
        // low is read back as a signed 16-bit word and high carries the rest, so high x 65536 +
        // signed low gives the sample. Example: 40000 gives low 0x9C40 (-25536) and high 1.
        const auto high = static_cast<std::uint16_t>((sample - static_cast<std::int16_t>(low)) / 65536);
        drive.SetRegister(static_cast<std::uint32_t>(0x1200 + i), low);
        drive.SetRegister(static_cast<std::uint32_t>(0x1300 + i), high);
        drive.SetRegister(static_cast<std::uint32_t>(axisBase + 0x1E40 + i), low);
        drive.SetRegister(static_cast<std::uint32_t>(axisBase + 0x1EA4 + i), high);
    }
    // The status word is written after all samples, and for every block, not only the family-1
    // one.
    switch (stepMode_.load()) {
    case StepMode::Answer:
        drive.SetRegister(status, StepDone);
        break;
    case StepMode::Never:
        drive.SetRegister(status, 0);
        break;
    case StepMode::WrongStatus:
        drive.SetRegister(status, 0x28CD);
        break;
    }
}

} // namespace sim
