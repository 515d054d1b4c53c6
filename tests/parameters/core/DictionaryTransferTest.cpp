/*
 * Checks the dictionary transfer against a simulated drive in both directions. A read fetches each
 * row's object from the drive, reports its text through the rowRead event and stores it in the
 * family's dictionary table. A save writes the marked rows back and reports each cleared mark
 * through markCleared. Each test starts a drive, names that family's dictionary tables, loads the
 * grid rows from the database, turns them into transfer rows and calls TransferDictionaryRows.
 * Where a test counts drive requests, it empties the request log just before the transfer, so the
 * later comparison sees only what the transfer sent.
 */
#include "parameters/DictionaryTransfer.h"

#include <cmath>
#include <map>
#include <set>

#include "tests/parameters/core/DictionaryTestSupport.h"

namespace {

using namespace parameter_test;
using namespace dictionary_test;

// Fixture over the parameter world that adds a drive start naming the dictionary tables, and two
// lookups of values already stored in the database.
class DictionaryTransfer : public ParameterWorld {
protected:
    // Names the tables after the drive starts, so the transfer looks up the table names this
    // family's identification gives.
    sim::SimDrive& Start(int family) {
        sim::SimDrive& drive = StartDrive(family);
        NameDictionaries(family);
        return drive;
    }
    static long long Stored6000h(const std::string& index, const std::string& sub) {
        // The value starts at -1, so a key that matches no row comes back as -1 rather than
        // leaving the vector empty.
        std::vector<double> value(1, -1.0);
        ParameterDatabase.QueryDouble(
            "SELECT SETTING_VALUE FROM TB_ETHERCAT_6000H WHERE MAIN_INDEX = ? AND SUB_INDEX = ?", "SETTING_VALUE",
            value, DbParams{index, sub});
        // Keys are matched as stored, with the main index padded by two spaces (for example
        // "0x6064  "). The double is truncated to a whole number for comparison.
        return static_cast<long long>(value[0]);
    }
    static double StoredProfinet(int id) {
        // Same -1 default as Stored6000h, here looked up by PARAMETER_ID in the Profinet table.
        std::vector<double> value(1, -1.0);
        ParameterDatabase.QueryDouble("SELECT SETTING_VALUE FROM TB_TR7N_PPROFINET_EPOS WHERE PARAMETER_ID = ?",
                                      "SETTING_VALUE", value, BindValues(static_cast<long long>(id)));
        return value[0];
    }
};

TEST_F(DictionaryTransfer, ReadStores6000hObjectsWithTheirSignRule) {
    Start(96);
    auto rows = Rows(DictionaryTable::Objects6000h, "TB_ETHERCAT_6000H");
    // The grid shows one row per object the simulated drive defines for the 6000h table.
    ASSERT_EQ(rows.size(), sim::DictionaryObjects6000h().size());
    std::vector<std::pair<int, std::string>> heard;
    DictionaryTransferEvents events;
    events.rowRead = [&](int row, const std::string& text) { heard.emplace_back(row, text); };
    const auto outcome = TransferDictionaryRows(DictionaryTable::Objects6000h, "TB_ETHERCAT_6000H", DictionaryRead,
                                                TransferRows(rows, DictionaryTable::Objects6000h), events);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.stopResult, 0);
    ASSERT_EQ(heard.size(), rows.size());
    // Each stored value keeps the sign its object's type gives. 0x60FD holds 2147483649, which
    // would be negative if read as a signed 32-bit value.
    EXPECT_EQ(Stored6000h("0x6064  ", "0x00"), -123400);
    EXPECT_EQ(Stored6000h("0x6071  ", "0x00"), -200) << "16-bit signed";
    EXPECT_EQ(Stored6000h("0x60FD  ", "0x00"), 2147483649LL) << "unsigned 32 bits";
    // 0x03AD is 941 in decimal. That matches the text the last row's rowRead reported.
    EXPECT_EQ(Stored6000h("0x6502  ", "0x00"), 0x03AD);
    EXPECT_EQ(heard.back().second, "941");
}

