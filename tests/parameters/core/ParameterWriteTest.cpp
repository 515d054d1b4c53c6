/*
 * Tests the parameter write helpers. CheckValueText turns a typed text into Ok, Format, Range or
 * IntegerRange for a row's decimals, limits and sign. ValueTextFloat and ValueTextInteger read the
 * leading number of a text, and RegisterWord scales a value to the 16-bit word sent to the drive.
 * Telegram numbers map to list indexes and back. ReadBackParameter reads one register from a
 * simulated drive and stores it in the family's table, and WriteSucceeded maps link states to a
 * result.
 */
#include "parameters/ParameterWrite.h"

#include "ParameterTestSupport.h"

namespace {

using namespace parameter_test;

// One validation case: the typed text, the row's decimals, its limits as text, whether the word is
// signed, and the expected verdict.
struct CheckCase {
    const char* text;
    int decimals;
    const char* minimum;
    const char* maximum;
    bool signedWord;
    ValueCheck check;
};

// Gives a readable name for a verdict, so a failing case prints the verdict by name rather than as
// a number.
const char* CheckName(ValueCheck check) {
    switch (check) {
    case ValueCheck::Ok:
        return "Ok";
    case ValueCheck::Format:
        return "Format";
    case ValueCheck::Range:
        return "Range";
    case ValueCheck::IntegerRange:
        return "IntegerRange";
    }
    return "?";
}

// Googletest prints a failing parameter through this, in the form "text" (decimals, limits,
// signed) -> verdict.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << "\"" << c.text << "\" (" << c.decimals << " decimals, " << c.minimum << ".." << c.maximum
        << (c.signedWord ? ", signed" : "") << ") -> " << CheckName(c.check);
}

class ValueChecks : public ::testing::TestWithParam<CheckCase> {};

// Format checks come before range checks: "12.55" at one decimal is refused as Format even though
// it lies inside 0..300. Integer rows outside their table limits give IntegerRange, and decimal
// rows give Range.
TEST_P(ValueChecks, RunInTheirOrder) {
    const CheckCase& c = GetParam();
    EXPECT_EQ(CheckValueText(c.text, c.decimals, c.minimum, c.maximum, c.signedWord), c.check) << '"' << c.text << '"';
}

// ".5" is refused while "-.5" on a signed row passes. A text beyond a 16-bit word but inside the
// table limits gives Range, not IntegerRange: for example "40000" is refused on a signed row of
// −50000..50000 and accepted on an unsigned row of 0..50000.
INSTANTIATE_TEST_SUITE_P(Table, ValueChecks,
                         ::testing::Values(CheckCase{"12.5", 1, "0.0", "300.0", false, ValueCheck::Ok},
                                           CheckCase{"2.3", 1, "0.0", "300.0", false, ValueCheck::Ok},
                                           CheckCase{"-1.5", 1, "-300.0", "300.0", true, ValueCheck::Ok},
                                           CheckCase{"-.5", 1, "-300.0", "300.0", true, ValueCheck::Ok},
                                           CheckCase{"12.55", 1, "0.0", "300.0", false, ValueCheck::Format},
                                           CheckCase{".5", 1, "0.0", "300.0", false, ValueCheck::Format},
                                           CheckCase{"5.", 1, "0.0", "300.0", false, ValueCheck::Format},
                                           CheckCase{"1..2", 1, "0.0", "300.0", false, ValueCheck::Format},
                                           CheckCase{"1-2", 1, "0.0", "300.0", false, ValueCheck::Format},
                                           CheckCase{"1a", 1, "0.0", "300.0", false, ValueCheck::Format},
                                           CheckCase{"", 1, "0.0", "300.0", false, ValueCheck::Format},
                                           CheckCase{"--5", 0, "-10", "10", true, ValueCheck::Format},
                                           CheckCase{"1.5", 0, "0", "10", false, ValueCheck::Format},
                                           // The limits are inclusive; one step beyond is refused.
                                           CheckCase{"0.0", 1, "0.0", "300.0", false, ValueCheck::Ok},
                                           CheckCase{"300.0", 1, "0.0", "300.0", false, ValueCheck::Ok},
                                           CheckCase{"300.1", 1, "0.0", "300.0", false, ValueCheck::Range},
                                           CheckCase{"-0.1", 1, "0.0", "300.0", false, ValueCheck::Range},
                                           CheckCase{"6", 0, "0", "6", false, ValueCheck::Ok},
                                           CheckCase{"7", 0, "0", "6", false, ValueCheck::IntegerRange},
                                           CheckCase{"-6001", 0, "-6000", "6000", true, ValueCheck::IntegerRange},
                                           // A range the table allows but 16 bits do not.
                                           CheckCase{"70000", 0, "0", "100000", false, ValueCheck::Range},
                                           CheckCase{"40000", 0, "-50000", "50000", true, ValueCheck::Range},
                                           CheckCase{"40000", 0, "0", "50000", false, ValueCheck::Ok}));

