#pragma once
// The drive's inertia identification (function 1): 0xF001 written to a command register of any
// layout (0x1100; in axis block A = axis x 2048: A + 0x1FFE or A + 0x1F6C) is answered in the
// register after it, at the n-th status read, with 0x01F0 and the identified inertia stored in
// the layout's inertia register (0x0011, or A + 0x1811), or with 0x0180, or never. Laps,
// rigidity, gain and servo registers are plain register memory.
#include <cstdint>
#include <mutex>

#include "SimDrive.h"

namespace sim {

class InertiaCommand : public Behaviour {
public:
    enum class Result { Done, Failed, Never };

    // What the run ends with, at which status read, and the identified value (default: done at
    // the 3rd read with 35).
    void EndWith(Result result, int atRead = 3, std::uint16_t inertia = 35);
    int RunsSeen() const;
    // The command register of the last run (0 before any).
    std::uint16_t LastCommandRegister() const;

    std::optional<Answer> Handle(SimDrive& drive, const Request& request) override;
    void OnRegisterWritten(SimDrive& drive, std::uint16_t address, std::uint16_t value) override;

    // The inertia register that belongs to a command register; 0 for none.
    static std::uint16_t InertiaRegisterOf(std::uint16_t commandRegister);

private:
    mutable std::mutex mutex_;
    Result result_ = Result::Done;
    int atRead_ = 3;
    std::uint16_t inertia_ = 35;
    bool pending_ = false;
    std::uint16_t command_ = 0;
    int reads_ = 0;
    int runs_ = 0;
};

} // namespace sim
