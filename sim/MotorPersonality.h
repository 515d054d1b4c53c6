#pragma once
// The drive's motor side: a motor-parameter block per axis holding a sample motor model (the
// encoder line count 17 at offset 32, rated values of the sample database's first model), at
// 0x5800 for single-axis drives and at the motor section of every axis block (8992 + axis slot
// x 2048); the encoder zero that changes offset 33, and the current step command 0xFF28 with its
// 100 step-response samples.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "SimDrive.h"

namespace sim {

constexpr std::uint16_t SingleAxisMotorBlock = 0x5800;
constexpr std::uint16_t AxisMotorBlock = 8992;
constexpr int MotorBlockAxisSlots = 6;
constexpr std::uint16_t SampleEncoderLineCount = 17;

// The register of sequence number s in the block of axis slot (0 based); single-axis form when
// slot is negative.
std::uint16_t MotorBlockRegister(int slot, int sequence);

void ApplyMotorBlocks(SimDrive& drive, int familyCode);

class MotorPersonality : public Behaviour {
public:
    enum class Curve { Pairing, Overshoot };
    enum class StepMode { Answer, Never, WrongStatus };

    // The zero point (tenths, signed) the encoder zero measures.
    void SetZeroPoint(std::int16_t tenths) { zeroPoint_ = tenths; }
    void SetCurve(Curve curve) { curve_ = curve; }
    void SetStepMode(StepMode mode) { stepMode_ = mode; }
    int StepCommands() const { return steps_; }
    int ZeroCommands() const { return zeros_; }

    // The samples of a curve (first 100 used).
    static std::int32_t Sample(Curve curve, int i);

    std::optional<Answer> Handle(SimDrive& drive, const Request& request) override;
    void OnRegisterWritten(SimDrive& drive, std::uint16_t address, std::uint16_t value) override;

private:
    std::atomic<std::int16_t> zeroPoint_{-123};
    std::atomic<Curve> curve_{Curve::Pairing};
    std::atomic<StepMode> stepMode_{StepMode::Answer};
    std::atomic<int> steps_{0};
    std::atomic<int> zeros_{0};
};

} // namespace sim
