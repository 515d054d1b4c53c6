/*
 * Tests the notch parameter table, the parsing of typed text into whole numbers, the range checks
 * for entries and the amplitude with their messages, and the reads and writes of the notch
 * registers on a simulated drive. The checks that need no drive come first. The drive tests use
 * ToolTestDrive and inject faults to show that the writes validate every cell before anything goes
 * out. WriteNotchValues returns -1 when all rows are written, and otherwise the index of the row
 * that stopped it.
 */
#include "tools/NotchParameters.h"

#include <gtest/gtest.h>

#include "tests/tools/core/ToolTestDrive.h"

using namespace tooltest;

// The registers are not contiguous: rows 0 to 7 sit at 0x200 to 0x207 and rows 8 to 13 jump to
// 0x20E to 0x213.
TEST(NotchParameters, RowsCarryTheirNamesRegistersAndLimits) {
    const auto& rows = NotchRows();
    EXPECT_EQ(rows[0].name, "1 resonant notch frequency");
    EXPECT_EQ(rows[1].name, "Quality factor of resonant notch device 1");
    EXPECT_EQ(rows[6].name, "2 torque notch frequency");
    EXPECT_EQ(rows[7].name, "The quality factor of the 2 torque notch");
    EXPECT_EQ(rows[13].name, "4 resonant notch depth");
    const std::uint16_t regs[] = {0x200, 0x201, 0x202, 0x203, 0x204, 0x205, 0x206,
                                  0x207, 0x20E, 0x20F, 0x210, 0x211, 0x212, 0x213};
    // The loop assumes NotchRowCount is 14, the length of regs.
    for (int i = 0; i < NotchRowCount; ++i)
        EXPECT_EQ(rows[static_cast<std::size_t>(i)].reg, regs[i]);
    // Limits differ per row: row 6 starts at 100, while row 0 runs from 50 to 5000.
    EXPECT_EQ(rows[6].minimum, 100);
    EXPECT_EQ(rows[0].minimum, 50);
    EXPECT_EQ(rows[0].maximum, 5000);
    EXPECT_STREQ(rows[2].unit, "dB");
    EXPECT_STREQ(rows[1].unit, "");
}

// Only an optional minus, digits and at most one point parse. The fraction is cut toward zero, so
// "12.7" gives 12 and ".5" gives 0. Exponents, spaces, nan and inf give nullopt.
TEST(NotchParameters, TextValuesAreWholeNumbersWithTheirDecimalsCut) {
    EXPECT_EQ(NotchTextValue("12.7"), 12);
    EXPECT_EQ(NotchTextValue("-5"), -5);
    EXPECT_EQ(NotchTextValue(".5"), 0);
    // An overflow clamps to the int maximum instead of wrapping, so a huge text is reported above
    // the limit rather than as some small number.
    EXPECT_EQ(NotchTextValue("99999999999"), 2147483647) << "saturated, so above every maximum";
    for (const char* text : {"", "-", "12abc", "1-2", "--5", "1.2.3", " 12", "1e3", "nan", "inf"})
        EXPECT_EQ(NotchTextValue(text), std::nullopt) << text;
    EXPECT_TRUE(IsNumericText("12.7"));
    EXPECT_FALSE(IsNumericText("1e3"));
}

// CheckNotchEntry takes the row index first. Row 6's minimum of 100 refuses "40", and row 0's
// maximum of 5000 refuses "5001". The amplitude accepts 10 through 100, both ends included.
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

// One text is checked against two ranges: depth row 2 and the amplitude.
struct EntryCase {
    const char* text;
    EntryCheck depth;         // row 2, 0 to 60 dB
    AmplitudeCheck amplitude; // 10 to 100 %
};

