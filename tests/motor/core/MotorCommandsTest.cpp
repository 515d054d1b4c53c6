/*
 * Tests the motor tools' drive commands (commit, store, encoder clears, zeroing, parameter writes
 * and read-out) against a simulated drive, comparing the exact register writes each one sends.
 * Drive() builds a MotorTestDrive, connects it and then sets the program-wide family, parameter
 * section map, tool family and axis that the commands read. It also attaches the fixture's
 * WriteLog, so each test takes and compares the logged writes after every command. SetUp and
 * TearDown reset that shared program and family state and close the link, so no case sees
 * another's settings. The database fixture adds a Firebird file holding one imported model, M1,
 * whose rated current is -1.5, for the tests that move values between model and drive.
 */
#include "motor/MotorCommands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/DriveFamilies.h"
#include "core/FirebirdDatabase.h"
#include "core/ProgramState.h"
#include "motor/EncoderIdentification.h"
#include "motor/MotorConfig.h"
#include "motor/MotorModelDatabase.h"
#include "motor/MotorModelFiles.h"
#include "motor/MotorTemplate.h"
#include "tests/motor/core/MotorTestDrive.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"

namespace {

using W = WriteLog::Write;

// Builds a function-6 (single-register) write in the form WriteLog records it, so expected
// sequences read as address and value pairs.
W Single(std::uint16_t address, std::uint16_t value) {
    return {6, address, value};
}

class MotorCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        ResetDriveFamilyState();
    }
    void TearDown() override {
        CloseDriveLink();
        ResetProgramState();
        ResetDriveFamilyState();
    }
    // A drive of the family, connected with the axes, and the tool family the window found.
    std::unique_ptr<MotorTestDrive> Drive(int deviceFamily, int axes, int toolFamily, int axis = 1) {
        // A family-1 drive is simulated with family 19's profile, while DeviceFamily below is
        // still set to 1, so family-1 cases run the program's family-1 paths against that
        // simulator.
        auto sim = std::make_unique<MotorTestDrive>(deviceFamily == 1 ? 19 : deviceFamily, 46);
        EXPECT_TRUE(sim->started);
        EXPECT_TRUE(sim->Connect(axes));
        // These globals are set after Connect because Connect resets CurrentAxis to 1; setting the
        // axis first would lose it.
        DeviceFamily = deviceFamily;
        BuildParameterSectionMap(deviceFamily);
        EncoderToolFamily = toolFamily;
        CurrentAxis = axis;
        // Attached last, so only writes made by the command under test are logged.
        log.Attach(sim->drive);
        return sim;
    }
    WriteLog log;
};

// One row of the handshake table: the connected axis count, the tool family the window found, the
// drive family, the axis in use, and the expected commit and store writes in order.
struct HandshakeCase {
    int axes;
    int toolFamily;
    int deviceFamily;
    int axis;
    std::vector<W> commit;
    std::vector<W> store;
};