// The low word with the sign its data type gives: an unsigned object above 32767 stays positive.
TEST_F(DictionaryTransfer, ReadStores2000hObjectsFromTheLowWord) {
    sim::SimDrive& drive = Start(96);
    // Each 2000h object sits at register index - 0x2000, so 0x2101 reads register 0x0101. With one
    // decimal, 34000 reads as 3400.0.
    drive.SetRegister(0x0101, 34000);  // 0x2101, UINT16, one decimal
    // As INT16, 0xFFF6 is -10, and one decimal makes it -1.0.
    drive.SetRegister(0x0124, 0xFFF6); // 0x2124, INT16, one decimal
    // 0x8000 as INT16 is the most negative value, -32768.
    drive.SetRegister(0x0200, 0x8000); // 0x2200, INT16
    drive.SetRegister(0x0207, 0xFFFF); // 0x2207, INT16
    // The same 0xFFFF word reads as 65535 under UINT16, against -1 for 0x2207 under INT16.
    drive.SetRegister(0x0001, 0xFFFF); // 0x2001, UINT16
    auto rows = Rows(DictionaryTable::Objects2000h, "TB_ETHERCAT_2000H");
    ASSERT_GT(rows.size(), 100u);
    std::map<std::string, std::string> heard;
    DictionaryTransferEvents events;
    events.rowRead = [&](int row, const std::string& text) {
        // Texts are keyed by the row's first cell, the padded main index, so the checks below look
        // them up as "0x2101  ".
        heard[rows[static_cast<std::size_t>(row)].cells[0]] = text;
    };
    const auto outcome = TransferDictionaryRows(DictionaryTable::Objects2000h, "TB_ETHERCAT_2000H", DictionaryRead,
                                                TransferRows(rows, DictionaryTable::Objects2000h), events);
    EXPECT_TRUE(outcome.ok);
    ASSERT_EQ(heard.size(), rows.size());
    EXPECT_EQ(heard["0x2101  "], "3400.0");
    EXPECT_EQ(heard["0x2124  "], "-1.0");
    EXPECT_EQ(heard["0x2200  "], "-32768");
    EXPECT_EQ(heard["0x2207  "], "-1");
    EXPECT_EQ(heard["0x2001  "], "65535");
    // Every row: its data type decides how the word reads (texts read with the point in any locale).
    for (const DictionaryRow& row : rows) {
        // Parses the hex digits after "0x". stoi stops at the trailing spaces, so "0x2101  " gives
        // 0x2101.
        const int index = std::stoi(row.cells[0].substr(2), nullptr, 16);
        const std::uint16_t word = drive.Register(static_cast<std::uint32_t>(index - 0x2000));
        const std::string& type = row.cells[3];
        ASSERT_TRUE(type == "INT16" || type == "UINT16") << row.cells[0];
        // The expected value is the word cast to int16_t for INT16 or kept unsigned for UINT16,
        // then divided by 10 to the row's decimals. For example, 0xFFF6 with one decimal gives -10
        // / 10 = -1.
        const double value = (type == "INT16" ? static_cast<std::int16_t>(word) : word) / std::pow(10.0, row.decimals);
        EXPECT_NEAR(LeadingNumber(heard[row.cells[0]]), value, 1e-9) << row.cells[0];
    }
}

