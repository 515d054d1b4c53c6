/*
 * Tests the zero-offset command through a started drive and a raw serial line. The command word
 * goes to each family's command register, and the behaviour answers after a delay by writing the
 * done word to the next register and the offset it was given to that axis's value register. A
 * drive set never to answer must clear the status word and count the measurement once.
 */
#include "sim/ZeroOffsetCommand.h"

#include <gtest/gtest.h>

#include <memory>

#include "RawLine.h"
#include "sim/RegisterAccess.h"

namespace {
using namespace simtest;

struct ZeroCase {
    int family;
    int axis;
    std::uint16_t commandRegister;
    std::uint16_t command;
    std::uint16_t done;
    std::uint16_t valueRegister;
};

TEST(SimZeroOffsetCommand, ReportsDoneAndTheValueOfTheAxisThatMeasured) {
    const ZeroCase cases[] = {{20, 1, 0x1100, 0x5500, 0xAAFF, 0x1200},
                              {144, 2, 0x2F6C, 0xF008, 0x08F0, 0x2F2D},
                              {128, 1, 0x276C, 0x5500, 0xAAFF, 0x272D}};
    for (const ZeroCase& c : cases) {
        SCOPED_TRACE(c.family);
        sim::SimDrive drive;
        drive.AddBehaviour(std::make_shared<sim::RegisterAccess>());
        // Answers after 10 ms with 321 for the axis under test, so the value register is told
        // apart from one left at 0.
        auto zero = std::make_shared<sim::ZeroOffsetCommand>(c.family);
        zero->AnswerAfter(std::chrono::milliseconds(10));
        zero->SetOffset(c.axis, 321);
        drive.AddBehaviour(zero);
        ASSERT_TRUE(drive.Start());
        RawLine line(drive.DevicePath());
        line.WriteOne(c.commandRegister, c.command);
        ASSERT_TRUE(WaitFor([&] { return drive.Register(c.commandRegister + 1) == c.done; }));
        EXPECT_EQ(drive.Register(c.valueRegister), 321);
        EXPECT_EQ(zero->ValueRegister(c.axis), c.valueRegister);
    }
}

TEST(SimZeroOffsetCommand, ADriveThatNeverAnswersLeavesTheStatusClear) {
    sim::SimDrive drive;
    drive.AddBehaviour(std::make_shared<sim::RegisterAccess>());
    auto zero = std::make_shared<sim::ZeroOffsetCommand>(19);
    zero->NeverAnswer();
    drive.AddBehaviour(zero);
    ASSERT_TRUE(drive.Start());
    drive.SetRegister(0x1101, 0xAAFF); // an earlier exchange's word
    RawLine line(drive.DevicePath());
    line.WriteOne(0x1100, 0x5500);
    ASSERT_TRUE(WaitFor([&] { return zero->MeasurementsSeen() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // time an answer would have had
    // The earlier done word is cleared when the command arrives and stays 0 with no answer.
    EXPECT_EQ(drive.Register(0x1101), 0);
    EXPECT_EQ(zero->MeasurementsSeen(), 1);
}

} // namespace
