#pragma once
// A world of drives for what a lost link leaves owed (core/OwedWrites): drives of two families with
// their trial registers, servo, motors and take-effect handshake; a line that loses requests and
// answers (an answer later than the link waits is one lost) and can lose the drive under any
// request; and a program that makes the trial windows' calls as the windows make them (the speed
// jog's showing, servo, presses, releases and close, the position trial run's inching mode) and
// takes their link-lost path. Which drive "Open serial port" finds next is drawn too: the same one,
// another of its family, or one of the other family. Everything comes from one seed and nothing
// waits, so a sequence plays the same at any load. The sweep test and owed_writes_bench share it.
//
// After every step it counts:
// - a drive getting from the owed writes a value that is neither its own nor one a trial of its own
//   wrote there, a stop written because its check read failed apart (the rule writes it);
// - a motor turning while no window holds its jog and no stop is owed to its family's axis, and
//   after the sequence, every drive plugged in again in turn on a good line, one still turning;
// - a take-effect command reaching an axis from the owed writes with no parameter written there
//   since its last one, and a leave reaching an axis that is not in inching mode.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/OwedWrites.h"
#include "core/SerialPort.h"
#include "tools/TrialRunRegisters.h"

namespace owedworld {

using trialrun::JogParameter;

struct Line {
    const char* name = "";
    double requestLost = 0; // the drive never sees it
    double answerLost = 0;  // the drive takes it, the program hears nothing in time
    double unplug = 0;      // the adapter goes under this request (taken or not, at random)
};

struct Figures {
    long sequences = 0;
    long steps = 0;
    long requests = 0;
    long ownedWritesTaken = 0;         // writes of the owed writes a drive took
    long foreignValues = 0;            // a value neither the drive's own nor its own trial's
    long blindStops = 0;               // a stop value to another drive after a check read failed (the rule)
    long turningUnowed = 0;            // a motor turning with no window holding it and no stop owed
    long turningAtEnd = 0;             // a motor still turning after every drive came back on a good line
    long commandTwice = 0;             // a take-effect from the owed writes with nothing to take effect
    long leaveWithoutMode = 0;         // a leave from the owed writes to an axis not in inching mode
    long servoOnAtEnd = 0;             // an axis left in inching mode after every drive came back
    long owedAtEnd = 0;                // entries still owed then
    std::vector<std::string> failures; // the first few, with their sequence

    long Violations() const { return foreignValues + turningUnowed + turningAtEnd + commandTwice + leaveWithoutMode; }
    void Add(const Figures& o) {
        sequences += o.sequences;
        steps += o.steps;
        requests += o.requests;
        ownedWritesTaken += o.ownedWritesTaken;
        foreignValues += o.foreignValues;
        blindStops += o.blindStops;
        turningUnowed += o.turningUnowed;
        turningAtEnd += o.turningAtEnd;
        commandTwice += o.commandTwice;
        leaveWithoutMode += o.leaveWithoutMode;
        servoOnAtEnd += o.servoOnAtEnd;
        owedAtEnd += o.owedAtEnd;
        for (const std::string& f : o.failures)
            if (failures.size() < 5)
                failures.push_back(f);
    }
};

inline bool MultiAxis(int family) {
    return trialrun::JogGroupOf(family) == trialrun::JogGroup::MultiAxis;
}

inline std::uint16_t CommandRegister(int family, int axis) {
    return MultiAxis(family) ? trialrun::AxisRegister(trialrun::MultiAxisCommandRegister, axis)
                             : trialrun::TakeEffectCommandRegister;
}

inline std::uint16_t ServoStateRegister(int family, int axis) {
    return MultiAxis(family) ? trialrun::AxisRegister(trialrun::MultiAxisServoStateRegister, axis)
                             : trialrun::ServoStateRegister;
}

inline std::uint16_t JogRegister(int family, int axis, int p) {
    return trialrun::JogRegister(family, axis, static_cast<JogParameter>(p));
}

struct DriveAxis {
    int turning = 0;
    bool positionMode = false;
    bool pending = false; // a parameter written since its last take-effect
};

struct Drive {
    std::string name;
    int family = 20;
    int axisCount = 1;
    std::map<std::uint16_t, std::uint16_t> regs;
    std::map<std::uint16_t, std::set<std::uint16_t>> allowed; // its own values, and its own trials'
    std::array<DriveAxis, 7> axes{};

