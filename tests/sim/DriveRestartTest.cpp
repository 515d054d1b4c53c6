#include "sim/DriveRestart.h"

#include <gtest/gtest.h>

#include <memory>

#include "RawLine.h"
#include "sim/RegisterAccess.h"

namespace {
using namespace simtest;

struct RestartDrive {
    RestartDrive() {
        drive.AddBehaviour(std::make_shared<sim::RegisterAccess>());
        drive.AddBehaviour(restart);
        started = drive.Start();
    }
    sim::SimDrive drive;
    std::shared_ptr<sim::DriveRestart> restart = std::make_shared<sim::DriveRestart>();
    bool started = false;
};

TEST(SimDriveRestart, AnswersTheKeywordThenIsSilentUntilItIsBackWithStatusOne) {
    RestartDrive d;
    ASSERT_TRUE(d.started);
    d.restart->SetRebootTime(std::chrono::milliseconds(2000));
    RawLine line(d.drive.DevicePath());
    d.drive.SetRegister(DriveRestartStatusRegister, 1); // left from an earlier restart
    EXPECT_FALSE(line.WriteKeyword(DriveRestartKeywordText).empty());
    EXPECT_TRUE(d.restart->Rebooting());
    EXPECT_EQ(d.drive.Register(DriveRestartStatusRegister), 0);
    EXPECT_TRUE(line.Read(3).empty());
    ASSERT_TRUE(WaitFor([&] { return !d.restart->Rebooting(); }));
    Bytes back = line.Read(DriveRestartStatusRegister);
    ASSERT_EQ(back.size(), 7u);
    EXPECT_EQ(back[4], 1);
    EXPECT_EQ(d.restart->RestartsSeen(), 1);
}

TEST(SimDriveRestart, TakesAKeywordUnansweredAndIsBackAfterItsRebootTime) {
    RestartDrive d;
    ASSERT_TRUE(d.started);
    d.restart->SetRebootTime(std::chrono::milliseconds(500));
    d.restart->TakeKeywordsUnanswered(true);
    RawLine line(d.drive.DevicePath());
    EXPECT_TRUE(line.WriteKeyword(DriveRestartKeywordText).empty());
    EXPECT_TRUE(d.restart->Rebooting());
    EXPECT_EQ(d.restart->RestartsSeen(), 1);
    EXPECT_EQ(d.drive.Register(DriveRestartKeywordRegister), DriveRestartKeywordText[0]) << "taken as written";
    ASSERT_TRUE(WaitFor([&] { return !d.restart->Rebooting(); }));
    Bytes back = line.Read(DriveRestartStatusRegister);
    ASSERT_EQ(back.size(), 7u);
    EXPECT_EQ(back[4], 1);
    EXPECT_FALSE(line.WriteOne(3, 7).empty()) << "other writes are answered";
    EXPECT_EQ(d.restart->RestartsSeen(), 1);
}

TEST(SimDriveRestart, OnlyTheWholeKeywordRestarts) {
    RestartDrive d;
    ASSERT_TRUE(d.started);
    RawLine line(d.drive.DevicePath());
    EXPECT_FALSE(line.WriteKeyword("RESEX").empty());
    for (int i = 0; i < 5; ++i) // the letters one by one
        EXPECT_FALSE(
            line.WriteOne(static_cast<std::uint16_t>(DriveRestartKeywordRegister + i), DriveRestartKeywordText[i])
                .empty());
    EXPECT_EQ(d.restart->RestartsSeen(), 0);
    EXPECT_FALSE(line.Read(3).empty());
}

TEST(SimDriveRestart, AKeywordLostOrRefusedRestartsNothing) {
    RestartDrive d;
    ASSERT_TRUE(d.started);
    d.restart->SetRebootTime(std::chrono::milliseconds(100));
    RawLine line(d.drive.DevicePath());
    d.restart->LoseKeywords(2);
    d.restart->RefuseKeywords(1);
    EXPECT_TRUE(line.WriteKeyword(DriveRestartKeywordText).empty());
    EXPECT_TRUE(line.WriteKeyword(DriveRestartKeywordText).empty());
    const Bytes refused = line.WriteKeyword(DriveRestartKeywordText);
    ASSERT_EQ(refused.size(), 5u);
    EXPECT_EQ(refused[1], 0x90);
    EXPECT_EQ(refused[2], 4);
    EXPECT_EQ(d.restart->RestartsSeen(), 0);
    EXPECT_FALSE(line.Read(3).empty()) << "other requests are answered meanwhile";
    EXPECT_FALSE(line.WriteKeyword(DriveRestartKeywordText).empty());
    EXPECT_EQ(d.restart->RestartsSeen(), 1);
    ASSERT_TRUE(WaitFor([&] { return !d.restart->Rebooting(); }));
    d.restart->RefuseKeywords(-1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(line.WriteKeyword(DriveRestartKeywordText).size(), 5u);
    EXPECT_EQ(d.restart->RestartsSeen(), 1);
}

TEST(SimDriveRestart, ADriveThatNeverComesBackStaysSilentAndFaultsReturnAfterAReboot) {
    RestartDrive d;
    ASSERT_TRUE(d.started);
    d.restart->SetRebootTime(std::chrono::milliseconds(100));
    d.drive.SetFaults({.lateMilliseconds = 1});
    RawLine line(d.drive.DevicePath());
    line.WriteKeyword(DriveRestartKeywordText);
    ASSERT_TRUE(WaitFor([&] { return !d.restart->Rebooting(); }));
    EXPECT_EQ(d.drive.CurrentFaults().lateMilliseconds, 1);
    EXPECT_FALSE(d.drive.CurrentFaults().silent);

    d.restart->NeverComeBack();
    line.WriteKeyword(DriveRestartKeywordText);
    ASSERT_TRUE(WaitFor([&] { return d.restart->Rebooting(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // beyond its reboot time
    EXPECT_TRUE(d.restart->Rebooting());
    EXPECT_TRUE(line.Read(DriveRestartStatusRegister).empty());
}

} // namespace
