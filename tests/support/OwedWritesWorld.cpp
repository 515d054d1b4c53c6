/*
 * Plays random sessions against the owed-writes code to check that no drive is left turning
 * without a stop owed for it. World stands in for the serial link behind OwedDriveAccess, with
 * four simulated drives, two each of families 20 and 144. Requests on the line can be lost, or can
 * have their answers lost, or can unplug the adapter, which throws CSerialException. Play installs
 * World as the drive access and as the message-box user, then runs random steps: identify a drive,
 * lose the link, retry, use the jog window, or enter and leave inching mode. After each step Check
 * looks for turning axes, and Settle then brings every drive back on a good line. Apply models how
 * each register write takes effect and flags owed writes that carry values neither the drive's own
 * settings nor its trials produced. Failures go into Figures together with the trace of the
 * sequence.
 */
#include "OwedWritesWorld.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "core/OwedWrites.h"
#include "core/ProgramState.h"
#include "core/SerialPort.h"
#include "platform/MessageBox.h"
#include "tools/JogParameters.h"
#include "tools/PositionTrialRun.h"
#include "tools/ToolDriveAccess.h"
#include "tools/TrialRunRegisters.h"

namespace owedworld {
namespace {

using trialrun::JogParameter;

bool MultiAxis(int family) {
    return trialrun::JogGroupOf(family) == trialrun::JogGroup::MultiAxis;
}

// Multi-axis families have one command register per axis. The other families share the single
// take-effect command register and ignore the axis.
std::uint16_t CommandRegister(int family, int axis) {
    return MultiAxis(family) ? trialrun::AxisRegister(trialrun::MultiAxisCommandRegister, axis)
                             : trialrun::TakeEffectCommandRegister;
}

std::uint16_t ServoStateRegister(int family, int axis) {
    return MultiAxis(family) ? trialrun::AxisRegister(trialrun::MultiAxisServoStateRegister, axis)
                             : trialrun::ServoStateRegister;
}

// The int parameter index is cast straight to JogParameter, so it must lie in [0,
// JogParameterCount).
std::uint16_t JogRegister(int family, int axis, int p) {
    return trialrun::JogRegister(family, axis, static_cast<JogParameter>(p));
}

struct DriveAxis {
    // The signed jog speed that took effect on this axis; 0 means the axis is stopped.
    int turning = 0;
    bool positionMode = false;
    bool pending = false; // a parameter written since its last take-effect
};

struct Drive {
    std::string name;
    int family = 20;
    int axisCount = 1;
    bool controllerEnables = false; // its own controller switches its servo on
    // Live register values. A register that was never written reads as 0 through Reg.
    std::map<std::uint16_t, std::uint16_t> regs;
    std::map<std::uint16_t, std::uint16_t> own;               // the user's own settings
    std::map<std::uint16_t, std::set<std::uint16_t>> allowed; // its own values, and its own trials'
    // Indexed by axis from 1 to axisCount. Slot 0 is unused, so 7 slots hold six axes.
    std::array<DriveAxis, 7> axes{};

