/*
 * Finds the inertia-identification registers for the connected drive's family and axis, and runs
 * identification. A run checks the link and layout, may read the servo state and ask for typed
 * confirmation, writes laps and rigidity, then drives the function handshake through
 * DriveCommandHelper, whose polls feed the progress and lamp hooks. DeviceFamily, CurrentAxis,
 * AxisCount and DriveOnline choose every path, so they must hold the connected drive's values
 * before a call. The timer's lamp register and axis text and the inertia text come from the same
 * shared state.
 */
#include "InertiaPresumption.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "core/DriveCommandHelper.h"
#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "platform/NumberFormat.h"
#include "platform/Settings.h"
#include "tools/ToolDriveAccess.h"

namespace {
int AxisBase() {
    // Axis 0 counts as 1; axis 3 gives 6144.
    return std::max(CurrentAxis.load(), 1) * InertiaAxisBlock;
}

int TimingMs(const char* key, int fallback) {
    // A setting below 0 or above 600000 ms is clamped into that range before it reaches the
    // handshake.
    return static_cast<int>(std::clamp<long long>(SettingInt("Timing", key, fallback), 0, 600000));
}

std::string ReadErrorText(LinkResult r) {
    // Any result other than a timeout or a write error gets the read-error text.
    return r == LinkTimeout ? "通讯超时" : r == LinkWriteError ? "写入异常" : "读取异常";
}
} // namespace

std::optional<InertiaLayout> InertiaLayoutFor(int family, int axis) {
    if (SingleAxisTuningFamily(family))
        return InertiaLayout{0x0244, 0x0245, 0x1100, 0x1101, 0x0011, 0x101E};
    // Axis 2 gives a = 0x1000, so family 1's command register is 0x2FFE.
    const auto a = static_cast<std::uint16_t>(std::max(axis, 1) * InertiaAxisBlock);
    auto at = [a](int offset) { return static_cast<std::uint16_t>(a + offset); };
    // Family 1 is tested before the multi-axis test, so its command and status offsets win
    // whatever MultiAxisTuningFamily says of it.
    if (family == 1)
        return InertiaLayout{at(0x1A44), at(0x1A45), at(0x1FFE), at(0x1FFF), at(0x1811), at(0x1F26)};
    if (MultiAxisTuningFamily(family))
        return InertiaLayout{at(0x1A44), at(0x1A45), at(0x1F6C), at(0x1F6D), at(0x1811), at(0x1F26)};
    return std::nullopt;
}

std::optional<InertiaLayout> CurrentInertiaLayout() {
    return InertiaLayoutFor(DeviceFamily.load(), CurrentAxis.load());
}

bool InertiaServoCheckApplies(int family, int axisCount) {
    if (SingleAxisTuningFamily(family))
        return true;
    if (family == 1)
        return axisCount == 1;
    if (MultiAxisTuningFamily(family))
        return axisCount >= 2;
    return false;
}

std::optional<std::uint16_t> TimerLampRegister() {
    const int family = DeviceFamily.load();
    const int axes = AxisCount.load();
    if (family == 1 || family == 144) {
        // The second test lets family 1 through with a single axis; axis 2 gives 4096 + 0x1F26 =
        // 0x2F26.
        if (axes >= 2 || axes == family)
            return static_cast<std::uint16_t>(AxisBase() + 0x1F26);
        return std::nullopt;
    }
    if (family == 20 || family == 96)
        return static_cast<std::uint16_t>(0x101E);
    return std::nullopt;
}

std::string TimerAxisText() {
    const int family = DeviceFamily.load();
    if (family == 1 || family == 144) {
        char text[64];
        std::snprintf(text, sizeof text, "The current selection is the %d axis", CurrentAxis.load());
        return text;
    }
    if (family == 20 || family == 96)
        return "The current selection is Axis A";
    return {};
}

std::string InertiaText(std::uint16_t value) {
    // A value of 123 shows as "12.3".
    return CFormat("%.1f", value / 10.0);
}

std::optional<std::uint16_t> ReadInertiaRegister(std::uint16_t reg) {
    std::uint16_t value = 0;
    // Only LinkDone counts; a timeout or any other failure gives nothing.
    if (ReadHoldingRegisters(0, reg, 1, &value) != LinkDone)
        return std::nullopt;
    return value;
}

