/*
 * Tests the product information dialog against a simulated drive of family 144, mapped as COM7 on
 * a pseudo-terminal. The model and control-software texts come from program state. Timer 1 waits
 * until DriveOnline, then stops and reads the board version registers in the background. Timer 2
 * re-arms timer 1 after the drive goes offline, so a reconnect reads the versions again.
 */
#include "tests/support/QtWait.h"
#include "shell/DlgProductInfo.h"

#include "MessageBoxRecorder.h"
#include "QtPrinters.h"
#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "platform/Settings.h"
#include "sim/DriveProfile.h"
#include "sim/SimDrive.h"
#include "sim/StandardDrive.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace {


class DlgProductInfoOnDrive : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        // A short reply wait and zero port-close waits keep each read and teardown quick.
        UseSettingsText("[Timing]\nReplyWaitMs=10\nPortCloseSettleMs=0\nPortCloseWaitMs=0\n");
        sim::BuildStandardDrive(drive, 144);
        ASSERT_TRUE(drive.Start());
        // The environment variable maps port 7 to the simulated drive's device path before the
        // link opens.
        setenv("VELMORA_PORTS", ("7=" + drive.DevicePath()).c_str(), 1);
        ASSERT_EQ(OpenDriveLink(7), 1);
        PortOpen = true;
        DeviceFamily = 144;
        DriveModelText = std::string("TR7N-6A 6-axis");
        FirmwareVersionText = std::string("RE0 3.12");
    }
    // The link is closed before the drive stops, so no read is left waiting on a vanished pty.
    void TearDown() override {
        CloseDriveLink();
        drive.Stop();
        unsetenv("VELMORA_PORTS");
        UseSettingsText("");
        ResetProgramState();
    }

    sim::SimDrive drive;
};

TEST_F(DlgProductInfoOnDrive, ReadsTheBoardVersionsOnceOnlineAndAgainAfterAReconnect) {
    // Only registers 0 and 8 are set here. Registers 1 to 7 keep the profile's values, which the
    // loop below expects to be 0x100 + 0x11 * i (for example i = 1 gives 0x111, shown as "111").
    drive.SetRegister(sim::ProductInfoFirstRegister, 0x1A3);
    drive.SetRegister(sim::ProductInfoFirstRegister + 8, 0xBEEF);
    CDlgProductInfo dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Product Information:"));
    EXPECT_EQ(dialog.ModelText(), QStringLiteral("TR7N-6A 6-axis"));
    EXPECT_EQ(dialog.ControlSoftwareText(), QStringLiteral("RE0 3.12"));

    // Offline, timer 1 keeps waiting and reads nothing.
    dialog.OnTimer1();
    EXPECT_TRUE(dialog.Timer1Running());
    EXPECT_EQ(dialog.ReadRounds(), 0);

    DriveOnline = true;
    dialog.OnTimer1();
    EXPECT_FALSE(dialog.Timer1Running());
    // The read completes off the timer call, so events are processed until the round count rises.
    ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.ReadRounds() == 1; }));
    EXPECT_EQ(dialog.VersionText(0), QStringLiteral("1a3")); // lower-case hex, no leading zeros
    EXPECT_EQ(dialog.VersionText(8), QStringLiteral("beef"));
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(dialog.VersionText(i), QString::number(0x100 + 0x11 * i, 16)) << i;

    // Online, timer 2 leaves timer 1 stopped; after a loss it re-arms it for the next read.
    dialog.OnTimer2();
    EXPECT_FALSE(dialog.Timer1Running());
    DriveOnline = false;
    dialog.OnTimer2();
    EXPECT_TRUE(dialog.Timer1Running());
    // Changing register 0 before the second read shows that the read is fresh ("2").
    drive.SetRegister(sim::ProductInfoFirstRegister, 0x2);
    DriveOnline = true;
    dialog.OnTimer1();
    ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.ReadRounds() == 2; }));
    EXPECT_EQ(dialog.VersionText(0), QStringLiteral("2"));
}

TEST_F(DlgProductInfoOnDrive, FailedReadsShowZeroAndOtherFamiliesReadNothing) {
    DriveOnline = true;
    {
        // For family 20, timer 1 stops without sending a request and the versions stay empty.
        DeviceFamily = 20;
        const int before = drive.RequestCount();
        CDlgProductInfo dialog;
        dialog.OnTimer1();
        EXPECT_FALSE(dialog.Timer1Running());
        EXPECT_EQ(drive.RequestCount(), before);
        EXPECT_TRUE(dialog.VersionText(0).isEmpty());
    }
    DeviceFamily = 144;
    sim::Faults faults;
    // With a silent drive, every read fails, and each of the VersionCount fields shows "0".
    faults.silent = true;
    drive.SetFaults(faults);
    CDlgProductInfo dialog;
    dialog.OnTimer1();
    ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.ReadRounds() == 1; }));
    for (int i = 0; i < CDlgProductInfo::VersionCount; ++i)
        EXPECT_EQ(dialog.VersionText(i), QStringLiteral("0")) << i;
}

} // namespace