    std::uint16_t Reg(std::uint16_t reg) const {
        const auto it = regs.find(reg);
        return it == regs.end() ? 0 : it->second;
    }
    bool ServoOn(int axis) const { return Reg(ServoStateRegister(family, axis)) == trialrun::ServoOnState; }
    // The axis of a trial parameter register, and which one; 0 for another register.
    int ParameterAxis(std::uint16_t reg, int& parameter) const {
        // Linear search over every axis and parameter. The parameter out-argument is set only when
        // a match is found.
        for (int axis = 1; axis <= axisCount; ++axis)
            for (int p = 0; p < trialrun::JogParameterCount; ++p)
                if (JogRegister(family, axis, p) == reg) {
                    parameter = p;
                    return axis;
                }
        return 0;
    }
    // Axes start at 1, so a return of 0 means "not a command register" and tests false.
    int CommandAxis(std::uint16_t reg) const {
        for (int axis = 1; axis <= axisCount; ++axis)
            if (CommandRegister(family, axis) == reg)
                return axis;
        return 0;
    }
    // Switched off and on: the user's own settings, its servo as its controller has it.
    void PowerCycle() {
        // Trial values written since the last power cycle are lost; only `own` is restored.
        for (const auto& [reg, value] : own)
            regs[reg] = value;
        for (int axis = 1; axis <= axisCount; ++axis) {
            // Clears turning, positionMode and pending for each axis.
            axes[axis] = {};
            regs[ServoStateRegister(family, axis)] =
                controllerEnables ? trialrun::ServoOnState : trialrun::ServoReadyState;
            // Zeroes the status word (command register + 1), so no stale take-effect-done survives
            // the power cycle.
            regs[static_cast<std::uint16_t>(CommandRegister(family, axis) + 1)] = 0;
        }
    }
};

// The parameter a name of the owed writes' texts stands for, -1 for none.
int ParameterNamed(const std::string& name) {
    // Indexed by JogParameter. These names must match the ones the owed writes' questions print,
    // or TruthIs answers No.
    static const char* const names[trialrun::JogParameterCount] = {
        "control mode",       "speed instruction source", "trial run torque limit",
        "internal jog speed", "drive-prohibit handling",  "forced enable",
    };
    for (int p = 0; p < trialrun::JogParameterCount; ++p)
        if (name == names[p])
            return p;
    return -1;
}

class World : public OwedDriveAccess {
public:
    // random_ drives the sequence and more_ drives the user and the power cycles. They are
    // separate engines, so draws from one never shift the other's stream for a given seed.
    World(std::uint64_t seed, Line line) : random_(seed), more_(seed ^ 0xA11DULL), line_(line), seed_(seed) {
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
                // For example, drive d = 1, axis 3 owns control mode 3, torque limit 263 and jog
                // speed 313, with the other three parameters at 0.
                for (int p = 0; p < trialrun::JogParameterCount; ++p) {
                    drive.own[JogRegister(drive.family, axis, p)] = own[p];
                    // A drive's own values are always allowed, so an owed write that restores them
                    // never fails.
                    drive.allowed[JogRegister(drive.family, axis, p)].insert(own[p]);
                }
            }
            // Loads the own settings into regs and sets each servo state before the sequence
            // starts.
            drive.PowerCycle();
            drives_.push_back(drive);
        }
    }

    // One sequence of `steps` steps, then every drive plugged in again in turn on a good line.
    Figures Play(int steps) {
        // Clears owed writes and program state left by an earlier Play, so each sequence starts
        // empty. The same clearing is done again on the way out.
        ForgetOwed();
        UseOwedDriveAccess(this);
        ResetProgramState();
        // Answer plays the user for every box. The earlier handler is put back before returning.
        const MessageBoxHandler before = SetMessageBoxHandler([this](const MessageBoxRequest& r) { return Answer(r); });
        figures_ = {};
        figures_.sequences = 1;
        // Drawn apart from the sequence's own choices: drives their own controller switches on.
        for (Drive& drive : drives_)
            if (More() < 0.3) {
                // Roughly 30 % of drives have their servo switched on by their own controller.
                // Calling PowerCycle makes the regs reflect that.
                drive.controllerEnables = true;
                drive.PowerCycle();
            }
        for (step_ = 1; step_ <= steps; ++step_) {
            ++figures_.steps;
            Step();
            // Runs after every step, so a turning axis with no stop owed is caught in the step
            // that caused it.
            Check();
        }
        Settle();
        SetMessageBoxHandler(before);
        UseOwedDriveAccess(nullptr);
        ForgetOwed();
        ResetProgramState();
        return figures_;
    }