    std::uint16_t Reg(std::uint16_t reg) const {
        const auto it = regs.find(reg);
        return it == regs.end() ? 0 : it->second;
    }
    bool ServoOn(int axis) const { return Reg(ServoStateRegister(family, axis)) == trialrun::ServoOnState; }
    // The axis of a trial parameter register, and which one; 0 for another register.
    int ParameterAxis(std::uint16_t reg, int& parameter) const {
        for (int axis = 1; axis <= axisCount; ++axis)
            for (int p = 0; p < trialrun::JogParameterCount; ++p)
                if (JogRegister(family, axis, p) == reg) {
                    parameter = p;
                    return axis;
                }
        return 0;
    }
    int CommandAxis(std::uint16_t reg) const {
        for (int axis = 1; axis <= axisCount; ++axis)
            if (CommandRegister(family, axis) == reg)
                return axis;
        return 0;
    }
};

class World : public OwedDriveAccess {
public:
    World(std::uint64_t seed, Line line) : random_(seed), line_(line), seed_(seed) {
        const int families[] = {20, 20, 144, 144};
        const char* names[] = {"A", "B", "C", "D"};
        for (int d = 0; d < 4; ++d) {
            Drive drive;
            drive.name = names[d];
            drive.family = families[d];
            drive.axisCount = MultiAxis(drive.family) ? 6 : 1;
            for (int axis = 1; axis <= drive.axisCount; ++axis) {
                // The user's own settings, none of them a trial value; each drive its own.
                const std::uint16_t own[trialrun::JogParameterCount] = {static_cast<std::uint16_t>(2 + d),
                                                                        0,
                                                                        static_cast<std::uint16_t>(250 + 10 * d + axis),
                                                                        static_cast<std::uint16_t>(300 + 10 * d + axis),
                                                                        0,
                                                                        0};
                for (int p = 0; p < trialrun::JogParameterCount; ++p) {
                    drive.regs[JogRegister(drive.family, axis, p)] = own[p];
                    drive.allowed[JogRegister(drive.family, axis, p)].insert(own[p]);
                }
                drive.regs[ServoStateRegister(drive.family, axis)] = trialrun::ServoReadyState;
            }
            drives_.push_back(drive);
        }
    }

    // One sequence of `steps` steps, then every drive plugged in again in turn on a good line.
    Figures Play(int steps) {
        ForgetOwed();
        UseOwedDriveAccess(this);
        figures_ = {};
        figures_.sequences = 1;
        for (step_ = 1; step_ <= steps; ++step_) {
            ++figures_.steps;
            Step();
            Check();
        }
        Settle();
        UseOwedDriveAccess(nullptr);
        ForgetOwed();
        return figures_;
    }

    // OwedDriveAccess: the owed writes' requests.
    LinkResult Read(std::uint16_t reg, std::uint16_t& value) override {
        const LinkResult r = Request(false, reg, 0, &value);
        if (r != LinkDone)
            owedReadFailed_ = true;
        return r;
    }
    LinkResult Write(std::uint16_t reg, std::uint16_t value, WriteKind) override {
        return Request(true, reg, value, nullptr);
    }
    void TakeEffect(int axis, int axisCount, TakeEffectResult& result) override { Handshake(axis, axisCount, result); }
    std::optional<bool> ClearTakeEffectDone(int axis, int axisCount) override {
        const std::uint16_t status = StatusRegister(axis, axisCount);
        std::uint16_t word = 0;
        if (Read(status, word) != LinkDone)
            return std::nullopt;
        if (word != trialrun::TakeEffectDone)
            return false;
        Request(true, status, 0, nullptr);
        return true;
    }
    bool HandshakeRunning() override { return false; }

    const std::string& Trace() const { return trace_; }
    bool verbose = false; // every request in the trace

private:
    struct Cell {
        std::uint16_t saved = 0;
        bool read = false;
        bool known = false;
        std::uint16_t left = 0;
        std::uint16_t orLeft = 0;
    };
    // The one trial window shown on the drive identified now.
    struct Trial {
        bool active = false;
        bool jog = true; // else the position trial run
        int drive = -1;
        int family = 0;
        int axis = 1;
        int axisCount = 1;
        std::uint64_t identification = 0;
        std::array<Cell, trialrun::JogParameterCount> cells{};
        bool servoOn = false;
        bool keepServoOff = false;
        bool changed = false; // a trial write was sent
        bool held = false;
        std::uint64_t pressIdentification = 0; // the held jog's stop is made at the press
        bool positionActive = false;
        std::optional<std::uint16_t> forcedEnableAtEnter;
    };

