/*
 * Simulates the inertia identification run. OnRegisterWritten starts a run when the run word
 * reaches a command register, and Handle counts the status reads that follow. The configured read
 * puts the verdict, and on success the inertia, into register memory. Both hooks share the run
 * state under one mutex.
 */
#include "InertiaCommand.h"

namespace sim {

namespace {
constexpr std::uint16_t RunCommand = 0xF001;
constexpr std::uint16_t DoneWord = 0x01F0;
constexpr std::uint16_t FailedWord = 0x0180;
constexpr int AxisBlock = 2048;
constexpr int AxisSlots = 6;
} // namespace

// Example: 0x27FE (axis 1, A = 0x800) maps to 0x2011. Any address other than the 13 command
// registers maps to 0, which OnRegisterWritten takes as no command register.
std::uint16_t InertiaCommand::InertiaRegisterOf(std::uint16_t commandRegister) {
    if (commandRegister == 0x1100)
        return 0x0011;
    for (int axis = 1; axis <= AxisSlots; ++axis) {
        const int a = axis * AxisBlock;
        if (commandRegister == a + 0x1FFE || commandRegister == a + 0x1F6C)
            return static_cast<std::uint16_t>(a + 0x1811);
    }
    return 0;
}

void InertiaCommand::EndWith(Result result, int atRead, std::uint16_t inertia) {
    std::lock_guard lock(mutex_);
    result_ = result;
    atRead_ = atRead;
    inertia_ = inertia;
}

int InertiaCommand::RunsSeen() const {
    std::lock_guard lock(mutex_);
    return runs_;
}

std::uint16_t InertiaCommand::LastCommandRegister() const {
    std::lock_guard lock(mutex_);
    return command_;
}

std::optional<Answer> InertiaCommand::Handle(SimDrive& drive, const Request& request) {
    if ((request.function != 3 && request.function != 4) || request.PduLength() < 5)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    // Only a read that starts exactly at the status register counts; a block read starting below
    // it does not.
    if (!pending_ || request.Word(1) != command_ + 1)
        return std::nullopt;
    // With atRead 0 or 1, the first counted read ends the run; Never keeps counting but never ends
    // it.
    if (++reads_ >= atRead_ && result_ != Result::Never) {
        if (result_ == Result::Done)
            drive.SetRegister(InertiaRegisterOf(command_), inertia_);
        drive.SetRegister(static_cast<std::uint16_t>(command_ + 1), result_ == Result::Done ? DoneWord : FailedWord);
        pending_ = false;
    }
    return std::nullopt; // the register memory answers
}

void InertiaCommand::OnRegisterWritten(SimDrive& drive, std::uint16_t address, std::uint16_t value) {
    if (InertiaRegisterOf(address) == 0)
        return;
    std::lock_guard lock(mutex_);
    // Any write to a command register cancels a pending run, even a write of some other word.
    pending_ = false;
    if (value != RunCommand)
        return;
    ++runs_;
    pending_ = true;
    command_ = address;
    reads_ = 0;
    drive.SetRegister(static_cast<std::uint16_t>(address + 1), 0);
}

} // namespace sim
