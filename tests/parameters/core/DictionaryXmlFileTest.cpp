#include "parameters/DictionaryXmlFile.h"

#include "tests/parameters/core/DictionaryTestSupport.h"

namespace {

using namespace parameter_test;
using namespace dictionary_test;

TEST(DictionaryImportCheck, ValuesWithTwoDecimals) {
    std::uint16_t hi = 9;
    std::uint16_t lo = 9;
    EXPECT_TRUE(CheckImportValue("12.34", "-100-100", hi, lo, 2).accepted);
    EXPECT_EQ(lo, 1234);
    EXPECT_EQ(hi, 9) << "the high word stays";
    for (const char* text : {"12.345", ".5", "5.", "1-2", "1a"})
        EXPECT_EQ(CheckImportValue(text, "-100-100", hi, lo, 2).text, ImportFormatText) << text;
    EXPECT_TRUE(CheckImportValue("-0.5", "-100-100", hi, lo, 2).accepted);
    EXPECT_EQ(lo, 0xFFCE);
    EXPECT_EQ(CheckImportValue("   ", "-100-100", hi, lo, 2).text, "Setting value cannot be empty");
    EXPECT_EQ(CheckImportValue("500x", "-100-100", hi, lo, 2).text,
              "The input value (500x) exceeds the parameter setting range.")
        << "the range before the format";
}

TEST(DictionaryImportCheck, IntegersAndThreeDecimals) {
    std::uint16_t hi = 0;
    std::uint16_t lo = 0;
    EXPECT_TRUE(CheckImportValue("70000", "0-100000", hi, lo, 0).accepted);
    EXPECT_EQ(lo, 0x1170);
    EXPECT_EQ(hi, 1);
    EXPECT_EQ(CheckImportValue("1.2.3", "0-10", hi, lo, 3).text, ImportFormatText) << "not wholly a number";
}

struct NumberCase {
    const char* text;
    const char* range;
    int decimals;
    bool accepted;
    bool rangeRefusal; // else the format text
    std::uint16_t low;
    std::uint16_t high;
};
class DictionaryImportNumbers : public ::testing::TestWithParam<NumberCase> {};

// The range is checked first, on the leading number; then the format, on the whole text.
TEST_P(DictionaryImportNumbers, RefusedOrConvertedExactly) {
    const NumberCase& c = GetParam();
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

INSTANTIATE_TEST_SUITE_P(Table, DictionaryImportNumbers,
                         ::testing::Values(NumberCase{"-", "-6000-6000", 0, false, false, 0, 0},
                                           NumberCase{"-", "-100-100", 2, false, false, 0, 0},
                                           NumberCase{"--5", "-6000-6000", 0, false, false, 0, 0},
                                           NumberCase{"1e39", "-6000-6000", 0, false, true, 0, 0},
                                           NumberCase{"1e39", "-100-100", 2, false, true, 0, 0},
                                           NumberCase{"1e70", "-6000-6000", 0, false, true, 0, 0},
                                           NumberCase{"1e30", "0-4294967295", 0, false, true, 0, 0},
                                           NumberCase{"nan", "-6000-6000", 0, false, false, 0, 0},
                                           NumberCase{"inf", "-6000-6000", 0, false, true, 0, 0},
                                           NumberCase{"inf", "-100-100", 1, false, true, 0, 0},
                                           NumberCase{"99999999999999999999", "-6000-6000", 0, false, true, 0, 0},
                                           NumberCase{"99999999999999999999", "0-4294967295", 0, false, true, 0, 0},
                                           NumberCase{"-100", "-6000-6000", 0, true, false, 0xFF9C, 0xFFFF},
                                           NumberCase{"6000", "-6000-6000", 0, true, false, 6000, 0},
                                           NumberCase{"4294967295", "0-4294967295", 0, true, false, 0xFFFF, 0xFFFF},
                                           NumberCase{"-12.5", "-100-100", 1, true, false, 0xFF83, 0xAAAA}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

class DictionaryXmlFile : public ParameterWorld {};

TEST_F(DictionaryXmlFile, OfflineExportWritesTheStoredValues) {
    IdentifyFamily(96, false);
    NameDictionaries(96);
    XmlDocument doc;
    ASSERT_TRUE(doc.SetDoc(DictionaryXmlDeclaration));
    LinkResult stop = 0;
    ASSERT_TRUE(ExportDictionaryPart(doc, {DictionaryTable::Objects6000h, "TB_ETHERCAT_6000H"}, false, stop));
    const std::string text = doc.Text();
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u);
    EXPECT_NE(text.find("<TB_ETHERCAT_6000H>\r\n<Dict_TB_ETHERCAT_6000H Length=\"40\">\r\n"
                        "<Index_0x603F_0x00>0</Index_0x603F_0x00>\r\n"),
              std::string::npos)
        << text.substr(0, 300);
    EXPECT_NE(text.find("<Index_0x6065_0x00>3000000</Index_0x6065_0x00>"), std::string::npos);
    XmlDocument profinet;
    profinet.SetDoc(DictionaryXmlDeclaration);
    ASSERT_TRUE(ExportDictionaryPart(profinet, {DictionaryTable::Profinet, ProfinetDictionaryTableName}, false, stop));
    EXPECT_NE(profinet.Text().find(
                  "<TB_TR7N_PPROFINET_EPOS>\r\n<Dict_TR7N_PPROFINET_EPOS Length=\"25\">\r\n<P922>111</P922>"),
              std::string::npos);
    EXPECT_NE(profinet.Text().find("<P1120>1.00</P1120>"), std::string::npos);
}

TEST_F(DictionaryXmlFile, RoundTripOnTheDrive) {
    for (int family : {96, 99}) {
        sim::SimDrive& drive = StartDrive(family);
        NameDictionaries(family);
        std::vector<DictionaryFilePart> parts;
        if (family == 96)
            parts = {{DictionaryTable::Objects2000h, "TB_ETHERCAT_2000H"},
                     {DictionaryTable::Objects6000h, "TB_ETHERCAT_6000H"}};
        else
            parts = {{DictionaryTable::Profinet, ProfinetDictionaryTableName}};
        if (family == 96) // the drive's own parameter values lie outside the sample ranges
            for (const DictionaryRow& row : Rows(DictionaryTable::Objects2000h, "TB_ETHERCAT_2000H")) {
                std::uint16_t lo = 0;
                std::uint16_t hi = 0;
                if (ObjectWords(row.value.text, row.decimals, lo, hi))
                    drive.SetRegister(
                        static_cast<std::uint32_t>(std::stoi(row.cells[0].substr(2), nullptr, 16) - 0x2000), lo);
            }
        XmlDocument doc;
        doc.SetDoc(DictionaryXmlDeclaration);
        LinkResult stop = 0;
        for (const auto& part : parts)
            ASSERT_TRUE(ExportDictionaryPart(doc, part, true, stop)) << int(stop);
        const std::uint16_t changed = family == 96 ? 0x0105 : sim::ProfinetObjectsFirstRegister + 2;
        const std::uint16_t wide =
            family == 96
                ? sim::DictionaryObjectRegister(sim::DictionaryObjects6000h(), sim::Objects6000hFirstRegister, 19)
                : sim::DictionaryObjectRegister(sim::ProfinetObjects(), sim::ProfinetObjectsFirstRegister, 13);
        const std::uint16_t before = drive.Register(changed);
        const std::uint16_t wideLow = drive.Register(wide);
        const std::uint16_t wideHigh = drive.Register(wide + 1u);
        drive.SetRegister(changed, static_cast<std::uint16_t>(before + 1));
        drive.SetRegister32(wide, 12);
        XmlDocument loaded;
        ASSERT_TRUE(loaded.LoadText(doc.Text()));
        for (const auto& part : parts) {
            const auto outcome = ImportDictionaryPart(loaded, part, 0);
            EXPECT_EQ(outcome.end, DictionaryImportOutcome::End::Done) << outcome.text;
            EXPECT_GT(outcome.written, 0);
        }
        EXPECT_EQ(drive.Register(changed), before) << family;
        EXPECT_EQ(drive.Register(wide), wideLow) << family;
        EXPECT_EQ(drive.Register(wide + 1u), wideHigh) << family;
        CloseDriveLink();
        drive.Stop();
    }
}

TEST_F(DictionaryXmlFile, UnknownKeysAndMissingPartsWriteNothing) {
    StartDrive(96);
    NameDictionaries(96);
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadText(std::string(DictionaryXmlDeclaration) +
                             "<TB_ETHERCAT_6000H><Dict_TB_ETHERCAT_6000H Length=\"2\">"
                             "<Index_0x6040_0x00>7</Index_0x6040_0x00><Index__0x00>5</Index__0x00>"
                             "<Index_0x2FFF_0x00>5</Index_0x2FFF_0x00></Dict_TB_ETHERCAT_6000H></TB_ETHERCAT_6000H>"));
    TakeRequests();
    auto outcome = ImportDictionaryPart(doc, {DictionaryTable::Objects2000h, "TB_ETHERCAT_2000H"}, 0);
    EXPECT_EQ(outcome.end, DictionaryImportOutcome::End::PartMissing);
    outcome = ImportDictionaryPart(doc, {DictionaryTable::Objects6000h, "TB_ETHERCAT_6000H"}, 0);
    EXPECT_EQ(outcome.end, DictionaryImportOutcome::End::Done);
    EXPECT_EQ(outcome.written, 1);
    EXPECT_EQ(outcome.skipped, 2);
    EXPECT_EQ(TakeRequests(), (std::vector<SeenRequest>{{6, sim::Objects6000hFirstRegister + 1, 7}}));
}

TEST_F(DictionaryXmlFile, ASilentDriveEndsTheExport) {
    sim::SimDrive& drive = StartDrive(99);
    drive.SetFaults(sim::Faults{.silent = true});
    XmlDocument doc;
    doc.SetDoc(DictionaryXmlDeclaration);
    LinkResult stop = 0;
    EXPECT_FALSE(ExportDictionaryPart(doc, {DictionaryTable::Profinet, ProfinetDictionaryTableName}, true, stop));
    EXPECT_EQ(stop, LinkReadError);
}

} // namespace