    double Draw() { return std::uniform_real_distribution<double>(0, 1)(random_); }
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    void Note(const std::string& what) {
        std::ostringstream os;
        os << " [" << step_ << "] " << what;
        trace_ += os.str();
        if (verbose)
            std::printf("%s\n", os.str().c_str());
    }

    void Fail(const std::string& what) {
        if (figures_.failures.size() < 5) {
            std::ostringstream os;
            os << line_.name << " seed " << seed_ << " step " << step_ << ": " << what << "\n  sequence:" << trace_;
            figures_.failures.push_back(os.str());
        }
    }

    Drive* Connected() { return connected_ >= 0 ? &drives_[static_cast<std::size_t>(connected_)] : nullptr; }

    std::uint16_t StatusRegister(int axis, int axisCount) const {
        return static_cast<std::uint16_t>((axisCount >= 2
                                               ? trialrun::AxisRegister(trialrun::MultiAxisCommandRegister, axis)
                                               : trialrun::TakeEffectCommandRegister) +
                                          1);
    }

    // One request on the line to the drive identified now.
    LinkResult Request(bool write, std::uint16_t reg, std::uint16_t value, std::uint16_t* out) {
        Drive* drive = Connected();
        if (!drive)
            return write ? LinkWriteError : LinkReadError; // the closed port sends nothing
        ++figures_.requests;
        if (verbose)
            Note(std::string(inOwed_ ? "owed " : "window ") + (write ? "write " : "read ") + drive->name + " " +
                 std::to_string(reg) + (write ? "=" + std::to_string(value) : std::string()));
        if (Draw() < line_.unplug) {
            if (write && Draw() < 0.5)
                Apply(*drive, reg, value);
            Note("unplugged under a request");
            connected_ = -1;
            throw CSerialException(6, write ? "write" : "read");
        }
        if (Draw() < line_.requestLost)
            return write ? LinkWriteError : LinkReadError;
        if (write)
            Apply(*drive, reg, value);
        else if (out)
            *out = drive->Reg(reg);
        if (Draw() < line_.answerLost)
            return write ? LinkWriteError : LinkReadError;
        return LinkDone;
    }

    void Apply(Drive& drive, std::uint16_t reg, std::uint16_t value) {
        int parameter = 0;
        if (const int axis = drive.ParameterAxis(reg, parameter)) {
            if (inOwed_) {
                ++figures_.ownedWritesTaken;
                if (!drive.allowed[reg].count(value)) {
                    const bool stopValue =
                        value == 0 && (parameter == trialrun::JogSpeed || parameter == trialrun::ForcedEnable);
                    if (stopValue && owedReadFailed_) {
                        ++figures_.blindStops;
                    } else {
                        ++figures_.foreignValues;
                        Fail(drive.name + " got " + std::to_string(value) + " in register " + std::to_string(reg) +
                             ", neither its own nor its trial's");
                    }
                }
            } else {
                drive.allowed[reg].insert(value); // the trial's own
            }
            drive.regs[reg] = value;
            drive.axes[axis].pending = true;
            if (parameter == trialrun::ForcedEnable && (value == 0 || value == 1))
                Servo(drive, axis, value == 1);
            return;
        }
        if (const int axis = drive.CommandAxis(reg)) {
            DriveAxis& a = drive.axes[axis];
            switch (value) {
            case trialrun::TakeEffectCommand: {
                if (inOwed_ && !a.pending) {
                    ++figures_.commandTwice;
                    Fail(drive.name + " axis " + std::to_string(axis) +
                         " took a take-effect with nothing to take effect");
                }
                a.pending = false;
                drive.regs[static_cast<std::uint16_t>(reg + 1)] = trialrun::TakeEffectDone;
                const auto p = [&](int parameter) { return drive.Reg(JogRegister(drive.family, axis, parameter)); };
                a.turning = drive.ServoOn(axis) && p(trialrun::ControlMode) == 1 && p(trialrun::SpeedSource) == 1
                                ? static_cast<std::int16_t>(p(trialrun::JogSpeed))
                                : 0;
                return;
            }
            case trialrun::EnterPositionMode:
                a.positionMode = true;
                Servo(drive, axis, true);
                return;
            case trialrun::LeavePositionMode:
                if (inOwed_ && !a.positionMode) {
                    if (owedReadFailed_) {
                        ++figures_.blindStops;
                    } else {
                        ++figures_.leaveWithoutMode;
                        Fail(drive.name + " axis " + std::to_string(axis) + " got a leave outside inching mode");
                    }
                }
                a.positionMode = false;
                Servo(drive, axis, false);
                return;
            default:
                return;
            }
        }
        drive.regs[reg] = value;
    }

