#pragma once
// A simulated drive on a pseudo-terminal mapped to COM11 and opened, with the program-wide values
// set as the identification would have set them, for the tools' tests (Qt-free).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "platform/Settings.h"
#include "sim/AuxiliaryCommands.h"
#include "sim/BulkRead.h"
#include "sim/DriveProfile.h"
#include "sim/FrequencyTestCommand.h"
#include "sim/InertiaCommand.h"
#include "sim/RegisterAccess.h"
#include "sim/ServoState.h"
#include "sim/SimDrive.h"

namespace tooltest {

constexpr int ToolTestPort = 11;

// Waits short enough for a fast suite, long enough for the drive to answer on a loaded machine.
inline std::string ToolTimings(const std::string& more = {}, int limitMs = 1500) {
    return "[Timing]\nReplyWaitMs=30\nBulkReplyWaitMs=60\nCommandHandshakeMs=1500\nHandshakePollPauseMs=5\n"
           "FrequencyTestPollMs=10\nFrequencyTestLimitMs=" +
           std::to_string(limitMs) +
           "\nInertiaPollMs=10\nInertiaLimitMs=1500\nInertiaTimerMs=20\nGainLevelTickMs=20\nPollIntervalMs=40\n" + more;
}

struct ToolTestDrive {
    explicit ToolTestDrive(int family = 20) : family(family) {
        drive.AddBehaviour(std::make_shared<sim::RegisterAccess>());
        bulk = std::make_shared<sim::BulkRead>(family);
        drive.AddBehaviour(bulk);
        frequency = std::make_shared<sim::FrequencyTestCommand>(bulk);
        frequency->EndWith(sim::FrequencyTestCommand::Result::Done, std::chrono::milliseconds(40));
        drive.AddBehaviour(frequency);
        aux = std::make_shared<sim::AuxiliaryCommands>();
        drive.AddBehaviour(aux);
        inertia = std::make_shared<sim::InertiaCommand>();
        drive.AddBehaviour(inertia);
        sim::ApplyFamily(drive, family);
        sim::ApplyServoState(drive, family);
        sim::ApplyFrequencyTest(drive);
        started = drive.Start();
    }
    ~ToolTestDrive() {
        CloseDriveLink();
        drive.Stop();
        ResetProgramState();
    }

    // The settings with the port table; tests change waits through it.
    void UseTimings(const std::string& more = {}, int limitMs = 1500) {
        UseSettingsText(ToolTimings(more, limitMs) + "[Ports]\nCOM" + std::to_string(ToolTestPort) + "=" +
                        drive.DevicePath() + "\n");
    }

    bool Connect(int axisCount = 1, int currentAxis = 1, const std::string& moreSettings = {}) {
        UseTimings(moreSettings);
        if (OpenDriveLink(ToolTestPort) != 1)
            return false;
        PortOpen = true;
        DriveOnline = true;
        DeviceFamily = family;
        AxisCount = axisCount;
        CurrentAxis = currentAxis;
        LongFrameFamily = family >= 1 && family <= 6 ? 1 : 0;
        return true;
    }

    int family;
    sim::SimDrive drive;
    std::shared_ptr<sim::BulkRead> bulk;
    std::shared_ptr<sim::FrequencyTestCommand> frequency;
    std::shared_ptr<sim::AuxiliaryCommands> aux;
    std::shared_ptr<sim::InertiaCommand> inertia;
    bool started = false;
};

} // namespace tooltest