bool ServoLampLit(std::uint16_t reg) {
    const auto value = ReadInertiaRegister(reg);
    // A failed read leaves the lamp dark.
    return value && *value == ServoEnabledState;
}

InertiaRunResult RunInertiaPresumption(int lapsIndex, int rigidityIndex, const InertiaRunHooks& hooks) {
    InertiaRunResult result;
    // Wraps the hook so that a run without a progress hook still works.
    auto progress = [&hooks](int position) {
        if (hooks.progress)
            hooks.progress(position);
    };
    // Checked before anything is read or written on the drive.
    if (!DriveOnline.load()) {
        result.outcome = InertiaOutcome::Offline;
        return result;
    }
    const auto layout = CurrentInertiaLayout();
    if (!layout) {
        result.outcome = InertiaOutcome::NoLayout;
        return result;
    }
    if (InertiaServoCheckApplies(DeviceFamily.load(), AxisCount.load())) {
        std::uint16_t state = 0;
        const LinkResult r = ReadHoldingRegisters(0, layout->servo, 1, &state);
        if (r != LinkDone) {
            // Not knowing whether the servo is enabled must not let the motor turn unasked.
            result.outcome = InertiaOutcome::ServoUnread;
            result.servoError = ReadErrorText(r);
            return result;
        }
        if (state == ServoEnabledState) {
            // Without a confirm hook the text is empty, so the run is declined.
            const std::string typed = hooks.confirm ? hooks.confirm(InertiaConfirmPrompt) : std::string();
            if (typed != "Y") {
                result.outcome = InertiaOutcome::Declined;
                return result;
            }
        }
    }
    // Negative indexes count as 0, so both words are at least 1; index 2 writes 3.
    const auto laps = static_cast<std::uint16_t>(std::max(lapsIndex, 0) + 1);
    const auto rigidity = static_cast<std::uint16_t>(std::max(rigidityIndex, 0) + 1);
    // If the laps write fails, rigidity is not written; the bar still jumps to full.
    if (ToolWriteFailed(WriteSingleRegister(0, layout->laps, laps)) ||
        ToolWriteFailed(WriteSingleRegister(0, layout->rigidity, rigidity))) {
        progress(10);
        result.outcome = InertiaOutcome::Failure;
        return result;
    }
    // Its destructor writes 0 to the status register on every exit from here on, including an
    // exception out of RunFunction. The catch keeps a throw from leaving the destructor, which
    // would end the program.
    struct StatusClearer {
        std::uint16_t reg;
        ~StatusClearer() {
            try {
                WriteSingleRegister(0, reg, 0);
            } catch (...) {
                // The port went away; the link-lost path of the caller follows.
            }
        }
    } clearer{layout->status};

    FunctionHandshake h;
    h.commandRegister = layout->command;
    h.statusRegister = layout->status;
    h.command = InertiaCommand;
    h.done = InertiaDone;
    h.failed = InertiaFailed;
    h.pollMs = TimingMs(InertiaPollKey, 1000);
    h.limitMs = TimingMs(InertiaLimitKey, 10000);
    h.limitInclusive = false;
    const std::uint16_t servo = layout->servo;
    // Captures by reference; this is safe only because RunFunction calls it before this function
    // returns.
    h.onPoll = [&](int poll, bool) {
        progress(poll + 1); // the next poll's number, as the bar counts polls
        if (hooks.lamp)
            hooks.lamp(ServoLampLit(servo));
    };
    // The bar shows 1 before the command goes out and 10 after any outcome.
    progress(1);
    DriveCommandHelper helper;
    const FunctionOutcome outcome = helper.RunFunction(h);
    progress(10);
    switch (outcome) {
    case FunctionOutcome::Done:
        // Done still needs the identified value to be readable; otherwise the run reports Failure.
        if (auto value = ReadInertiaRegister(layout->inertia)) {
            result.outcome = InertiaOutcome::Successful;
            result.inertia = *value;
        } else {
            result.outcome = InertiaOutcome::Failure;
        }
        break;
    case FunctionOutcome::TimedOut:
        result.outcome = InertiaOutcome::TimedOut;
        break;
    case FunctionOutcome::NotSent:
    case FunctionOutcome::Failed:
        result.outcome = InertiaOutcome::Failure;
        break;
    }
    return result;
}