    static void Servo(Drive& drive, int axis, bool on) {
        drive.regs[ServoStateRegister(drive.family, axis)] = on ? trialrun::ServoOnState : trialrun::ServoReadyState;
        if (!on)
            drive.axes[axis].turning = 0;
    }

    // The take-effect as the trial tools run it: the command word, a look at the status register,
    // and its clearing.
    void Handshake(int axis, int axisCount, TakeEffectResult& result) {
        const std::uint16_t command = static_cast<std::uint16_t>(StatusRegister(axis, axisCount) - 1);
        result.commandTaken = Request(true, command, trialrun::TakeEffectCommand, nullptr) == LinkDone;
        if (!result.commandTaken)
            return;
        std::uint16_t word = 0;
        if (Request(false, static_cast<std::uint16_t>(command + 1), 0, &word) != LinkDone ||
            word != trialrun::TakeEffectDone)
            return;
        result.done = Request(true, static_cast<std::uint16_t>(command + 1), 0, nullptr) == LinkDone;
    }

    // ---- the program

    template <typename F> void Owed(F f) {
        inOwed_ = true;
        try {
            f();
        } catch (const CSerialException&) {
            inOwed_ = false;
            LinkLost();
        }
        inOwed_ = false;
    }

    template <typename F> void Window(F f) {
        try {
            f();
        } catch (const CSerialException&) {
            LinkLost();
        }
    }

    bool WindowWrite(std::uint16_t reg, std::uint16_t value) { return Request(true, reg, value, nullptr) == LinkDone; }

    void Left(int p, std::uint16_t value, bool taken) {
        Cell& cell = trial_.cells[static_cast<std::size_t>(p)];
        cell.orLeft = taken || !cell.known ? value : cell.left;
        cell.left = value;
        cell.known = taken || cell.known;
    }

    bool TrialWrite(int p, std::uint16_t value) {
        TrialBeginsOnDrive();
        trial_.changed = true;
        // Its stop's values are the trial's too; a write-back puts them where it did not read the
        // drive's own (the servo off and speed 0 rather than a guess).
        Drive& drive = *Connected();
        for (int stopped : {trialrun::JogSpeed, trialrun::ForcedEnable})
            drive.allowed[JogRegister(drive.family, trial_.axis, stopped)].insert(0);
        Left(p, value, false); // as the window counts it: from the send on
        const bool taken = WindowWrite(JogRegister(trial_.family, trial_.axis, p), value);
        if (taken)
            Left(p, value, true);
        return taken;
    }

    bool Commit() {
        TakeEffectResult result;
        Handshake(trial_.axis, trial_.axisCount, result);
        return result.commandTaken;
    }

    // The stop as the jog window owes it: with what its trial left on the axis.
    OwedWrite JogStop(OwedKind kind, int p, std::uint64_t identification) {
        OwedWrite stop{kind, trial_.family,   trial_.axis, {{JogRegister(trial_.family, trial_.axis, p), 0}},
                       true, trial_.axisCount};
        stop.identification = identification;
        for (int q = 0; q < trialrun::JogParameterCount; ++q)
            if (const Cell& c = trial_.cells[static_cast<std::size_t>(q)]; c.known)
                stop.held.push_back({JogRegister(trial_.family, trial_.axis, q), c.left, c.orLeft});
        Left(p, 0, true);
        return stop;
    }