// Marks 0x2003 and 0x2005 for a save. Only 0x2005 may be written, yet both marks must be cleared.
TEST_F(DictionaryTransfer, SaveWritesMarkedRowsButNever2003) {
    sim::SimDrive& drive = Start(96);
    auto rows = Rows(DictionaryTable::Objects2000h, "TB_ETHERCAT_2000H");
    auto transfer = TransferRows(rows, DictionaryTable::Objects2000h);
    int locked = -1;
    int other = -1;
    for (int i = 0; i < static_cast<int>(transfer.size()); ++i) {
        if (transfer[static_cast<std::size_t>(i)].cell0 == "0x2003  ")
            locked = i;
        else if (transfer[static_cast<std::size_t>(i)].cell0 == "0x2005  ")
            other = i;
    }
    ASSERT_GE(locked, 0);
    ASSERT_GE(other, 0);
    transfer[static_cast<std::size_t>(locked)].marked = true;
    transfer[static_cast<std::size_t>(locked)].valueText = "7";
    transfer[static_cast<std::size_t>(other)].marked = true;
    transfer[static_cast<std::size_t>(other)].valueText = "-3";
    // Register 3 holds 0x2003; its value before the save must survive it.
    const std::uint16_t before = drive.Register(3);
    // Empties the request log so the comparison below sees only the save's requests.
    TakeRequests();
    std::vector<int> cleared;
    DictionaryTransferEvents events;
    events.markCleared = [&](int row) { cleared.push_back(row); };
    const auto outcome =
        TransferDictionaryRows(DictionaryTable::Objects2000h, "TB_ETHERCAT_2000H", DictionarySave, transfer, events);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(drive.Register(3), before);
    const int decimals = rows[static_cast<std::size_t>(other)].decimals;
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    // Computes the words "-3" becomes under 0x2005's decimals, so the expected register value
    // follows the row's scale.
    ASSERT_TRUE(ObjectWords("-3", decimals, low, high));
    EXPECT_EQ(drive.Register(5), low);
    // Exactly one request with function 6 goes to register 5 with the low word. No request goes to
    // register 3.
    EXPECT_EQ(TakeRequests(), (std::vector<SeenRequest>{{6, 5, low}})) << "one write, none for 0x2003";
    // Marks clear in row order, including the mark on 0x2003, which was never written.
    EXPECT_EQ(cleared, (std::vector<int>{locked, other}));
}

TEST_F(DictionaryTransfer, SaveSplitsA32BitValueIntoItsTwoRegisters) {
    sim::SimDrive& drive = Start(96);
    auto rows = Rows(DictionaryTable::Objects6000h, "TB_ETHERCAT_6000H");
    auto transfer = TransferRows(rows, DictionaryTable::Objects6000h);
    std::vector<DictionaryTransferRow> one;
    for (auto& row : transfer)
        if (row.cell0 == "0x607A  ") {
            row.marked = true;
            row.valueText = "-3";
            one.push_back(row);
        }
    ASSERT_EQ(one.size(), 1u);
    // Register of simulated object 19 in the 6000h layout; the save of 0x607A is expected to land
    // there, low word first.
    const std::uint16_t low =
        sim::DictionaryObjectRegister(sim::DictionaryObjects6000h(), sim::Objects6000hFirstRegister, 19);
    const auto outcome =
        TransferDictionaryRows(DictionaryTable::Objects6000h, "TB_ETHERCAT_6000H", DictionarySave, one, {});
    EXPECT_TRUE(outcome.ok);
    // -3 as a 32-bit two's complement value is 0xFFFFFFFD. That gives 0xFFFD in the low register
    // and 0xFFFF in the one after it.
    EXPECT_EQ(drive.Register(low), 0xFFFD);
    EXPECT_EQ(drive.Register(low + 1u), 0xFFFF);
}

