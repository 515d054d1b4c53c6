#pragma once
// The drive's trial-run behaviour (registers in tools/TrialRunRegisters.h). Speed jog: the
// forced-enable parameter switches the servo (1: state 16, 0: state 8; an axis its own controller
// enables stays at 16); the parameters take effect with the take-effect command on the axis'
// command register, and with the servo on in speed control (control mode 1) from the internal
// source (speed instruction source 1), the setup the jog window makes, the axis turns at the
// signed jog speed. In any other setup the jog speed is a stored value that moves nothing.
// Position trial run: 0xF004 and 0xF304 enter and leave position inching mode and switch the
// servo; 0xF104 and 0xF204 move the axis 100 pulses either way while in that mode; 0xF404 to
// 0x1100 runs between the limits (0x103E reads 1 for the run, then 0 with the axis at the positive
// limit). Parameters are plain register memory.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "SimDrive.h"

namespace sim {

// A drive keeps the jog speed it was last given; the simulated one starts with 100 r/min in every
// axis' jog speed parameter, so a servo switched on in the jog's setup without a write of 0 turns
// at the next take-effect.
constexpr std::uint16_t StoredJogSpeed = 100;
void ApplyStoredJogSpeeds(SimDrive& drive, int familyCode);

class TrialRun : public Behaviour {
public:
    explicit TrialRun(int familyCode);

    // The speed the axis (1 to 6) turns at, r/min, signed (CW negative); 0 while it stands.
    int TurningSpeed(int axis) const;
    bool PositionModeActive(int axis) const;
    std::int32_t Position(int axis) const;
    void SetPosition(SimDrive& drive, int axis, std::int32_t pulses);
    int InchCommands(int axis) const;
    int TakeEffects(int axis) const;
    // Every change of an axis' speed, in order, with its moment.
    struct SpeedChange {
        std::chrono::steady_clock::time_point at;
        int axis = 0;
        int speed = 0;
    };
    std::vector<SpeedChange> SpeedChanges() const;
    // How long a run lasts (default 300 ms).
    void SetRunDuration(std::chrono::milliseconds duration);
    // The axis' servo switched on before the program came (its forced-enable parameter 1), as
    // the panel or an earlier session leaves it.
    void ForceServoOn(SimDrive& drive, int axis);
    // The axis' own controller (its enable input) switches its servo on and keeps it on, whatever
    // the forced-enable parameter says.
    void EnableByController(SimDrive& drive, int axis);

    std::optional<Answer> Handle(SimDrive&, const Request&) override { return std::nullopt; }
    void OnRegisterWritten(SimDrive& drive, std::uint16_t address, std::uint16_t value) override;

private:
    struct Axis {
        int turning = 0;
        bool positionMode = false;
        std::int32_t position = 0;
        int inches = 0;
        int takeEffects = 0;
        bool controllerEnables = false;
    };
    int AxisOfCommandRegister(std::uint16_t address) const;
    int AxisOfForcedEnable(std::uint16_t address) const;
    void SetServo(SimDrive& drive, int axis, bool on);
    void SetTurning(int axis, int speed);          // under mutex_
    void StorePosition(SimDrive& drive, int axis); // under mutex_

    int family_;
    bool axisBlocks_;
    mutable std::mutex mutex_;
    std::array<Axis, 7> axes_{};
    std::chrono::milliseconds runDuration_{300};
    std::uint64_t runGeneration_ = 0;
    std::vector<SpeedChange> speedChanges_;
};

// What a lossy line loses: while armed, every request it is about, or only the next few (one
// attempt of the master is 8 sends), then it lets them through.
class Losses {
public:
    void Arm(bool armed) {
        toLose_ = -1;
        armed_ = armed;
    }
    void LoseNext(int requests) {
        toLose_ = requests;
        armed_ = requests > 0;
    }
    int Lost() const { return lost_; }

protected:
    explicit Losses(bool armed) : armed_(armed) {}
    bool Armed() const { return armed_; }
    // A request it is about arrived while armed: it is lost, and counted.
    void LoseOne() {
        if (toLose_ >= 0 && --toLose_ <= 0)
            armed_ = false;
        ++lost_;
    }

private:
    std::atomic<bool> armed_;
    std::atomic<int> toLose_{-1}; // -1: while armed
    std::atomic<int> lost_{0};
};

// A lossy line: while armed, every answer to a read of one of the registers is lost, resends
// included, so the master's read fails; every other request is answered.
class LostReadAnswers : public Behaviour, public Losses {
public:
    explicit LostReadAnswers(std::vector<std::uint16_t> registers) : Losses(true), registers_(std::move(registers)) {}
    std::optional<Answer> Handle(SimDrive&, const Request& r) override;

private:
    std::vector<std::uint16_t> registers_;
};

// A lossy line: while armed, every write of the value to the register is lost, resends
// included: the drive never sees it and the master's write meets silence. Every other request
// is answered, so the link stays up.
class LostWrites : public Behaviour, public Losses {
public:
    LostWrites(std::uint16_t reg, std::uint16_t value) : Losses(false), reg_(reg), value_(value) {}
    // Only the answers are lost: the drive takes the write and stays silent.
    void LoseOnlyTheAnswers() { answersOnly_ = true; }
    std::optional<Answer> Handle(SimDrive&, const Request& r) override;

private:
    std::uint16_t reg_;
    std::uint16_t value_;
    std::atomic<bool> answersOnly_{false};
};

} // namespace sim
