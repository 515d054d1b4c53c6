#include "MotorPersonality.h"

#include <array>
#include <utility>

namespace sim {

namespace {
// Sequence number and register word of the sample model (values scaled by their decimals).
constexpr std::array<std::pair<int, std::uint16_t>, 19> SampleModel = {{
    {0, 150},
    {1, 30},
    {3, 1540},
    {4, 7},
    {5, 2},
    {6, 3000},
    {7, 3},
    {8, 17},
    {9, 4},
    {10, 120},
    {12, 300},
    {15, 1000},
    {32, SampleEncoderLineCount},
    {33, 1000},
    {36, 0},
    {39, 1},
    {40, 260},
    {41, 260},
    {42, 0},
}};
} // namespace

std::uint16_t MotorBlockRegister(int slot, int sequence) {
    if (slot < 0)
        return static_cast<std::uint16_t>(SingleAxisMotorBlock + sequence);
    return static_cast<std::uint16_t>(AxisMotorBlock + slot * 2048 + sequence);
}

void ApplyMotorBlocks(SimDrive& drive, int /*familyCode*/) {
    for (int slot = -1; slot < MotorBlockAxisSlots; ++slot) {
        for (const auto& [sequence, word] : SampleModel)
            drive.SetRegister(MotorBlockRegister(slot, sequence), word);
        for (int sequence = 44; sequence <= 55; ++sequence)
            drive.SetRegister(MotorBlockRegister(slot, sequence), 100);
    }
}

} // namespace sim
