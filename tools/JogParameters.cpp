#include "tools/JogParameters.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "core/ProgramState.h"
#include "platform/MessageBox.h"
#include "platform/NumberText.h"
#include "tools/ToolDriveAccess.h"

namespace {
using trialrun::JogParameter;

constexpr JogParameter OverrideOrder[] = {trialrun::ControlMode, trialrun::SpeedSource, trialrun::TorqueLimit,
                                          trialrun::ProhibitHandling};
constexpr std::uint16_t OverrideValues[] = {1, 1, 100, 3};
constexpr const char* OverrideFailures[] = {
    "Under trial run, the control mode setting failed.",
    "Under trial run, the speed instruction source setting failed.",
    "Under trial run, the trial run torque limit setting failed.",
    "Under trial run, ignoring the driver prohibition setting failed.",
};
constexpr const char* RestoreFailures[trialrun::JogParameterCount] = {
    "Under trial run, the control mode recovery failed.",
    "Under trial run, the speed instruction source recovery failed.",
    "Under trial operation, the test run torque limit recovery failed.",
    "Under trial operation, the recovery of internal click speed failed.",
    "Under trial operation, the flicker drive forbids recovery failure.",
    "During the trial run, the forced enable recovery failed.",
};
// The parameters as the user is told what was not put back.
constexpr const char* ParameterNames[trialrun::JogParameterCount] = {
    "control mode",       "speed instruction source", "trial run torque limit",
    "internal jog speed", "drive-prohibit handling",  "forced enable",
};

bool InGroups(int family) {
    return trialrun::JogGroupOf(family) != trialrun::JogGroup::None;
}

int Axes(int axisCount) {
    return std::clamp(axisCount, 0, MaxAxes);
}

OwedWrite JogStop(OwedKind kind, int axis, JogParameter parameter) {
    const int family = DeviceFamily.load();
    OwedWrite stop{kind, family, axis, {}, true, ::AxisCount.load()};
    stop.identification = DriveIdentification();
    if (const std::uint16_t reg = trialrun::JogRegister(family, axis, parameter); reg != 0)
        stop.writes.emplace_back(reg, 0);
    return stop;
}
} // namespace

std::array<JogTrial::Axis, 6> JogTrial::MakeAxes() {
    std::array<Axis, 6> axes{};
    for (Axis& a : axes)
        for (int p = 0; p < trialrun::JogParameterCount; ++p)
            a.cells[p].saved = JogSavedRowStart[p];
    return axes;
}

JogTrial::Axis* JogTrial::AxisAt(int axis) {
    return axis >= 1 && axis <= MaxAxes ? &axes_[axis - 1] : nullptr;
}

JogSavedRow JogTrial::Row(int axis) const {
    JogSavedRow row = JogSavedRowStart;
    if (axis >= 1 && axis <= MaxAxes)
        for (int p = 0; p < trialrun::JogParameterCount; ++p)
            row[p] = axes_[axis - 1].cells[p].saved;
    return row;
}

std::array<bool, trialrun::JogParameterCount> JogTrial::ReadCells(int axis) const {
    std::array<bool, trialrun::JogParameterCount> read{};
    if (axis >= 1 && axis <= MaxAxes)
        for (int p = 0; p < trialrun::JogParameterCount; ++p)
            read[p] = axes_[axis - 1].cells[p].read;
    return read;
}

// The trial's first change of the connected drive. Values saved from another family's drive, or
// another layout, are nobody's here.
void JogTrial::Begin() {
    if (due_)
        return;
    if (family_ != DeviceFamily.load() || axisCount_ != ::AxisCount.load()) {
        axes_ = MakeAxes();
        family_ = DeviceFamily.load();
        axisCount_ = ::AxisCount.load();
    }
    identification_ = DriveIdentification();
    for (Axis& a : axes_)
        a.changed = a.writtenBack = false;
    due_ = true;
}

void JogTrial::Left(int axis, JogParameter parameter, std::uint16_t value, bool taken) {
    Axis* a = AxisAt(axis);
    if (!a)
        return;
    a->changed = true;
    Cell& cell = a->cells[parameter];
    // A write the drive may not have taken: it holds either value, if the one before is known (of
    // two that it may have held, the one the write would not put there).
    cell.orLeft = taken || !cell.known ? value : cell.left == value ? cell.orLeft : cell.left;
    cell.left = value;
    cell.known = taken || cell.known;
}