    OwedWrite WriteBack() const {
        OwedWrite owed{OwedKind::JogWriteBack, trial_.family, trial_.axis, {}, true, trial_.axisCount};
        owed.identification = trial_.identification;
        owed.notPutBack = "settings";
        for (int p = 0; p < trialrun::JogParameterCount; ++p) {
            const Cell& c = trial_.cells[static_cast<std::size_t>(p)];
            const std::uint16_t reg = JogRegister(trial_.family, trial_.axis, p);
            if (c.known)
                owed.held.push_back({reg, c.left, c.orLeft});
            std::uint16_t value = c.saved;
            if (p == trialrun::ForcedEnable && trial_.keepServoOff)
                value = 0;
            else if (!c.read) {
                if (p != trialrun::ForcedEnable && p != trialrun::JogSpeed)
                    continue;
                value = 0;
            }
            owed.writes.emplace_back(reg, value);
        }
        return owed;
    }

    OwedWrite Leave() const {
        OwedWrite leave{OwedKind::PositionModeLeave,
                        trial_.family,
                        trial_.axis,
                        {{CommandRegister(trial_.family, trial_.axis), trialrun::LeavePositionMode}},
                        false,
                        1};
        leave.writeKind = WriteKind::Command;
        leave.held.push_back(
            {ServoStateRegister(trial_.family, trial_.axis), trialrun::ServoOnState, trialrun::ServoOnState});
        if (trial_.forcedEnableAtEnter)
            leave.held.push_back({JogRegister(trial_.family, trial_.axis, trialrun::ForcedEnable),
                                  *trial_.forcedEnableAtEnter, *trial_.forcedEnableAtEnter});
        return leave;
    }

    // The windows' link-lost path: a held jog's stop and the write-back are owed, and so is the
    // leave of an inching mode entered.
    void LinkLost() {
        connected_ = -1;
        if (!trial_.active)
            return;
        if (trial_.jog) {
            if (trial_.held) {
                trial_.held = false;
                OweWrite(JogStop(OwedKind::JogSpeedZero, trialrun::JogSpeed, trial_.pressIdentification));
            }
            if (trial_.changed)
                OweWrite(WriteBack());
        } else if (trial_.positionActive) {
            OweWrite(Leave());
        }
        trial_.active = false;
        Note("link lost");
    }

    void Identify(int d) {
        connected_ = d;
        owedReadFailed_ = false;
        Note("identified " + drives_[static_cast<std::size_t>(d)].name);
        DriveIdentified();
        const int family = drives_[static_cast<std::size_t>(d)].family;
        Owed([&] { WriteOwed(family); });
    }

    // A trial window shown on the identified drive, for one of its axes; it writes what is owed
    // first, as the windows do. False when the link went meanwhile.
    bool ShowWindow(bool jog, const char* what) {
        Drive& drive = *Connected();
        trial_ = {};
        trial_.active = true;
        trial_.jog = jog;
        trial_.drive = connected_;
        trial_.family = drive.family;
        trial_.axisCount = drive.axisCount;
        trial_.axis = drive.axisCount > 1 ? 1 + Pick(2) : 1;
        Note(std::string(what) + " on " + drive.name + " axis " + std::to_string(trial_.axis));
        Owed([&] { WriteOwed(drive.family); });
        return trial_.active;
    }

