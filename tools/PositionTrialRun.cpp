/*
 * Builds and sends the position trial run's drive words: mode commands through the owed-writes
 * access, the owed leave that undoes an entered mode, a two-register position read, and
 * conversions of typed texts to numbers and 16-bit words. Where trialrun gives register 0 for the
 * family, the command functions write nothing and owe nothing.
 */
#include "tools/PositionTrialRun.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/DriveLink.h"
#include "platform/NumberText.h"
#include "tools/ToolDriveAccess.h"
#include "tools/TrialRunRegisters.h"

std::atomic<int> PositionModeAxis{0};

LinkResult WritePositionCommand(int family, int axis, std::uint16_t word, bool& written) {
    const std::uint16_t reg = trialrun::PositionCommandRegister(family, axis);
    written = reg != 0;
    if (!written)
        return LinkDone;
    // Only entering begins a trial on the drive, and the trial is begun before the write goes out.
    if (word != trialrun::EnterPositionMode)
        return OwedDrive().Write(reg, word, WriteKind::Command);
    TrialBeginsOnDrive();
    const LinkResult r = OwedDrive().Write(reg, word, WriteKind::Command);
    // A leave still owed to this axis would leave the mode entered now: the window's own leave does.
    if (!ToolWriteFailed(r))
        TakeOwed(OwedKind::PositionModeLeave, family, axis);
    return r;
}

OwedWrite PositionModeLeaveStop(int family, int axis) {
    OwedWrite stop{OwedKind::PositionModeLeave, family, axis, {}, false, 1};
    const std::uint16_t reg = trialrun::PositionCommandRegister(family, axis);
    if (reg == 0)
        return stop;
    stop.writes.emplace_back(reg, trialrun::LeavePositionMode);
    stop.writeKind = WriteKind::Command;
    // In the AxisBlock group each axis has its own servo-state register; the other groups share
    // one. The leave is held on that register reading ServoOnState.
    const std::uint16_t servoState = trialrun::PositionGroupOf(family) == trialrun::PositionGroup::AxisBlock
                                         ? trialrun::AxisRegister(trialrun::MultiAxisServoStateRegister, axis)
                                         : trialrun::ServoStateRegister;
    stop.held.push_back({servoState, trialrun::ServoOnState, trialrun::ServoOnState, "servo state"});
    return stop;
}

bool ReadPosition(PositionReading& reading) {
    std::uint16_t words[2] = {};
    if (IsLinkFailure(ReadHoldingRegisters(0, trialrun::PositionHighRegister, 2, words)))
        return false;
    reading.high = words[0];
    reading.low = words[1];
    // The high word goes above the low word, read as signed: 0xFFFF and 0xFFFE give -2.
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
    // Beyond about 9.2e18 the cast to long long would overflow, so those values, NaN and infinity
    // give 0. Otherwise -1.7 truncates to -1 and gives 0xFFFF, and 70000 gives 4464.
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
        // Any other result, LinkDone included, gets this text.
        return "写入异常";
    }
}
