#pragma once
// What a trial window leaves in the simulated drive, judged by its registers: the user's own
// trial parameters set before the window, the settings changed since, the writes that would
// switch a servo on, and the writes the drive saw.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/SimDrive.h"
#include "tests/tools/core/TrialRunTestDrive.h"

namespace trialtest {

// The drive's writes as the far end of the line sees them. The drive (the fixture's) goes on
// answering the poller after the test's body: what it tells lives as long as it does.
class WriteLog {
public:
    explicit WriteLog(sim::SimDrive& drive);
    std::vector<Write> Take();

private:
    struct State {
        std::mutex mutex;
        std::vector<Write> writes;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The writes the drive took, in order, as its behaviours are told of them: a send lost on the
// line is not among them.
class AppliedWrites : public sim::Behaviour {
public:
    std::optional<sim::Answer> Handle(sim::SimDrive&, const sim::Request&) override { return std::nullopt; }
    void OnRegisterWritten(sim::SimDrive&, std::uint16_t reg, std::uint16_t value) override;
    std::vector<Write> Take();

private:
    std::mutex mutex_;
    std::vector<Write> writes_;
};

// The axes the family's drive has here: six on the multi-axis family 144, else one.
int TrialAxes(int family);

// The user's own trial parameters on every axis, none of them a trial value, the servo off.
void SetUserSettings(sim::SimDrive& drive, int family);

// The registers that differ from the drive's memory before, with their values now. Left out:
// what the drive changes by itself or as an exchange, not as a setting (the command and status
// words of the handshakes, the position read-out).
std::vector<Write> Changed(const std::vector<std::uint16_t>& before, const sim::SimDrive& drive);

// The writes that would switch a servo on: forced enable 1 on any axis, entering inching mode.
std::vector<Write> SwitchOns(const std::vector<Write>& writes, int family);

} // namespace trialtest
