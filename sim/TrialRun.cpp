/*
 * Simulates the drive's trial run by watching the master's register writes rather than by
 * answering requests: Handle always passes, and OnRegisterWritten turns writes of forced-enable,
 * command and run-start words into servo, speed, inching and position changes. Each axis' state
 * lives in axes_, indexed 1 to 6 with slot 0 unused, and is read and changed under mutex_.
 * Positions are copied into register memory by StorePosition, and the end of a run is a task on
 * the drive's thread that checks a generation counter. The file also holds the two lossy-line
 * behaviours, which take the requests that match and answer them with silence.
 */
#include "TrialRun.h"

#include <algorithm>

#include "ServoState.h"
#include "tools/TrialRunRegisters.h"

namespace sim {

namespace {
constexpr int AxisSlots = 6;
}

void ApplyStoredJogSpeeds(SimDrive& drive, int familyCode) {
    // Where JogRegister gives 0 the family has no such register for that axis, and nothing is
    // written.
    for (int axis = 1; axis <= AxisSlots; ++axis)
        if (const std::uint16_t reg = trialrun::JogRegister(familyCode, axis, trialrun::JogSpeed); reg != 0)
            drive.SetRegister(reg, StoredJogSpeed);
}

TrialRun::TrialRun(int familyCode) : family_(familyCode), axisBlocks_(HasAxisBlocks(familyCode)) {}

int TrialRun::TurningSpeed(int axis) const {
    std::lock_guard lock(mutex_);
    // Axis numbers outside 1 to 6 read as 0 instead of indexing axes_; the getters below keep the
    // same guard.
    return axis >= 1 && axis <= AxisSlots ? axes_[axis].turning : 0;
}

bool TrialRun::PositionModeActive(int axis) const {
    std::lock_guard lock(mutex_);
    return axis >= 1 && axis <= AxisSlots && axes_[axis].positionMode;
}

std::int32_t TrialRun::Position(int axis) const {
    std::lock_guard lock(mutex_);
    return axis >= 1 && axis <= AxisSlots ? axes_[axis].position : 0;
}

int TrialRun::InchCommands(int axis) const {
    std::lock_guard lock(mutex_);
    return axis >= 1 && axis <= AxisSlots ? axes_[axis].inches : 0;
}

std::vector<TrialRun::SpeedChange> TrialRun::SpeedChanges() const {
    std::lock_guard lock(mutex_);
    return speedChanges_;
}

int TrialRun::TakeEffects(int axis) const {
    std::lock_guard lock(mutex_);
    return axis >= 1 && axis <= AxisSlots ? axes_[axis].takeEffects : 0;
}

void TrialRun::SetPosition(SimDrive& drive, int axis, std::int32_t pulses) {
    std::lock_guard lock(mutex_);
    if (axis < 1 || axis > AxisSlots)
        return;
    axes_[axis].position = pulses;
    StorePosition(drive, axis);
}

void TrialRun::SetRunDuration(std::chrono::milliseconds duration) {
    std::lock_guard lock(mutex_);
    runDuration_ = duration;
}

// The forced-enable register is set directly, not as a master write, so OnRegisterWritten is not
// called and the servo is switched here instead; the register is set for any axis that has one,
// the servo only for axes 1 to 6.
void TrialRun::ForceServoOn(SimDrive& drive, int axis) {
    const std::uint16_t reg = trialrun::JogRegister(family_, axis, trialrun::ForcedEnable);
    if (reg != 0)
        drive.SetRegister(reg, 1);
    std::lock_guard lock(mutex_);
    if (axis >= 1 && axis <= AxisSlots)
        SetServo(drive, axis, true);
}

void TrialRun::EnableByController(SimDrive& drive, int axis) {
    std::lock_guard lock(mutex_);
    if (axis < 1 || axis > AxisSlots)
        return;
    // Kept so that a later forced-enable write of 0 leaves this axis' servo on.
    axes_[axis].controllerEnables = true;
    SetServo(drive, axis, true);
}

std::optional<Answer> LostReadAnswers::Handle(SimDrive&, const Request& r) {
    // Only code-3 reads whose start address (Word(1)) is in the list are taken; a read that starts
    // elsewhere passes even when its range covers a listed register.
    if (!Armed() || r.function != 3)
        return std::nullopt;
    const std::uint16_t first = r.Word(1);
    if (std::find(registers_.begin(), registers_.end(), first) == registers_.end())
        return std::nullopt;
    LoseOne();
    // A silent answer: the request is taken, so no other behaviour sees it, and nothing goes out
    // on the line.
    return Answer{{}, Check::Crc, true};
}

std::optional<Answer> LostWrites::Handle(SimDrive& drive, const Request& r) {
    // Only a code-6 write of exactly value_ to reg_ is lost; the same register written with
    // another value passes on.
    if (!Armed() || r.function != 6 || r.Word(1) != reg_ || r.Word(3) != value_)
        return std::nullopt;
    LoseOne();
    // In answers-only mode the write is still stored and every behaviour is told, through
    // MasterWrite, before the silence; otherwise the request is taken here and goes to no other
    // behaviour.
    if (answersOnly_)
        drive.MasterWrite(reg_, value_);
    return Answer{{}, Check::Crc, true};
}

void TrialRun::StorePosition(SimDrive& drive, int axis) {
    // On families with per-axis blocks only axis 1 is written; the other axes keep their position
    // only in axes_.
    if (axis != 1 && axisBlocks_)
        return; // only the single registers carry a position
    const auto value = static_cast<std::uint32_t>(axes_[axis].position);
    // High word at PositionHighRegister and low word at the next address, the reverse order of
    // SetRegister32. Example: -100 pulses is 0xFFFFFF9C, stored as 0xFFFF then 0xFF9C.
    drive.SetRegisters(trialrun::PositionHighRegister,
                       {static_cast<std::uint16_t>(value >> 16), static_cast<std::uint16_t>(value & 0xFFFF)});
}

int TrialRun::AxisOfCommandRegister(std::uint16_t address) const {
    // Families without axis blocks have a single command register, for axis 1.
    if (!axisBlocks_)
        return address == trialrun::TakeEffectCommandRegister ? 1 : 0;
    for (int axis = 1; axis <= AxisSlots; ++axis)
        if (address == trialrun::AxisRegister(trialrun::MultiAxisCommandRegister, axis))
            return axis;
    return 0;
}

int TrialRun::AxisOfForcedEnable(std::uint16_t address) const {
    // The address != 0 test keeps a write to register 0 from matching an axis whose JogRegister
    // gives 0 for want of a forced-enable register.
    for (int axis = 1; axis <= (axisBlocks_ ? AxisSlots : 1); ++axis)
        if (address != 0 && address == trialrun::JogRegister(family_, axis, trialrun::ForcedEnable))
            return axis;
    return 0;
}

void TrialRun::SetServo(SimDrive& drive, int axis, bool on) {
    // Switching the servo off also stops the axis, which logs a speed change if it was turning.
    SetServoEnabled(drive, family_, axis, on);
    if (!on)
        SetTurning(axis, 0);
}

void TrialRun::SetTurning(int axis, int speed) {
    // Only real changes are logged, so SpeedChanges never holds the same speed twice in a row for
    // an axis.
    if (axes_[axis].turning == speed)
        return;
    axes_[axis].turning = speed;
    speedChanges_.push_back({std::chrono::steady_clock::now(), axis, speed});
}

void TrialRun::OnRegisterWritten(SimDrive& drive, std::uint16_t address, std::uint16_t value) {
    std::lock_guard lock(mutex_);
    if (const int axis = AxisOfForcedEnable(address); axis != 0) {
        // Values other than 0 and 1 are ignored, and a 0 still leaves the servo on while the axis'
        // own controller enables it.
        if (value == 1 || value == 0)
            SetServo(drive, axis, value == 1 || axes_[axis].controllerEnables);
        return;
    }
    // StartRun on TakeEffectCommandRegister is handled here, before any command-register lookup,
    // so it never reaches the switch below.
    if (address == trialrun::TakeEffectCommandRegister && value == trialrun::StartRun) {
        drive.NoteCommand(value);
        drive.SetRegister(trialrun::RunStatusRegister, 1);
        // Each start raises the generation, so a task scheduled for an earlier start finds a newer
        // generation and returns without acting: only the latest run sets the position and clears
        // the status.
        const std::uint64_t generation = ++runGeneration_;
        drive.Schedule(runDuration_, [this, &drive, generation] {
            std::lock_guard inner(mutex_);
            if (generation != runGeneration_)
                return;
            const auto low = drive.Register(trialrun::PositiveLimitLow);
            const auto high = drive.Register(trialrun::PositiveLimitHigh);
            // The run ends with axis 1 at the positive limit, read as high word << 16 | low word.
            // Example: high 0x0001 and low 0x86A0 give 100000 pulses.
            axes_[1].position = static_cast<std::int32_t>(static_cast<std::uint32_t>(high) << 16 | low);
            StorePosition(drive, 1);
            drive.SetRegister(trialrun::RunStatusRegister, 0);
        });
        return;
    }
    const int axis = AxisOfCommandRegister(address);
    if (axis == 0)
        return;
    Axis& a = axes_[axis];
    // The take-effect word is counted by the command handshake (AuxiliaryCommands) on these registers.
    if (value == trialrun::EnterPositionMode || value == trialrun::LeavePositionMode || value == trialrun::InchCcw ||
        value == trialrun::InchCw)
        drive.NoteCommand(value);
    switch (value) {
    case trialrun::TakeEffectCommand: {
        ++a.takeEffects;
        const auto parameter = [&](trialrun::JogParameter p) {
            return drive.Register(trialrun::JogRegister(family_, axis, p));
        };
        // The axis turns only while its servo state reads the enabled word and its parameters
        // select control mode 1 with speed source 1; any other setup stops it at the take-effect.
        const bool servoOn = drive.Register(ServoStateRegister(family_, axis)) == ServoEnabledWord;
        const bool internalSpeed = parameter(trialrun::ControlMode) == 1 && parameter(trialrun::SpeedSource) == 1;
        // The jog speed is read as signed 16 bits: a stored 0xFF9C gives -100.
        SetTurning(axis, servoOn && internalSpeed ? static_cast<std::int16_t>(parameter(trialrun::JogSpeed)) : 0);
        return;
    }
    case trialrun::EnterPositionMode:
        a.positionMode = true;
        SetServo(drive, axis, true);
        return;
    case trialrun::LeavePositionMode:
        a.positionMode = false;
        SetServo(drive, axis, false);
        return;
    case trialrun::InchCcw:
    case trialrun::InchCw:
        ++a.inches;
        // Inching outside position mode is counted but moves nothing. Example: from 0 pulses, one
        // InchCcw gives +InchPulses and one InchCw brings the axis back to 0.
        if (a.positionMode) {
            a.position += value == trialrun::InchCcw ? trialrun::InchPulses : -trialrun::InchPulses;
            StorePosition(drive, axis);
        }
        return;
    default:
        return;
    }
}

} // namespace sim
