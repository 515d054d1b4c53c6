/*
 * Helpers that judge a trial window by the simulated drive. WriteLog records requests seen on the
 * line, while AppliedWrites records only the writes the drive applied. Both collect under a mutex,
 * and each Take hands back what arrived since the last call. SetUserSettings seeds distinct
 * per-axis parameters with the servo off, and its register snapshot is the baseline for Changed.
 * SwitchOns picks out the writes that would enable a servo.
 */
#include "TrialSettingsTestSupport.h"

#include <algorithm>
#include <utility>

#include "sim/ServoState.h"
#include "tools/TrialRunRegisters.h"

namespace trialtest {

WriteLog::WriteLog(sim::SimDrive& drive) {
    // The lambda holds its own copy of the shared state, so it still writes to live memory if the
    // drive calls it after this WriteLog is gone.
    drive.SetRequestObserver([state = state_](const sim::Request& r) {
        std::lock_guard lock(state->mutex);
        // Only requests with function 6 are logged, as a pair of their words 1 and 3; all other
        // requests are ignored.
        if (r.function == 6)
            state->writes.push_back({r.Word(1), r.Word(3)});
    });
}

std::vector<Write> WriteLog::Take() {
    std::lock_guard lock(state_->mutex);
    // Swapping in an empty vector returns the log and resets it in one locked step, so no write is
    // lost or returned twice.
    return std::exchange(state_->writes, {});
}

void AppliedWrites::OnRegisterWritten(sim::SimDrive&, std::uint16_t reg, std::uint16_t value) {
    std::lock_guard lock(mutex_);
    writes_.push_back({reg, value});
}

std::vector<Write> AppliedWrites::Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(writes_, {});
}

int TrialAxes(int family) {
    // TrialAxes(144) gives 6; any other family, such as 20, gives 1.
    return family == 144 ? 6 : 1;
}

void SetUserSettings(sim::SimDrive& drive, int family) {
    for (int axis = 1; axis <= TrialAxes(family); ++axis) {
        // Parameters 2 and 3 carry the axis number, so axis 1 gets 251 and 301 and axis 2 gets 252
        // and 302, which tells the axes apart.
        const std::uint16_t values[trialrun::JogParameterCount] = {
            2, 0, static_cast<std::uint16_t>(250 + axis), static_cast<std::uint16_t>(300 + axis), 0, 0};
        for (int p = 0; p < trialrun::JogParameterCount; ++p)
            drive.SetRegister(trialrun::JogRegister(family, axis, static_cast<trialrun::JogParameter>(p)), values[p]);
        sim::SetServoEnabled(drive, family, axis, false);
    }
}

std::vector<Write> Changed(const std::vector<std::uint16_t>& before, const sim::SimDrive& drive) {
    std::vector<std::uint16_t> exchanged = {trialrun::TakeEffectCommandRegister,
                                            trialrun::TakeEffectCommandRegister + 1, trialrun::PositionHighRegister,
                                            trialrun::PositionHighRegister + 1};
    // Skips the multi-axis command words for all six axes whatever the family, so single-axis
    // families ignore those addresses too.
    for (int axis = 1; axis <= 6; ++axis)
        for (int offset : {0, 1})
            exchanged.push_back(
                static_cast<std::uint16_t>(trialrun::AxisRegister(trialrun::MultiAxisCommandRegister, axis) + offset));
    const std::vector<std::uint16_t> now = drive.Registers();
    std::vector<Write> changed;
    // The index is the register address, and before must have at least as many entries as the
    // drive has now. For example, register 7 going from 0 to 5 yields {7, 5}.
    for (std::size_t a = 0; a < now.size(); ++a)
        if (now[a] != before[a] && std::find(exchanged.begin(), exchanged.end(), a) == exchanged.end())
            changed.push_back({static_cast<std::uint16_t>(a), now[a]});
    return changed;
}

std::vector<Write> SwitchOns(const std::vector<Write>& writes, int family) {
    std::vector<Write> on;
    for (const Write& w : writes) {
        bool forcedEnable = false;
        // Matches the forced-enable register of any axis the family has.
        for (int axis = 1; axis <= TrialAxes(family); ++axis)
            forcedEnable = forcedEnable || w.reg == trialrun::JogRegister(family, axis, trialrun::ForcedEnable);
        // A forced enable counts only when it writes 1, while an EnterPositionMode value counts on
        // any register.
        if ((forcedEnable && w.value == 1) || w.value == trialrun::EnterPositionMode)
            on.push_back(w);
    }
    return on;
}

} // namespace trialtest
