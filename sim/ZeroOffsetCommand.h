#pragma once
// The drive's zero-offset measurement: the command word 0x5500 (0xF008 on the six-axis and
// three-axis drives) written to the auxiliary command register (0x1100, or 0x276C in each axis
// block) makes the axis measure its zero offset; when done, the value register holds the
// offset in tenths (signed 16-bit) and the status register the done word (0xAAFF, 0x08F0).
// The value lies at 0x1200 on single-axis drives and at 0x272D in each axis block.
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "SimDrive.h"

namespace sim {

class ZeroOffsetCommand : public Behaviour {
public:
    static constexpr std::uint16_t PlainCommand = 0x5500;
    static constexpr std::uint16_t SwappedCommand = 0xF008;

    explicit ZeroOffsetCommand(int familyCode);

    // The raw value the axis (1 to 6) reports after a measurement.
    void SetOffset(int axis, std::uint16_t raw);
    void AnswerAfter(std::chrono::milliseconds delay);
    // The drive takes the command but never reports done.
    void NeverAnswer();
    int MeasurementsSeen() const;
    std::uint16_t ValueRegister(int axis) const;

    std::optional<Answer> Handle(SimDrive&, const Request&) override { return std::nullopt; }
    void OnRegisterWritten(SimDrive& drive, std::uint16_t address, std::uint16_t value) override;

private:
    int family_;
    mutable std::mutex mutex_;
    std::array<std::uint16_t, 7> offsets_{};
    std::chrono::milliseconds delay_{100};
    bool answers_ = true;
    int measurements_ = 0;
    std::uint64_t generation_ = 0;
};

} // namespace sim
