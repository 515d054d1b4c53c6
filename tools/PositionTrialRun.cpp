#include "tools/PositionTrialRun.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/DriveLink.h"
#include "platform/NumberText.h"
#include "tools/TrialRunRegisters.h"

std::atomic<int> PositionModeAxis{0};

namespace {
// The forced enable of each family's axis as the last entering of inching mode found it: the
// servo that mode switches on is not one a jog forced on.
std::mutex enteredMutex;
std::map<std::pair<int, int>, std::uint16_t> forcedEnableAtEnter;

void NoteForcedEnable(int family, int axis) {
    const std::uint16_t reg = trialrun::JogRegister(family, axis, trialrun::ForcedEnable);
    std::uint16_t value = 0;
    const bool read = reg != 0 && ReadHoldingRegisters(0, reg, 1, &value) == LinkDone;
    std::lock_guard lock(enteredMutex);
    if (read)
        forcedEnableAtEnter[{family, axis}] = value;
    else
        forcedEnableAtEnter.erase({family, axis});
}
} // namespace

LinkResult WritePositionCommand(int family, int axis, std::uint16_t word, bool& written) {
    const std::uint16_t reg = trialrun::PositionCommandRegister(family, axis);
    written = reg != 0;
    if (!written)
        return LinkDone;
    if (word == trialrun::EnterPositionMode) {
        TrialBeginsOnDrive();
        NoteForcedEnable(family, axis);
    }
    return WriteSingleRegister(0, reg, word, WriteKind::Command);
}

OwedWrite PositionModeLeaveStop(int family, int axis) {
    OwedWrite stop{OwedKind::PositionModeLeave, family, axis, {}, false, 1};
    const std::uint16_t reg = trialrun::PositionCommandRegister(family, axis);
    if (reg == 0)
        return stop;
    stop.writes.emplace_back(reg, trialrun::LeavePositionMode);
    stop.writeKind = WriteKind::Command;
    const std::uint16_t servoState = trialrun::PositionGroupOf(family) == trialrun::PositionGroup::AxisBlock
                                         ? trialrun::AxisRegister(trialrun::MultiAxisServoStateRegister, axis)
                                         : trialrun::ServoStateRegister;
    stop.held.push_back({servoState, trialrun::ServoOnState, trialrun::ServoOnState});
    std::lock_guard lock(enteredMutex);
    if (const auto it = forcedEnableAtEnter.find({family, axis}); it != forcedEnableAtEnter.end())
        stop.held.push_back({trialrun::JogRegister(family, axis, trialrun::ForcedEnable), it->second, it->second});
    return stop;
}

bool ReadPosition(PositionReading& reading) {
    std::uint16_t words[2] = {};
    if (IsLinkFailure(ReadHoldingRegisters(0, trialrun::PositionHighRegister, 2, words)))
        return false;
    reading.high = words[0];
    reading.low = words[1];
    reading.pulses = static_cast<std::int32_t>(static_cast<std::uint32_t>(words[0]) << 16 | words[1]);
    return true;
}

std::optional<double> FieldNumber(const std::string& text, bool fraction) {
    if (fraction) {
        const std::optional<double> value = ReadNumber<double>(text, TypedReading);
        if (!value || !std::isfinite(*value))
            return std::nullopt;
        return value;
    }
    const std::optional<long long> value = ReadNumber<long long>(text, TypedReading);
    if (!value)
        return std::nullopt;
    return static_cast<double>(*value);
}

std::uint16_t RegisterWord(double value) {
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
        return 0;
    return static_cast<std::uint16_t>(static_cast<long long>(value) & 0xFFFF);
}

const char* LinkErrorText(LinkResult result) {
    switch (result) {
    case LinkTimeout:
        return "通讯超时";
    case LinkReadError:
        return "读取异常";
    default:
        return "写入异常";
    }
}
