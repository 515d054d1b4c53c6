/*
 * Simulates the zero-offset measurement as a hook on register writes. OnRegisterWritten picks out
 * writes to a command register and clears the status register at once. Unless NeverAnswer is in
 * force, it then schedules on the drive a task that, after delay_, writes the axis's set offset
 * into the value register and then the done word into status. Each write to a command register
 * bumps generation_, so a scheduled task that finds a newer generation does nothing. offsets_,
 * delay_, answers_, the count and generation_ are shared with those tasks under mutex_.
 */
#include "ZeroOffsetCommand.h"

#include "ServoState.h"

namespace sim {

namespace {
constexpr int AxisBlock = 0x800;
constexpr int AxisSlots = 6;
constexpr std::uint16_t PlainCommandRegister = 0x1100;
constexpr std::uint16_t AxisCommandRegister = 0x276C;
constexpr std::uint16_t PlainValueRegister = 0x1200;
constexpr std::uint16_t AxisValueRegister = 0x272D;

// The axis (1 to 6) whose command register this is; 0 for the single-axis register, -1 for none.
int CommandAxis(std::uint16_t address) {
    if (address == PlainCommandRegister)
        return 0;
    // Axis k+1's register lies k blocks of 0x800 above 0x276C: axis 3 is at 0x276C + 0x1000 =
    // 0x376C.
    for (int k = 0; k < AxisSlots; ++k)
        if (address == AxisCommandRegister + k * AxisBlock)
            return k + 1;
    return -1;
}

std::uint16_t DoneWord(std::uint16_t command) {
    // The swapped command's done word is its bytes exchanged (0xF008 gives 0x08F0). The plain
    // command gets its complement (0x5500 gives 0xAAFF).
    return command == ZeroOffsetCommand::SwappedCommand ? static_cast<std::uint16_t>(command << 8 | command >> 8)
                                                        : static_cast<std::uint16_t>(~command);
}
} // namespace

ZeroOffsetCommand::ZeroOffsetCommand(int familyCode) : family_(familyCode) {
    // Each axis reports 125 until SetOffset changes it. Index 0 is never read, because the axis
    // used is always 1 to 6.
    offsets_.fill(125);
}

void ZeroOffsetCommand::SetOffset(int axis, std::uint16_t raw) {
    std::lock_guard lock(mutex_);
    // An axis outside 1 to 6 is ignored without notice.
    if (axis >= 1 && axis <= AxisSlots)
        offsets_[static_cast<std::size_t>(axis)] = raw;
}

void ZeroOffsetCommand::AnswerAfter(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
    answers_ = true;
}

void ZeroOffsetCommand::NeverAnswer() {
    std::lock_guard lock(mutex_);
    answers_ = false;
}

int ZeroOffsetCommand::MeasurementsSeen() const {
    std::lock_guard lock(mutex_);
    return measurements_;
}

std::uint16_t ZeroOffsetCommand::ValueRegister(int axis) const {
    // Families with axis blocks use 0x272D plus 0x800 per axis after the first. All others use
    // 0x1200 whatever the axis.
    return HasAxisBlocks(family_) ? static_cast<std::uint16_t>(AxisValueRegister + (axis - 1) * AxisBlock)
                                  : PlainValueRegister;
}

void ZeroOffsetCommand::OnRegisterWritten(SimDrive& drive, std::uint16_t address, std::uint16_t value) {
    const int slot = CommandAxis(address);
    if (slot < 0)
        return;
    std::lock_guard lock(mutex_);
    ++generation_; // any newer write to the command register ends the measurement in hand
    // Any other value still cancels a pending measurement, but it starts none and leaves status as
    // it was.
    if (value != PlainCommand && value != SwappedCommand)
        return;
    ++measurements_;
    // The single-axis register measures axis 1.
    const int axis = slot == 0 ? 1 : slot;
    // Status lies one word above the command register: 0x1101, or 0x276D for axis 1.
    const auto status = static_cast<std::uint16_t>(address + 1);
    const std::uint16_t done = DoneWord(value);
    const std::uint16_t valueRegister = ValueRegister(axis);
    const std::uint16_t raw = offsets_[static_cast<std::size_t>(axis)];
    // Status reads 0 while the measurement runs. Under NeverAnswer it stays 0.
    drive.SetRegister(status, 0);
    if (!answers_)
        return;
    const std::uint64_t generation = generation_;
    // The offset, registers and done word are fixed now, so a later SetOffset does not change this
    // measurement's result.
    drive.Schedule(delay_, [this, &drive, status, done, valueRegister, raw, generation] {
        std::lock_guard inner(mutex_);
        if (generation != generation_)
            return;
        // The value goes in before the done word, so a reader that sees done finds the offset
        // already in place.
        drive.SetRegister(valueRegister, raw);
        drive.SetRegister(status, done);
    });
}

} // namespace sim