void JogTrial::Save() {
    if (!DriveOnline || !InGroups(DeviceFamily.load()))
        return;
    const int family = DeviceFamily.load();
    if (due_) {
        if (family == family_ && ::AxisCount.load() == axisCount_)
            return; // the drive holds the trial's values
        Owe();
    }
    family_ = family;
    axisCount_ = ::AxisCount.load();
    std::array<bool, MaxAxes> owed{};
    for (int axis = 1; axis <= Axes(axisCount_); ++axis) {
        Axis& a = axes_[axis - 1];
        a.changed = a.writtenBack = false;
        // Still owed to this drive (its stop not acknowledged yet, a write or read lost): the owed
        // row is its own, and the drive holds the trial's values.
        owed[axis - 1] = OwedToThisDrive(OwedKind::JogWriteBack, family, axis);
        if (owed[axis - 1])
            continue;
        for (int p = 0; p < trialrun::JogParameterCount; ++p) {
            Cell& cell = a.cells[p];
            cell.read = ReadJogParameter(axis, static_cast<JogParameter>(p), cell.saved);
            cell.known = cell.read;
            cell.left = cell.orLeft = cell.saved;
        }
        // Maybe the drive an interrupted trial left, not told apart yet: an override's value read
        // is the trial's, not its own, and is not written back as its own.
        if (IsOwedHere(OwedKind::JogWriteBack, family, axis))
            for (std::size_t i = 0; i < std::size(OverrideOrder); ++i)
                if (Cell& cell = a.cells[OverrideOrder[i]]; cell.read && cell.saved == OverrideValues[i])
                    cell.read = false;
    }
    // Taken over only once every read is done: a port that vanishes under a read leaves them owed.
    for (int axis = 1; axis <= Axes(axisCount_); ++axis)
        if (owed[axis - 1])
            if (const std::optional<OwedWrite> taken = TakeOwed(OwedKind::JogWriteBack, family, axis))
                TakeBack(axis, *taken);
}

// An owed write-back handed back to the window: its values are the drive's own again, and the
// drive holds what the trial left.
void JogTrial::TakeBack(int axis, const OwedWrite& owed) {
    Axis& a = axes_[axis - 1];
    for (int p = 0; p < trialrun::JogParameterCount; ++p) {
        const std::uint16_t reg = trialrun::JogRegister(family_, axis, static_cast<JogParameter>(p));
        Cell& cell = a.cells[p];
        const auto write =
            std::find_if(owed.writes.begin(), owed.writes.end(), [reg](const auto& w) { return w.first == reg; });
        cell.read = write != owed.writes.end();
        if (cell.read)
            cell.saved = write->second;
        const auto held =
            std::find_if(owed.held.begin(), owed.held.end(), [reg](const HeldRegister& h) { return h.reg == reg; });
        cell.known = held != owed.held.end();
        if (cell.known) {
            cell.left = held->value;
            cell.orLeft = held->orValue;
            // The write-back may have been taken partway, now or while this drive was identified
            // before: the drive holds either.
            if (cell.read && cell.left == cell.orLeft)
                cell.orLeft = cell.saved;
        }
    }
    a.changed = true;
    due_ = true;
    identification_ = DriveIdentification();
}

bool JogTrial::ApplyOverrides(int axis) {
    if (!DriveOnline || !InGroups(DeviceFamily.load()))
        return true;
    for (std::size_t i = 0; i < std::size(OverrideOrder); ++i) {
        if (ToolWriteFailed(Write(axis, OverrideOrder[i], OverrideValues[i]))) {
            ShowMessageBox(OverrideFailures[i]);
            return false;
        }
    }
    return true;
}

LinkResult JogTrial::Write(int axis, JogParameter parameter, std::uint16_t value) {
    const std::uint16_t reg = trialrun::JogRegister(DeviceFamily.load(), axis, parameter);
    if (reg == 0)
        return LinkDone;
    Begin();
    TrialBeginsOnDrive();
    // From the send on the drive may hold it, whatever becomes of the answer or the port.
    Left(axis, parameter, value, false);
    const LinkResult r = OwedDrive().Write(reg, value, WriteKind::Value);
    if (!ToolWriteFailed(r))
        Left(axis, parameter, value, true);
    return r;
}

