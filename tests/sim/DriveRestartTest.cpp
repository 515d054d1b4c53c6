/*
 * Tests sim::DriveRestart, the drive's handling of the restart keyword over a raw serial line, and
 * then the velmora-drive-sim program's options for the same faults. A whole keyword is taken,
 * clears the status register, silences the drive for its reboot time and then brings it back with
 * status 1; partial, lost or refused keywords restart nothing. Answers are checked as raw Modbus
 * RTU frames: a one-register read answer is 7 bytes with the value's low byte at index 4, a write
 * answer 8 bytes and an exception 5 bytes.
 */
#include "sim/DriveRestart.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RawLine.h"
#include "sim/RegisterAccess.h"

namespace {
using namespace simtest;

// A started simulated drive with plain register access and the restart behaviour; tests assert
// started before using it.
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
    // While rebooting the drive answers nothing, not even an ordinary read.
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
    // The keyword is taken without any answer, yet it still starts a restart.
    d.restart->TakeKeywordsUnanswered(true);
    RawLine line(d.drive.DevicePath());
    EXPECT_TRUE(line.WriteKeyword(DriveRestartKeywordText).empty());
    EXPECT_TRUE(d.restart->Rebooting());
    EXPECT_EQ(d.restart->RestartsSeen(), 1);
    // The keyword is stored as written: its first character is in the keyword register.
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
    // A wrong keyword is answered as an ordinary write.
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
    // The next two keywords get no answer and the one after is refused with exception 4; none of
    // them restarts the drive.
    d.restart->LoseKeywords(2);
    d.restart->RefuseKeywords(1);
    EXPECT_TRUE(line.WriteKeyword(DriveRestartKeywordText).empty());
    EXPECT_TRUE(line.WriteKeyword(DriveRestartKeywordText).empty());
    const Bytes refused = line.WriteKeyword(DriveRestartKeywordText);
    ASSERT_EQ(refused.size(), 5u);
    // 0x90 is function 16 with the exception bit set, because the keyword is a multi-register
    // write.
    EXPECT_EQ(refused[1], 0x90);
    EXPECT_EQ(refused[2], 4);
    EXPECT_EQ(d.restart->RestartsSeen(), 0);
    EXPECT_FALSE(line.Read(3).empty()) << "other requests are answered meanwhile";
    EXPECT_FALSE(line.WriteKeyword(DriveRestartKeywordText).empty());
    EXPECT_EQ(d.restart->RestartsSeen(), 1);
    ASSERT_TRUE(WaitFor([&] { return !d.restart->Rebooting(); }));
    // -1 refuses every keyword from here on.
    d.restart->RefuseKeywords(-1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(line.WriteKeyword(DriveRestartKeywordText).size(), 5u);
    EXPECT_EQ(d.restart->RestartsSeen(), 1);
}

// A drive that reboots a while after taking the keyword takes another meanwhile: it reboots on
// each (the second during the first's silence, or after the drive was back), and is back,
// answering, with the faults it had before.
TEST(SimDriveRestart, ASecondKeywordTakenBeforeTheRebootRebootsAgainAndTheDriveComesBack) {
    // Covers a second reboot that starts during the first one's silence (400 ms) and one that
    // starts after the drive is back (100 ms), both delayed 600 ms after their keyword.
    for (int rebootMs : {400, 100}) {
        SCOPED_TRACE(rebootMs);
        RestartDrive d;
        ASSERT_TRUE(d.started);
        d.restart->SetRebootDelay(std::chrono::milliseconds(600));
        d.restart->SetRebootTime(std::chrono::milliseconds(rebootMs));
        // A fault set before the keywords must still be in place after both reboots.
        d.drive.SetFaults({.lateMilliseconds = 1});
        RawLine line(d.drive.DevicePath());
        EXPECT_FALSE(line.WriteKeyword(DriveRestartKeywordText).empty());
        EXPECT_FALSE(line.WriteKeyword(DriveRestartKeywordText).empty());
        ASSERT_EQ(d.restart->RestartsSeen(), 2) << "both taken before the first reboot";
        ASSERT_TRUE(WaitFor([&] { return d.restart->Reboots() == 2 && !d.restart->Rebooting(); }));
        Bytes back = line.Read(DriveRestartStatusRegister);
        ASSERT_EQ(back.size(), 7u);
        EXPECT_EQ(back[4], 1);
        EXPECT_EQ(d.drive.CurrentFaults().lateMilliseconds, 1);
        EXPECT_FALSE(d.drive.CurrentFaults().silent);
    }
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

    // The next reboot never ends: after more than its 100 ms reboot time the drive is still
    // rebooting and silent.
    d.restart->NeverComeBack();
    line.WriteKeyword(DriveRestartKeywordText);
    ASSERT_TRUE(WaitFor([&] { return d.restart->Rebooting(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // beyond its reboot time
    EXPECT_TRUE(d.restart->Rebooting());
    EXPECT_TRUE(line.Read(DriveRestartStatusRegister).empty());
}

// The restart's faults from velmora-drive-sim's command line.
TEST(DriveSimProgramRestart, AKeywordTakenUnansweredAndWritesAnsweredLate) {
    // The keyword is taken unanswered, the reboot lasts 300 ms, and writes are answered 100 ms
    // late.
    SimProgram program({"--keyword-unanswered", "--reboot-time", "300", "--late-writes", "100"});
    ASSERT_FALSE(program.DevicePath().empty()) << "velmora-drive-sim said \"" << program.Said() << "\"";
    RawLine line(program.DevicePath());
    // The write's answer is 100 ms late, so nothing arrives within 50 ms.
    EXPECT_TRUE(line.Ask({0, 6, 0x01, 0x00, 0, 7}, 50).empty()) << "the write's answer comes 100 ms late";
    // Waiting 300 ms collects the read's 7-byte answer followed by the late write's 8-byte one.
    const Bytes both = line.Ask({0, 3, 0x01, 0x00, 0, 1}, 300); // a read's answer, and the write's
    ASSERT_EQ(both.size(), 7u + 8u);
    EXPECT_EQ(both[1], 3);
    EXPECT_EQ(both[7 + 1], 6);
    EXPECT_TRUE(line.WriteKeyword(DriveRestartKeywordText).empty());
    EXPECT_TRUE(line.Read(3).empty()) << "rebooting";
    ASSERT_TRUE(WaitFor([&] {
        const Bytes back = line.Read(DriveRestartStatusRegister);
        return back.size() == 7u && back[4] == 1;
    }));
}

TEST(DriveSimProgramRestart, AKeywordAnsweredLateAndARebootLater) {
    // The keyword's answer is 200 ms late, and the reboot starts 300 ms after the keyword and
    // lasts 300 ms.
    SimProgram program({"--keyword-late", "200", "--reboot-after", "300", "--reboot-time", "300"});
    ASSERT_FALSE(program.DevicePath().empty()) << "velmora-drive-sim said \"" << program.Said() << "\"";
    RawLine line(program.DevicePath());
    EXPECT_TRUE(line.Ask(RawLine::KeywordFrame(DriveRestartKeywordText), 100).empty()) << "busy 200 ms";
    // The keyword's answer, then the status read's: taken, not rebooted yet.
    const Bytes both =
        line.Ask({0, 3, RawLine::Hi(DriveRestartStatusRegister), RawLine::Lo(DriveRestartStatusRegister), 0, 1}, 300);
    ASSERT_EQ(both.size(), 8u + 7u);
    // The keyword write's answer (function 16) comes first. The status read then shows 0: the
    // keyword is taken, but the reboot has not started yet.
    EXPECT_EQ(both[1], 16);
    EXPECT_EQ(both[8 + 1], 3);
    EXPECT_EQ(both[8 + 4], 0);
    ASSERT_TRUE(WaitFor([&] { return line.Read(3).empty(); })) << "then it reboots";
    ASSERT_TRUE(WaitFor([&] {
        const Bytes back = line.Read(DriveRestartStatusRegister);
        return back.size() == 7u && back[4] == 1;
    }));
}

// A value that is not a number, is negative, is empty or is too large, or a missing value, makes
// the program exit with code 2.
TEST(DriveSimProgramRestart, ABadNumberIsRefused) {
    const std::vector<std::vector<std::string>> lines = {{"--reboot-time", "soon"},
                                                         {"--keyword-late", "-5"},
                                                         {"--reboot-after", ""},
                                                         {"--late-writes", "99999999"},
                                                         {"--late-writes"}};
    for (const auto& line : lines) {
        SimProgram program(line);
        EXPECT_EQ(program.ExitCode(), 2) << ::testing::PrintToString(line);
    }
}

} // namespace