// P2545 (one decimal) and P1120 (two) sit in one register, though their ranges reach further.
TEST_F(DictionaryTransfer, SaveWritesNoValueItsRegistersCannotHold) {
    sim::SimDrive& drive = Start(99);
    // The drive answers with small delays here, and the outcome must not depend on them.
    drive.SetFaults(sim::Faults{.lateMilliseconds = 2, .splitPauseMilliseconds = 1});
    auto rows = Rows(DictionaryTable::Profinet, ProfinetDictionaryTableName);
    auto transfer = TransferRows(rows, DictionaryTable::Profinet);
    // Finds the row whose second cell is the key followed only by spaces, so "P2545" cannot match
    // a longer name. It marks that row in place, sets its text and returns a copy. If no row
    // matches, the test records a failure and gets an empty row.
    const auto row = [&](const char* key, const char* text) {
        for (auto& r : transfer)
            if (r.cell1.rfind(key, 0) == 0 &&
                r.cell1.find_first_not_of(' ', std::string(key).size()) == std::string::npos) {
                r.marked = true;
                r.valueText = text;
                return r;
            }
        ADD_FAILURE() << key;
        return DictionaryTransferRow{};
    };
    const std::uint16_t p2545 =
        sim::DictionaryObjectRegister(sim::ProfinetObjects(), sim::ProfinetObjectsFirstRegister, 22);
    const std::uint16_t p1120 =
        sim::DictionaryObjectRegister(sim::ProfinetObjects(), sim::ProfinetObjectsFirstRegister, 2);
    // Fills both registers with 0x5A5A, so any write to them shows.
    drive.SetRegister(p2545, 0x5A5A);
    drive.SetRegister(p1120, 0x5A5A);
    std::vector<int> cleared;
    DictionaryTransferEvents events;
    events.markCleared = [&](int index) { cleared.push_back(index); };
    TakeRequests();
    auto outcome = TransferDictionaryRows(DictionaryTable::Profinet, ProfinetDictionaryTableName, DictionarySave,
                                          {row("P2545", "7000.0"), row("P1120", "999.00")}, events);
    EXPECT_FALSE(outcome.ok) << "Write failure, not success";
    // A refused save keeps every mark, so markCleared never fires.
    EXPECT_TRUE(cleared.empty()) << "the rows keep their marks";
    // No request with function 6 is sent: both values are refused before anything reaches the
    // drive.
    for (const SeenRequest& r : TakeRequests())
        EXPECT_NE(r.function, 6) << r;
    EXPECT_EQ(drive.Register(p2545), 0x5A5A);
    EXPECT_EQ(drive.Register(p1120), 0x5A5A);
    outcome = TransferDictionaryRows(DictionaryTable::Profinet, ProfinetDictionaryTableName, DictionarySave,
                                     {row("P2545", "6553.5"), row("P1120", "655.35")}, events);
    EXPECT_TRUE(outcome.ok);
    // Mark indexes refer to the two-row list passed in, not to the full table.
    EXPECT_EQ(cleared, (std::vector<int>{0, 1}));
    EXPECT_EQ(drive.Register(p2545), 65535);
    EXPECT_EQ(drive.Register(p1120), 65535);
}

TEST_F(DictionaryTransfer, ARowMissingFromTheTableIsSkipped) {
    Start(96);
    TakeRequests();
    // Fields in order are the main index, sub index, mark and value text. 0x9999 has no row in the
    // 6000h table.
    std::vector<DictionaryTransferRow> rows = {{"0x9999  ", "0x00", true, "5"}};
    auto outcome = TransferDictionaryRows(DictionaryTable::Objects6000h, "TB_ETHERCAT_6000H", DictionaryRead, rows, {});
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.skippedRows, 1);
    // A save skips the unknown row as the read did, and neither sends any request.
    outcome = TransferDictionaryRows(DictionaryTable::Objects6000h, "TB_ETHERCAT_6000H", DictionarySave, rows, {});
    EXPECT_EQ(outcome.skippedRows, 1);
    EXPECT_TRUE(TakeRequests().empty());
    // A hand-built Profinet row is also counted as skipped, and no request goes out.
    outcome = TransferDictionaryRows(DictionaryTable::Profinet, "TB_TR7N_PPROFINET_EPOS", DictionaryRead,
                                     {{"x1", "P922", false, ""}}, {});
    EXPECT_EQ(outcome.skippedRows, 1);
    EXPECT_TRUE(TakeRequests().empty());
}

