// Finding the bootloader against the simulated drive on a pty: the entry request, the probe of
// both bootloaders, the handshake, the chip words and the link watch.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "MessageBoxRecorder.h"
#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "core/SerialPort.h"
#include "firmware/BootloaderProtocol.h"
#include "firmware/DriveDetection.h"
#include "platform/Settings.h"
#include "sim/FirmwareBoot.h"
#include "sim/RegisterAccess.h"
#include "sim/SimDrive.h"

namespace {
constexpr int Port = 11;

struct BootTestDrive : ::testing::Test {
    void SetUp() override {
        drive.AddBehaviour(std::make_shared<sim::RegisterAccess>());
        boot = std::make_shared<sim::FirmwareBoot>();
        drive.AddBehaviour(boot);
        ASSERT_TRUE(drive.Start());
        drive.SetRegister(StatusRegister, 20);
        drive.SetRegister(IdentificationRegister, 2037);
        UseSettingsText("[Timing]\nReplyWaitMs=30\nFastReplyWaitMs=30\n[Firmware]\nWaitScalePercent=1\n[Ports]\nCOM" +
                        std::to_string(Port) + "=" + drive.DevicePath() + "\n");
        PortList.Set({Port});
        SelectedPortIndex = 0;
        g_bNewBootloader = false;
        DownloadFastTiming = false;
    }
    void TearDown() override {
        CloseDriveLink();
        PortOpen = false;
        DriveOnline = false;
        g_bNewBootloader = false;
        DownloadFastTiming = false;
        UseSettingsText("");
    }
    // The connection dialog as the user works it: the port opened, the dialog closed.
    SerialDetectionHooks OpenPort() {
        SerialDetectionHooks hooks;
        hooks.runConnectionDialog = [] {
            PortOpen = OpenDriveLink(Port) == 1;
            return static_cast<int>(IDCANCEL);
        };
        return hooks;
    }
    SerialDetectionOutcome Detect() { return DetectSerialBootloader(state, OpenPort()); }

    sim::SimDrive drive;
    std::shared_ptr<sim::FirmwareBoot> boot;
    DetectionState state;
};
} // namespace

