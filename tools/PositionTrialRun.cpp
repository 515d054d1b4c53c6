#include "tools/PositionTrialRun.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/DriveLink.h"
#include "platform/NumberText.h"
#include "tools/TrialRunRegisters.h"

std::atomic<int> PositionModeAxis{0};

LinkResult WritePositionCommand(int family, int axis, std::uint16_t word, bool& written) {
    const std::uint16_t reg = trialrun::PositionCommandRegister(family, axis);
    written = reg != 0;
    if (!written)
        return LinkDone;
    return WriteSingleRegister(0, reg, word, WriteKind::Command);
}

OwedWrite PositionModeLeaveStop(int family, int axis, bool afterLoss) {
    OwedWrite stop{OwedKind::PositionModeLeave, family, axis, {}, false, 1};
    const std::uint16_t reg = trialrun::PositionCommandRegister(family, axis);
    if (reg == 0)
        return stop;
    stop.writes.emplace_back(reg, trialrun::LeavePositionMode);
    if (afterLoss) {
        const bool axisBlocks = trialrun::PositionGroupOf(family) == trialrun::PositionGroup::AxisBlock;
        const std::uint16_t servoState = axisBlocks
                                             ? trialrun::AxisRegister(trialrun::MultiAxisServoStateRegister, axis)
                                             : trialrun::ServoStateRegister;
        stop.held.push_back({servoState, trialrun::ServoOnState, trialrun::ServoOnState});
        stop.notPutBack =
            (axisBlocks ? "axis " + std::to_string(axis) + ": " : std::string()) + "position inching mode off";
    }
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
