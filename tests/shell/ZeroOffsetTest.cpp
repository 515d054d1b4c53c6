/*
 * Runs OnZeroOffset, the zero-offset measurement command, against CommandTestDrive links to
 * simulated drives. It checks the message boxes shown in order: the load question, then the
 * measured offset, a P304 refusal, a read error or a failure. Each test builds its own link,
 * answers boxes through MessageBoxRecorder and, where the order of writes matters, watches the
 * line through a request observer. The fixture resets program state and creates the in-progress
 * pop-up before each test, and destroys it afterwards.
 */
#include "shell/ZeroOffset.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "CommandTestDrive.h"
#include "MessageBoxRecorder.h"
#include "core/ui/ThinDlg.h"

namespace {

// Pinned exactly; the command asks this before anything else.
constexpr const char* LoadQuestion =
    "Load will affect the accuracy of obtaining bias values. Please make sure the current axis is not loaded?";

class ZeroOffset : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        CreateInProgressPopup(nullptr);
    }
    void TearDown() override {
        DestroyInProgressPopup();
        ResetProgramState();
    }
};

struct ValueCase {
    std::uint16_t raw;
    const char* text;
};

// The raw word is a signed count of tenths: 125 gives 12.5, and 65536-10 is -10, which gives -1.0.
// 32768 is read as -32768 and gives -3276.8.
TEST_F(ZeroOffset, ShowsTheMeasuredValueInTenthsWithItsSign) {
    const ValueCase cases[] = {{125, "The zero offset of the current axis is：12.5"},
                               {65536 - 10, "The zero offset of the current axis is：-1.0"},
                               {0, "The zero offset of the current axis is：0.0"},
                               {32768, "The zero offset of the current axis is：-3276.8"}};
    CommandTestDrive link(20);
    ASSERT_TRUE(link.started);
    ASSERT_TRUE(link.Connect(1));
    int paintsBefore = InProgressPopup->PaintCount();
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.raw);
        link.zeroOffset->SetOffset(1, c.raw);
        // A fresh recorder for each case, so each pass must show exactly its own two boxes.
        MessageBoxRecorder boxes;
        boxes.Expect(LoadQuestion, IDYES, "Prompt");
        boxes.Expect(c.text, IDOK, "Hint");
        OnZeroOffset();
        boxes.VerifyAllShown();
        EXPECT_EQ(boxes.Boxes().back().icon, MbIcon::Information);
        EXPECT_EQ(link.drive.Register(0x1101), 0); // the exchange was cleared
    }
    EXPECT_GE(link.zeroOffset->MeasurementsSeen(), 4);      // a late answer makes the link send again
    EXPECT_GT(InProgressPopup->PaintCount(), paintsBefore); // the pop-up stood during the measurement
    EXPECT_FALSE(InProgressPopup->isVisible());
}

// On the six-axis drive with axis 2 current, the command goes to 0x276C + 2048 = 0x2F6C, and the
// register after it is then written with 0.
TEST_F(ZeroOffset, SixAxisDriveUsesTheSwappedWordsOfTheCurrentAxis) {
    CommandTestDrive link(144);
    ASSERT_TRUE(link.started);
    ASSERT_TRUE(link.Connect(6, 2));
    std::vector<std::pair<std::uint16_t, std::uint16_t>> writes;
    link.drive.SetRequestObserver([&](const sim::Request& r) {
        if (r.function == 6)
            writes.emplace_back(r.Word(1), r.Word(3));
    });
    link.zeroOffset->SetOffset(2, 65536 - 25);
    MessageBoxRecorder boxes;
    boxes.Expect(LoadQuestion, IDYES, "Prompt");
    boxes.Expect("The zero offset of the current axis is：-2.5", IDOK, "Hint");
    OnZeroOffset();
    boxes.VerifyAllShown();
    link.drive.SetRequestObserver({});
    // A late answer makes the link send a write again: only the order of the writes counts.
    writes.erase(std::unique(writes.begin(), writes.end()), writes.end());
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> expected = {{0x2F6C, 0xF008}, {0x2F6D, 0}};
    EXPECT_EQ(writes, expected);
}

TEST_F(ZeroOffset, ADriveThatNeverReportsDoneFails) {
    CommandTestDrive link(144);
    ASSERT_TRUE(link.started);
    // A 300 ms handshake time keeps the wait for the missing done answer short.
    ASSERT_TRUE(link.Connect(6, 1, "CommandHandshakeMs=300\n"));
    link.zeroOffset->NeverAnswer();
    MessageBoxRecorder boxes;
    boxes.Expect(LoadQuestion, IDYES, "Prompt");
    boxes.Expect("Failed to obtain zero offset value.", IDOK, "Hint");
    OnZeroOffset();
    boxes.VerifyAllShown();
    EXPECT_EQ(boxes.Boxes().back().icon, MbIcon::Warning);
    EXPECT_FALSE(InProgressPopup->isVisible());
}

// The drive is silent from the start, so the P304 read fails; the read-error box appears under the
// application title and no measurement reaches the drive.
TEST_F(ZeroOffset, ASilentDriveRefusesAtTheP304Read) {
    CommandTestDrive link(19);
    ASSERT_TRUE(link.started);
    ASSERT_TRUE(link.Connect(1));
    link.drive.SetFaults({.silent = true});
    MessageBoxRecorder boxes;
    boxes.Expect(LoadQuestion, IDYES, "Prompt");
    boxes.Expect("读取异常", IDOK, ApplicationTitle);
    OnZeroOffset();
    boxes.VerifyAllShown();
    EXPECT_EQ(link.zeroOffset->MeasurementsSeen(), 0);
}

TEST_F(ZeroOffset, ADriveThatFallsSilentDuringTheHandshakeShowsTheLinkErrorThenTheFailure) {
    CommandTestDrive link(20);
    ASSERT_TRUE(link.started);
    ASSERT_TRUE(link.Connect(1));
    link.zeroOffset->NeverAnswer();
    // The command write is answered, then the drive stops answering.
    link.drive.SetRequestObserver([&](const sim::Request& r) {
        if (r.function == 6 && r.Word(1) == 0x1100 && r.Word(3) == 0x5500)
            link.drive.SetFaults({.silent = true});
    });
    MessageBoxRecorder boxes;
    boxes.Expect(LoadQuestion, IDYES, "Prompt");
    boxes.Expect("读取异常", IDOK, ApplicationTitle);
    boxes.Expect("Failed to obtain zero offset value", IDOK, "Prompt");
    OnZeroOffset();
    boxes.VerifyAllShown();
    EXPECT_GE(link.zeroOffset->MeasurementsSeen(), 1);
    link.drive.SetRequestObserver({});
}

// Answering No ends the command with no further box. With P304 set to 3, answering Yes still stops
// with the P304 hint before anything is measured.
TEST_F(ZeroOffset, P304NotZeroOrNoRefusesBeforeMeasuring) {
    CommandTestDrive link(20);
    ASSERT_TRUE(link.started);
    ASSERT_TRUE(link.Connect(1));
    MessageBoxRecorder boxes;
    boxes.Expect(LoadQuestion, IDNO, "Prompt");
    OnZeroOffset();
    sim::SetP304(link.drive, 20, 1, 3);
    boxes.Expect(LoadQuestion, IDYES, "Prompt");
    boxes.Expect("Please set the P304 parameter in the drive to 0.", IDOK, "Hint");
    OnZeroOffset();
    boxes.VerifyAllShown();
    EXPECT_EQ(boxes.Boxes().back().icon, MbIcon::Information);
    EXPECT_EQ(link.zeroOffset->MeasurementsSeen(), 0);
}

} // namespace
