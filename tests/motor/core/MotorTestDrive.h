/*
 * Provides the simulated drive the motor tests use and the log that records its writes.
 * MotorTestDrive builds a SimDrive from register access, auxiliary command, zero-offset and motor
 * behaviours, applies the family's profile and motor blocks and starts it. Connect then writes
 * timing and port settings and opens the program's drive link on port 11. WriteLog hooks the
 * drive's request observer to keep the writes in arrival order, and Take hands them over and
 * empties the log. The destructor closes the link before stopping the drive.
 */
#pragma once
// A simulated drive on a pseudo-terminal mapped to COM11 and opened, for the motor tools' tests.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "platform/Settings.h"
#include "sim/AuxiliaryCommands.h"
#include "sim/DriveProfile.h"
#include "sim/MotorPersonality.h"
#include "sim/RegisterAccess.h"
#include "sim/SimDrive.h"
#include "sim/ZeroOffsetCommand.h"

constexpr int MotorTestPort = 11;

// Short reply and poll times keep the tests quick, while the handshake and store waits stay long
// enough for the 10 ms simulated answers; extra lines can be appended.
inline std::string MotorTestTimings(const std::string& more = {}) {
    return "[Timing]\nReplyWaitMs=25\nFastReplyWaitMs=25\nLinkWatchPollMs=50\nCommandHandshakeMs=1500\n"
           "HandshakePollPauseMs=5\nEncoderStoreWaitMs=150\nStepCommandWaitMs=30\nStepReadWaitMs=10\n" +
           more;
}

struct MotorTestDrive {
    explicit MotorTestDrive(int family = 19, int subCode = 46) {
        drive.AddBehaviour(std::make_shared<sim::RegisterAccess>());
        aux = std::make_shared<sim::AuxiliaryCommands>();
        // Auxiliary commands and the zero offset answer after 10 ms, within the handshake wait set
        // in MotorTestTimings.
        aux->AnswerAfter(std::chrono::milliseconds(10));
        drive.AddBehaviour(aux);
        zeroOffset = std::make_shared<sim::ZeroOffsetCommand>(family);
        zeroOffset->AnswerAfter(std::chrono::milliseconds(10));
        drive.AddBehaviour(zeroOffset);
        motor = std::make_shared<sim::MotorPersonality>();
        drive.AddBehaviour(motor);
        sim::ApplyFamily(drive, family, subCode);
        sim::ApplyMotorBlocks(drive, family);
        started = drive.Start();
    }
    ~MotorTestDrive() {
        // The link is closed before the drive stops.
        CloseDriveLink();
        drive.Stop();
    }
    bool Connect(int axisCount, const std::string& moreSettings = {}) {
        // Maps COM11 to the simulated drive's device path so OpenDriveLink finds it.
        UseSettingsText(MotorTestTimings(moreSettings) + "[Ports]\nCOM" + std::to_string(MotorTestPort) + "=" +
                        drive.DevicePath() + "\n");
        if (OpenDriveLink(MotorTestPort) != 1)
            return false;
        // Sets the program state the commands check before they use the link.
        PortOpen = true;
        DriveOnline = true;
        AxisCount = axisCount;
        CurrentAxis = 1;
        return true;
    }
    sim::SimDrive drive;
    std::shared_ptr<sim::AuxiliaryCommands> aux;
    std::shared_ptr<sim::ZeroOffsetCommand> zeroOffset;
    std::shared_ptr<sim::MotorPersonality> motor;
    bool started = false;
};

// The single-register writes (function 6) and the first register of each function-16 write that
// reach the drive, in order, a resent request counted once.
struct WriteLog {
    struct Write {
        std::uint8_t function;
        std::uint16_t address;
        std::uint16_t value;
        bool operator==(const Write&) const = default;
    };
    void Attach(sim::SimDrive& drive) {
        // The observer and Take both lock mutex, so Take may run while requests are still being
        // observed.
        drive.SetRequestObserver([this](const sim::Request& r) {
            if (r.function != 6 && r.function != 16)
                return;
            std::lock_guard lock(mutex);
            // Function 6 carries its value in word 3, function 16 its first value in word 6.
            const std::uint16_t value = r.function == 6 ? r.Word(3) : r.Word(6);
            const Write write{r.function, r.Word(1), value};
            // A late answer makes the link send the same request again; the drive sees one write.
            if (!writes.empty() && writes.back() == write)
                return;
            writes.push_back(write);
        });
    }
    std::vector<Write> Take() {
        std::lock_guard lock(mutex);
        // Copies and clears under one lock, so no write is lost or returned twice.
        auto out = writes;
        writes.clear();
        return out;
    }
    std::mutex mutex;
    std::vector<Write> writes;
};