TEST_F(DictionaryTransfer, ASilentEtherCatDriveStopsTheReadAtTheFirstRow) {
    sim::SimDrive& drive = Start(96);
    auto rows = Rows(DictionaryTable::Objects6000h, "TB_ETHERCAT_6000H");
    // Keeps the stored 0x603F value, to show the failed read leaves it unchanged.
    const long long before = Stored6000h("0x603F  ", "0x00");
    drive.SetFaults(sim::Faults{.silent = true});
    int heard = 0;
    DictionaryTransferEvents events;
    events.rowRead = [&](int, const std::string&) { ++heard; };
    const auto outcome = TransferDictionaryRows(DictionaryTable::Objects6000h, "TB_ETHERCAT_6000H", DictionaryRead,
                                                TransferRows(rows, DictionaryTable::Objects6000h), events);
    // On the 6000h table a silent drive stops the whole read at the first row. The stop result is
    // LinkReadError, and no rowRead fires.
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.stopResult, LinkReadError);
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(Stored6000h("0x603F  ", "0x00"), before);
    // The stop result maps to its link failure text.
    EXPECT_STREQ(DictionaryLinkFailureText(outcome.stopResult), "读取异常");
}

TEST_F(DictionaryTransfer, ASilentProfinetDriveIsAskedForEveryRowAndNothingIsStored) {
    sim::SimDrive& drive = Start(99);
    auto rows = Rows(DictionaryTable::Profinet, ProfinetDictionaryTableName);
    // The Profinet grid holds one row per simulated Profinet object.
    ASSERT_EQ(rows.size(), sim::ProfinetObjects().size());
    rows.resize(3); // three rows keep the silent waits short
    drive.SetFaults(sim::Faults{.silent = true});
    TakeRequests();
    const auto outcome = TransferDictionaryRows(DictionaryTable::Profinet, ProfinetDictionaryTableName, DictionaryRead,
                                                TransferRows(rows, DictionaryTable::Profinet), {});
    EXPECT_FALSE(outcome.ok);
    // Unlike the 6000h read, a silent Profinet read does not stop: stopResult stays 0 while ok is
    // false.
    EXPECT_EQ(outcome.stopResult, 0) << "no stop";
    std::set<int> asked;
    for (const SeenRequest& r : TakeRequests())
        asked.insert(r.first);
    // Every one of the three rows was still asked for, at addresses 0x1600 to 0x1602.
    EXPECT_EQ(asked, (std::set<int>{0x1600, 0x1601, 0x1602}));
    // The stored values stay as they were. A working read stores 105 and 2.5 for these ids
    // instead.
    EXPECT_DOUBLE_EQ(StoredProfinet(1), 111.0);
    EXPECT_DOUBLE_EQ(StoredProfinet(3), 1.0);
}

TEST_F(DictionaryTransfer, ProfinetReadScalesAndStores) {
    Start(99);
    auto rows = Rows(DictionaryTable::Profinet, ProfinetDictionaryTableName);
    const auto outcome = TransferDictionaryRows(DictionaryTable::Profinet, ProfinetDictionaryTableName, DictionaryRead,
                                                TransferRows(rows, DictionaryTable::Profinet), {});
    EXPECT_TRUE(outcome.ok);
    EXPECT_DOUBLE_EQ(StoredProfinet(1), 105.0);
    EXPECT_DOUBLE_EQ(StoredProfinet(3), 2.5);
    EXPECT_DOUBLE_EQ(StoredProfinet(5), -5000.0);
}

TEST_F(DictionaryTransfer, ATableNameThatIsNotPlainDoesNothing) {
    Start(96);
    TakeRequests();
    // A table name containing anything beyond a plain name makes the transfer fail before any
    // request reaches the drive.
    const auto outcome = TransferDictionaryRows(DictionaryTable::Objects6000h, "TB_X; DROP TABLE Y", DictionaryRead,
                                                {{"0x603F  ", "0x00", false, ""}}, {});
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(TakeRequests().empty());
}

} // namespace