    // OwedDriveAccess: the requests of the owed writes and of the trial windows' code.
    LinkResult Read(std::uint16_t reg, std::uint16_t& value) override {
        const LinkResult r = Request(false, reg, 0, &value);
        // Only failures inside owed work count. Apply uses this flag to excuse a stop value
        // written without a successful read.
        if (r != LinkDone && inOwed_)
            owedReadFailed_ = true;
        return r;
    }
    LinkResult Write(std::uint16_t reg, std::uint16_t value, WriteKind) override {
        // A window's trial write, whether it reaches the drive or not: its stop's values are the
        // trial's too, and a write-back puts them where it did not read the drive's own (the servo
        // off and speed 0 rather than a guess).
        int parameter = 0;
        // Runs before Request, so the stop values are allowed even when the write is lost or
        // unplugs the line.
        if (Drive* drive = Connected(); drive && !inOwed_)
            if (const int axis = drive->ParameterAxis(reg, parameter))
                for (int stopped : {trialrun::JogSpeed, trialrun::ForcedEnable})
                    drive->allowed[JogRegister(drive->family, axis, stopped)].insert(0);
        return Request(true, reg, value, nullptr);
    }
    void TakeEffect(int axis, int axisCount, TakeEffectResult& result) override {
        // quiet = true lets the single-axis form go on to read the status after a command whose
        // answer was lost.
        Handshake(axis, axisCount, result, true);
    }
    StatusLook LookAtTakeEffectStatus(int axis, int axisCount) override {
        const std::uint16_t status = StatusRegister(axis, axisCount);
        std::uint16_t word = 0;
        // Unread when the status cannot be read, and Clear when it is not done. Otherwise the
        // status is cleared by a write: DoneCleared if that write is answered, DoneStanding if
        // not.
        if (Read(status, word) != LinkDone)
            return StatusLook::Unread;
        if (word != trialrun::TakeEffectDone)
            return StatusLook::Clear;
        return Request(true, status, 0, nullptr) == LinkDone ? StatusLook::DoneCleared : StatusLook::DoneStanding;
    }
    bool HandshakeRunning() override { return false; }

    const std::string& Trace() const { return trace_; }
    bool verbose = false; // every request in the trace

private:
    enum class Window { None, Jog, Position };

    double Draw() { return std::uniform_real_distribution<double>(0, 1)(random_); }
    // Returns a value in [0, n-1]; n must be at least 1.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    double More() { return std::uniform_real_distribution<double>(0, 1)(more_); }

    void Note(const std::string& what) {
        std::ostringstream os;
        // Each note is tagged with the step number, and with 0 during Settle.
        os << " [" << step_ << "] " << what;
        trace_ += os.str();
        if (verbose)
            std::printf("%s\n", os.str().c_str());
    }

    void Fail(const std::string& what) {
        // Only the first five failures are kept. The counters the callers bump still count every
        // failure.
        if (figures_.failures.size() < 5) {
            std::ostringstream os;
            os << line_.name << " seed " << seed_ << " step " << step_ << ": " << what << "\n  sequence:" << trace_;
            figures_.failures.push_back(os.str());
        }
    }

    Drive* Connected() { return connected_ >= 0 ? &drives_[static_cast<std::size_t>(connected_)] : nullptr; }

    // The status register is always command + 1. Multi-axis layout is chosen here by axisCount ≥ 2
    // rather than by family.
    static std::uint16_t StatusRegister(int axis, int axisCount) {
        return static_cast<std::uint16_t>((axisCount >= 2
                                               ? trialrun::AxisRegister(trialrun::MultiAxisCommandRegister, axis)
                                               : trialrun::TakeEffectCommandRegister) +
                                          1);
    }

    // One request on the line to the drive identified now.
    LinkResult Request(bool write, std::uint16_t reg, std::uint16_t value, std::uint16_t* out) {
        Drive* drive = Connected();
        // No request is counted when nothing is connected.
        if (!drive)
            return write ? LinkWriteError : LinkReadError; // the closed port sends nothing
        ++figures_.requests;
        if (verbose)
            Note(std::string(inOwed_ ? "owed " : "window ") + (write ? "write " : "read ") + drive->name + " " +
                 std::to_string(reg) + (write ? "=" + std::to_string(value) : std::string()));
        // On an unplug, a write reaches the drive half the time. Unplugged clears connected_
        // before the throw, which Handler turns into the link-lost path.
        if (Draw() < line_.unplug) {
            if (write && Draw() < 0.5)
                Apply(*drive, reg, value);
            Note("unplugged under a request");
            Unplugged();
            throw CSerialException(6, write ? "write" : "read");
        }
        // A lost request never reaches the drive.
        if (Draw() < line_.requestLost) {
            if (verbose)
                Note("(request lost)");
            return write ? LinkWriteError : LinkReadError;
        }
        // The drive applies the write before the answer can be lost, so the caller may see an
        // error for a write that took place.
        if (write)
            Apply(*drive, reg, value);
        else if (out)
            *out = drive->Reg(reg);
        if (Draw() < line_.answerLost) {
            if (verbose)
                Note("(answer lost)");
            return write ? LinkWriteError : LinkReadError;
        }
        if (verbose && !write && out)
            Note("= " + std::to_string(*out));
        return LinkDone;
    }

