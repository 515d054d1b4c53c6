#include "tools/JogParameters.h"

#include <algorithm>
#include <iterator>

#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "platform/MessageBox.h"
#include "platform/NumberText.h"
#include "tools/ToolDriveAccess.h"

std::array<JogSavedRow, 6> JogSavedRegisters = {JogSavedRowStart, JogSavedRowStart, JogSavedRowStart,
                                                JogSavedRowStart, JogSavedRowStart, JogSavedRowStart};
std::array<JogSavedCells, 6> JogSavedRead{};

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

bool InGroups() {
    return trialrun::JogGroupOf(DeviceFamily.load()) != trialrun::JogGroup::None;
}

int Axes() {
    return std::clamp(AxisCount.load(), 0, MaxAxes);
}
} // namespace

void ResetJogSavedRegisters() {
    JogSavedRegisters.fill(JogSavedRowStart);
    JogSavedRead = {};
}

namespace {
OwedStop JogStop(OwedStopKind kind, int axis, JogParameter parameter) {
    const int family = DeviceFamily.load();
    OwedStop stop{kind, family, axis, {}, true, AxisCount.load()};
    if (const std::uint16_t reg = trialrun::JogRegister(family, axis, parameter); reg != 0)
        stop.writes.emplace_back(reg, 0);
    return stop;
}
} // namespace

OwedStop JogSpeedZeroStop(int axis) {
    return JogStop(OwedStopKind::JogSpeedZero, axis, trialrun::JogSpeed);
}

OwedStop JogServoOffStop(int axis) {
    return JogStop(OwedStopKind::JogServoOff, axis, trialrun::ForcedEnable);
}

LinkResult WriteJogParameter(int axis, JogParameter parameter, std::uint16_t value) {
    const std::uint16_t reg = trialrun::JogRegister(DeviceFamily.load(), axis, parameter);
    if (reg == 0)
        return LinkDone;
    return WriteSingleRegister(0, reg, value);
}

bool ReadJogParameter(int axis, JogParameter parameter, std::uint16_t& value) {
    const std::uint16_t reg = trialrun::JogRegister(DeviceFamily.load(), axis, parameter);
    if (reg == 0)
        return false;
    std::uint16_t word = 0;
    if (ReadHoldingRegisters(0, reg, 1, &word) != LinkDone)
        return false;
    value = word;
    return true;
}

void SaveJogRegisters() {
    if (!DriveOnline || !InGroups())
        return;
    JogSavedRead = {};
    for (int axis = 1; axis <= Axes(); ++axis)
        for (int p = 0; p < trialrun::JogParameterCount; ++p)
            JogSavedRead[axis - 1][p] =
                ReadJogParameter(axis, static_cast<JogParameter>(p), JogSavedRegisters[axis - 1][p]);
}

bool ApplyJogOverrides(int axis) {
    if (!DriveOnline || !InGroups())
        return true;
    for (std::size_t i = 0; i < std::size(OverrideOrder); ++i) {
        if (ToolWriteFailed(WriteJogParameter(axis, OverrideOrder[i], OverrideValues[i]))) {
            ShowMessageBox(OverrideFailures[i]);
            return false;
        }
    }
    return true;
}

void RestoreJogRegisters(const std::function<void(int axis)>& commitForAxis) {
    if (!DriveOnline || !InGroups())
        return;
    for (int axis = 1; axis <= Axes(); ++axis) {
        for (int p = 0; p < trialrun::JogParameterCount; ++p) {
            const auto parameter = static_cast<JogParameter>(p);
            std::uint16_t value = JogSavedRegisters[axis - 1][p];
            if (!JogSavedRead[axis - 1][p]) {
                // Never read from this drive: a guessed value could switch the servo on and turn
                // the motor. The servo goes off and the speed to 0; the rest stays as it is.
                if (parameter != trialrun::ForcedEnable && parameter != trialrun::JogSpeed)
                    continue;
                value = 0;
            }
            if (ToolWriteFailed(WriteJogParameter(axis, parameter, value))) {
                ShowMessageBox(RestoreFailures[p]);
                return;
            }
        }
        if (commitForAxis)
            commitForAxis(axis);
    }
}

std::optional<std::uint16_t> JogValueFromText(const std::string& text) {
    const long long value = ReadNumber<long long>(text, StrtollReading).value_or(0);
    if (value < 0 || value > MaxJogSpeed)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::uint16_t JogSpeedWord(std::uint16_t value, bool clockwise) {
    return clockwise ? static_cast<std::uint16_t>(0x10000u - value) : value;
}
