/*
 * Checks the dictionary's XML file in both directions. The import check is tested alone first.
 * CheckImportValue tests the range on the text's leading number before the format of the whole
 * text, and on success writes the scaled value's low and high 16-bit words. ExportDictionaryPart
 * then writes a table's objects into an XmlDocument, either from stored values or from a live
 * drive. ImportDictionaryPart reads a loaded document back, refusing a value or writing its
 * registers. The drive tests build single-object files or whole exports, import them into a
 * simulated drive and compare registers word for word. A final round trip puts every importable
 * object at each end of its range.
 */
#include "parameters/DictionaryXmlFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "MessageBoxRecorder.h"
#include "parameters/ParameterList.h"
#include "sim/StandardDrive.h"
#include "tests/parameters/core/DictionaryTestSupport.h"

namespace {

using namespace parameter_test;
using namespace dictionary_test;

TEST(DictionaryImportCheck, ValuesWithTwoDecimals) {
    // Both words start at 9, so the accepted value's writes to them show.
    std::uint16_t hi = 9;
    std::uint16_t lo = 9;
    // "12.34" scaled by 10² is 1234, which fits the low word with a zero high word.
    EXPECT_TRUE(CheckImportValue("12.34", "-100-100", hi, lo, 2).accepted);
    EXPECT_EQ(lo, 1234);
    EXPECT_EQ(hi, 0) << "the scaled value's upper bits, for an object of two registers";
    for (const char* text : {"12.345", ".5", "5.", "1-2", "1a"})
        EXPECT_EQ(CheckImportValue(text, "-100-100", hi, lo, 2).text, ImportFormatText) << text;
    EXPECT_TRUE(CheckImportValue("-0.5", "-100-100", hi, lo, 2).accepted);
    // -0.5 × 100 = -50, which in two's complement is 65536 - 50 = 0xFFCE.
    EXPECT_EQ(lo, 0xFFCE);
    EXPECT_EQ(CheckImportValue("   ", "-100-100", hi, lo, 2).text, "Setting value cannot be empty");
    // "500x" is refused on range, not format: its leading number 500 lies outside -100 to 100 and
    // is checked first.
    EXPECT_EQ(CheckImportValue("500x", "-100-100", hi, lo, 2).text,
              "The input value (500x) exceeds the parameter setting range.")
        << "the range before the format";
}

TEST(DictionaryImportCheck, IntegersAndThreeDecimals) {
    std::uint16_t hi = 0;
    std::uint16_t lo = 0;
    // 70000 is 0x11170. That splits into low 0x1170 and high 1.
    EXPECT_TRUE(CheckImportValue("70000", "0-100000", hi, lo, 0).accepted);
    EXPECT_EQ(lo, 0x1170);
    EXPECT_EQ(hi, 1);
    // The leading "1.2" lies in 0-10, but the whole text is not one number, so it is a format
    // refusal.
    EXPECT_EQ(CheckImportValue("1.2.3", "0-10", hi, lo, 3).text, ImportFormatText) << "not wholly a number";
}

// One import check case: the text, its range and decimals, whether it is accepted, and if refused
// which text it gets. The words are only checked on acceptance.
struct NumberCase {
    const char* text;
    const char* range;
    int decimals;
    bool accepted;
    bool rangeRefusal; // else the format text
    std::uint16_t low;
    std::uint16_t high;
};
// Lets failures name the case by its text, range and decimals instead of printing raw bytes.
void PrintTo(const NumberCase& c, std::ostream* out) {
    *out << '"' << c.text << "\" in " << c.range << ", " << c.decimals << " decimals";
}

class DictionaryImportNumbers : public ::testing::TestWithParam<NumberCase> {};

// The range is checked first, on the leading number; then the format, on the whole text. A text
// that starts with no number is a format fault whatever the range.
TEST_P(DictionaryImportNumbers, RefusedOrConvertedExactly) {
    const NumberCase& c = GetParam();
    // Both words start at 0xAAAA, so an accepted case must overwrite them with exactly the
    // expected words.
    std::uint16_t hi = 0xAAAA;
    std::uint16_t lo = 0xAAAA;
    const ImportCheck check = CheckImportValue(c.text, c.range, hi, lo, c.decimals);
    EXPECT_EQ(check.accepted, c.accepted) << c.text;
    if (c.accepted) {
        EXPECT_EQ(lo, c.low) << c.text;
        EXPECT_EQ(hi, c.high) << c.text;
    } else if (c.rangeRefusal) {
        EXPECT_EQ(check.text, std::string("The input value (") + c.text + ") exceeds the parameter setting range.");
    } else {
        EXPECT_EQ(check.text, ImportFormatText) << c.text;
    }
}

// "1e39" and "inf" fail on range and "nan" on format, because the leading-number range check sees
// them first. "-100" gives low 0xFF9C (65536 - 100) and high 0xFFFF. "-12.5" with one decimal is
// -125, which is 0xFF83.
INSTANTIATE_TEST_SUITE_P(
    Table, DictionaryImportNumbers,
    ::testing::Values(
        NumberCase{"-", "-6000-6000", 0, false, false, 0, 0}, NumberCase{"-", "-100-100", 2, false, false, 0, 0},
        NumberCase{"-", "1-100", 0, false, false, 0, 0}, NumberCase{"-", "10-20", 1, false, false, 0, 0},
        NumberCase{"abc", "1-100", 0, false, false, 0, 0}, NumberCase{".", "1-100", 2, false, false, 0, 0},
        NumberCase{"--5", "-6000-6000", 0, false, false, 0, 0}, NumberCase{"1e39", "-6000-6000", 0, false, true, 0, 0},
        NumberCase{"1e39", "-100-100", 2, false, true, 0, 0}, NumberCase{"1e70", "-6000-6000", 0, false, true, 0, 0},
        NumberCase{"1e30", "0-4294967295", 0, false, true, 0, 0},
        NumberCase{"nan", "-6000-6000", 0, false, false, 0, 0}, NumberCase{"inf", "-6000-6000", 0, false, true, 0, 0},
        NumberCase{"inf", "-100-100", 1, false, true, 0, 0},
        NumberCase{"99999999999999999999", "-6000-6000", 0, false, true, 0, 0},
        NumberCase{"99999999999999999999", "0-4294967295", 0, false, true, 0, 0},
        NumberCase{"-100", "-6000-6000", 0, true, false, 0xFF9C, 0xFFFF},
        NumberCase{"6000", "-6000-6000", 0, true, false, 6000, 0},
        NumberCase{"4294967295", "0-4294967295", 0, true, false, 0xFFFF, 0xFFFF},
        NumberCase{"-12.5", "-100-100", 1, true, false, 0xFF83, 0xFFFF}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Fixture for the file tests: the parameter world with nothing added.
class DictionaryXmlFile : public ParameterWorld {};

TEST_F(DictionaryXmlFile, OfflineExportWritesTheStoredValues) {
    // No drive is started. The export below, passed false, takes its values from the database, as
    // the test name's offline case says.
    IdentifyFamily(96, false);
    NameDictionaries(96);
    XmlDocument doc;
    ASSERT_TRUE(doc.SetDoc(DictionaryXmlDeclaration));
    LinkResult stop = 0;
    ASSERT_TRUE(ExportDictionaryPart(doc, {DictionaryTable::Objects6000h, "TB_ETHERCAT_6000H"}, false, stop));
    const std::string text = doc.Text();
    // The file starts with the UTF-8 declaration and uses CRLF line ends.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u);
    EXPECT_NE(text.find("<TB_ETHERCAT_6000H>\r\n<Dict_TB_ETHERCAT_6000H Length=\"40\">\r\n"
                        "<Index_0x603F_0x00>0</Index_0x603F_0x00>\r\n"),
              std::string::npos)
        << text.substr(0, 300);
    EXPECT_NE(text.find("<Index_0x6065_0x00>3000000</Index_0x6065_0x00>"), std::string::npos);
    XmlDocument profinet;
    profinet.SetDoc(DictionaryXmlDeclaration);
    ASSERT_TRUE(ExportDictionaryPart(profinet, {DictionaryTable::Profinet, ProfinetDictionaryTableName}, false, stop));
    // The Profinet part uses the element Dict_TR7N_PPROFINET_EPOS rather than Dict_ followed by
    // its table name.
    EXPECT_NE(profinet.Text().find(
                  "<TB_TR7N_PPROFINET_EPOS>\r\n<Dict_TR7N_PPROFINET_EPOS Length=\"25\">\r\n<P922>111</P922>"),
              std::string::npos);
    // A stored value with two decimals is written with both places, as "1.00".
    EXPECT_NE(profinet.Text().find("<P1120>1.00</P1120>"), std::string::npos);
}

// Family 99 exports only the Profinet table. Other families export their 2000h and 6000h tables,
// named by the family's row.
std::vector<DictionaryFilePart> FileParts(int family) {
    if (family == 99)
        return {{DictionaryTable::Profinet, ProfinetDictionaryTableName}};
    const int row = FindDriveFamilyRow(static_cast<std::uint32_t>(family));
    return {{DictionaryTable::Objects2000h, DriveFamilyTable[static_cast<std::size_t>(row)].dictionary2000h},
            {DictionaryTable::Objects6000h, DriveFamilyTable[static_cast<std::size_t>(row)].dictionary6000h}};
}

// Runs each test once per family listed in the instantiation below.
class UntouchedDriveObjects : public DictionaryXmlFile, public ::testing::WithParamInterface<int> {};

// Every object of the family's tables, shown or not, as the read shows it, judged by the
// import's own check.
TEST_P(UntouchedDriveObjects, HoldOnlyValuesTheirTablesAccept) {
    const int family = GetParam();
    // A standard drive built without a link: its registers are read directly, as an untouched
    // drive holds them.
    sim::SimDrive drive;
    sim::BuildStandardDrive(drive, family);
    for (const DictionaryFilePart& part : FileParts(family)) {
        int checked = 0;
        std::string error;
        QueryRows(
            "SELECT LOW_16BIT, HIGH_16BIT, DECIMAL_LENGTH, NEGATIVE_FLAG, MIN_MAX, SUB_INDEX FROM " + part.tableName,
            {},
            [&](DbStatement& row) {
                // Every row of the table is checked whether shown or not. LOW_16BIT and HIGH_16BIT
                // are register addresses, and HIGH_16BIT 0 means the object has one register.
                int low = 0, high = 0, decimals = 0, negative = 0;
                std::string range, key;
                row.Get("LOW_16BIT", low);
                row.Get("HIGH_16BIT", high);
                row.Get("DECIMAL_LENGTH", decimals);
                row.Get("NEGATIVE_FLAG", negative);
                row.Get("MIN_MAX", range);
                row.Get("SUB_INDEX", key);
                const std::uint16_t lo = drive.Register(static_cast<std::uint32_t>(low));
                // With no high register, the high word is 0, as the text functions expect for a
                // one-register object.
                const std::uint16_t hi = high != 0 ? drive.Register(static_cast<std::uint32_t>(high)) : 0;
                std::string text;
                if (part.table == DictionaryTable::Objects2000h)
                    text = ObjectText2000h(lo, negative != 0, decimals);
                else if (part.table == DictionaryTable::Objects6000h)
                    text = ObjectText6000h(hi, lo, negative != 0);
                else
                    text = ObjectTextProfinet(hi, lo, negative != 0, decimals);
                std::uint16_t wordHigh = 0;
                std::uint16_t wordLow = 0;
                // The formatted text must pass the same check an import applies. The last argument
                // tells the check whether the object spans two registers.
                const ImportCheck check = CheckImportValue(text, range, wordHigh, wordLow, decimals, high != 0);
                EXPECT_TRUE(check.accepted) << part.tableName << " register " << low << " (" << key << ") holds "
                                            << text << ", range " << range;
                ++checked;
                return true;
            },
            error);
        ASSERT_TRUE(error.empty()) << error;
        // Every table must have yielded more than 20 rows, so an empty or misnamed table cannot
        // pass.
        EXPECT_GT(checked, 20) << part.tableName;
    }
}

// What one untouched drive exports goes into another drive of the family, whole.
TEST_P(UntouchedDriveObjects, TheirFileImportsIntoAnother) {
    const int family = GetParam();
    sim::SimDrive* drive = &StartDrive(family);
    NameDictionaries(family);
    const std::vector<DictionaryFilePart> parts = FileParts(family);
    XmlDocument doc;
    doc.SetDoc(DictionaryXmlDeclaration);
    LinkResult stop = 0;
    for (const auto& part : parts)
        ASSERT_TRUE(ExportDictionaryPart(doc, part, true, stop)) << int(stop);
    // One single-register object and one two-register object, each changed on the fresh drive and
    // expected back after the import.
    const std::uint16_t changed = family == 99 ? sim::ProfinetObjectsFirstRegister + 2 : 0x0105;
    const std::uint16_t wide =
        family == 99 ? sim::DictionaryObjectRegister(sim::ProfinetObjects(), sim::ProfinetObjectsFirstRegister, 13)
                     : sim::DictionaryObjectRegister(sim::DictionaryObjects6000h(), sim::Objects6000hFirstRegister, 19);
    const std::uint16_t before = drive->Register(changed);
    const std::uint16_t wideLow = drive->Register(wide);
    const std::uint16_t wideHigh = drive->Register(wide + 1u);
    // Closing the link and stopping the drive first lets StartDrive bring up a fresh drive of the
    // family.
    CloseDriveLink();
    drive->Stop();
    drive = &StartDrive(family);
    drive->SetRegister(changed, static_cast<std::uint16_t>(before + 1));
    // Overwrites both words of the two-register object with 12, so the import has to restore each
    // word.
    drive->SetRegister32(wide, 12);
    XmlDocument loaded;
    ASSERT_TRUE(loaded.LoadText(doc.Text()));
    MessageBoxRecorder boxes;
    for (const auto& part : parts) {
        const auto outcome = ImportDictionaryPart(loaded, part, 0);
        // Each part must import to Done with at least one write, and print its text on failure.
        EXPECT_EQ(outcome.end, DictionaryImportOutcome::End::Done) << outcome.text;
        EXPECT_GT(outcome.written, 0);
    }
    EXPECT_EQ(drive->Register(changed), before);
    EXPECT_EQ(drive->Register(wide), wideLow);
    EXPECT_EQ(drive->Register(wide + 1u), wideHigh);
}

INSTANTIATE_TEST_SUITE_P(Families, UntouchedDriveObjects, ::testing::Values(96, 104, 105, 99),
                         [](const auto& info) { return "Family" + std::to_string(info.param); });

TEST_F(DictionaryXmlFile, UnknownKeysAndMissingPartsWriteNothing) {
    StartDrive(96);
    NameDictionaries(96);
    XmlDocument doc;
    // The file holds only a 6000h part. One key is known (0x6040), one has an empty main index,
    // and one names an object outside the table.
    ASSERT_TRUE(doc.LoadText(std::string(DictionaryXmlDeclaration) +
                             "<TB_ETHERCAT_6000H><Dict_TB_ETHERCAT_6000H Length=\"2\">"
                             "<Index_0x6040_0x00>7</Index_0x6040_0x00><Index__0x00>5</Index__0x00>"
                             "<Index_0x2FFF_0x00>5</Index_0x2FFF_0x00></Dict_TB_ETHERCAT_6000H></TB_ETHERCAT_6000H>"));
    TakeRequests();
    // The file has no 2000h part, so that import ends PartMissing.
    auto outcome = ImportDictionaryPart(doc, {DictionaryTable::Objects2000h, "TB_ETHERCAT_2000H"}, 0);
    EXPECT_EQ(outcome.end, DictionaryImportOutcome::End::PartMissing);
    outcome = ImportDictionaryPart(doc, {DictionaryTable::Objects6000h, "TB_ETHERCAT_6000H"}, 0);
    EXPECT_EQ(outcome.end, DictionaryImportOutcome::End::Done);
    EXPECT_EQ(outcome.written, 1);
    EXPECT_EQ(outcome.skipped, 2);
    // The only write is 7 to the register after the first 6000h register, for 0x6040. The two
    // unknown keys count as skipped.
    EXPECT_EQ(TakeRequests(), (std::vector<SeenRequest>{{6, sim::Objects6000hFirstRegister + 1, 7}}));
}

TEST_F(DictionaryXmlFile, ASilentDriveEndsTheExport) {
    sim::SimDrive& drive = StartDrive(99);
    drive.SetFaults(sim::Faults{.silent = true});
    XmlDocument doc;
    doc.SetDoc(DictionaryXmlDeclaration);
    LinkResult stop = 0;
    // An online export from a silent drive fails, and the stop result says LinkReadError.
    EXPECT_FALSE(ExportDictionaryPart(doc, {DictionaryTable::Profinet, ProfinetDictionaryTableName}, true, stop));
    EXPECT_EQ(stop, LinkReadError);
}

// One dictionary object as the database places it in the drive.
struct ObjectPlace {
    DictionaryTable table = DictionaryTable::Objects2000h;
    std::string tableName;
    std::string element; // its element in the file
    // low and high are register addresses, and high is 0 for a one-register object. display and
    // negative are flags, read as 0 or not.
    int low = 0, high = 0, decimals = 0, display = 0, negative = 0;
    std::string range, mainIndex, attrib;
};

// Reads every row's placement from a dictionary table and builds the element name each object has
// in the file. Profinet tables select no MAIN_INDEX.
std::vector<ObjectPlace> Objects(DictionaryTable table, const std::string& tableName) {
    std::vector<ObjectPlace> objects;
    std::string error;
    const bool profinet = table == DictionaryTable::Profinet;
    QueryRows(
        "SELECT " + std::string(profinet ? "" : "MAIN_INDEX, ") +
            "SUB_INDEX, LOW_16BIT, HIGH_16BIT, DECIMAL_LENGTH, DISPLAY_FLAG, NEGATIVE_FLAG, MIN_MAX, ATTRIB FROM " +
            tableName,
        {},
        [&](DbStatement& row) {
            ObjectPlace o;
            o.table = table;
            o.tableName = tableName;
            std::string sub;
            if (!profinet)
                row.Get("MAIN_INDEX", o.mainIndex);
            row.Get("SUB_INDEX", sub);
            row.Get("LOW_16BIT", o.low);
            row.Get("HIGH_16BIT", o.high);
            row.Get("DECIMAL_LENGTH", o.decimals);
            row.Get("DISPLAY_FLAG", o.display);
            row.Get("NEGATIVE_FLAG", o.negative);
            row.Get("MIN_MAX", o.range);
            row.Get("ATTRIB", o.attrib);
            // Strips trailing spaces. An all-space text comes out empty, because npos + 1 wraps to
            // 0.
            const auto trim = [](std::string t) { return t.erase(t.find_last_not_of(' ') + 1); };
            if (profinet)
                o.element = trim(sub);
            else if (table == DictionaryTable::Objects2000h)
                o.element = "Index_" + trim(o.mainIndex);
            else
                o.element = "Index_" + trim(o.mainIndex) + "_" + trim(sub);
            objects.push_back(o);
            return true;
        },
        error);
    EXPECT_TRUE(error.empty()) << error;
    return objects;
}

// Returns the first object whose element matches. If none matches, it records a failure and
// returns a default object.
ObjectPlace Object(DictionaryTable table, const std::string& tableName, const std::string& element) {
    for (const ObjectPlace& o : Objects(table, tableName))
        if (o.element == element)
            return o;
    ADD_FAILURE() << element;
    return {};
}

// Builds a one-object file in the exported layout, declared with Length 1. Profinet uses the same
// fixed Dict_ element name as its export.
std::string PartFile(const ObjectPlace& o, const std::string& text) {
    const std::string top = o.table == DictionaryTable::Profinet ? ProfinetDictionaryTableName : o.tableName;
    const std::string dict = o.table == DictionaryTable::Profinet ? "Dict_TR7N_PPROFINET_EPOS" : "Dict_" + o.tableName;
    return std::string(DictionaryXmlDeclaration) + "<" + top + "><" + dict + " Length=\"1\"><" + o.element + ">" +
           text + "</" + o.element + "></" + dict + "></" + top + ">";
}

// One import case on a live drive: the family, the element, the file text, and either the refusal
// kind or the resulting register value.
struct ImportCase {
    int family;
    const char* element;
    const char* text;
    const char* refusal;  // "format", "range", or nullptr: written
    std::int64_t written; // the register value the drive then holds
};

void PrintTo(const ImportCase& c, std::ostream* out) {
    *out << c.family << " " << c.element << " \"" << c.text << "\"";
}

class DictionaryImportOnDrive : public ParameterWorld, public ::testing::WithParamInterface<ImportCase> {};

// A value is refused with its text and leaves the drive alone, or reaches it exactly.
TEST_P(DictionaryImportOnDrive, RefusedOrWrittenExactly) {
    const ImportCase& c = GetParam();
    sim::SimDrive& drive = StartDrive(c.family);
    drive.SetFaults(sim::Faults{.lateMilliseconds = 2, .splitPauseMilliseconds = 1});
    NameDictionaries(c.family);
    const bool profinet = c.family == 99;
    // Skips the six characters of "Index_". A second underscore marks a main index plus sub index,
    // which only 6000h elements have. Family 99 is settled before this is used.
    const bool is6000h = std::string(c.element).find('_', 6) != std::string::npos;
    const DictionaryFilePart part = profinet
                                        ? DictionaryFilePart{DictionaryTable::Profinet, ProfinetDictionaryTableName}
                                    : is6000h ? DictionaryFilePart{DictionaryTable::Objects6000h, "TB_ETHERCAT_6000H"}
                                              : DictionaryFilePart{DictionaryTable::Objects2000h, "TB_ETHERCAT_2000H"};
    const ObjectPlace o = Object(part.table, part.tableName, c.element);
    // Distinct fill patterns in the low and high registers show whether a refused import touched
    // either word.
    drive.SetRegister(static_cast<std::uint32_t>(o.low), 0x5A5A);
    if (o.high != 0)
        drive.SetRegister(static_cast<std::uint32_t>(o.high), 0xA5A5);
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadText(PartFile(o, c.text)));
    TakeRequests();
    const DictionaryImportOutcome outcome = ImportDictionaryPart(doc, part, 0);
    if (c.refusal) {
        EXPECT_EQ(outcome.end, DictionaryImportOutcome::End::Refused);
        EXPECT_EQ(outcome.text, std::string(c.refusal) == "format" ? std::string(ImportFormatText)
                                                                   : "The input value (" + std::string(c.text) +
                                                                         ") exceeds the parameter setting range.");
        // A refused value must send no request with function 6 and leave both fill patterns in
        // place.
        for (const SeenRequest& r : TakeRequests())
            EXPECT_NE(r.function, 6) << r;
        EXPECT_EQ(drive.Register(static_cast<std::uint32_t>(o.low)), 0x5A5A);
        if (o.high != 0) {
            EXPECT_EQ(drive.Register(static_cast<std::uint32_t>(o.high)), 0xA5A5);
        }
        return;
    }
    EXPECT_EQ(outcome.end, DictionaryImportOutcome::End::Done) << outcome.text;
    EXPECT_EQ(outcome.written, 1);
    // Casting to unsigned gives the two's complement bits of a negative value. For example,
    // -2147483648 gives low 0x0000 and high 0x8000.
    const auto bits = static_cast<std::uint64_t>(c.written);
    EXPECT_EQ(drive.Register(static_cast<std::uint32_t>(o.low)), bits & 0xFFFF);
    if (o.high != 0) {
        EXPECT_EQ(drive.Register(static_cast<std::uint32_t>(o.high)), (bits >> 16) & 0xFFFF);
    }
}

// 0x6065: 0-4294967295, two registers. P2531: 1-2147483647 and P2530: the int32 range, two
// registers. P2545 (one decimal) and P1120 (two) sit in one register, below their ranges' ends.
INSTANTIATE_TEST_SUITE_P(
    Table, DictionaryImportOnDrive,
    ::testing::Values(ImportCase{96, "Index_0x6065_0x00", "-", "format", 0},
                      ImportCase{96, "Index_0x6065_0x00", "12abc", "format", 0},
                      ImportCase{96, "Index_0x6065_0x00", "nan", "format", 0},
                      ImportCase{96, "Index_0x6065_0x00", "inf", "range", 0},
                      ImportCase{96, "Index_0x6065_0x00", "99999999999", "range", 0},
                      ImportCase{96, "Index_0x6065_0x00", "-1", "range", 0},
                      ImportCase{96, "Index_0x6065_0x00", "4294967296", "range", 0},
                      ImportCase{96, "Index_0x6065_0x00", "0", nullptr, 0},
                      ImportCase{96, "Index_0x6065_0x00", "2147483648", nullptr, 2147483648LL},
                      ImportCase{96, "Index_0x6065_0x00", "4294967295", nullptr, 4294967295LL},
                      ImportCase{96, "Index_0x607A_0x00", "-2147483649", "range", 0},
                      ImportCase{96, "Index_0x607A_0x00", "-2147483648", nullptr, -2147483648LL},
                      ImportCase{96, "Index_0x607A_0x00", "2147483647", nullptr, 2147483647},
                      ImportCase{96, "Index_0x607A_0x00", "2147483648", "range", 0},
                      ImportCase{99, "P2531", "2147483648", "range", 0},
                      ImportCase{99, "P2531", "2147483647", nullptr, 2147483647},
                      ImportCase{99, "P2531", "1", nullptr, 1}, ImportCase{99, "P2531", "0", "range", 0},
                      ImportCase{99, "P2531", "99999999999", "range", 0}, ImportCase{99, "P2531", "-", "format", 0},
                      ImportCase{99, "P2530", "-2147483648", nullptr, -2147483648LL},
                      ImportCase{99, "P2530", "-2147483649", "range", 0}, ImportCase{99, "P2545", "7000.0", "range", 0},
                      ImportCase{99, "P2545", "6553.6", "range", 0}, ImportCase{99, "P2545", "6553.5", nullptr, 65535},
                      ImportCase{99, "P2545", "12abc", "format", 0}, ImportCase{99, "P1120", "999.00", "range", 0},
                      ImportCase{99, "P1120", "655.35", nullptr, 65535}, ImportCase{99, "P1120", "inf", "range", 0},
                      ImportCase{99, "P1120", "nan", "format", 0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The register value an object holds at one end of its range: the range's end, or the end of
// what its registers hold where the range reaches past them.
std::int64_t EndValue(const ObjectPlace& o, bool upper) {
    // Parses the MIN_MAX text into the range's lower and upper ends.
    double lower = 0;
    double high = 0;
    ParseMinMaxDouble(o.range, lower, high);
    // Covers only 0 to 3 decimals, the only objects the round trip below uses.
    const double scale = o.decimals == 0 ? 1 : o.decimals == 1 ? 10 : o.decimals == 2 ? 100 : 1000;
    // The small addition keeps a product landing just under a whole number from flooring one step
    // low.
    const auto raw = static_cast<std::int64_t>(std::floor((upper ? high : lower) * scale + 0.0001));
    // The bounds of what the registers hold: signed or unsigned, 16 bits for one register or 32
    // bits for two. For example, an unsigned one-register object whose range reaches 7000.0 at one
    // decimal clamps 70000 to 65535.
    const std::int64_t least = o.high != 0 ? (o.negative ? INT32_MIN : 0) : (o.negative ? INT16_MIN : 0);
    const std::int64_t most =
        o.high != 0 ? (o.negative ? INT32_MAX : UINT32_MAX) : (o.negative ? INT16_MAX : UINT16_MAX);
    return std::clamp(raw, least, most);
}

TEST_F(DictionaryXmlFile, EveryObjectAtItsEndsComesBackByteForByte) {
    for (int family : {96, 99}) {
        SCOPED_TRACE(family);
        sim::SimDrive& drive = StartDrive(family);
        NameDictionaries(family);
        std::vector<DictionaryFilePart> parts;
        if (family == 96)
            parts = {{DictionaryTable::Objects2000h, "TB_ETHERCAT_2000H"},
                     {DictionaryTable::Objects6000h, "TB_ETHERCAT_6000H"}};
        else
            parts = {{DictionaryTable::Profinet, ProfinetDictionaryTableName}};
        std::vector<ObjectPlace> written; // the objects an import writes
        for (const auto& part : parts)
            for (const ObjectPlace& o : Objects(part.table, part.tableName))
                if (o.display != 0 && !IsLockedObject(o.table, o.mainIndex, o.attrib) && o.decimals >= 0 &&
                    o.decimals <= 3)
                    written.push_back(o);
        // More than 20 such objects must exist, so a filter that drops nearly everything cannot
        // pass.
        ASSERT_GT(written.size(), 20u);
        // Splits a value into its words, writing the high word only when the object has a second
        // register.
        const auto put = [&drive](const ObjectPlace& o, std::int64_t value) {
            const auto bits = static_cast<std::uint64_t>(value);
            drive.SetRegister(static_cast<std::uint32_t>(o.low), static_cast<std::uint16_t>(bits & 0xFFFF));
            if (o.high != 0)
                drive.SetRegister(static_cast<std::uint32_t>(o.high), static_cast<std::uint16_t>(bits >> 16));
        };
        const auto held = [&drive](const ObjectPlace& o) {
            std::int64_t v = drive.Register(static_cast<std::uint32_t>(o.low));
            if (o.high != 0)
                v += std::int64_t{drive.Register(static_cast<std::uint32_t>(o.high))} << 16;
            return v;
        };
        const auto exportFile = [&] {
            XmlDocument doc;
            doc.SetDoc(DictionaryXmlDeclaration);
            LinkResult stop = 0;
            for (const auto& part : parts)
                EXPECT_TRUE(ExportDictionaryPart(doc, part, true, stop)) << int(stop);
            return doc.Text();
        };
        // For each end, the test exports with every object at that end, moves them all to the
        // opposite end, and imports the file. It then checks every object is back at the exported
        // end.
        for (bool upper : {false, true}) {
            SCOPED_TRACE(upper ? "upper ends" : "lower ends");
            for (const ObjectPlace& o : written)
                put(o, EndValue(o, upper));
            const std::string file = exportFile();
            // Moving every object to the other end makes each one differ from the file before the
            // import, unless a range's two ends are equal.
            for (const ObjectPlace& o : written)
                put(o, EndValue(o, !upper));
            XmlDocument loaded;
            ASSERT_TRUE(loaded.LoadText(file));
            for (const auto& part : parts) {
                const auto outcome = ImportDictionaryPart(loaded, part, 0);
                EXPECT_EQ(outcome.end, DictionaryImportOutcome::End::Done) << outcome.text;
            }
            for (const ObjectPlace& o : written) {
                const auto bits = static_cast<std::uint64_t>(EndValue(o, upper));
                EXPECT_EQ(held(o), static_cast<std::int64_t>(o.high != 0 ? bits & 0xFFFFFFFF : bits & 0xFFFF))
                    << o.element << " " << o.range;
            }
            // Exporting again after the import must give the same file byte for byte.
            EXPECT_EQ(exportFile(), file);
        }
        // Stops this family's drive, so the next family starts on a fresh one.
        CloseDriveLink();
        drive.Stop();
    }
}

} // namespace
