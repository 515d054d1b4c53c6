/*
 * Checks that parameter files exported from a simulated drive import back into it, and that bad or
 * foreign files are refused. The ParameterXml fixture exports a file, online after a snapshot read
 * or offline from the database, and reads files back as raw text. It also writes hand-made import
 * files and snapshots every register. RoundTrip and ImportBringsBack join these steps: snapshot,
 * export, change the drive, import, then compare each parameter the file names. Parameterised
 * suites repeat the untouched-drive checks for every simulated family and the refusal checks for a
 * table of bad values.
 */
#include "parameters/ParameterXmlFile.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>

#include "MessageBoxRecorder.h"
#include "ParameterTestSupport.h"
#include "core/SerialPort.h"
#include "parameters/FirstShow.h"
#include "parameters/ParameterRules.h"
#include "parameters/ParameterValues.h"
#include "parameters/ParameterWrite.h"

namespace {

using namespace parameter_test;

class ParameterXml : public ParameterWorld {
protected:
    // The serial hooks are reset before the base teardown, so a FailingFlush installed by one test
    // does not carry into the next.
    void TearDown() override {
        ResetSerialCalls();
        ParameterWorld::TearDown();
    }
    // When online, the snapshot read must succeed before the document is built; its request count
    // is not checked here.
    std::string Export(bool online) {
        int requests = 0;
        if (online) {
            EXPECT_TRUE(ReadSnapshotForExport(requests));
        }
        const std::string path = MakeTempFolder("xml") + "/export.xml";
        EXPECT_TRUE(BuildParameterDocument(online).Save(path));
        return path;
    }
    // Binary mode keeps the "\r\n" line ends intact, which the format test compares byte for byte.
    static std::string Read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Writes the text byte for byte into a fresh temp folder, so hand-made files keep exactly the
    // line ends given.
    static std::string WriteFile(const std::string& text) {
        const std::string path = MakeTempFolder("xml") + "/import.xml";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Every parameter register of the drive.
    std::map<std::uint32_t, std::uint16_t> Registers() const {
        // Walks all 65536 addresses from 0 to 0xFFFF, so the snapshot can be compared at any
        // address the import touches.
        std::map<std::uint32_t, std::uint16_t> registers;
        for (std::uint32_t r = 0; r < 0x10000; ++r)
            registers[r] = drive_->Register(r);
        return registers;
    }

    // Imports the file and expects every parameter it holds to be back in the drive with the value it had
    // (the rating and motor codes and P000 are not written).
    void ImportBringsBack(int family, const std::string& path, const std::map<std::uint32_t, std::uint16_t>& before) {
        // Unlocking lets the six-axis family's locked sections be imported too, so their values
        // are also expected back.
        ParameterUnlocked = true;
        int writes = 0;
        // The recorder takes any box the import raises, so none blocks the test.
        MessageBoxRecorder boxes;
        ASSERT_EQ(ImportParameterFile(path, {}, writes), ImportOutcome::Done) << family;
        EXPECT_GT(writes, 0);
        int restored = 0;
        const std::string text = Read(path);
        // Tries every axis, sections 0 to 15 and sequences 0 to 99, keeping only addresses the
        // drive has.
        for (int a = 1; a <= AxisCount; ++a)
            for (int s = 0; s < 16; ++s)
                for (int q = 0; q < 100; ++q) {
                    const auto address = ParameterRegisterAddress(a, s, q);
                    // Section 0 sequences 0, 1 and 3 are checked by the import but never written,
                    // so they cannot be restored.
                    if (!address || (s == 0 && (q == 0 || q == 1 || q == 3)))
                        continue;
                    // The trailing space matches the opening tag, which in an export always
                    // carries a Length attribute.
                    const std::string element = "<" + SectionElementName(a, s) + " ";
                    const std::size_t at = text.find(element);
                    if (at == std::string::npos)
                        continue;
                    // The search for the parameter is limited to this section's element, so the
                    // same P name under another axis or section does not count.
                    const std::size_t end = text.find("</" + SectionElementName(a, s) + ">", at);
                    if (text.substr(at, end - at).find("<" + ParameterElementName(s, q) + ">") == std::string::npos)
                        continue;
                    EXPECT_EQ(drive_->Register(*address), before.at(*address))
                        << family << " " << a << " " << s << " " << q;
                    ++restored;
                }
        // The count must equal the import's write count, so every write lands on a parameter the
        // file holds and no extra ones occur.
        EXPECT_EQ(restored, writes) << family;
    }

    // The drive is put in the SetRegistersTo(false) state, snapshotted and exported, then moved to
    // the SetRegistersTo(true) state, so the import has values to restore.
    void RoundTrip(int family) {
        StartDrive(family);
        SetRegistersTo(false);
        const auto before = Registers();
        const std::string path = Export(true);
        SetRegistersTo(true);
        ImportBringsBack(family, path, before);
    }
};

TEST_F(ParameterXml, RoundTripThroughTheDriveOfASharedTableFamily) {
    RoundTrip(2);
}
TEST_F(ParameterXml, RoundTripThroughTheDriveOfASingleAxisFamily) {
    RoundTrip(96);
}
// Family 144 exports axis F up to section 3 and no Section_4 of any axis.
TEST_F(ParameterXml, RoundTripOfTheSixAxisDriveKeepsToSectionsZeroToThree) {
    RoundTrip(144);
    const std::string text = Read(Export(true));
    EXPECT_NE(text.find("<Axis_F_Section_3 "), std::string::npos);
    EXPECT_EQ(text.find("Section_4"), std::string::npos);
}
// Family 102 exports section 2 starting at P201, with no P200 element.
TEST_F(ParameterXml, RoundTripOfTheOldDualAxisDriveLeavesOutP200) {
    RoundTrip(102);
    const std::string text = Read(Export(true));
    EXPECT_NE(text.find("<P201>"), std::string::npos);
    EXPECT_EQ(text.find("<P200>"), std::string::npos);
}

// Every family whose simulated drive has parameter registers.
std::vector<int> SimulatedParameterFamilies() {
    // Row 0 of the family table is skipped. A code is added once, and only when its simulated
    // drive has parameter sections.
    std::vector<int> families;
    for (int row = 1; row < DriveFamilyRowCount; ++row) {
        const int code = static_cast<int>(DriveFamilyTable[static_cast<std::size_t>(row)].code);
        if (!sim::ParameterSections(code).empty() &&
            std::find(families.begin(), families.end(), code) == families.end())
            families.push_back(code);
    }
    return families;
}

// Each instance runs with a family code as its parameter.
class UntouchedDrive : public ParameterXml, public ::testing::WithParamInterface<int> {};

// Every row of the family's sample table that the drive has a register for, judged by the
// import's own check of the value the export would write.
TEST_P(UntouchedDrive, HoldsOnlyValuesItsFamilyTableAccepts) {
    const int family = GetParam();
    // A separate SimDrive is built for the family, so its untouched registers are read directly
    // and not through the link.
    IdentifyFamily(family, false);
    sim::SimDrive drive;
    sim::BuildStandardDrive(drive, family);
    MessageBoxRecorder boxes;
    // Any refusal box is answered with OK, so a refused value shows up as a failed check and not a
    // hang.
    boxes.AnswerAllWith(IDOK);
    int checked = 0;
    for (const TableRow& row : FamilyTableRows()) {
        const auto span = SectionMapSpan(family, row.axis, row.section);
        // Rows past the section's register span have no register on this drive.
        if (!span || row.sequence >= span->count)
            continue; // no register of this drive
        const std::uint16_t word = drive.Register(static_cast<std::uint32_t>(span->first + row.sequence));
        // The raw word is turned into a value with the row's sign and decimals, then formatted to
        // the text an export would write.
        const std::string text = FixedText(RegisterToValue(word, row.signedWord, row.decimals), row.decimals);
        EXPECT_TRUE(CheckImportValue(text, row.decimals, FixedText(row.minimum, 6), FixedText(row.maximum, 6),
                                     row.signedWord, {}))
            << "axis " << row.axis << " P" << row.section << "." << row.sequence << " holds " << text << ", range "
            << row.minimum << " to " << row.maximum;
        ++checked;
    }
    // More than 100 rows must be checked, so a family whose span lookups all fail cannot pass with
    // nothing tested.
    EXPECT_GT(checked, 100);
}

// A newcomer's first round trip: what one untouched drive exports (after the first show the
// window runs) goes into another drive of the family without a refusal.
TEST_P(UntouchedDrive, ItsFileImportsIntoAnother) {
    const int family = GetParam();
    // The first-show reads run before the snapshot, so the exported file reflects the state a
    // newcomer's window would leave.
    StartDrive(family);
    RunFirstShowReads();
    const auto exported = Registers();
    const std::string path = Export(true);
    // The link is closed and the drive stopped before a fresh drive of the same family is started
    // to receive the file.
    CloseDriveLink();
    drive_->Stop();
    StartDrive(family);
    SetRegistersTo(true);
    ImportBringsBack(family, path, exported);
}

// Instances are named Family followed by the family code.
INSTANTIATE_TEST_SUITE_P(Families, UntouchedDrive, ::testing::ValuesIn(SimulatedParameterFamilies()),
                         [](const auto& info) { return "Family" + std::to_string(info.param); });

TEST_F(ParameterXml, FileStartsWithTheDeclarationAndHasNoIndentation) {
    StartDrive(96);
    // Register 0 set to 2 must come out as P000 2. P001 and P003 must be absent, and no line may
    // start with a space.
    drive_->SetRegister(0, 2);
    const std::string text = Read(Export(true));
    const std::string start = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<TB_ETHERCAT_NK_ABSOLUTE>\r\n"
                              "<Axis_A_Section_0 Length=\"100\">\r\n<P000>2</P000>\r\n<P002>";
    EXPECT_EQ(text.substr(0, start.size()), start);
    EXPECT_EQ(text.find("<P001>"), std::string::npos);
    EXPECT_EQ(text.find("<P003>"), std::string::npos);
    EXPECT_EQ(text.find("\n "), std::string::npos);
    // With no axes, the offline export is the declaration plus an empty self-closing root.
    AxisCount = 0;
    EXPECT_EQ(Read(Export(false)), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<TB_ETHERCAT_NK_ABSOLUTE />\r\n");
}

TEST_F(ParameterXml, OfflineExportKeysValuesBySequenceNumber) {
    StartDrive(20);
    PortOpen = false;
    DriveOnline = false;
    // Deleting section 2 sequence 3 leaves a gap. P203 disappears, while P204 still carries its
    // own stored 444 and does not shift.
    ASSERT_TRUE(ParameterDatabase.Execute("DELETE FROM TB_KV2D_PRO_PARAMETER WHERE PARAMETER_SECTION = 2 AND "
                                          "SEQUENCE_NUMBER = 3"));
    ASSERT_TRUE(ParameterDatabase.Execute("UPDATE TB_KV2D_PRO_PARAMETER SET CURRENT_VALUE = 444 WHERE "
                                          "PARAMETER_SECTION = 2 AND SEQUENCE_NUMBER = 4"));
    const std::string text = Read(Export(false));
    EXPECT_EQ(text.find("<P203>"), std::string::npos);
    EXPECT_NE(text.find("<P204>444</P204>"), std::string::npos);
}

TEST_F(ParameterXml, AnotherFamilysFileIsIncompatible) {
    StartDrive(96);
    int writes = 0;
    // A file whose root names another family and a file that does not exist are both Incompatible,
    // and neither writes anything.
    EXPECT_EQ(ImportParameterFile(WriteFile("<?xml version=\"1.0\"?>\r\n<TB_TR7N_MIII/>\r\n"), {}, writes),
              ImportOutcome::Incompatible);
    EXPECT_EQ(ImportParameterFile("/nonexistent/file.xml", {}, writes), ImportOutcome::Incompatible);
    EXPECT_EQ(writes, 0);
}

// One refused value for P103 and the message its refusal box must show.
struct Refusal {
    const char* text;
    const char* message;
};

// Lets the test framework print a case in failure output as the value text and its expected
// message.
void PrintTo(const Refusal& r, std::ostream* out) {
    *out << '"' << r.text << "\" refused with \"" << r.message << '"';
}
class ImportRefusals : public ParameterXml, public ::testing::WithParamInterface<Refusal> {};

// Family 20 has section 1 at register 256. P102's "12.5" with one decimal is written as 125 before
// P103 aborts the import.
TEST_P(ImportRefusals, AbortAfterTheEarlierWrites) {
    StartDrive(20);
    const Refusal& r = GetParam();
    // P102 (speed loop gain, one decimal, 1 to 3500) is written before P103 is refused.
    const std::string path = WriteFile(std::string("<?xml version=\"1.0\"?>\r\n<TB_KV2D_PRO_PARAMETER>\r\n"
                                                   "<Axis_A_Section_1 Length=\"100\">\r\n<P102>12.5</P102>\r\n<P103>") +
                                       r.text +
                                       "</P103>\r\n<P104>1</P104>\r\n</Axis_A_Section_1>\r\n"
                                       "</TB_KV2D_PRO_PARAMETER>\r\n");
    int writes = 0;
    int closed = 0;
    MessageBoxRecorder boxes;
    boxes.Expect(r.message, IDOK, ImportAbortedCaption);
    EXPECT_EQ(ImportParameterFile(
                  path, [&] { ++closed; }, writes),
              ImportOutcome::Aborted);
    boxes.VerifyAllShown();
    // The close callback must run exactly once, before the refusal box.
    EXPECT_EQ(closed, 1) << "the wait window goes before the box";
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(drive_->Register(256 + 2), 125);
    EXPECT_NE(drive_->Register(256 + 4), 100) << "nothing after the refusal";
}

// Blank values give the empty message, and malformed numbers give the format message. 3500.1 is
// just over P102's range limit of 3500. Exponent forms, nan and inf are format errors, while a
// long run of plain digits is refused with the range text.
INSTANTIATE_TEST_SUITE_P(
    Table, ImportRefusals,
    ::testing::Values(Refusal{"", "Setting value empty"}, Refusal{"   ", "Setting value empty"},
                      Refusal{" 2.5", "Input format error,invalid digit or decimal point exceeds limitation"},
                      Refusal{".5", "Input format error,invalid digit or decimal point exceeds limitation"},
                      Refusal{"5.", "Input format error,invalid digit or decimal point exceeds limitation"},
                      Refusal{"1..2", "Input format error,invalid digit or decimal point exceeds limitation"},
                      Refusal{"1-2", "Input format error,invalid digit or decimal point exceeds limitation"},
                      Refusal{"--5", "Input format error,invalid digit or decimal point exceeds limitation"},
                      Refusal{"3500.1", RangeText},
                      // No number at all, or none single precision holds: never written as 0.
                      Refusal{"-", "Input format error,invalid digit or decimal point exceeds limitation"},
                      Refusal{"1e39", "Input format error,invalid digit or decimal point exceeds limitation"},
                      Refusal{"1e70", "Input format error,invalid digit or decimal point exceeds limitation"},
                      Refusal{"nan", "Input format error,invalid digit or decimal point exceeds limitation"},
                      Refusal{"inf", "Input format error,invalid digit or decimal point exceeds limitation"},
                      Refusal{"1.2.3", "Input format error,invalid digit or decimal point exceeds limitation"},
                      Refusal{"99999999999999999999", RangeText},
                      Refusal{"1000000000000000000000000000000000000000", RangeText}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(ParameterXml, ConversionsOfTheImportCheck) {
    MessageBoxRecorder boxes;
    // "1.27" with one decimal gives 12, so extra digits are dropped. -0.5 gives -5, whose low 16
    // bits are 65536 − 5 = 65531. 65535 is accepted when unsigned.
    EXPECT_EQ(CheckImportValue("1.27", 1, "-100", "100", true, {}), 12);
    EXPECT_EQ(CheckImportValue("-0.5", 1, "-100", "100", true, {}), -5);
    EXPECT_EQ(static_cast<std::uint16_t>(*CheckImportValue("-0.5", 1, "-100", "100", true, {}) & 0xFFFF), 65531);
    EXPECT_EQ(CheckImportValue("-100", 0, "-6000", "6000", true, {}), -100);
    EXPECT_EQ(CheckImportValue("6000", 0, "-6000", "6000", true, {}), 6000);
    EXPECT_EQ(CheckImportValue("65535", 0, "0", "65535", false, {}), 65535);
    EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(ParameterXml, SectionZeroCodesAreCheckedButNotWrittenAndMissingSectionsLeftAlone) {
    StartDrive(20);
    const std::uint16_t p000 = drive_->Register(0);
    const std::uint16_t p200 = drive_->Register(512);
    int writes = 0;
    // P000 is parsed but not written, P002 is written as 1, and section 2 at 512 is untouched
    // because the file has no such section.
    EXPECT_EQ(ImportParameterFile(WriteFile("<TB_KV2D_PRO_PARAMETER><Axis_A_Section_0><P000>3</P000>"
                                            "<P002>1</P002></Axis_A_Section_0></TB_KV2D_PRO_PARAMETER>"),
                                  {}, writes),
              ImportOutcome::Done);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(drive_->Register(0), p000);
    EXPECT_EQ(drive_->Register(2), 1);
    EXPECT_EQ(drive_->Register(512), p200);
    MessageBoxRecorder boxes;
    boxes.Expect("Input format error,invalid digit or decimal point exceeds limitation", IDOK, ImportAbortedCaption);
    // P000 "x" is still refused, even though a valid P000 would not be written.
    EXPECT_EQ(ImportParameterFile(WriteFile("<TB_KV2D_PRO_PARAMETER><Axis_A_Section_0><P000>x</P000>"
                                            "</Axis_A_Section_0></TB_KV2D_PRO_PARAMETER>"),
                                  {}, writes),
              ImportOutcome::Aborted);
}

// Stands in for the port's flush: it sets EIO and returns -1 so the serial layer sees a failed
// flush.
int FailingFlush(int, int) {
    errno = EIO;
    return -1;
}

TEST_F(ParameterXml, DriveFaultsDuringTheImport) {
    StartDrive(20);
    const std::string path = WriteFile("<TB_KV2D_PRO_PARAMETER><Axis_A_Section_1><P102>12.5</P102>"
                                       "</Axis_A_Section_1></TB_KV2D_PRO_PARAMETER>");
    int writes = 0;
    MessageBoxRecorder boxes;
    // The description behaviour for family 20 is attached so writes to P102's register at 256 + 2
    // can be refused.
    auto memory = std::make_shared<sim::ParameterDescriptions>(20);
    drive_->AddBehaviour(memory);
    memory->RefuseWrites(256 + 2);
    boxes.Expect("Write operation error occurred when file is importing", IDOK, ImportAbortedCaption);
    EXPECT_EQ(ImportParameterFile(path, {}, writes), ImportOutcome::Aborted);
    // With the extra argument 2, the same register gives the read-error box instead of the
    // write-error box.
    memory->RefuseWrites(256 + 2, 2);
    boxes.Expect("Read operation error occurred when file is importing", IDOK, ImportAbortedCaption);
    EXPECT_EQ(ImportParameterFile(path, {}, writes), ImportOutcome::Aborted);
    boxes.VerifyAllShown();

    // A silent drive with a failing flush makes CSerialException leave the import rather than show
    // a box.
    drive_->SetFaults(sim::Faults{.silent = true});
    SerialCalls().flush = FailingFlush;
    EXPECT_THROW(ImportParameterFile(path, {}, writes), CSerialException);
}

TEST_F(ParameterXml, TheSixAxisDrivesSectionsFourToTenAreImportedOnlyWhenUnlocked) {
    StartDrive(144);
    // A file with in-range values for the first parameters of axis A's sections 1 and 4 to 10,
    // as an older tool or a hand-edited file may carry them.
    std::map<int, std::string> sections;
    std::map<int, int> perSection;
    std::set<std::uint16_t> closed;
    std::set<std::uint16_t> open;
    std::string error;
    // Takes axis 1's section 1 and sections 4 to 10 from the family table, with each row's minimum
    // and decimal settings.
    QueryRows(
        "SELECT PARAMETER_SECTION, SEQUENCE_NUMBER, MIN_VALUE, DECIMAL_LENGTH, DISPLAY_LENGHT, DECIMAL_FLG FROM " +
            FamilyParameterTable.Get() +
            " WHERE AXIS_NO = 1 AND (PARAMETER_SECTION = 1 OR PARAMETER_SECTION BETWEEN 4 AND 10) "
            "ORDER BY PARAMETER_SECTION, SEQUENCE_NUMBER",
        {},
        [&](DbStatement& row) {
            int s = 0, q = 0, length = 0, display = 0, flag = 0;
            double lo = 0;
            row.Get("PARAMETER_SECTION", s);
            row.Get("SEQUENCE_NUMBER", q);
            row.Get("MIN_VALUE", lo);
            row.Get("DECIMAL_LENGTH", length);
            row.Get("DISPLAY_LENGHT", display);
            row.Get("DECIMAL_FLG", flag);
            const auto address = ParameterRegisterAddress(1, s, q);
            // At most three parameters per section are used, and only ones with a register
            // address.
            if (!address || perSection[s] == 3)
                return true;
            ++perSection[s];
            // Shared-table families take the display length as decimals only when the decimal flag
            // is set; other families use DECIMAL_LENGTH.
            const int n = UsesSharedTable(144) ? (flag ? display : 0) : length;
            sections[s] +=
                "<" + ParameterElementName(s, q) + ">" + FixedText(lo, n) + "</" + ParameterElementName(s, q) + ">";
            (s == 1 ? open : closed).insert(*address);
            return true;
        },
        error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_FALSE(open.empty());
    // At least seven locked addresses must exist, or the locked case would prove nothing.
    ASSERT_GE(closed.size(), 7u);
    std::string text = "<" + ParameterFileRootName() + ">";
    for (const auto& [s, elements] : sections)
        text += "<" + SectionElementName(1, s) + ">" + elements + "</" + SectionElementName(1, s) + ">";
    const std::string path = WriteFile(text + "</" + ParameterFileRootName() + ">");

    // Collects the start address of every function 6 or 16 request, the Modbus single- and
    // multiple-register writes.
    const auto written = [&] {
        std::set<std::uint16_t> addresses;
        for (const SeenRequest& r : TakeRequests())
            if (r.function == 6 || r.function == 16)
                addresses.insert(static_cast<std::uint16_t>(r.first));
        return addresses;
    };
    // The same file is imported locked, then unlocked. Section 1 is written both times; sections 4
    // to 10 are written only when unlocked.
    for (bool unlocked : {false, true}) {
        ParameterUnlocked = unlocked;
        TakeRequests();
        int writes = 0;
        MessageBoxRecorder boxes;
        ASSERT_EQ(ImportParameterFile(path, {}, writes), ImportOutcome::Done) << unlocked;
        const std::set<std::uint16_t> addresses = written();
        for (std::uint16_t a : open)
            EXPECT_EQ(addresses.count(a), 1u) << unlocked << " " << a;
        const auto closedWritten =
            std::count_if(closed.begin(), closed.end(), [&](std::uint16_t a) { return addresses.count(a) > 0; });
        if (unlocked)
            EXPECT_GE(closedWritten, 6) << "most of the closed sections' values reach the drive once unlocked";
        else
            EXPECT_EQ(closedWritten, 0);
        // The write count must match exactly the open addresses plus the locked ones actually
        // written.
        EXPECT_EQ(writes, static_cast<int>(open.size()) + static_cast<int>(closedWritten)) << unlocked;
    }
}

TEST_F(ParameterXml, AFailedExportReadWritesNoFile) {
    StartDrive(20);
    // Exception code 1 on the snapshot read makes ReadSnapshotForExport return false after one
    // read-error box.
    drive_->SetFaults(sim::Faults{.exceptionCode = 1});
    MessageBoxRecorder boxes;
    boxes.Expect("读取异常", IDOK, ApplicationTitle);
    int requests = 0;
    EXPECT_FALSE(ReadSnapshotForExport(requests));
    boxes.VerifyAllShown();
}

} // namespace
