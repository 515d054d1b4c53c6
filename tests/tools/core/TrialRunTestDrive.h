#pragma once
// A simulated drive with the trial-run behaviour on a pseudo-terminal, mapped to COM11 and
// opened, with the program-wide values set as the identification would set them. It records
// every write and read the program makes, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "core/DriveLink.h"
#include "core/OwedWrites.h"
#include "core/ProgramState.h"
#include "platform/Settings.h"
#include "sim/AuxiliaryCommands.h"
#include "sim/DriveProfile.h"
#include "sim/RegisterAccess.h"
#include "sim/ServoState.h"
#include "sim/SimDrive.h"
#include "sim/TrialRun.h"

namespace trialtest {

constexpr int TrialTestPort = 11;

struct Write {
    std::uint16_t reg;
    std::uint16_t value;
    bool operator==(const Write&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Write& w) {
    return os << std::hex << "0x" << w.reg << "=0x" << w.value << std::dec;
}

// Waits short enough for a fast suite, long enough for the drive to answer on a loaded machine.
inline std::string TrialTimings(const std::string& more = {}) {
    return "[Timing]\nReplyWaitMs=30\nCommandHandshakeMs=1500\nHandshakePollPauseMs=5\nTakeEffectWaitMs=25\n"
           "ServoStateWaitMs=5\nPositionPollMs=20\nPollIntervalMs=40\n" +
           more;
}

class TrialRunTestDrive {
public:
    explicit TrialRunTestDrive(int family) : family(family) {
        drive.AddBehaviour(std::make_shared<sim::RegisterAccess>());
        aux = std::make_shared<sim::AuxiliaryCommands>();
        aux->AnswerAfter(std::chrono::milliseconds(5));
        drive.AddBehaviour(aux);
        trial = std::make_shared<sim::TrialRun>(family);
        drive.AddBehaviour(trial);
        sim::ApplyFamily(drive, family);
        sim::ApplyServoState(drive, family);
        sim::ApplyStoredJogSpeeds(drive, family);
        drive.SetRequestObserver([this](const sim::Request& r) {
            std::lock_guard lock(mutex_);
            if (r.function == 6)
                writes_.push_back({r.Word(1), r.Word(3)});
            else if (r.function == 3)
                reads_.push_back(r.Word(1));
        });
        started = drive.Start();
    }
    ~TrialRunTestDrive() {
        CloseDriveLink();
        drive.SetRequestObserver({});
        drive.Stop();
        ResetProgram();
        UseSettingsText("");
    }

    bool Connect(int axisCount, int currentAxis = 1, const std::string& moreTimings = {}) {
        ResetProgram();
        moreTimings_ = moreTimings;
        if (!started || !Reopen())
            return false;
        AxisCount = axisCount;
        CurrentAxis = currentAxis;
        return true;
    }

    // The link opened again on the drive's line (a new one after a replug) and the drive found,
    // the program's state and what it owes the drive kept.
    bool Reopen() {
        UseSettingsText(TrialTimings(moreTimings_) + "[Ports]\nCOM" + std::to_string(TrialTestPort) + "=" +
                        drive.DevicePath() + "\n");
        if (OpenDriveLink(TrialTestPort) != 1)
            return false;
        PortOpen = true;
        DriveOnline = true;
        DeviceFamily = family;
        return true;
    }

    // Writes so far, a frame sent again because its answer came late counted once.
    std::vector<Write> TakeWrites() {
        std::lock_guard lock(mutex_);
        auto writes = std::exchange(writes_, {});
        writes.erase(std::unique(writes.begin(), writes.end()), writes.end());
        return writes;
    }
    std::vector<Write> Writes() {
        std::lock_guard lock(mutex_);
        auto writes = writes_;
        writes.erase(std::unique(writes.begin(), writes.end()), writes.end());
        return writes;
    }
    std::vector<std::uint16_t> TakeReads() {
        std::lock_guard lock(mutex_);
        auto reads = std::exchange(reads_, {});
        reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
        return reads;
    }
    // Writes to one register, in order.
    std::vector<std::uint16_t> WritesTo(std::uint16_t reg) {
        std::vector<std::uint16_t> values;
        for (const Write& w : Writes())
            if (w.reg == reg)
                values.push_back(w.value);
        return values;
    }
    int CountWrites(std::uint16_t reg, std::uint16_t value) {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(writes_.begin(), writes_.end(), Write{reg, value}));
    }

    int family;
    sim::SimDrive drive;
    std::shared_ptr<sim::AuxiliaryCommands> aux;
    std::shared_ptr<sim::TrialRun> trial;
    bool started = false;

private:
    // A new program: nothing owed to a drive either.
    static void ResetProgram() {
        ResetProgramState();
        ForgetOwed();
    }

    std::string moreTimings_;
    std::mutex mutex_;
    std::vector<Write> writes_;
    std::vector<std::uint16_t> reads_;
};

} // namespace trialtest
