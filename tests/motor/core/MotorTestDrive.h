#pragma once
// A simulated drive on a pseudo-terminal mapped to COM11 and opened, for the motor tools' tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "platform/Settings.h"
#include "sim/DriveProfile.h"
#include "sim/MotorPersonality.h"
#include "sim/RegisterAccess.h"
#include "sim/SimDrive.h"

constexpr int MotorTestPort = 11;

inline std::string MotorTestTimings(const std::string& more = {}) {
    return "[Timing]\nReplyWaitMs=25\nFastReplyWaitMs=25\nLinkWatchPollMs=50\n" + more;
}

struct MotorTestDrive {
    explicit MotorTestDrive(int family = 19, int subCode = 46) {
        drive.AddBehaviour(std::make_shared<sim::RegisterAccess>());
        sim::ApplyFamily(drive, family, subCode);
        sim::ApplyMotorBlocks(drive, family);
        started = drive.Start();
    }
    ~MotorTestDrive() {
        CloseDriveLink();
        drive.Stop();
    }
    bool Connect(int axisCount, const std::string& moreSettings = {}) {
        UseSettingsText(MotorTestTimings(moreSettings) + "[Ports]\nCOM" + std::to_string(MotorTestPort) + "=" +
                        drive.DevicePath() + "\n");
        if (OpenDriveLink(MotorTestPort) != 1)
            return false;
        PortOpen = true;
        DriveOnline = true;
        AxisCount = axisCount;
        CurrentAxis = 1;
        return true;
    }
    sim::SimDrive drive;
    bool started = false;
};