TEST_F(MotorCommands, CommitAndStoreUseTheBlockOfTheirFamily) {
    // On the six-axis drive, axis 2's block sits 2048 above axis 1's (12140 against 10092). In the
    // family-1 rows both words go to the one register 10238. The commit block follows the tool
    // family: for family 1 with tool family 32, commit uses 4352 while the store uses 10238.
    const std::vector<HandshakeCase> cases = {
        {6, 144, 144, 2, {Single(12140, 0xBB00), Single(12141, 0)}, {Single(12140, 0xF023), Single(12141, 0)}},
        {3, 136, 136, 1, {Single(10092, 0xBB00), Single(10093, 0)}, {Single(10092, 0xF023), Single(10093, 0)}},
        {2, 96, 128, 2, {Single(10092, 0xBB00), Single(10093, 0)}, {Single(12140, 0xAA00), Single(12141, 0)}},
        {1, 1, 1, 1, {Single(10238, 0xBB00), Single(10238, 0)}, {Single(10238, 0xF023), Single(10238, 0)}},
        {1, 19, 19, 1, {Single(4352, 0xBB00), Single(4353, 0)}, {Single(4352, 0xAA00), Single(4353, 0)}},
        // The second variant goes by DeviceFamily.
        {6, 16, 144, 1, {Single(10092, 0xBB00), Single(10093, 0)}, {Single(10092, 0xF03C), Single(10093, 0)}},
        {2, 17, 128, 2, {Single(10092, 0xBB00), Single(10093, 0)}, {Single(10092, 0x0011), Single(10093, 0)}},
        {1, 32, 1, 1, {Single(4352, 0xBB00), Single(4353, 0)}, {Single(10238, 0xF03C), Single(10238, 0)}},
        {1, 48, 20, 1, {Single(4352, 0xBB00), Single(4353, 0)}, {Single(4352, 0x0011), Single(4353, 0)}},
    };
    // Each pass makes a fresh simulated drive; the previous one is destroyed at the end of the
    // pass, which closes the link before the next Drive() reopens it.
    for (const HandshakeCase& c : cases) {
        SCOPED_TRACE("axes " + std::to_string(c.axes) + " tool family " + std::to_string(c.toolFamily) + " family " +
                     std::to_string(c.deviceFamily));
        auto sim = Drive(c.deviceFamily, c.axes, c.toolFamily, c.axis);
        EXPECT_EQ(CommitMotorParameters(), 1);
        // Take empties the log, so the store check below sees only the store's own writes.
        EXPECT_EQ(log.Take(), c.commit);
        EXPECT_EQ(StoreToEncoder(), 1);
        EXPECT_EQ(log.Take(), c.store);
    }
}

