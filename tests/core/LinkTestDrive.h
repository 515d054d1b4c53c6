#pragma once
// A simulated drive on a pseudo-terminal mapped to COM7, with the link's waits shortened, for
// the drive-link tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "platform/Settings.h"
#include "sim/AppendedWrite.h"
#include "sim/BulkRead.h"
#include "sim/LongWrite.h"
#include "sim/RegisterAccess.h"
#include "sim/SimDrive.h"
#include "sim/WaveRecorder.h"

constexpr int TestComPort = 7;

// The link suite runs once more with the fixed reply wait (VELMORA_FIXED_REPLY_WAIT=1, set by
// its CTest entry).
inline bool FixedReplyWaitRun() {
    const char* v = std::getenv("VELMORA_FIXED_REPLY_WAIT");
    return v && std::string(v) == "1";
}

// Waits long enough for the drive to answer on a loaded machine; tests that wait on purpose
// (queued writes) shorten theirs.
inline std::string ShortTimings(int replyMs = 40, int queuedMs = 1000) {
    return "[Timing]\nReplyWaitMs=" + std::to_string(replyMs) + "\nFastReplyWaitMs=" + std::to_string(replyMs) +
           "\nBulkReplyWaitMs=" + std::to_string(replyMs * 2) + "\nQueuedWriteWaitMs=" + std::to_string(queuedMs) +
           "\nFixedReplyWait=" + (FixedReplyWaitRun() ? "1" : "0") + "\n";
}

struct LinkTestDrive {
    explicit LinkTestDrive(int family = 19) {
        drive.AddBehaviour(std::make_shared<sim::RegisterAccess>());
        drive.AddBehaviour(std::make_shared<sim::LongWrite>());
        bulk = std::make_shared<sim::BulkRead>(family);
        drive.AddBehaviour(bulk);
        wave = std::make_shared<sim::WaveRecorder>(family);
        wave->SetSamplesPerPoll(8); // the link's tests read a counting source, not the recorder
        drive.AddBehaviour(wave);
        appended = std::make_shared<sim::AppendedWrite>();
        drive.AddBehaviour(appended);
        // A drive answers on its own clock, whatever the computer does (where the system allows):
        // a starved drive thread would leave the link's sends silent on a loaded machine.
        drive.SetRealTimePriority(sim::DriveRealTimePriority);
        started = drive.Start();
    }
    // Maps COM7 to the drive and installs the timings.
    void Map(const std::string& timings = ShortTimings()) {
        UseSettingsText(timings + "[Ports]\nCOM" + std::to_string(TestComPort) + "=" + drive.DevicePath() + "\n");
    }

    sim::SimDrive drive;
    std::shared_ptr<sim::BulkRead> bulk;
    std::shared_ptr<sim::WaveRecorder> wave;
    std::shared_ptr<sim::AppendedWrite> appended;
    bool started = false;
};