    void Apply(Drive& drive, std::uint16_t reg, std::uint16_t value) {
        int parameter = 0;
        if (const int axis = drive.ParameterAxis(reg, parameter)) {
            if (inOwed_) {
                ++figures_.ownedWritesTaken;
                // An owed write whose value is not in `allowed` fails the test. The exception is a
                // 0 written to jog speed or forced enable after an owed read failed, which is
                // counted as a blind stop instead.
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
                // Values written by a window become allowed for later owed writes to the same
                // register.
                drive.allowed[reg].insert(value); // the trial's own
            }
            drive.regs[reg] = value;
            // Marks the axis as having a write waiting for a take-effect, which the owed
            // take-effect check below relies on.
            drive.axes[axis].pending = true;
            // Forced enable 1 turns the servo on. Forced enable 0 leaves it on only if the drive's
            // controller enables it. Other values leave the servo alone.
            if (parameter == trialrun::ForcedEnable && (value == 0 || value == 1))
                Servo(drive, axis, value == 1 || drive.controllerEnables);
            return;
        }
        if (const int axis = drive.CommandAxis(reg)) {
            DriveAxis& a = drive.axes[axis];
            switch (value) {
            case trialrun::TakeEffectCommand: {
                // An owed take-effect with nothing pending is only counted and noted, not failed.
                if (inOwed_ && !a.pending) {
                    ++figures_.commandTwice; // counted, not listed: the docs name it
                    Note(drive.name + " axis " + std::to_string(axis) +
                         " took a take-effect with nothing to take effect");
                }
                a.pending = false;
                drive.regs[static_cast<std::uint16_t>(reg + 1)] = trialrun::TakeEffectDone;
                const auto p = [&](int parameter) { return drive.Reg(JogRegister(drive.family, axis, parameter)); };
                // The axis turns only with the servo on, control mode 1 and speed source 1. The
                // jog speed is read as int16, so 65336 becomes -200.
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
                // Leaving inching mode outside that mode is a failure only for owed writes.
                if (inOwed_ && !a.positionMode) {
                    ++figures_.leaveWithoutMode;
                    Fail(drive.name + " axis " + std::to_string(axis) + " got a leave outside inching mode");
                }
                a.positionMode = false;
                Servo(drive, axis, false);
                return;
            // Any other command value is ignored and not stored.
            default:
                return;
            }
        }
        // Any other register just holds what is written.
        drive.regs[reg] = value;
    }

    static void Servo(Drive& drive, int axis, bool on) {
        // Switching the servo off also stops the axis.
        drive.regs[ServoStateRegister(drive.family, axis)] = on ? trialrun::ServoOnState : trialrun::ServoReadyState;
        if (!on)
            drive.axes[axis].turning = 0;
    }

    // The take-effect as the trial tools run it (DriveCommandHelper): the command word, the status
    // register read (polled on several axes), its clearing. The single-axis form reads the status
    // after a command whose answer was lost when it reports nothing.
    void Handshake(int axis, int axisCount, TakeEffectResult& result, bool quiet) {
        const std::uint16_t status = StatusRegister(axis, axisCount);
        const auto command = static_cast<std::uint16_t>(status - 1);
        result.commandTaken = Request(true, command, trialrun::TakeEffectCommand, nullptr) == LinkDone;
        // Multi-axis drives, and single-axis drives when not quiet, give up when the command is
        // not answered. The quiet single-axis form still reads the status.
        if (!result.commandTaken && (axisCount >= 2 || !quiet))
            return;
        std::uint16_t word = 0;
        bool read = false;
        // Polls up to three times on multi-axis drives and once otherwise, stopping once a done
        // word has been read.
        for (int poll = 0; poll < (axisCount >= 2 ? 3 : 1) && !(read && word == trialrun::TakeEffectDone); ++poll)
            read = Request(false, status, 0, &word) == LinkDone;
        if (!read || word != trialrun::TakeEffectDone)
            return;
        // done is set only when both the done word was read and the clearing write was answered.
        result.done = Request(true, status, 0, nullptr) == LinkDone;
    }

    // ---- the user

    // The user answers what they know of the drive on the table (its own settings, whether it is
    // in inching mode), or No; in the closing rounds always what they know.
    int Answer(const MessageBoxRequest& r) {
        // Boxes without Yes/No buttons get IDOK and are not counted as questions.
        if (r.buttons != MbButtons::YesNo)
            return IDOK;
        ++figures_.questions;
        // While settling the user always knows the answer; otherwise the user knows 70 % of the
        // time, drawn from more_. Not knowing means No.
        const bool knows = settling_ || More() < 0.7;
        const bool yes = knows && TruthIs(r.text);
        Note(std::string("asked, ") + (yes ? "Yes" : "No"));
        ++(yes ? figures_.answeredYes : figures_.answeredNo);
        return yes ? IDYES : IDNO;
    }

    // Whether the drive on the table is the one the question names.
    bool TruthIs(const std::string& text) {
        const Drive* drive = Connected();
        if (!drive)
            return false;
        // The axis number is parsed right after "axis ". A question with no axis, or an axis out
        // of range, is answered No.
        const std::size_t at = text.find("axis ");
        if (at == std::string::npos)
            return false;
        const int axis = std::atoi(text.c_str() + at + 5);
        if (axis < 1 || axis > drive->axisCount)
            return false;
        // A question about inching is true exactly when that axis is in position mode.
        if (text.find("inching") != std::string::npos)
            return drive->axes[axis].positionMode;
        // The settings offered: after "before the jog: " or "one of them held: ", up to the sentence's end.
        std::size_t from = text.find("before the jog: ");
        // Skips the 16 characters of "before the jog: ". Failing that, it finds "one of them held:
        // ", which is then skipped by the 18 characters below.
        from = from != std::string::npos ? from + 16 : text.find("one of them held: ");
        if (from == std::string::npos)
            return false;
        if (text.compare(from, 18, "one of them held: ") == 0)
            from += 18;
        // With no '.', end is npos and substr takes the rest of the text.
        const std::size_t end = text.find('.', from);
        std::stringstream settings(text.substr(from, end - from));
        std::string part;
        bool named = false;
        // Each comma-separated part reads as "name value", for example "control mode 3, internal
        // jog speed 313". rfind(' ') splits off the value. Any unknown name, or any value other
        // than the drive's own, answers No.
        while (std::getline(settings, part, ',')) {
            part.erase(0, part.find_first_not_of(' '));
            const std::size_t space = part.rfind(' ');
            const int p = space == std::string::npos ? -1 : ParameterNamed(part.substr(0, space));
            if (p < 0)
                return false;
            const auto value = static_cast<std::uint16_t>(std::atoi(part.c_str() + space + 1));
            if (drive->own.at(JogRegister(drive->family, axis, p)) != value)
                return false;
            named = true;
        }
        // No settings offered at all also answers No.
        return named;
    }

    // ---- the program

    // The owed writes' part of a window's or the view's call.
    template <typename F> void Owed(F f) {
        // inOwed_ holds for the duration of f. The outer value is restored even when f throws, so
        // nested calls keep it true.
        const bool outer = inOwed_;
        inOwed_ = true;
        try {
            f();
        } catch (...) {
            inOwed_ = outer;
            throw;
        }
        inOwed_ = outer;
    }

    // A handler's drive work: a vanished port takes the program's link-lost path.
    template <typename F> void Handler(F f) {
        try {
            f();
        } catch (const CSerialException&) {
            // Clears the flag before LinkLost, so the link-lost path runs outside the owed writes'
            // accounting.
            inOwed_ = false;
            LinkLost();
        }
    }

    // The main view says what the owed writes did.
    void Told() { figures_.needlessStopsTold += static_cast<long>(TakeOwedReport().needlessStops.size()); }

    // The adapter went under a request: the drive keeps what it holds, and may be switched off and
    // on before it is back.
    void Unplugged() {
        // 15 % of unplugs also power-cycle the drive, drawn from more_. The drive is disconnected
        // in every case.
        if (Drive* drive = Connected(); drive && More() < 0.15) {
            ++figures_.switchedOffAndOn;
            drive->PowerCycle();
            Note(drive->name + " switched off and on");
        }
        connected_ = -1;
    }

    // The windows' link-lost path, and the program's: the family and the drive's state go.
    void LinkLost() {
        // Request may already have disconnected the drive through Unplugged; this path unplugs
        // only if it is still connected.
        if (Drive* drive = Connected(); drive) {
            Note("unplugged");
            Unplugged();
        }
        if (window_ == Window::Jog) {
            // A held jog's stop is owed before jog_.Owe(). In inching mode the leave stop is owed
            // only if the mode was entered on a family with a position group.
            if (jogHeld_) {
                jogHeld_ = false;
                OweWrite(jog_.NoteStop(heldStop_));
            }
            jog_.Owe();
        } else if (window_ == Window::Position && positionModeActive_ &&
                   trialrun::PositionGroupOf(positionModeFamily_) != trialrun::PositionGroup::None) {
            OweWrite(PositionModeLeaveStop(positionModeFamily_, PositionModeAxis.load()));
        }
        // Resets both this world's window state and the program-wide link state.
        window_ = Window::None;
        positionModeActive_ = false;
        DriveOnline = false;
        PortOpen = false;
        DeviceFamily = 0;
        Note("link lost");
    }

    void Identify(int d) {
        connected_ = d;
        // Failed owed reads are tracked per identification, so a new drive starts without the
        // blind-stop excuse.
        owedReadFailed_ = false;
        const Drive& drive = drives_[static_cast<std::size_t>(d)];
        Note("identified " + drive.name);
        PortOpen = true;
        DriveOnline = true;
        DeviceFamily = drive.family;
        AxisCount = drive.axisCount;
        CurrentAxis = 1;
        DriveIdentified();
        // The owed writes for the new family run at once, before any window is used.
        Handler([&] { Owed([&] { WriteOwed(drive.family); }); });
        Told();
    }

    // The view's retry of what is owed.
    void Retry() {
        Note("retry");
        const int family = DeviceFamily.load();
        // WriteOwed runs only if something is owed for the current family; Told runs either way.
        if (AnythingOwed(family))
            Handler([&] { Owed([&] { WriteOwed(family); }); });
        Told();
    }

    // The jog window's take-effect (its handshake, then what is owed, as its RunCommit writes it).
    bool Commit(int axis) {
        TakeEffectResult result;
        Handshake(axis, AxisCount.load(), result, false);
        Owed([&] { WriteOwed(DeviceFamily.load()); });
        return result.done;
    }

    int Axis() const { return CurrentAxis.load(); }

    void ChooseAxis() {
        const Drive& drive = *Connected();
        // On multi-axis drives only axis 1 or 2 is picked.
        CurrentAxis = drive.axisCount > 1 ? 1 + Pick(2) : 1;
    }

    // CJogDlg::OnShowWindow, then a click on "Servo ON" where it shows the servo off.
    void ShowJog() {
        ChooseAxis();
        window_ = Window::Jog;
        Note("jog shown on " + Connected()->name + " axis " + std::to_string(Axis()));
        // Order of steps: owed writes, save, overrides, jog speed 0 with a take-effect, then a
        // read of forced enable to learn whether the servo is on.
        Handler([&] {
            const int axis = Axis();
            Owed([&] { WriteOwed(DeviceFamily.load()); });
            jog_.Save();
            overridesApplied_ = jog_.ApplyOverrides(axis);
            if (!ToolWriteFailed(jog_.Write(axis, trialrun::JogSpeed, 0)))
                Commit(axis);
            std::uint16_t forcedEnable = 0;
            servoOn_ = ReadJogParameter(axis, trialrun::ForcedEnable, forcedEnable) && forcedEnable == 1;
        });
        // A link loss inside the handler sets window_ to None, which skips the click.
        if (window_ == Window::Jog && !servoOn_)
            Handler([&] { ServoOn(); });
    }

    void ServoOn() {
        const int axis = Axis();
        Owed([&] { WriteOwed(DeviceFamily.load()); });
        // The overrides are retried here if showing the window could not apply them, and the servo
        // is not touched until they hold.
        if (!overridesApplied_) {
            overridesApplied_ = jog_.ApplyOverrides(axis);
            if (!overridesApplied_)
                return;
        }
        // Jog speed 0 must take effect before forced enable 1, so the servo never comes on with a
        // leftover speed.
        if (ToolWriteFailed(jog_.Write(axis, trialrun::JogSpeed, 0)) || !Commit(axis))
            return;
        if (!ToolWriteFailed(jog_.Write(axis, trialrun::ForcedEnable, 1)) && Commit(axis))
            servoOn_ = true;
    }

    void ServoOff() {
        Note("servo off");
        Handler([&] {
            const int axis = Axis();
            Owed([&] { WriteOwed(DeviceFamily.load()); });
            jog_.KeepServoOff(axis);
            OwedOutcome outcome = OwedOutcome::Owed;
            Owed([&] { outcome = SendOwedStop(jog_.ServoOffStop(axis)); });
            // The servo counts as off only when the stop took effect, not when it is merely owed.
            if (outcome == OwedOutcome::TookEffect)
                servoOn_ = false;
        });
    }

    void Press() {
        Handler([&] {
            bool ready = false;
            Owed([&] { ready = WriteOwed(DeviceFamily.load()); });
            // No jog starts while owed writes are still pending, or when the jog window is not
            // shown.
            if (!ready || window_ != Window::Jog)
                return;
            // 65536 - 200 is -200 as int16, so jogs run both ways.
            const auto speed = static_cast<std::uint16_t>(Pick(2) == 0 ? 100 : 65536 - 200);
            Note("press " + std::to_string(static_cast<std::int16_t>(speed)));
            jogHeld_ = true;
            // The stop is recorded before the speed write, so a link loss during the write owes it
            // through LinkLost.
            heldStop_ = JogSpeedZeroStop(Axis());
            if (ToolWriteFailed(jog_.Write(Axis(), trialrun::JogSpeed, speed))) {
                EndHeldJog();
                return;
            }
            if (!Commit(Axis()) && jogHeld_)
                EndHeldJog();
        });
    }

    void EndHeldJog() {
        if (!jogHeld_)
            return;
        jogHeld_ = false;
        Note("release");
        Owed([&] { SendOwedStop(jog_.NoteStop(heldStop_)); });
    }

    void Release() {
        Handler([&] { EndHeldJog(); });
    }

    void CloseJog() {
        // Release may lose the link, which closes the window, so the check comes after it.
        Release();
        if (window_ != Window::Jog)
            return;
        Note("jog closed");
        Handler([&] {
            // Restore commits each axis it restores through Commit, which also writes what is
            // owed.
            jog_.Restore([&](int axis) { Commit(axis); });
            window_ = Window::None;
        });
    }

    // CJogPostionModDlg shown and its "Servo ON" clicked: inching mode entered.
    void EnterPositionMode() {
        ChooseAxis();
        window_ = Window::Position;
        Note("inching mode entered on " + Connected()->name + " axis " + std::to_string(Axis()));
        Handler([&] {
            const int family = DeviceFamily.load();
            // The axis is published before the owed writes and the enter command, so a link loss
            // at any point can owe the leave stop for it.
            PositionModeAxis = Axis();
            Owed([&] { WriteOwed(family); });
            bool written = false;
            const LinkResult r = WritePositionCommand(family, Axis(), trialrun::EnterPositionMode, written);
            // As the window counts it: entered on the write's answer.
            positionModeActive_ = written && !ToolWriteFailed(r);
            if (positionModeActive_)
                positionModeFamily_ = family;
        });
    }

    void LeavePositionMode() {
        Note("inching mode left");
        Handler([&] {
            OwedOutcome outcome = OwedOutcome::Owed;
            Owed([&] { outcome = SendOwedStop(PositionModeLeaveStop(DeviceFamily.load(), PositionModeAxis.load())); });
            // While the leave is only owed, the window stays open and inching mode stays active.
            if (outcome != OwedOutcome::Owed) {
                positionModeActive_ = false;
                window_ = Window::None;
            }
        });
    }

    void Step() {
        // With nothing connected, a random drive is identified and nothing else happens this step.
        if (!Connected()) {
            Identify(Pick(static_cast<int>(drives_.size())));
            return;
        }
        // Out of 100: 0–9 lose the link, 10–24 retry. Otherwise, with no window shown, 25–69 show
        // the jog window and 70–99 enter inching mode; for example a roll of 50 shows the jog
        // window.
        const int roll = Pick(100);
        if (roll < 10) {
            LinkLost();
        } else if (roll < 25) {
            Retry();
        } else if (window_ == Window::None) {
            if (roll < 70)
                ShowJog();
            else
                EnterPositionMode();
        } else if (window_ == Window::Jog) {
            // A held jog is released below 80, otherwise the window is closed. With the servo on,
            // 25–74 press and 75–84 switch the servo off. Anything else closes the window.
            if (jogHeld_)
                roll < 80 ? Release() : CloseJog();
            else if (servoOn_ && roll < 75)
                Press();
            else if (servoOn_ && roll < 85)
                ServoOff();
            else
                CloseJog();
        } else if (positionModeActive_ && roll < 80) {
            LeavePositionMode();
        } else if (!positionModeActive_) {
            window_ = Window::None; // the window closed: nothing entered, nothing to leave
        }
    }

    bool HeldHere(std::size_t d, int axis) const {
        // The axis held in the jog window on the connected drive is expected to turn.
        return static_cast<int>(d) == connected_ && window_ == Window::Jog && jogHeld_ && heldStop_.axis == axis;
    }

    void Check() {
        for (std::size_t d = 0; d < drives_.size(); ++d) {
            const Drive& drive = drives_[d];
            for (int axis = 1; axis <= drive.axisCount; ++axis) {
                if (drive.axes[axis].turning == 0 || HeldHere(d, axis))
                    continue;
                // A turning axis passes if a jog-speed-zero or servo-off stop is owed for its
                // family and axis.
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
        // Step 0 marks the settling notes and failures in the trace.
        step_ = 0;
        settling_ = true;
        if (Connected()) {
            if (window_ == Window::Jog)
                CloseJog();
            else if (window_ == Window::Position && positionModeActive_)
                LeavePositionMode();
        }
        // Keeps only the line's name; every rate takes Line's default.
        line_ = Line{line_.name};
        if (Connected())
            LinkLost();
        // 3 rounds × 4 drives × 3 retries. Each drive is dropped by clearing connected_ directly,
        // without the link-lost path.
        for (int round = 0; round < 3; ++round)
            for (std::size_t d = 0; d < drives_.size(); ++d) {
                Identify(static_cast<int>(d));
                for (int retry = 0; retry < 3; ++retry)
                    Retry();
                connected_ = -1;
            }
        for (const Drive& drive : drives_)
            for (int axis = 1; axis <= drive.axisCount; ++axis) {
                // A turning axis at the end fails the test; an axis still in inching mode is only
                // counted and noted.
                if (drive.axes[axis].turning != 0) {
                    ++figures_.turningAtEnd;
                    Fail(drive.name + " axis " + std::to_string(axis) + " still turns after every drive came back");
                }
                if (drive.axes[axis].positionMode) {
                    ++figures_.modeAtEnd;
                    Note(drive.name + " axis " + std::to_string(axis) + " left in inching mode");
                }
            }
        // Counts each family for which something is still owed after settling.
        for (int family : {20, 144})
            if (AnythingOwed(family))
                ++figures_.owedAtEnd;
    }

    std::mt19937_64 random_;
    std::mt19937_64 more_;
    Line line_;
    std::uint64_t seed_;
    std::vector<Drive> drives_;
    // Index into drives_, or -1 while no drive is connected.
    int connected_ = -1;
    bool inOwed_ = false;
    bool owedReadFailed_ = false; // an owed read failed since the drive was identified
    bool settling_ = false;
    // The windows: one jog window (its trial lives as long as the program) and one position trial
    // run, one of them shown at a time on the identified drive.
    Window window_ = Window::None;
    JogTrial jog_;
    bool overridesApplied_ = false;
    bool servoOn_ = false;
    bool jogHeld_ = false;
    OwedWrite heldStop_;
    bool positionModeActive_ = false;
    // Kept apart from DeviceFamily so LinkLost can still owe the leave stop for the family the
    // mode was entered on.
    int positionModeFamily_ = 0;
    int step_ = 0;
    Figures figures_;
    std::string trace_;
};

} // namespace

// The lines the sweep plays: losses of requests and answers, and unplugs under any request.
std::vector<Line> SweepLines() {
    // Each rate is compared against a fresh draw in Request, once per request.
    return {Line{"answers lost 10 %, unplug 2 %", 0.0, 0.10, 0.02},
            Line{"requests and answers lost 5 % each, unplug 3 %", 0.05, 0.05, 0.03},
            Line{"requests and answers lost 20 % each, unplug 2 %", 0.20, 0.20, 0.02},
            Line{"good line, unplug 5 %", 0.0, 0.0, 0.05}};
}

Figures Play(std::uint64_t seed, const Line& line, int steps, std::string* trace, bool verbose) {
    // A fresh World per call, so the same seed and line replay the same sequence.
    World world(seed, line);
    world.verbose = verbose;
    const Figures figures = world.Play(steps);
    if (trace)
        *trace = world.Trace();
    return figures;
}

} // namespace owedworld
