#pragma once
// A simulated drive on a pseudo-terminal, mapped to COM9 and opened, with the program-wide
// values set as if the main view had identified it; plus the small helpers the command tests
// share (waiting for the GUI, a tool window that notes the ToolMode it ran under).
#include "tests/support/QtWait.h"
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <memory>
#include <string>

#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "platform/Settings.h"
#include "sim/AuxiliaryCommands.h"
#include "sim/DriveProfile.h"
#include "sim/DriveRestart.h"
#include "sim/RegisterAccess.h"
#include "sim/ServoState.h"
#include "sim/SimDrive.h"
#include "sim/ZeroOffsetCommand.h"

namespace commandtest {

constexpr int CommandTestPort = 9;

// Waits short enough for a fast suite, long enough for the drive to answer on a loaded machine.
inline std::string CommandTimings(const std::string& more = {}) {
    return "[Timing]\nReplyWaitMs=30\nFastReplyWaitMs=30\nBulkReplyWaitMs=60\nCommandHandshakeMs=1500\n"
           "HandshakePollPauseMs=5\nRecoveryCommandWaitMs=300\nRecoveryReadWaitMs=50\nRestartTimeoutMs=4000\n"
           "RestartPollMs=20\nPollIntervalMs=40\n" +
           more;
}

struct CommandTestDrive {
    explicit CommandTestDrive(int family, int subVersion = 37) : family(family) {
        drive.AddBehaviour(std::make_shared<sim::RegisterAccess>());
        aux = std::make_shared<sim::AuxiliaryCommands>();
        drive.AddBehaviour(aux);
        zeroOffset = std::make_shared<sim::ZeroOffsetCommand>(family);
        drive.AddBehaviour(zeroOffset);
        restart = std::make_shared<sim::DriveRestart>();
        drive.AddBehaviour(restart);
        sim::ApplyFamily(drive, family, subVersion);
        sim::ApplyServoState(drive, family);
        started = drive.Start();
    }
    ~CommandTestDrive() {
        CloseDriveLink();
        drive.Stop();
    }

    // Opens the link and sets the values the identification would have set.
    bool Connect(int axisCount, int currentAxis = 1, const std::string& moreSettings = {}) {
        UseSettingsText(CommandTimings(moreSettings) + "[Ports]\nCOM" + std::to_string(CommandTestPort) + "=" +
                        drive.DevicePath() + "\n");
        if (OpenDriveLink(CommandTestPort) != 1)
            return false;
        PortOpen = true;
        DriveOnline = true;
        DeviceFamily = family;
        AxisCount = axisCount;
        CurrentAxis = currentAxis;
        return true;
    }

    int family;
    sim::SimDrive drive;
    std::shared_ptr<sim::AuxiliaryCommands> aux;
    std::shared_ptr<sim::ZeroOffsetCommand> zeroOffset;
    std::shared_ptr<sim::DriveRestart> restart;
    bool started = false;
};


// A modal tool window that notes the ToolMode it ran under and closes at once.
class RecordingToolWindow : public QDialog {
public:
    explicit RecordingToolWindow(std::function<void(int toolMode)> onRun, QWidget* parent = nullptr)
        : QDialog(parent), onRun_(std::move(onRun)) {}
    int exec() override {
        onRun_(ToolMode.load());
        return QDialog::Accepted;
    }

private:
    std::function<void(int)> onRun_;
};

} // namespace commandtest

using namespace commandtest;