// Makes gtest print the case as its quoted text in failure output.
void PrintTo(const EntryCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class NotchEntries : public ::testing::TestWithParam<EntryCase> {};

// Every text the two edits refuse writes nothing; the rest are numbers in range.
TEST_P(NotchEntries, RefusedWithTheirTextOrAccepted) {
    const EntryCase& c = GetParam();
    // The two checks parse differently: " 50" is not numeric as a depth but is accepted as an
    // amplitude. "0" fits the depth but falls below the amplitude minimum.
    EXPECT_EQ(CheckNotchEntry(2, c.text), c.depth);
    EXPECT_EQ(CheckAmplitude(c.text), c.amplitude);
    // A non-numeric amplitude shows the same message as a non-numeric notch entry.
    if (c.amplitude == AmplitudeCheck::NotNumeric) {
        EXPECT_EQ(AmplitudeCheckText(c.amplitude), EntryCheckText(EntryCheck::NotNumeric));
    }
}

constexpr auto NotNumeric = EntryCheck::NotNumeric;
constexpr auto AmpNotNumeric = AmplitudeCheck::NotNumeric;
// "-2147483649" clamps to the int minimum and so reads as BelowMinimum. "60.9" is cut to 60 and is
// accepted as a depth. Cases are named by index because their texts hold characters that are not
// valid in test names.
INSTANTIATE_TEST_SUITE_P(
    Table, NotchEntries,
    ::testing::Values(EntryCase{"-", NotNumeric, AmpNotNumeric}, EntryCase{"12abc", NotNumeric, AmpNotNumeric},
                      EntryCase{"nan", NotNumeric, AmpNotNumeric}, EntryCase{"inf", NotNumeric, AmpNotNumeric},
                      EntryCase{"", NotNumeric, AmpNotNumeric}, EntryCase{"1-2", NotNumeric, AmpNotNumeric},
                      EntryCase{"--5", NotNumeric, AmpNotNumeric}, EntryCase{"1.2.3", NotNumeric, AmpNotNumeric},
                      EntryCase{"99999999999", EntryCheck::AboveMaximum, AmplitudeCheck::AboveMaximum},
                      EntryCase{"2147483648", EntryCheck::AboveMaximum, AmplitudeCheck::AboveMaximum},
                      EntryCase{"-2147483649", EntryCheck::BelowMinimum, AmplitudeCheck::BelowMinimum},
                      EntryCase{"-1", EntryCheck::BelowMinimum, AmplitudeCheck::BelowMinimum},
                      EntryCase{"0", EntryCheck::Accepted, AmplitudeCheck::BelowMinimum},
                      EntryCase{"60", EntryCheck::Accepted, AmplitudeCheck::Accepted},
                      EntryCase{"60.9", EntryCheck::Accepted, AmplitudeCheck::Accepted},
                      EntryCase{"61", EntryCheck::AboveMaximum, AmplitudeCheck::Accepted},
                      EntryCase{" 50", NotNumeric, AmplitudeCheck::Accepted},
                      EntryCase{"100", EntryCheck::AboveMaximum, AmplitudeCheck::Accepted},
                      EntryCase{"101", EntryCheck::AboveMaximum, AmplitudeCheck::AboveMaximum}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(NotchParametersOnDrive, ReadsAndWritesTheRegisters) {
    ToolTestDrive drive(20);
    ASSERT_TRUE(drive.started);
    ASSERT_TRUE(drive.Connect());
    std::vector<std::uint16_t> values;
    // The read yields 15 values: the 14 rows, then the amplitude register 0x25C last.
    ASSERT_TRUE(ReadNotchValues(values));
    ASSERT_EQ(values.size(), 15u);
    EXPECT_EQ(values[0], drive.drive.Register(0x200));
    EXPECT_EQ(values[14], drive.drive.Register(0x25C));
    std::array<std::string, NotchRowCount> texts;
    for (int i = 0; i < NotchRowCount; ++i)
        texts[static_cast<std::size_t>(i)] = std::to_string(100 + i) + ".9";
    // The texts "100.9" to "113.9" are cut to 100 through 113, and -1 means every row was written.
    EXPECT_EQ(WriteNotchValues(texts), -1);
    EXPECT_EQ(drive.drive.Register(0x200), 100);
    EXPECT_EQ(drive.drive.Register(0x213), 113);
    EXPECT_TRUE(WriteAmplitude(77));
    EXPECT_EQ(drive.drive.Register(0x25C), 77);
}

// With late answers and split pauses injected, the refused cell at index 5 is returned as 5, and
// no register changes, not even the rows before it.
TEST(NotchParametersOnDrive, ACellThatIsNoNumberWritesNothing) {
    ToolTestDrive drive(20);
    ASSERT_TRUE(drive.Connect());
    drive.drive.SetFaults(sim::Faults{.lateMilliseconds = 2, .splitPauseMilliseconds = 1});
    std::array<std::string, NotchRowCount> texts;
    texts.fill("55");
    texts[5] = "-";
    for (int i = 0; i < NotchRowCount; ++i)
        drive.drive.SetRegister(NotchRows()[static_cast<std::size_t>(i)].reg, 7);
    EXPECT_EQ(WriteNotchValues(texts), 5);
    for (int i = 0; i < NotchRowCount; ++i)
        EXPECT_EQ(drive.drive.Register(NotchRows()[static_cast<std::size_t>(i)].reg), 7) << i;
    texts[5] = "12.9";
    EXPECT_EQ(WriteNotchValues(texts), -1);
    // Once cell 5 is a number, "12.9" lands as 12 and the other rows get 55.
    EXPECT_EQ(drive.drive.Register(NotchRows()[5].reg), 12);
    EXPECT_EQ(drive.drive.Register(NotchRows()[13].reg), 55);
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
    texts.fill("1");
    // The return value is 0 because row 0 already failed on the silent link, not because its text
    // was refused.
    EXPECT_EQ(WriteNotchValues(texts), 0);
}