// Tool family 88 has a commit but no store: StoreToEncoder returns 0 without sending anything,
// while the commit still succeeds.
TEST_F(MotorCommands, AToolFamilyWithoutAStoreFailsAtOnce) {
    auto sim = Drive(88, 1, 88);
    EXPECT_EQ(CommitMotorParameters(), 1);
    // Discards the commit's writes so the emptiness check covers the store alone.
    log.Take();
    EXPECT_EQ(StoreToEncoder(), 0);
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(MotorCommands, ADoneWordThatNeverComesFailsWithoutABox) {
    auto sim = Drive(19, 1, 19);
    // With the done word never arriving, the commit gives up after its handshake wait and returns
    // 0 without showing a message box.
    sim->aux->NeverAnswer();
    MessageBoxRecorder boxes;
    EXPECT_EQ(CommitMotorParameters(), 0);
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_EQ(log.Take(), std::vector<W>({Single(4352, 0xBB00)})); // nothing cleared
    // A status answer with the wrong value also fails the store quietly.
    sim->aux->AnswerWrongStatus();
    EXPECT_EQ(StoreToEncoder(), 0);
    EXPECT_EQ(boxes.Count(), 0);
}

// Family 20 with tool family 48 takes the path that polls the status register after the command.
TEST_F(MotorCommands, FormFourWaitsReadsOnceAndClears) {
    auto sim = Drive(20, 1, 48);
    int reads = 0;
    // Counts the function-3 reads whose first word is 4353, the status register this store polls.
    sim->drive.SetRequestObserver([&](const sim::Request& r) {
        if (r.function == 3 && r.Word(1) == 4353)
            ++reads;
    });
    EXPECT_EQ(StoreToEncoder(), 1);
    // One status read (sent again only when its answer comes late).
    EXPECT_GE(reads, 1);
    // The read count is bounded by LinkAttempts, since only a late answer makes the link resend
    // it.
    EXPECT_LE(reads, LinkAttempts);
    // The store clears the status register after reading it, leaving 0.
    EXPECT_EQ(sim->drive.Register(4353), 0);
}

TEST_F(MotorCommands, ALinkFailureOfTheStoreIsReported) {
    auto sim = Drive(19, 1, 19);
    // A silent drive answers nothing, so the store's first command write fails on the link.
    sim->drive.SetFaults({.silent = true});
    MessageBoxRecorder boxes;
    // Answering every box with IDOK keeps the recorder from blocking on the error box.
    boxes.AnswerAllWith(IDOK);
    EXPECT_EQ(StoreToEncoder(), 0);
    ASSERT_EQ(boxes.Count(), 1); // the failed command write, once
    const std::string text = boxes.Boxes()[0].text;
    // Which of the three link-error texts appears depends on the step at which the link notices
    // the silence, so any of them is accepted.
    EXPECT_TRUE(text == "写入异常" || text == "读取异常" || text == "通讯超时") << text;
}

// Worked values: -1.5 at one decimal is -15, stored as 65536 - 15 = 0xFFF1; 0.031 at three
// decimals is 31; 15.4 at two is 1540. 70000 exceeds 65535 and -3276.9 at one decimal is -32769,
// below -32768, so both are refused, while 65535 still fits.
TEST_F(MotorCommands, ValuesAreScaledByTheirDecimals) {
    std::uint16_t word = 0;
    ASSERT_TRUE(ScaleMotorValue(-1.5f, 1, word));
    EXPECT_EQ(word, 0xFFF1);
    ASSERT_TRUE(ScaleMotorValue(3000.0f, 0, word));
    EXPECT_EQ(word, 3000);
    ASSERT_TRUE(ScaleMotorValue(0.031f, 3, word));
    EXPECT_EQ(word, 31);
    ASSERT_TRUE(ScaleMotorValue(15.4f, 2, word));
    EXPECT_EQ(word, 1540);
    EXPECT_FALSE(ScaleMotorValue(70000.0f, 0, word));
    EXPECT_FALSE(ScaleMotorValue(-3276.9f, 1, word));
    ASSERT_TRUE(ScaleMotorValue(65535.0f, 0, word));
    EXPECT_EQ(word, 65535);
}

TEST_F(MotorCommands, MultiTurnAndAlarmClearsByFamily) {
    // The recorder spans the whole test, so the final check covers every clear, including the
    // failed one.
    MessageBoxRecorder boxes;
    {
        auto sim = Drive(1, 1, 1);
        EXPECT_EQ(ClearEncoder(EncoderClear::MultiTurn), EncoderClearResult::Done);
        // Family 1 writes the clear word and the zero to the same register.
        EXPECT_EQ(log.Take(), std::vector<W>({Single(10238, 0xF024), Single(10238, 0)}));
        EXPECT_EQ(EncoderClearText(EncoderClear::MultiTurn, EncoderClearResult::Done),
                  "Encoder clears multiple turns successfully");
    }
    {
        auto sim = Drive(144, 6, 144, 3);
        EXPECT_EQ(ClearEncoder(EncoderClear::MultiTurn), EncoderClearResult::Done);
        // Axis 3 on the six-axis drive adds 2 × 2048 to axis 1's block.
        EXPECT_EQ(log.Take(), std::vector<W>({Single(10092 + 4096, 0xF024), Single(10093 + 4096, 0)}));
        // The success text depends on the family: family 144 reports a multi-turn clear as an
        // initialization.
        EXPECT_EQ(EncoderClearText(EncoderClear::MultiTurn, EncoderClearResult::Done),
                  "Encoder initialization successful.");
        EXPECT_EQ(EncoderClearText(EncoderClear::MultiTurn, EncoderClearResult::Failed),
                  "Encoder failed to clear multiple turns.");
    }
    {
        auto sim = Drive(19, 1, 19);
        EXPECT_EQ(ClearEncoder(EncoderClear::MultiTurn), EncoderClearResult::Done);
        // The short block reads once more, clears, then commits.
        EXPECT_EQ(log.Take(),
                  std::vector<W>({Single(4352, 0xF024), Single(4353, 0), Single(4352, 0xBB00), Single(4353, 0)}));
        // The alarm clear uses the same two registers as the multi-turn clear, but it is not
        // followed by a commit.
        EXPECT_EQ(ClearEncoder(EncoderClear::Alarm), EncoderClearResult::Done);
        EXPECT_EQ(log.Take(), std::vector<W>({Single(4352, 0xF025), Single(4353, 0)}));
        // From here the done word never arrives, so the alarm clear fails.
        sim->aux->NeverAnswer();
        EXPECT_EQ(ClearEncoder(EncoderClear::Alarm), EncoderClearResult::Failed);
        EXPECT_EQ(EncoderClearText(EncoderClear::Alarm, EncoderClearResult::Failed), "Encoder alarm clearing failed.");
        EXPECT_EQ(EncoderClearText(EncoderClear::MultiTurn, EncoderClearResult::Failed),
                  "Encoder initialization failed.");
    }
    // No drive is connected at this point, since the last simulated drive was destroyed with its
    // block; family 42 matches no clear, so the call ends without touching the link.
    DeviceFamily = 42;
    EXPECT_EQ(ClearEncoder(EncoderClear::Alarm), EncoderClearResult::NoMatchingDrive);
    EXPECT_EQ(EncoderClearText(EncoderClear::Alarm, EncoderClearResult::NoMatchingDrive), "No matching drives.");
    EXPECT_EQ(boxes.Count(), 0);
}

// Adds a fresh database holding model M1, named as the current motor, to the drive fixture.
class MotorCommandsWithDatabase : public MotorCommands {
protected:
    void SetUp() override {
        MotorCommands::SetUp();
        folder = MakeTempFolder("motorcmd");
        ASSERT_EQ(OpenMotorDatabase(db, folder + "/MotorTypeInfo.FDB"), 1);
        std::string model;
        const std::string path = folder + "/M1.Txt";
        std::string text = DefaultTemplateText();
        // Only the first "0.7" in the default template is replaced, which turns the rated current
        // into a negative value for the scaling checks.
        text.replace(text.find("0.7"), 3, "-1.5"); // rated current, one decimal
        ASSERT_EQ(WriteTemplateFile(path, text), 0);
        ASSERT_EQ(ImportModelFile(db, "M1.Txt", path, model), 1);
        // The motor commands find their model through CurrentMotorName, so this must name the
        // imported model.
        CurrentMotorName = std::string("M1");
    }
    void TearDown() override {
        db.Disconnect();
        MotorCommands::TearDown();
    }
    // The 31 sequence numbers in MotorRowLayout order, the form PrepareMotorWrite expects.
    std::vector<int> Sequences() {
        std::vector<int> s;
        for (const auto& row : MotorRowLayout)
            s.push_back(row.sequence);
        return s;
    }
    std::string folder;
    CFirebirdDatabase db;
};

TEST_F(MotorCommandsWithDatabase, WriteChecksEveryRowFirstAndWritesTheScaledWords) {
    auto sim = Drive(19, 1, 19);
    std::vector<MotorWriteRow> rows;
    int badRow = -1;
    // PrepareMotorWrite checks every row first and fills rows only when all rows pass.
    ASSERT_TRUE(PrepareMotorWrite(db, Sequences(), rows, badRow));
    ASSERT_EQ(rows.size(), 31u);
    ASSERT_TRUE(WriteMotorRows(rows));
    // On this drive, sequence 4 (rated current) lands at 0x5804 as 0xFFF1 (-1.5 at one decimal),
    // and sequence 3 lands at 0x5803 as 1540 (15.40 at two decimals).
    EXPECT_EQ(sim->drive.Register(0x5804), 0xFFF1);
    EXPECT_EQ(sim->drive.Register(0x5806), 3000);
    EXPECT_EQ(sim->drive.Register(0x5803), 1540);
    const auto writes = log.Take();
    // One logged write per row, each a function-16 write whose first register and value are
    // recorded.
    ASSERT_EQ(writes.size(), 31u);
    EXPECT_EQ(writes[0], (W{16, 0x5800, 150}));

    std::vector<int> withMissing = Sequences();
    // badRow is 1-based: index 5 is reported as row 6.
    withMissing[5] = 2; // no row 2 in the model
    EXPECT_FALSE(PrepareMotorWrite(db, withMissing, rows, badRow));
    EXPECT_EQ(badRow, 6);
    int flag = 0;
    ASSERT_EQ(LookupTableFlag(db, "M1", flag), 1);
    // Sequence 6's value of 70000 cannot be scaled into a word, so the same row is reported; the
    // stored value is checked, not only the sequence.
    ASSERT_TRUE(UpdateParameterValue(db, flag, 6, 70000));
    EXPECT_FALSE(PrepareMotorWrite(db, Sequences(), rows, badRow));
    EXPECT_EQ(badRow, 6);
}

// A model stored before sequence numbers were checked may hold one outside the motor block: by
// the register formula 256 reaches 0x8100 and 4352 the command register 0x1100. The write is
// refused before anything reaches the drive.
TEST_F(MotorCommandsWithDatabase, ASequenceOutsideTheMotorBlockIsRefusedBeforeAnyWrite) {
    // The block is the connected drive's: 256 numbers on a single-axis drive, the axis block's
    // motor section on the others (56 on the six-axis drive, where the next lies behind the password).
    struct Case {
        // reached is the register the refused sequence would hit on that drive.
        int family, axes, sequence;
        std::uint16_t reached;
    };
    // Covers both ends of the single-axis block (256 and the command register 4352) and the
    // multi-axis limits on families 144 and 128.
    for (const Case c : {Case{19, 1, 256, 0x8100}, Case{19, 1, 4352, 0x1100}, Case{144, 6, 56, 0x2358},
                         Case{144, 6, 100, 0x2384}, Case{128, 2, 100, 0x2384}}) {
        SCOPED_TRACE(testing::Message() << c.family << " " << c.sequence);
        auto sim = Drive(c.family, c.axes, c.family);
        int flag = 0;
        ASSERT_EQ(LookupTableFlag(db, "M1", flag), 1);
        // The model's last row is moved to the out-of-block sequence in the database, so the
        // refusal has to come from the sequence itself.
        const int stored = Sequences().back();
        ASSERT_TRUE(db.Execute("UPDATE TB_MOTOR_PARAMETER SET SEQUENCE_NUMBER = ?, PARAMETER_ID = ? WHERE "
                               "SEQUENCE_NUMBER = ? AND TABLE_FLAG = ?",
                               {static_cast<long long>(c.sequence), static_cast<long long>(c.sequence + 1000),
                                static_cast<long long>(stored), static_cast<long long>(flag)}));
        std::vector<int> sequences = Sequences();
        sequences.back() = c.sequence;
        // The formula still yields a register for the bad sequence; that register is seeded below
        // so any stray write would show.
        const std::uint16_t reached = MotorParameterRegister(c.sequence);
        EXPECT_EQ(reached, c.reached);
        sim->drive.SetRegister(reached, 0x1234);
        std::vector<MotorWriteRow> rows;
        int badRow = -1;
        // Whichever call refuses, the last row must be named and nothing may reach the drive.
        if (PrepareMotorWrite(db, sequences, rows, badRow))
            WriteMotorRows(rows);
        EXPECT_EQ(badRow, 31);
        EXPECT_TRUE(log.Take().empty());
        EXPECT_EQ(sim->drive.Register(reached), 0x1234);
        // Puts the row back so the next case starts from the imported model.
        ASSERT_TRUE(db.Execute("UPDATE TB_MOTOR_PARAMETER SET SEQUENCE_NUMBER = ?, PARAMETER_ID = ? WHERE "
                               "SEQUENCE_NUMBER = ? AND TABLE_FLAG = ?",
                               {static_cast<long long>(stored), static_cast<long long>(stored + 1),
                                static_cast<long long>(c.sequence), static_cast<long long>(flag)}));
    }
}

TEST_F(MotorCommandsWithDatabase, TheEncoderZeroIsReadBackIntoTheModel) {
    auto sim = Drive(19, 1, 19);
    // The raw zero point of -123 is read back at the row's one decimal as -12.3.
    sim->motor->SetZeroPoint(-123);
    EXPECT_EQ(SendEncoderZero(), 1);
    // On family 19 the zero command goes to 4352 and is followed by a 0 at 4353.
    EXPECT_EQ(log.Take(), std::vector<W>({Single(4352, 0x5500), Single(4353, 0)}));
    double zero = 0;
    ASSERT_EQ(ReadBackZeroPoint(db, zero), 1);
    EXPECT_DOUBLE_EQ(zero, -12.3);
    int flag = 0;
    ASSERT_EQ(LookupTableFlag(db, "M1", flag), 1);
    float stored = 0;
    // Sequence 33 is the encoder zero-point row; the read-back also writes the value into model
    // M1.
    ASSERT_TRUE(QueryParameterValue(db, flag, 33, stored));
    EXPECT_FLOAT_EQ(stored, -12.3f);
}

TEST_F(MotorCommandsWithDatabase, AFamilyOneDriveZeroesOnItsOwnBlock) {
    auto sim = Drive(1, 1, 1);
    sim->motor->SetZeroPoint(456);
    EXPECT_EQ(SendEncoderZero(), 1);
    // Family 1 sends its zero command to 10238, then a 0 to the same register.
    EXPECT_EQ(log.Take(), std::vector<W>({Single(10238, 0xF008), Single(10238, 0)}));
    double zero = 0;
    // -456 would give -45.6; here 456 at one decimal gives 45.6.
    ASSERT_EQ(ReadBackZeroPoint(db, zero), 1); // the motor block through the section map
    EXPECT_DOUBLE_EQ(zero, 45.6);
}

TEST_F(MotorCommandsWithDatabase, TheReadOutMakesATemplateBesideTheOtherFiles) {
    auto sim = Drive(19, 1, 19);
    const std::string parameter = folder + "/Parameter";
    std::filesystem::create_directories(parameter);
    // A file already in the folder must survive the new template being written beside it.
    ASSERT_EQ(WriteTemplateFile(parameter + "/0x101D.csv", "1,2\n"), 0);
    std::vector<double> values;
    // The values come from the simulator's motor personality: index 2 is 7.8, not the template's
    // 15.40.
    ASSERT_TRUE(ReadMotorParameterValues(values));
    ASSERT_EQ(values.size(), 31u);
    EXPECT_DOUBLE_EQ(values[2], 7.8);
    EXPECT_DOUBLE_EQ(values[6], 0.031);
    EXPECT_DOUBLE_EQ(values[13], 100.0);
    const std::string path = WriteReadOutTemplate(parameter);
    ASSERT_FALSE(path.empty());
    // The template is written first and then gets the read values, so importing it carries the
    // drive's values into a new model.
    ASSERT_TRUE(UpdateTemplateValues(path, values));
    EXPECT_TRUE(std::filesystem::exists(parameter + "/0x101D.csv"));
    std::string model;
    ASSERT_EQ(ImportModelFile(db, FileNameOf(path), path, model), 1);
    std::vector<MotorGridRow> rows;
    ASSERT_EQ(QueryModelRows(db, model, rows), 1);
    ASSERT_EQ(rows.size(), 31u);
    EXPECT_NEAR(rows[2].value, 7.8, 1e-5);
    // Values round-trip through the file and the single-precision column, hence the tolerance.
    EXPECT_NEAR(rows[3].value, 0.9, 1e-5);
}

} // namespace
