/*
 * Simulates the auxiliary handshake. Every write to a command register ends the current exchange.
 * A known command clears its status register and then, depending on the mode, schedules the done
 * word, waits for status reads, writes a failure word or stays silent. Handle only counts status
 * reads in AfterReads mode and lets register memory answer them. A generation counter discards
 * scheduled answers that a later write has made stale. One mutex guards the mode and exchange
 * state shared by the setters, Handle, OnRegisterWritten and the scheduled callbacks.
 */
#include "AuxiliaryCommands.h"

namespace sim {

namespace {
constexpr int AxisBlock = 2048;
constexpr int AxisSlots = 6;

// Tests base + k * 2048 for k = 0 to 5; for base 0x276C that is 0x276C, 0x2F6C and onward through
// the sixth block.
bool InAxisBlocks(std::uint16_t address, std::uint16_t base) {
    for (int k = 0; k < AxisSlots; ++k)
        if (address == base + k * AxisBlock)
            return true;
    return false;
}
} // namespace

std::uint16_t AuxiliaryCommands::DoneWord(std::uint16_t command) {
    // For example, 0xF03C is answered with 0x3CF0, and 36 (0x0024) with ~0x0024 = 0xFFDB.
    if ((command & 0xFF00) == 0xF000)
        return static_cast<std::uint16_t>(command << 8 | command >> 8);
    return static_cast<std::uint16_t>(~command);
}

bool AuxiliaryCommands::IsCommandRegister(std::uint16_t address) {
    return address == 0x1100 || InAxisBlocks(address, 0x276C) || InAxisBlocks(address, 0x27FE);
}

bool AuxiliaryCommands::IsKnownCommand(std::uint16_t command) {
    return command == 0xF03C || command == 0xF03E || command == 17 || command == 36 || command == 0xBB00 ||
           command == 0xF023 || command == 0xAA00 || command == 0xF024 || command == 0xF025;
}

void AuxiliaryCommands::AnswerAfter(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    mode_ = Mode::Delay;
    delay_ = delay;
}

void AuxiliaryCommands::AnswerOnRead(int n) {
    std::lock_guard lock(mutex_);
    mode_ = Mode::AfterReads;
    readsNeeded_ = n;
}

void AuxiliaryCommands::AnswerWrongStatus() {
    std::lock_guard lock(mutex_);
    mode_ = Mode::WrongStatus;
}

void AuxiliaryCommands::NeverAnswer() {
    std::lock_guard lock(mutex_);
    mode_ = Mode::Never;
}

int AuxiliaryCommands::CommandsSeen() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

std::optional<Answer> AuxiliaryCommands::Handle(SimDrive& drive, const Request& request) {
    if ((request.function != 3 && request.function != 4) || request.PduLength() < 5)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    // Only reads that start at the pending exchange's status register count, and only in
    // AfterReads mode.
    if (!pending_ || mode_ != Mode::AfterReads || request.Word(1) != statusRegister_)
        return std::nullopt;
    // With n = 3, the third status read stores the done word before memory answers, so that read
    // already returns it; n of 0 or less completes on the first read.
    if (++reads_ >= readsNeeded_) {
        drive.SetRegister(statusRegister_, done_);
        pending_ = false;
    }
    return std::nullopt; // the register memory answers
}

void AuxiliaryCommands::OnRegisterWritten(SimDrive& drive, std::uint16_t address, std::uint16_t value) {
    if (!IsCommandRegister(address))
        return;
    std::lock_guard lock(mutex_);
    // Every command-register write, including 0 and unknown words, bumps the generation and drops
    // any pending exchange, so an answer still scheduled for an earlier command is discarded.
    ++generation_;
    pending_ = false;
    if (!IsKnownCommand(value))
        return; // 0 clears the exchange; other words belong to other handshakes
    ++commands_;
    drive.NoteCommand(value);
    const auto status = static_cast<std::uint16_t>(address + 1);
    const std::uint16_t done = DoneWord(value);
    // The status register is cleared even in Never mode, so an earlier command's done word cannot
    // be mistaken for this one's.
    drive.SetRegister(status, 0); // a new command starts unanswered
    switch (mode_) {
    case Mode::Never:
        return;
    case Mode::WrongStatus:
        // XOR with 0x0F0F gives a word that always differs from the done word.
        drive.SetRegister(status, static_cast<std::uint16_t>(done ^ 0x0F0F));
        return;
    case Mode::AfterReads:
        pending_ = true;
        statusRegister_ = status;
        done_ = done;
        reads_ = 0;
        return;
    case Mode::Delay: {
        const std::uint64_t generation = generation_;
        // The callback holds this and drive by reference, so both must outlive the delay.
        drive.Schedule(delay_, [this, &drive, status, done, generation] {
            std::lock_guard inner(mutex_);
            if (generation == generation_) // no newer command or clearing write came in between
                drive.SetRegister(status, done);
        });
        return;
    }
    }
}

} // namespace sim