TEST_F(BootTestDrive, NewBootloaderIsEnteredThroughItsRequestAndAnswered) {
    MessageBoxRecorder boxes;
    boot->SetBootloader(sim::BootKind::New);
    ASSERT_EQ(Detect(), SerialDetectionOutcome::Detected);
    EXPECT_TRUE(g_bNewBootloader);
    EXPECT_TRUE(DownloadFastTiming);
    EXPECT_EQ(state.seriesIdentifier, NewBootloaderSeries);
    EXPECT_EQ(drive.Register(NewHandshakeRegister), 2); // the host answered 1 with 2
    EXPECT_EQ(boot->EntryRequests(), 1);
    ASSERT_TRUE(ReadSerialChipUid(state));
    EXPECT_EQ(state.chipUid, sim::SampleNewBootChip);
    EXPECT_EQ(state.chipKey, ChipKey(sim::SampleNewBootChip));
    EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(BootTestDrive, OldBootloaderByItsSeriesIdentifier) {
    MessageBoxRecorder boxes;
    struct Case {
        int series;
        bool detected;
        const char* box;
    };
    // 23 (two-part) and 27..30 are read after the entry request and need 0xFFFF at 0x2003 or 3.
    const Case cases[] = {{11, true, nullptr},
                          {23, true, nullptr},
                          {28, true, nullptr},
                          {21, true, nullptr}}; // 21 at 0x1032 sets nothing, and detection goes on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.series);
        boot->Restart(drive);
        boot->SetBootloader(sim::BootKind::Old, c.series);
        CloseDriveLink();
        PortOpen = false;
        const auto outcome = Detect();
        EXPECT_EQ(outcome == SerialDetectionOutcome::Detected, c.detected);
        if (c.detected) {
            EXPECT_FALSE(g_bNewBootloader);
            EXPECT_FALSE(DownloadFastTiming);
            EXPECT_EQ(state.seriesIdentifier, c.series == 21 ? 0 : c.series);
            ASSERT_TRUE(ReadSerialChipUid(state));
            EXPECT_EQ(state.chipUid, sim::SampleOldBootChip);
        }
    }
    EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(BootTestDrive, EnabledAxesAskBeforeTheEntryAndNoStopsWithoutAWrite) {
    MessageBoxRecorder boxes;
    drive.SetRegister(MultiAxisServoStateRegister, ServoEnabledState);
    drive.SetRegister(MultiAxisServoStateRegister + 2048, ServoEnabledState);
    const std::string question =
        "The drive is currently enabled. Entering BOOT mode will force the drive to disenable!Do you want to continue?";
    boxes.Expect(question, IDYES, "Hint");
    boxes.Expect(question, IDNO, "Hint");
    EXPECT_EQ(Detect(), SerialDetectionOutcome::Ended);
    boxes.VerifyAllShown();
    EXPECT_EQ(boot->EntryRequests(), 0);
    EXPECT_EQ(boot->State(), sim::BootState::Running);
}

TEST_F(BootTestDrive, RefusedEntryEndsOnlyForFamilyPrefix136) {
    MessageBoxRecorder boxes;
    boot->RefuseEntry(true);
    drive.SetRegister(IdentificationRegister, 8800); // "88" read as hexadecimal is 136
    boxes.Expect("Failed to enter BOOT mode", IDOK, "Hint");
    EXPECT_EQ(Detect(), SerialDetectionOutcome::Ended);
    boxes.VerifyAllShown();

    // Another family: the failed write is ignored and the probe decides (running firmware: the
    // new bootloader request at 0x224B).
    CloseDriveLink();
    PortOpen = false;
    drive.SetRegister(IdentificationRegister, 2037);
    EXPECT_EQ(Detect(), SerialDetectionOutcome::Detected);
    EXPECT_TRUE(g_bNewBootloader);
}

// The way in takes three commands: the entry keyword, the boot request (which takes a drive in
// when the keyword was refused) and the handshake's answer. A drive that acts on each write at
// once and answers it 40, 70 or 150 ms late gets each once, and acts on it once.
TEST_F(BootTestDrive, CommandsAnsweredLateReachTheDriveOnce) {
    MessageBoxRecorder boxes;
    std::mutex mutex;
    std::map<std::uint16_t, int> frames; // by register: writes of a command word that reached the drive
    drive.SetRequestObserver([&](const sim::Request& r) {
        const std::uint16_t reg = r.Word(1);
        const bool command = (r.function == 16 && reg == BootEntryRegister) ||
                             (r.function == 6 && reg == NewBootRequestRegister && r.Word(3) == 1) ||
                             (r.function == 6 && reg == NewHandshakeRegister && r.Word(3) == 2);
        std::lock_guard lock(mutex);
        frames[reg] += command ? 1 : 0;
    });
    for (int lateMs : {40, 70, 150}) {
        for (bool refused : {false, true}) {
            SCOPED_TRACE(std::to_string(lateMs) + (refused ? " ms late, entry refused" : " ms late"));
            boot->Restart(drive);
            boot->RefuseEntry(refused);
            CloseDriveLink();
            PortOpen = false;
            {
                std::lock_guard lock(mutex);
                frames.clear();
            }
            const int entries = boot->Commands(BootEntryRegister);
            const int requests = boot->Commands(NewBootRequestRegister);
            const int answers = boot->Commands(NewHandshakeRegister);
            drive.SetFaults({.lateWriteMilliseconds = lateMs});
            ASSERT_EQ(Detect(), SerialDetectionOutcome::Detected);
            drive.SetFaults({});
            EXPECT_TRUE(g_bNewBootloader);
            {
                std::lock_guard lock(mutex);
                EXPECT_EQ(frames[BootEntryRegister], 1);
                EXPECT_EQ(frames[NewBootRequestRegister], 1); // also to the bootloader, which ignores it
                EXPECT_EQ(frames[NewHandshakeRegister], 1);
            }
            EXPECT_EQ(boot->Commands(BootEntryRegister), entries + (refused ? 0 : 1));
            EXPECT_EQ(boot->Commands(NewBootRequestRegister), requests + (refused ? 1 : 0));
            EXPECT_EQ(boot->Commands(NewHandshakeRegister), answers + 1);
        }
    }
    drive.SetRequestObserver({});
    EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(BootTestDrive, HandshakeAndProbeFailures) {
    MessageBoxRecorder boxes;
    // The new bootloader answering 0 at its handshake.
    boot->SetHandshakeStart(0);
    boxes.Expect("Abnormal from the station", IDOK, "Hint");
    EXPECT_EQ(Detect(), SerialDetectionOutcome::Ended);
    boxes.VerifyAllShown();

    // Both probe reads failing: a drive that answers nothing after the entry request.
    boot->Restart(drive);
    boot->SetHandshakeStart(1);
    CloseDriveLink();
    PortOpen = false;
    SelectedPortIndex = 5; // the list's marker for no port: straight to the probe
    sim::Faults silent;
    silent.silent = true;
    drive.SetFaults(silent);
    boxes.Expect("Read a series of marked value exceptions, please confirm whether the BOOT mode has entered", IDOK,
                 "Hint");
    EXPECT_EQ(Detect(), SerialDetectionOutcome::Ended);
    boxes.VerifyAllShown();
}

TEST_F(BootTestDrive, EarlierFlagsNeverPickThePathOfALaterDetection) {
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    g_bNewBootloader = true;
    DownloadFastTiming = true;
    state.seriesIdentifier = 23;
    SelectedPortIndex = 5;
    sim::Faults silent;
    silent.silent = true;
    drive.SetFaults(silent);
    EXPECT_EQ(Detect(), SerialDetectionOutcome::Ended);
    EXPECT_FALSE(g_bNewBootloader);
    EXPECT_FALSE(DownloadFastTiming);
    EXPECT_EQ(state.seriesIdentifier, 0);
}

TEST_F(BootTestDrive, UnplugDuringDetectionIsAnAbnormalLine) {
    MessageBoxRecorder boxes;
    boxes.Expect("Abnormal serial communication.", IDOK, "Hint");
    // The line goes at the entry request: no answer, and the purge finds no device.
    sim::Faults faults;
    faults.answersBeforeSilence = 9; // registers 3, 0x2003, six axes and 0x101E
    drive.SetFaults(faults);
    SerialCalls().flush = [](int, int) {
        errno = EIO;
        return -1;
    };
    EXPECT_EQ(Detect(), SerialDetectionOutcome::Ended);
    ResetSerialCalls();
    boxes.VerifyAllShown();
    EXPECT_FALSE(PortOpen);
    EXPECT_EQ(boot->EntryRequests(), 0);
}

TEST(FirmwareLinkWatchThreads, ThreeFailedReadsInARowTurnTheDriveOffline) {
    sim::SimDrive drive;
    drive.AddBehaviour(std::make_shared<sim::RegisterAccess>());
    ASSERT_TRUE(drive.Start());
    // Long enough that a loaded machine's late answer is no failed read.
    UseSettingsText("[Timing]\nReplyWaitMs=100\n[Ports]\nCOM" + std::to_string(Port) + "=" + drive.DevicePath() + "\n");
    ASSERT_EQ(OpenDriveLink(Port), 1);
    PortOpen = true;
    DriveOnline = true;
    g_bNewBootloader = false;

    std::atomic<int> lost{0};
    FirmwareLinkWatch watch;
    watch.SetEnabled(true);
    watch.Start([&] { ++lost; });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(DriveOnline);
    EXPECT_TRUE(watch.Running());

    sim::Faults silent;
    silent.silent = true;
    drive.SetFaults(silent);
    for (int i = 0; i < 6000 && watch.Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(watch.Running());
    EXPECT_FALSE(DriveOnline);
    EXPECT_EQ(lost, 1);
    watch.Stop();
    watch.Start([] {}); // started once per window: nothing happens
    EXPECT_FALSE(watch.Running());
    CloseDriveLink();
    PortOpen = false;
    UseSettingsText("");
}