// One text through the four kinds of row: integers signed and unsigned, one and two decimals.
struct PathCase {
    const char* text;
    ValueCheck signedWhole;   // 0 decimals, -32768 to 32767
    ValueCheck unsignedWhole; // 0 decimals, 0 to 65535
    ValueCheck oneDecimal;    // -100.0 to 100.0, signed
    ValueCheck twoDecimals;   // 0 to 655.35
};

void PrintTo(const PathCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

// Runs each text against four kinds of row, so a single table line shows how the row kind changes
// the verdict.
class ValueTexts : public ::testing::TestWithParam<PathCase> {};

// The limits passed here are 16-bit for the integer rows, and −100.0..100.0 and 0..655.35 for the
// decimal rows.
TEST_P(ValueTexts, AcceptedOrRefusedWithTheirText) {
    const PathCase& c = GetParam();
    EXPECT_EQ(CheckValueText(c.text, 0, "-32768", "32767", true), c.signedWhole);
    EXPECT_EQ(CheckValueText(c.text, 0, "0", "65535", false), c.unsignedWhole);
    EXPECT_EQ(CheckValueText(c.text, 1, "-100.0", "100.0", true), c.oneDecimal);
    EXPECT_EQ(CheckValueText(c.text, 2, "0", "655.35", false), c.twoDecimals);
}

using V = ValueCheck;
// Examples: "-32768" is accepted on the signed integer row but gives IntegerRange on the unsigned
// one. "6553.5" is Format on the integer rows and Range on the decimal rows. "12.5" passes at two
// decimals, so fewer decimals than the row allows are accepted. Sign prefixes other than a single
// minus, spaces, exponents, hex, nan and inf are always Format. The case names are the table
// indexes.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueTexts,
    ::testing::Values(PathCase{"-", V::Format, V::Format, V::Format, V::Format},
                      PathCase{"12abc", V::Format, V::Format, V::Format, V::Format},
                      PathCase{"nan", V::Format, V::Format, V::Format, V::Format},
                      PathCase{"inf", V::Format, V::Format, V::Format, V::Format},
                      PathCase{"99999999999", V::IntegerRange, V::IntegerRange, V::Range, V::Range},
                      PathCase{"2147483648", V::IntegerRange, V::IntegerRange, V::Range, V::Range},
                      PathCase{"-2147483649", V::IntegerRange, V::IntegerRange, V::Range, V::Range},
                      PathCase{"4294967296", V::IntegerRange, V::IntegerRange, V::Range, V::Range},
                      PathCase{"-32768", V::Ok, V::IntegerRange, V::Range, V::Range},
                      PathCase{"-32769", V::IntegerRange, V::IntegerRange, V::Range, V::Range},
                      PathCase{"32767", V::Ok, V::Ok, V::Range, V::Range},
                      PathCase{"32768", V::IntegerRange, V::Ok, V::Range, V::Range},
                      PathCase{"65535", V::IntegerRange, V::Ok, V::Range, V::Range},
                      PathCase{"65536", V::IntegerRange, V::IntegerRange, V::Range, V::Range},
                      PathCase{"+5", V::Format, V::Format, V::Format, V::Format},
                      PathCase{"+-5", V::Format, V::Format, V::Format, V::Format},
                      PathCase{" 5", V::Format, V::Format, V::Format, V::Format},
                      PathCase{"5 ", V::Format, V::Format, V::Format, V::Format},
                      PathCase{"1e3", V::Format, V::Format, V::Format, V::Format},
                      PathCase{"0x10", V::Format, V::Format, V::Format, V::Format},
                      PathCase{"12.5", V::Format, V::Format, V::Ok, V::Ok},
                      PathCase{"5,5", V::Format, V::Format, V::Format, V::Format},
                      PathCase{"", V::Format, V::Format, V::Format, V::Format},
                      PathCase{"1.2.3", V::Format, V::Format, V::Format, V::Format},
                      PathCase{".5", V::Format, V::Format, V::Format, V::Format},
                      PathCase{"5.", V::Format, V::Format, V::Format, V::Format},
                      PathCase{"--5", V::Format, V::Format, V::Format, V::Format},
                      PathCase{"1-2", V::Format, V::Format, V::Format, V::Format},
                      PathCase{"6553.5", V::Format, V::Format, V::Range, V::Range},
                      PathCase{"0", V::Ok, V::Ok, V::Ok, V::Ok},
                      PathCase{"-1", V::Ok, V::IntegerRange, V::Ok, V::Range}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The list's own texts (limits, tree columns) read from their start; no number reads as 0.
TEST(ValueTextReadings, LeadingNumbersOfTheListsTexts) {
    // ValueTextFloat reads the leading number and gives 0 when there is none. A leading space is
    // skipped but a tab is not. "1e3" stops before the exponent, "5,5" stops at the comma, "1.2.3"
    // stops at the second point, and "+-5" reads as −5.
    const std::pair<const char*, float> floats[] = {
        {"655.35", 655.35f}, {" 12", 12.0f}, {"+5", 5.0f},  {"-5", -5.0f},  {"1e3", 1.0f},
        {"abc", 0.0f},       {"", 0.0f},     {"5,5", 5.0f}, {"0x10", 0.0f}, {"12.7", 12.7f},
        {"1.2.3", 1.2f},     {"-", 0.0f},    {"--5", 0.0f}, {"+-5", -5.0f}, {"\t5", 0.0f}};
    for (const auto& [text, value] : floats)
        EXPECT_EQ(ValueTextFloat(text), value) << '"' << text << '"';
    // ValueTextInteger stops at a point, so "12.7" reads as 12. A value beyond 64 bits reads as 0,
    // while the largest 64-bit value is read exactly.
    const std::pair<const char*, long long> integers[] = {{"12", 12},
                                                          {" 12", 12},
                                                          {"+5", 5},
                                                          {"-5", -5},
                                                          {"12.7", 12},
                                                          {"abc", 0},
                                                          {"", 0},
                                                          {"-", 0},
                                                          {"--5", 0},
                                                          {"+-5", -5},
                                                          {"5,5", 5},
                                                          {"0x10", 0},
                                                          {"\t5", 0},
                                                          {"99999999999999999999", 0},
                                                          {"9223372036854775807", 9223372036854775807LL}};
    for (const auto& [text, value] : integers)
        EXPECT_EQ(ValueTextInteger(text), value) << '"' << text << '"';
}

// Texts that pass the character rules, or nearly, but are no number the row can hold: never 0.
INSTANTIATE_TEST_SUITE_P(
    NoNumber, ValueChecks,
    ::testing::Values(
        CheckCase{"-", 0, "-6000", "6000", true, ValueCheck::Format},
        CheckCase{"-", 1, "-300.0", "300.0", true, ValueCheck::Format},
        CheckCase{"--5", 1, "-300.0", "300.0", true, ValueCheck::Format},
        CheckCase{"1e39", 0, "-6000", "6000", true, ValueCheck::Format},
        CheckCase{"1e70", 1, "-300.0", "300.0", true, ValueCheck::Format},
        CheckCase{"nan", 0, "-6000", "6000", true, ValueCheck::Format},
        CheckCase{"inf", 0, "-6000", "6000", true, ValueCheck::Format},
        CheckCase{"1.2.3", 3, "0", "10", false, ValueCheck::Format},
        CheckCase{"99999999999999999999", 0, "-6000", "6000", true, ValueCheck::IntegerRange},
        CheckCase{"1000000000000000000000000000000000000000", 0, "-6000", "6000", true, ValueCheck::IntegerRange},
        CheckCase{"1000000000000000000000000000000000000000", 1, "-300.0", "300.0", true, ValueCheck::Range},
        CheckCase{"1000000000000000000000000000000000000000.0", 1, "-1", "1e40", true, ValueCheck::Range},
        CheckCase{"-100", 0, "-6000", "6000", true, ValueCheck::Ok},
        CheckCase{"-6000", 0, "-6000", "6000", true, ValueCheck::Ok},
        CheckCase{"6000", 0, "-6000", "6000", true, ValueCheck::Ok},
        CheckCase{"32767", 0, "-32768", "32767", true, ValueCheck::Ok},
        CheckCase{"65535", 0, "0", "65535", false, ValueCheck::Ok}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The value is scaled by 10 to the power of decimals and kept as the low 16 bits. For example,
// "-1.5" at one decimal is −15, which wraps to 65536 − 15 = 0xFFF1.
TEST(RegisterForm, ScalesFloorsAndKeepsTheLowSixteenBits) {
    EXPECT_EQ(RegisterWord(ValueTextFloat("12.5"), 1), 125);
    EXPECT_EQ(RegisterWord(ValueTextFloat("2.3"), 1), 23);
    EXPECT_EQ(RegisterWord(ValueTextFloat("-1.5"), 1), 0xFFF1);
    EXPECT_EQ(RegisterWord(ValueTextFloat("-.5"), 1), 0xFFFB);
    EXPECT_EQ(RegisterWord(ValueTextFloat("0.84"), 2), 84);
    EXPECT_FLOAT_EQ(ValueTextFloat("1.2.3"), 1.2f); // converts up to the second point
    // Expects exactly the double 2.345, which 2.345f widened to double is not. The stored value is
    // therefore worked out from the written form, not from the single-precision input.
    EXPECT_DOUBLE_EQ(StoredValueAfterWrite(ValueTextFloat("2.345"), 3), 2.345);
    EXPECT_DOUBLE_EQ(StoredValueAfterWrite(ValueTextFloat("12.5"), 1), 12.5);
}

// A typed text, its decimal count and the 16-bit word that must be sent for it.
struct ScalingCase {
    const char* text;
    int decimals;
    std::uint16_t word;
};

void PrintTo(const ScalingCase& c, std::ostream* out) {
    *out << '"' << c.text << "\" at " << c.decimals;
}

class WriteScaling : public ::testing::TestWithParam<ScalingCase> {};

// In single precision these land just below the whole number (2.10 x 100 is 209.99998): the
// write must still send the number the user typed, not one step less.
TEST_P(WriteScaling, SendsTheTypedNumberWhereSinglePrecisionFallsJustShort) {
    // Negative values wrap too. For example, "-2.10" at two decimals is −210, which becomes 65536
    // − 210 = 0xFF2E.
    const ScalingCase& c = GetParam();
    EXPECT_EQ(RegisterWord(ValueTextFloat(c.text), c.decimals), c.word) << c.text << " at " << c.decimals;
}

INSTANTIATE_TEST_SUITE_P(Table, WriteScaling,
                         ::testing::Values(ScalingCase{"2.10", 2, 210}, ScalingCase{"0.53", 2, 53},
                                           ScalingCase{"1.05", 2, 105}, ScalingCase{"2.35", 2, 235},
                                           ScalingCase{"0.251", 3, 251}, ScalingCase{"2.001", 3, 2001},
                                           ScalingCase{"0.0007", 4, 7}, ScalingCase{"0.0014", 4, 14},
                                           ScalingCase{"-2.10", 2, 0xFF2E}));

// Telegram text and list index are not always the same number: "105" is index 8, "111" is index
// 10, and "4" has no index. Going back, index 8 gives "105" and index 11 gives "11".
TEST(Telegrams, NumbersAndIndexes) {
    EXPECT_EQ(TelegramIndex("105"), 8);
    EXPECT_EQ(TelegramIndex("3"), 3);
    EXPECT_EQ(TelegramIndex("111"), 10);
    EXPECT_FALSE(TelegramIndex("4"));
    EXPECT_EQ(TelegramNumber(8), "105");
    EXPECT_EQ(TelegramNumber(11), "11");
}

// Read-back tests run against a simulated drive and a copy of the sample database.
class ReadBack : public ParameterWorld {};

// Reading section 1 parameter 2 of family 2 sends one single-register read at 0x2000 + 102. The
// word 345 is stored as 34.5 because that row has one decimal.
TEST_F(ReadBack, StoresTheDrivesValueUnderTheFamilysDisplayRule) {
    StartDrive(2);
    drive_->SetRegister(0x2000 + 100 + 2, 345); // section 1 parameter 2: one decimal
    const ReadBackResult result = ReadBackParameter(1, 2);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(TakeRequests(), (std::vector<SeenRequest>{{3, 0x2000 + 102, 1}}));
    EXPECT_FLOAT_EQ(StoredValue("TB_YJ8_GU_WD_HQ", 1, 2), 34.5f);
}

// For family 20, section 2 sits at 2·256, and the word written as −250 comes back signed as
// −250.0. The read of section 0 parameter 1 also returns a rating text derived from the register
// value 5.
TEST_F(ReadBack, FlatFamilyReadsSectionsAboveOneAtTheirRegister) {
    StartDrive(20);
    drive_->SetRegister(2 * 256 + 1, static_cast<std::uint16_t>(-250));
    EXPECT_TRUE(ReadBackParameter(2, 1).ok);
    EXPECT_EQ(TakeRequests(), (std::vector<SeenRequest>{{3, 2 * 256 + 1, 1}}));
    EXPECT_FLOAT_EQ(StoredValue("TB_KV2D_PRO_PARAMETER", 2, 1), -250.0f);
    drive_->SetRegister(1, 5);
    const ReadBackResult rating = ReadBackParameter(0, 1);
    EXPECT_EQ(rating.ratingText, std::optional<std::string>("WK06"));
}

// WriteSucceeded needs no drive. Only LinkDone and LinkIdle count as success, while an unusable
// answer, a busy link and a write error do not.
TEST_F(ReadBack, WriteOnlyZeroAndQueuedAreDone) {
    EXPECT_TRUE(WriteSucceeded(LinkDone));
    EXPECT_TRUE(WriteSucceeded(LinkIdle));
    EXPECT_FALSE(WriteSucceeded(LinkUnusableAnswer));
    EXPECT_FALSE(WriteSucceeded(LinkBusy));
    EXPECT_FALSE(WriteSucceeded(LinkWriteError));
}

} // namespace