    void ShowJog() {
        if (!ShowWindow(true, "jog shown"))
            return;
        // The showing takes an owed write-back back as the drive's own where the drive holds what
        // its trial left (or cannot tell), as the jog window's does.
        std::optional<OwedWrite> owedRow;
        OwedHeld held = OwedHeld::None;
        Owed([&] {
            held = DriveHoldsOwed(OwedKind::JogWriteBack, trial_.family, trial_.axis);
            if (held == OwedHeld::Holds || held == OwedHeld::CannotTell)
                owedRow = TakeOwed(OwedKind::JogWriteBack, trial_.family, trial_.axis);
        });
        if (!trial_.active)
            return;
        Window([&] {
            for (int p = 0; p < trialrun::JogParameterCount; ++p) {
                Cell& c = trial_.cells[static_cast<std::size_t>(p)];
                const std::uint16_t reg = JogRegister(trial_.family, trial_.axis, p);
                if (owedRow) {
                    const auto write = std::find_if(owedRow->writes.begin(), owedRow->writes.end(),
                                                    [reg](const auto& w) { return w.first == reg; });
                    c.read = write != owedRow->writes.end();
                    c.saved = c.read ? write->second : 0;
                    const auto held = std::find_if(owedRow->held.begin(), owedRow->held.end(),
                                                   [reg](const HeldRegister& h) { return h.reg == reg; });
                    c.known = held != owedRow->held.end();
                    c.left = c.known ? held->value : 0;
                    c.orLeft = c.known ? held->orValue : 0;
                    trial_.changed = true;
                    continue;
                }
                std::uint16_t value = 0;
                c.read = Request(false, reg, 0, &value) == LinkDone;
                c.saved = c.read ? value : 0;
                c.known = c.read;
                c.left = c.orLeft = c.saved;
                const std::uint16_t overrides[] = {1, 1, 100, 0, 3, 0};
                if (held == OwedHeld::MayBeAnother && p != trialrun::JogSpeed && p != trialrun::ForcedEnable &&
                    c.read && value == overrides[p])
                    c.read = false; // the trial's value, not the drive's own
            }
            trial_.identification = DriveIdentification();
            const std::uint16_t overrides[] = {1, 1, 100, 0, 3};
            for (int p :
                 {trialrun::ControlMode, trialrun::SpeedSource, trialrun::TorqueLimit, trialrun::ProhibitHandling})
                if (!TrialWrite(p, overrides[p]))
                    return;
            if (!TrialWrite(trialrun::JogSpeed, 0) || !Commit())
                return;
            if (TrialWrite(trialrun::ForcedEnable, 1) && Commit())
                trial_.servoOn = true;
        });
    }

    void Press() {
        bool ready = false;
        Owed([&] { ready = WriteOwed(trial_.family); });
        if (!ready || !trial_.active)
            return;
        const auto speed = static_cast<std::uint16_t>(Pick(2) == 0 ? 100 : 65536 - 200);
        Note("press " + std::to_string(static_cast<std::int16_t>(speed)));
        trial_.held = true;
        trial_.pressIdentification = DriveIdentification();
        Window([&] {
            if (!TrialWrite(trialrun::JogSpeed, speed) || !Commit())
                Release();
        });
    }

    void Release() {
        if (!trial_.held)
            return;
        trial_.held = false;
        Note("release");
        const OwedWrite stop = JogStop(OwedKind::JogSpeedZero, trialrun::JogSpeed, trial_.pressIdentification);
        Owed([&] { SendOwedStop(stop); });
    }

    void ServoOff() {
        Note("servo off");
        trial_.keepServoOff = true;
        const OwedWrite stop = JogStop(OwedKind::JogServoOff, trialrun::ForcedEnable, DriveIdentification());
        OwedOutcome outcome = OwedOutcome::Owed;
        Owed([&] { outcome = SendOwedStop(stop); });
        if (outcome == OwedOutcome::TookEffect)
            trial_.servoOn = false;
    }

    void CloseJog() {
        Release();
        if (!trial_.active)
            return;
        Note("jog closed");
        if (StopOwedTo(trial_.family, trial_.axis)) {
            OweWrite(WriteBack());
            trial_.active = false;
            return;
        }
        Window([&] {
            const OwedWrite back = WriteBack();
            for (const auto& [reg, value] : back.writes) {
                int p = 0;
                Connected()->ParameterAxis(reg, p);
                Left(p, value, false);
                const bool taken = WindowWrite(reg, value);
                if (taken)
                    Left(p, value, true);
                if (!taken) {
                    OweWrite(WriteBack());
                    trial_.active = false;
                    return;
                }
            }
            Commit();
            trial_.active = false;
        });
    }

    void EnterPositionMode() {
        if (!ShowWindow(false, "inching mode entered"))
            return;
        Window([&] {
            TrialBeginsOnDrive();
            std::uint16_t forcedEnable = 0;
            if (Request(false, JogRegister(trial_.family, trial_.axis, trialrun::ForcedEnable), 0, &forcedEnable) ==
                LinkDone)
                trial_.forcedEnableAtEnter = forcedEnable;
            // As the window counts it: entered on the write's answer.
            trial_.positionActive =
                WindowWrite(CommandRegister(trial_.family, trial_.axis), trialrun::EnterPositionMode);
        });
    }

