#include "tools/NotchParameters.h"

#include <gtest/gtest.h>

#include "tests/tools/core/ToolTestDrive.h"

using namespace tooltest;

TEST(NotchParameters, RowsCarryTheirNamesRegistersAndLimits) {
    const auto& rows = NotchRows();
    EXPECT_EQ(rows[0].name, "1 resonant notch frequency");
    EXPECT_EQ(rows[1].name, "Quality factor of resonant notch device 1");
    EXPECT_EQ(rows[6].name, "2 torque notch frequency");
    EXPECT_EQ(rows[7].name, "The quality factor of the 2 torque notch");
    EXPECT_EQ(rows[13].name, "4 resonant notch depth");
    const std::uint16_t regs[] = {0x200, 0x201, 0x202, 0x203, 0x204, 0x205, 0x206,
                                  0x207, 0x20E, 0x20F, 0x210, 0x211, 0x212, 0x213};
    for (int i = 0; i < NotchRowCount; ++i)
        EXPECT_EQ(rows[static_cast<std::size_t>(i)].reg, regs[i]);
    EXPECT_EQ(rows[6].minimum, 100);
    EXPECT_EQ(rows[0].minimum, 50);
    EXPECT_EQ(rows[0].maximum, 5000);
    EXPECT_STREQ(rows[2].unit, "dB");
    EXPECT_STREQ(rows[1].unit, "");
}

TEST(NotchParameters, LeadingIntegerAndFormat) {
    EXPECT_EQ(LeadingInteger("12.7"), 12);
    EXPECT_EQ(LeadingInteger("-5"), -5);
    EXPECT_EQ(LeadingInteger(""), 0);
    EXPECT_EQ(LeadingInteger("-"), 0);
    EXPECT_EQ(LeadingInteger(".5"), 0);
    EXPECT_EQ(LeadingInteger("99999999999"), 2147483647);
    EXPECT_TRUE(IsNumericText("12.7"));
    EXPECT_FALSE(IsNumericText("1e3"));
    EXPECT_FALSE(IsNumericText(" 12"));
}

TEST(NotchParameters, EntryChecks) {
    EXPECT_EQ(CheckNotchEntry(1, "12.7"), EntryCheck::Accepted);
    EXPECT_EQ(CheckNotchEntry(1, "1e3"), EntryCheck::NotNumeric);
    EXPECT_EQ(CheckNotchEntry(6, "40"), EntryCheck::BelowMinimum);
    EXPECT_EQ(CheckNotchEntry(0, "5001"), EntryCheck::AboveMaximum);
    EXPECT_EQ(EntryCheckText(EntryCheck::BelowMinimum), "The set value exceeds the lower limit.");
    EXPECT_EQ(CheckAmplitude("5"), AmplitudeCheck::BelowMinimum);
    EXPECT_EQ(CheckAmplitude("101"), AmplitudeCheck::AboveMaximum);
    EXPECT_EQ(CheckAmplitude("10"), AmplitudeCheck::Accepted);
    EXPECT_EQ(CheckAmplitude("100"), AmplitudeCheck::Accepted);
    EXPECT_EQ(AmplitudeCheckText(AmplitudeCheck::BelowMinimum), "The amplitude set value is beyond the lower limit.");
}

TEST(NotchParametersOnDrive, ReadsAndWritesTheRegisters) {
    ToolTestDrive drive(20);
    ASSERT_TRUE(drive.started);
    ASSERT_TRUE(drive.Connect());
    std::vector<std::uint16_t> values;
    ASSERT_TRUE(ReadNotchValues(values));
    ASSERT_EQ(values.size(), 15u);
    EXPECT_EQ(values[0], drive.drive.Register(0x200));
    EXPECT_EQ(values[14], drive.drive.Register(0x25C));
    std::array<std::string, NotchRowCount> texts;
    for (int i = 0; i < NotchRowCount; ++i)
        texts[static_cast<std::size_t>(i)] = std::to_string(100 + i) + ".9";
    EXPECT_EQ(WriteNotchValues(texts), -1);
    EXPECT_EQ(drive.drive.Register(0x200), 100);
    EXPECT_EQ(drive.drive.Register(0x213), 113);
    EXPECT_TRUE(WriteAmplitude(77));
    EXPECT_EQ(drive.drive.Register(0x25C), 77);
}

TEST(NotchParametersOnDrive, SilentDriveStopsAtTheFirstRow) {
    ToolTestDrive drive(20);
    ASSERT_TRUE(drive.Connect());
    sim::Faults faults;
    faults.silent = true;
    drive.drive.SetFaults(faults);
    std::vector<std::uint16_t> values;
    EXPECT_FALSE(ReadNotchValues(values));
    EXPECT_TRUE(values.empty());
    std::array<std::string, NotchRowCount> texts;
    EXPECT_EQ(WriteNotchValues(texts), 0);
}