OwedWrite JogTrial::NoteStop(const OwedWrite& stop) {
    OwedWrite owed = stop;
    const Axis* a = stop.axis >= 1 && stop.axis <= MaxAxes ? &axes_[stop.axis - 1] : nullptr;
    if (stop.family != family_ || !InGroups(family_) || !a)
        return owed;
    // The drive that needs it holds what the trial left there; its own writes may have reached it.
    owed.held = Held(stop.axis);
    // Settings that are the jog's own setup (speed control from the internal source) tell nothing:
    // a drive holding them turns at its jog speed, whichever drive it is.
    if (!LeavesJogSetup(*a))
        owed.own = WriteBack(stop.axis).own;
    // From now on the drive holds the stop's value, or the one before while it has not taken it.
    for (const auto& [reg, value] : stop.writes)
        for (int p = 0; p < trialrun::JogParameterCount; ++p)
            if (reg == trialrun::JogRegister(family_, stop.axis, static_cast<JogParameter>(p)))
                Left(stop.axis, static_cast<JogParameter>(p), value, false);
    return owed;
}

void JogTrial::KeepServoOff(int axis) {
    if (Axis* a = AxisAt(axis))
        a->cells[trialrun::ForcedEnable].saved = 0;
}

OwedWrite JogTrial::ServoOffStop(int axis) {
    OwedWrite stop = JogServoOffStop(axis);
    const std::uint16_t speedRegister = trialrun::JogRegister(stop.family, axis, trialrun::JogSpeed);
    const Axis* a = AxisAt(axis);
    const Cell* speed = a && stop.family == family_ ? &a->cells[trialrun::JogSpeed] : nullptr;
    const bool holdsZero = speed && speed->known && speed->left == 0 && speed->orLeft == 0;
    // An owed stop sends its take-effect only once each of its writes, in order, was acknowledged.
    if (speedRegister != 0 && !holdsZero)
        stop.writes.insert(stop.writes.begin(), {speedRegister, 0});
    return NoteStop(stop);
}

// What writing the axis' saved row back writes, in the table's order, with what the drive must
// still hold for it to be written.
std::vector<HeldRegister> JogTrial::Held(int axis) const {
    std::vector<HeldRegister> held;
    for (int p = 0; p < trialrun::JogParameterCount; ++p)
        if (const Cell& cell = axes_[axis - 1].cells[p]; cell.known)
            held.push_back({trialrun::JogRegister(family_, axis, static_cast<JogParameter>(p)), cell.left, cell.orLeft,
                            ParameterNames[p]});
    return held;
}

// Written back, the row leaves the axis in the jog's speed control from the internal source:
// control mode and speed source each 1, or not read (and so left as the drive holds them).
bool JogTrial::LeavesJogSetup(const Axis& a) {
    const auto stays = [&](JogParameter parameter, std::uint16_t trialValue) {
        const Cell& cell = a.cells[parameter];
        return !cell.read || cell.saved == trialValue;
    };
    return stays(trialrun::ControlMode, OverrideValues[0]) && stays(trialrun::SpeedSource, OverrideValues[1]);
}

OwedWrite JogTrial::WriteBack(int axis) const {
    OwedWrite owed{OwedKind::JogWriteBack, family_, axis, {}, true, axisCount_};
    owed.identification = identification_;
    owed.held = Held(axis);
    const Axis& a = axes_[axis - 1];
    std::string changes;
    bool allRead = true;
    for (int p = 0; p < trialrun::JogParameterCount; ++p) {
        const auto parameter = static_cast<JogParameter>(p);
        const std::uint16_t reg = trialrun::JogRegister(family_, axis, parameter);
        if (reg == 0)
            continue;
        const Cell& cell = a.cells[p];
        allRead = allRead && cell.read;
        std::uint16_t value = cell.saved;
        if (!cell.read) {
            // Never read from this drive: a guessed value could switch the servo on and turn the
            // motor. The servo goes off and the speed to 0; the rest stays as it is.
            if (parameter != trialrun::ForcedEnable && parameter != trialrun::JogSpeed)
                continue;
            value = 0;
        } else if (parameter == trialrun::JogSpeed && LeavesJogSetup(a)) {
            // The drive stays in speed control from the internal source, its own or a trial's left
            // over (no read tells them apart): a servo its own controller keeps on would turn at
            // the stored speed at the next take-effect.
            value = 0;
        }
        owed.writes.emplace_back(reg, value);
        if (!cell.known || cell.left != value || cell.orLeft != value)
            changes += (changes.empty() ? "" : ", ") + std::string(ParameterNames[p]) + " " + std::to_string(value);
    }
    owed.notPutBack = changes;
    if (allRead)
        owed.own = owed.writes;
    return owed;
}