    void LeavePositionMode() {
        Note("inching mode left");
        OwedOutcome outcome = OwedOutcome::Owed;
        Owed([&] { outcome = SendOwedStop(Leave()); });
        if (trial_.active && outcome != OwedOutcome::Owed) {
            trial_.positionActive = false;
            trial_.active = false;
        }
    }

    void Step() {
        if (!Connected()) {
            Identify(Pick(static_cast<int>(drives_.size())));
            return;
        }
        const int roll = Pick(100);
        if (roll < 10) {
            Note("unplugged");
            connected_ = -1;
            LinkLost();
        } else if (roll < 25) {
            Note("retry");
            Owed([&] { WriteOwed(Connected()->family); });
        } else if (!trial_.active) {
            if (roll < 70)
                ShowJog();
            else
                EnterPositionMode();
        } else if (trial_.jog) {
            if (trial_.held)
                roll < 80 ? Release() : CloseJog();
            else if (trial_.servoOn && roll < 75)
                Press();
            else if (trial_.servoOn && roll < 85)
                ServoOff();
            else
                CloseJog();
        } else if (trial_.positionActive && roll < 80) {
            LeavePositionMode();
        } else if (!trial_.positionActive) {
            trial_.active = false; // the window closed: nothing entered, nothing to leave
        }
    }

    bool HeldHere(std::size_t d, int axis) const {
        return static_cast<int>(d) == connected_ && trial_.active && trial_.jog && trial_.held &&
               trial_.drive == connected_ && trial_.axis == axis;
    }

    void Check() {
        for (std::size_t d = 0; d < drives_.size(); ++d) {
            const Drive& drive = drives_[d];
            for (int axis = 1; axis <= drive.axisCount; ++axis) {
                if (drive.axes[axis].turning == 0 || HeldHere(d, axis))
                    continue;
                if (IsOwed(OwedKind::JogSpeedZero, drive.family, axis) ||
                    IsOwed(OwedKind::JogServoOff, drive.family, axis))
                    continue;
                ++figures_.turningUnowed;
                Fail(drive.name + " axis " + std::to_string(axis) + " turns and no stop is owed for it");
            }
        }
    }

    // The user lets go and closes the window; then every drive is plugged in in turn on a good
    // line, three rounds, each left alone for three retries.
    void Settle() {
        step_ = 0;
        if (Connected() && trial_.active) {
            if (trial_.jog)
                CloseJog();
            else if (trial_.positionActive)
                LeavePositionMode();
        }
        if (Connected())
            LinkLost();
        line_ = Line{line_.name};
        for (int round = 0; round < 3; ++round)
            for (std::size_t d = 0; d < drives_.size(); ++d) {
                Identify(static_cast<int>(d));
                for (int retry = 0; retry < 3; ++retry)
                    Owed([&] { WriteOwed(drives_[d].family); });
                connected_ = -1;
            }
        for (const Drive& drive : drives_)
            for (int axis = 1; axis <= drive.axisCount; ++axis) {
                if (drive.axes[axis].turning != 0) {
                    ++figures_.turningAtEnd;
                    Fail(drive.name + " axis " + std::to_string(axis) + " still turns after every drive came back");
                }
                if (drive.axes[axis].positionMode)
                    ++figures_.servoOnAtEnd;
            }
        for (int family : {20, 144})
            if (AnythingOwed(family))
                ++figures_.owedAtEnd;
    }

    std::mt19937_64 random_;
    Line line_;
    std::uint64_t seed_;
    std::vector<Drive> drives_;
    int connected_ = -1;
    bool inOwed_ = false;
    bool owedReadFailed_ = false; // an owed read failed since the drive was identified
    Trial trial_;
    int step_ = 0;
    Figures figures_;
    std::string trace_;
};

// The lines the sweep plays: losses of requests and answers, and unplugs under any request.
inline std::vector<Line> SweepLines() {
    return {Line{"answers lost 10 %, unplug 2 %", 0.0, 0.10, 0.02},
            Line{"requests and answers lost 5 % each, unplug 3 %", 0.05, 0.05, 0.03},
            Line{"requests and answers lost 20 % each, unplug 2 %", 0.20, 0.20, 0.02},
            Line{"good line, unplug 5 %", 0.0, 0.0, 0.05}};
}

} // namespace owedworld
