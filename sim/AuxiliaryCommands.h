#pragma once
// The drive's auxiliary-command handshake: a command word written to a command register
// (0x1100, 0x276C or 0x27FE, the latter two in every axis block) is answered with its done word
// in the register after it: the bytes exchanged for 0xF0xx commands, the one's complement for the
// others. Handles the EEPROM save, factory settings, manufacturer settings and take-effect
// words and the motor tools' store-to-encoder and clear words; other command words are left to
// the behaviours that know them.
#include <chrono>
#include <cstdint>
#include <mutex>

#include "SimDrive.h"

namespace sim {

class AuxiliaryCommands : public Behaviour {
public:
    enum class Mode {
        Delay,       // the done word appears a while after the command
        AfterReads,  // the done word appears at the n-th read of the status register
        Never,       // the drive answers every request but never reports done
        WrongStatus, // the drive reports a failure word instead of the done word
    };

    static std::uint16_t DoneWord(std::uint16_t command);
    static bool IsCommandRegister(std::uint16_t address);
    static bool IsKnownCommand(std::uint16_t command);

    void AnswerAfter(std::chrono::milliseconds delay);
    void AnswerOnRead(int n);
    void NeverAnswer();
    void AnswerWrongStatus();
    int CommandsSeen() const;

    std::optional<Answer> Handle(SimDrive& drive, const Request& request) override;
    void OnRegisterWritten(SimDrive& drive, std::uint16_t address, std::uint16_t value) override;

private:
    mutable std::mutex mutex_;
    Mode mode_ = Mode::Delay;
    std::chrono::milliseconds delay_{100};
    int readsNeeded_ = 1;
    // The exchange in progress.
    bool pending_ = false;
    std::uint16_t statusRegister_ = 0;
    std::uint16_t done_ = 0;
    int reads_ = 0;
    std::uint64_t generation_ = 0;
    int commands_ = 0;
};

} // namespace sim