void JogTrial::OweFrom(int from) {
    if (InGroups(family_))
        for (int axis = std::max(from, 1); axis <= Axes(axisCount_); ++axis)
            if (axes_[axis - 1].changed && !axes_[axis - 1].writtenBack)
                OweWrite(WriteBack(axis));
    due_ = false;
}

void JogTrial::Owe() {
    if (due_)
        OweFrom(1);
}

int JogTrial::Restore(const std::function<void(int axis)>& commitForAxis) {
    const int family = DeviceFamily.load();
    if (!DriveOnline || (due_ && (family != family_ || ::AxisCount.load() != axisCount_))) {
        Owe(); // for the trial's drive, when it answers
        return 0;
    }
    if (!InGroups(family))
        return 0;
    if (family != family_ || ::AxisCount.load() != axisCount_) {
        axes_ = MakeAxes(); // saved from another drive family: nothing of it is this drive's
        family_ = family;
        axisCount_ = ::AxisCount.load();
    }
    for (int axis = 1; axis <= Axes(axisCount_); ++axis) {
        Axis& a = axes_[axis - 1];
        if (due_ && a.changed && StopOwedTo(family_, axis)) {
            OweFrom(axis); // written after the stop: the stop would go over it
            return 0;
        }
        const OwedWrite row = WriteBack(axis);
        for (const auto& [reg, value] : row.writes) {
            int p = 0;
            while (trialrun::JogRegister(family_, axis, static_cast<JogParameter>(p)) != reg)
                ++p;
            const bool trialDrive = due_ && a.changed;
            if (trialDrive)
                Left(axis, static_cast<JogParameter>(p), value, false);
            const LinkResult r = OwedDrive().Write(reg, value, WriteKind::Value);
            if (trialDrive && !ToolWriteFailed(r))
                Left(axis, static_cast<JogParameter>(p), value, true);
            if (ToolWriteFailed(r)) {
                ShowMessageBox(RestoreFailures[p]);
                OweFrom(axis);
                return axis;
            }
        }
        if (commitForAxis)
            commitForAxis(axis);
        a.writtenBack = true;
    }
    due_ = false;
    return 0;
}

OwedWrite JogSpeedZeroStop(int axis) {
    return JogStop(OwedKind::JogSpeedZero, axis, trialrun::JogSpeed);
}

OwedWrite JogServoOffStop(int axis) {
    return JogStop(OwedKind::JogServoOff, axis, trialrun::ForcedEnable);
}

bool ReadJogParameter(int axis, JogParameter parameter, std::uint16_t& value) {
    const std::uint16_t reg = trialrun::JogRegister(DeviceFamily.load(), axis, parameter);
    if (reg == 0)
        return false;
    std::uint16_t word = 0;
    if (OwedDrive().Read(reg, word) != LinkDone)
        return false;
    value = word;
    return true;
}

std::optional<int> JogSpeedFromText(const std::string& text) {
    constexpr const char* Blanks = " \t\n\v\f\r";
    const std::string_view view(text);
    const std::size_t begin = view.find_first_not_of(Blanks);
    if (begin == std::string_view::npos)
        return std::nullopt;
    return ReadNumber<int>(view.substr(begin, view.find_last_not_of(Blanks) - begin + 1), TypedReading);
}

std::uint16_t JogSpeedWord(std::uint16_t value, bool clockwise) {
    return clockwise ? static_cast<std::uint16_t>(0x10000u - value) : value;
}
