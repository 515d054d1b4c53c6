/*
 * Checks the parameter table: each row's name, range text, unit and default, ecparam_set with its
 * error codes, the rows that push into the working copies, and ecparam_load reading an ini file
 * line by line. ecparam_set returns 0, -1 for a row outside 0..99, -2 for a row with no range and
 * -3 for a value outside an inclusive range. ecparam_load first restores the defaults. It returns
 * 0 without a file and 1 when every line is accepted. Otherwise it returns minus the number of the
 * first refused line, counting comments, blank lines and 127-character pieces, and reads no
 * further.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "CommaLocale.h"
#include "TestEnvironment.h"
#include "ethercat/EcParam.h"
#include "ethercat/EcWorkingCopies.h"

namespace {

// The ofstream is a temporary, so it is flushed and closed at the end of its statement and the
// file is complete before the path is returned.
std::string WriteIni(const std::string& text) {
    std::string path = MakeTempFolder("ini") + "/ecmaster.ini";
    std::ofstream(path) << text;
    return path;
}

class EcParam : public ::testing::Test {
protected:
    // Loading nullptr resets the table to its defaults, so each test starts and ends on the plain
    // table.
    void SetUp() override {
        ecmaster_reset_working_copies();
        ecparam_load(nullptr);
    }
    void TearDown() override {
        ecmaster_reset_working_copies();
        ecparam_load(nullptr);
    }
};

TEST_F(EcParam, RowsCarryTheirNamesRangesDefaultsAndUnits) {
    EXPECT_STREQ(ecparam_text(0), "回零模式");
    // Range texts are kept verbatim, inner spacing included.
    EXPECT_STREQ(ecparam_row(0)->range, "[0,      2]");
    EXPECT_STREQ(ecparam_row(0)->unit, "---");
    EXPECT_EQ(ecparam_get(1), -10);
    EXPECT_STREQ(ecparam_row(30)->unit, "mm/s");
    EXPECT_STREQ(ecparam_row(31)->range, "[1E-2,  1E4]");
    EXPECT_EQ(ecparam_get(5), 9999.999);
    EXPECT_EQ(ecparam_get_int(96), 131072);
    EXPECT_EQ(ecparam_get(98), 8000);
    EXPECT_STREQ(ecparam_row(98)->name, "通讯周期");
    EXPECT_EQ(ecparam_get(70), 1);
    EXPECT_STREQ(ecparam_row(70)->range, "[0,   1]");
    // Row 7 has an empty range text, which ecparam_set treats as having no range (-2 below).
    EXPECT_STREQ(ecparam_row(7)->range, "");
    EXPECT_STREQ(ecparam_row(4)->name, "回零参数2");
    // Row 100 is past the table, so the lookup gives nullptr.
    EXPECT_EQ(ecparam_row(100), nullptr);
}

TEST_F(EcParam, SetChecksRowRangeAndBounds) {
    EXPECT_EQ(ecparam_set(100, 1), -1);
    EXPECT_EQ(ecparam_set(-1, 1), -1);
    // Rows 4 and 7 carry no range, so any value written to them is refused with -2.
    EXPECT_EQ(ecparam_set(4, 0), -2);
    EXPECT_EQ(ecparam_set(7, 0), -2);
    // 1000.5 and 0.009 fall just outside row 30's range, one on each side; 1000 is accepted and
    // written both to the value and to the row's copy field.
    EXPECT_EQ(ecparam_set(30, 1000.5), -3);
    EXPECT_EQ(ecparam_set(30, 0.009), -3);
    EXPECT_EQ(ecparam_set(30, 1000), 0);
    EXPECT_EQ(ecparam_get(30), 1000);
    EXPECT_EQ(ecparam_row(30)->copy, 1000);
    EXPECT_EQ(ecparam_set(0, 2), 0) << "both bounds are inclusive";
}

TEST_F(EcParam, MechanicsRowsUpdateTheWorkingCopies) {
    // Row 95 sets the lead, 96 the pulses, 97 the buffer depth and 99 the spare value; each write
    // reaches the working copies at once.
    EXPECT_EQ(ecparam_set(95, 5), 0);
    EXPECT_EQ(ecmaster_get_lead(), 5);
    // The overload that takes an axis gives the same lead, here for index 299.
    EXPECT_EQ(ecmaster_get_lead(299), 5);
    EXPECT_EQ(ecparam_set(96, 10000), 0);
    EXPECT_EQ(ecmaster_get_pulses(0), 10000);
    // Pulses per mm = 10000 / 5 = 2000.
    EXPECT_DOUBLE_EQ(ecmaster_pulses_per_mm(), 2000);
    EXPECT_EQ(ecparam_set(97, 4), 0);
    EXPECT_EQ(ecmaster_get_buffer_depth(), 4);
    EXPECT_EQ(ecparam_set(99, 1), 0);
    EXPECT_EQ(ecmaster_get_spare(), 1);
}

TEST_F(EcParam, CycleRowChangesTheTableButNotARunningCycle) {
    EXPECT_EQ(ecparam_set(98, 4000), 0);
    EXPECT_EQ(ecmaster_get_cycle_us(), 4000);
    // With the cycle timer marked running, row 98 changes only in the table; the working copy
    // keeps 4000.
    ecmaster_set_cycle_timer_running(true);
    EXPECT_EQ(ecparam_set(98, 2000), 0);
    EXPECT_EQ(ecparam_get(98), 2000);
    EXPECT_EQ(ecmaster_get_cycle_us(), 4000);
    ecmaster_set_cycle_timer_running(false);
}

// One ini text, the ecparam_load result it must give, and a check run on the table after the load.
struct LoadCase {
    const char* title;
    const char* file;
    int result;
    std::function<void()> check;
};

TEST_F(EcParam, LoadReadsTheFileAsTheTableSays) {
    const LoadCase cases[] = {
        {"adapter line with blanks and a comment", "70:1;enp3s0    // the adapter\n", 1,
         [] {
             EXPECT_EQ(ecparam_get(70), 1);
             // The text after ';' becomes the row text, cut before the blanks and the '//'
             // comment.
             EXPECT_STREQ(ecparam_text(70), "enp3s0");
         }},
        {"a text without a comment runs to the end", "71:0;my adapter / second\n", 1,
         [] { EXPECT_STREQ(ecparam_text(71), "my adapter / second"); }},
        {"cycle below its range stops at its line", "; first\n30:500\n98:50\n31:20\n", -3,
         [] {
             EXPECT_EQ(ecparam_get(30), 500);
             EXPECT_EQ(ecparam_get(98), 8000);
             EXPECT_EQ(ecparam_get(31), 3000) << "rows after the bad line keep their defaults";
         }},
        {"row 4 has no range", "4:0\n", -1, [] { EXPECT_EQ(ecparam_get(4), 0); }},
        {"a blank before the colon", "70 :1\n", -1, [] {}},
        {"text row out of range keeps its new text", "71:2;replaced\n", -1,
         [] { EXPECT_STREQ(ecparam_text(71), "replaced"); }},
        {"comments and empty lines count", "# a\n; b\n/ c\n\n   \n99:2\n", -6, [] {}},
        {"inner blanks are compacted", "   30:\t\t 250  \n", 1, [] { EXPECT_EQ(ecparam_get(30), 250); }},
        {"row 100 is bad", "100:1\n", -1, [] {}},
        {"negative row is bad", "-1:1\n", -1, [] {}},
        {"one field only", "30\n", -1, [] {}},
        {"exponent and sign", "31:+1E3\n5:-1.5e2\n", 1,
         [] {
             EXPECT_EQ(ecparam_get(31), 1000);
             EXPECT_EQ(ecparam_get(5), -150);
         }},
        {"a number is not a value", "30:nan\n", -1, [] { EXPECT_EQ(ecparam_get(30), 300); }},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.title);
        // Each case starts from the defaults, so none sees an earlier case's values.
        ecparam_load(nullptr);
        EXPECT_EQ(ecparam_load(WriteIni(c.file).c_str()), c.result);
        c.check();
    }
}

TEST_F(EcParam, LoadStartsFromTheDefaults) {
    ecparam_set(30, 10);
    // The load resets row 30 to its default of 300 before it applies the single line.
    EXPECT_EQ(ecparam_load(WriteIni("31:20\n").c_str()), 1);
    EXPECT_EQ(ecparam_get(30), 300);
    EXPECT_EQ(ecparam_get(31), 20);
}

TEST_F(EcParam, MissingFileLeavesTheDefaults) {
    ecparam_set(30, 10);
    // A missing file still resets the table and returns 0.
    EXPECT_EQ(ecparam_load((MakeTempFolder() + "/none.ini").c_str()), 0);
    EXPECT_EQ(ecparam_get(30), 300);
    EXPECT_EQ(ecparam_load(nullptr), 0);
}

TEST_F(EcParam, LongLinesAreReadInPiecesOf127Characters) {
    std::string line = "30:250" + std::string(121, ' ') + "x\n"; // 'x' falls into a second piece
    EXPECT_EQ(ecparam_load(WriteIni(line).c_str()), -2);
    EXPECT_EQ(ecparam_get(30), 250);
}

TEST_F(EcParam, TextsAreBoundedCopies) {
    std::string name(200, 'a');
    // A 120-character adapter text is stored whole.
    EXPECT_EQ(ecparam_load(WriteIni("70:1;" + name.substr(0, 120) + "\n").c_str()), 1);
    EXPECT_EQ(std::string(ecparam_text(70)).size(), 120u);
}

TEST_F(EcParam, DecimalCommaLocaleDoesNotChangeTheNumbers) {
    int result = 0;
    {
        // The decimal-comma locale is active only inside this block; the load runs inside it, and
        // the results are checked after the locale is restored.
        CommaLocaleScope comma(LC_ALL);
        ASSERT_TRUE(comma.Active());
        char check[16];
        // Shows that the locale took effect: printf formats 1.5 as 1,5.
        std::snprintf(check, sizeof check, "%.1f", 1.5);
        EXPECT_STREQ(check, "1,5") << "the locale uses a decimal comma";
        result = ecparam_load(WriteIni("95:10.5\n30:1E-2\n").c_str());
    }
    EXPECT_EQ(result, 1);
    // 10.5 and 1E-2 are still read with a decimal point.
    EXPECT_EQ(ecparam_get(95), 10.5);
    EXPECT_EQ(ecparam_get(30), 0.01);
}

} // namespace
