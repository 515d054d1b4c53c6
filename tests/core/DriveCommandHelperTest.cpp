/*
 * Drives DriveCommandHelper against a simulated drive on a serial link opened from a settings text
 * with shortened waits. Connect builds the drive from behaviours: plain register access, the
 * AuxiliaryCommands that write the done word on a chosen read, and RefusedRead to force failed
 * reads. It also records every register write and read the drive sees, under a lock shared with
 * the test thread. The parameterized suites check, for each command form, which registers get the
 * command, the clearing write and the status reads, whether the wait polls while pumping events or
 * blocks for fixed times, and which message box text a link failure shows. The final tests cover
 * RunFunction, whose handshake ends on a done word or a failed word without any clearing write.
 */
#include "core/DriveCommandHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "LinkTestDrive.h"
#include "MessageBoxRecorder.h"
#include "platform/EventPump.h"
#include "sim/AuxiliaryCommands.h"
#include "sim/DriveProfile.h"

namespace {
struct Write {
    std::uint16_t reg;
    std::uint16_t value;
    bool operator==(const Write&) const = default;
};

// Prints the register and value in hex, then restores decimal output for the rest of the gtest
// message.
std::ostream& operator<<(std::ostream& os, const Write& w) {
    return os << std::hex << "0x" << w.reg << "=0x" << w.value << std::dec;
}

// Refuses reads of one register with an exception code, so the link reports a failed read.
class RefusedRead : public sim::Behaviour {
public:
    // A code of 0 turns the refusal off, which is how later tests clear it with Refuse(0, 0).
    void Refuse(std::uint16_t reg, std::uint8_t code) {
        std::lock_guard lock(mutex_);
        reg_ = reg;
        code_ = code;
    }
    // Only read requests (function 3) whose first word, the start register, matches are refused;
    // every other request gets nullopt and is left to the other behaviours.
    std::optional<sim::Answer> Handle(sim::SimDrive&, const sim::Request& r) override {
        std::lock_guard lock(mutex_);
        if (code_ != 0 && r.function == 3 && r.Word(1) == reg_)
            return sim::SimDrive::Exception(r, code_);
        return std::nullopt;
    }

private:
    std::mutex mutex_;
    std::uint16_t reg_ = 0;
    std::uint8_t code_ = 0;
};

enum class Operation { Eeprom, Factory, Recover, Commit };

// Maps each Operation to its helper call and returns the helper's result, 1 on success and 0 on
// failure in these tests; -1 is reached only for a value outside the enum.
int RunCommand(DriveCommandHelper& helper, Operation op) {
    switch (op) {
    case Operation::Eeprom:
        return helper.WriteEeprom();
    case Operation::Factory:
        return helper.RestoreFactorySettings();
    case Operation::Recover:
        return helper.RecoverManufacturerSettings();
    case Operation::Commit:
        return helper.CommitParameterChange();
    }
    return -1;
}

// Short handshake and wait times, in milliseconds, keep the failing cases quick while still
// leaving the drive room to answer.
const char* const CommandTimings = "CommandHandshakeMs=300\nHandshakePollPauseMs=5\nEepromWaitMs=20\n"
                                   "FactoryResetWaitMs=30\nRecoveryCommandWaitMs=20\nRecoveryReadWaitMs=20\n"
                                   "TakeEffectWaitMs=10\n";

class CommandDrive : public ::testing::Test {
protected:
    // The family both picks the drive's simulated profile and sets DeviceFamily, so the drive and
    // the helper agree on the command form. AxisCount and CurrentAxis are set after the link opens
    // and choose which axis block the command registers come from.
    void Connect(int family, int axes, int currentAxis = 1) {
        ResetProgramState();
        drive.AddBehaviour(std::make_shared<sim::RegisterAccess>());
        drive.AddBehaviour(aux);
        drive.AddBehaviour(refused);
        sim::ApplyFamily(drive, family);
        // Writes (function 6) are kept as register and value, and reads (function 3) as the
        // register alone.
        drive.SetRequestObserver([this](const sim::Request& r) {
            std::lock_guard lock(mutex_);
            ++requests_;
            if (r.function == 6)
                writes_.push_back({r.Word(1), r.Word(3)});
            else if (r.function == 3)
                reads_.push_back(r.Word(1));
        });
        ASSERT_TRUE(drive.Start());
        UseSettingsText(ShortTimings(20) + CommandTimings + "[Ports]\nCOM" + std::to_string(TestComPort) + "=" +
                        drive.DevicePath() + "\n");
        // COM port TestComPort maps to the simulated drive's device path through the Ports section
        // of the settings text.
        ASSERT_EQ(OpenDriveLink(TestComPort), 1);
        DeviceFamily = family;
        AxisCount = axes;
        CurrentAxis = currentAxis;
    }
    void TearDown() override {
        // The event pump is cleared first and the observer before the drive stops, so nothing
        // calls into lambdas that capture this test's locals or members after the test ends.
        SetEventPump({});
        CloseDriveLink();
        drive.SetRequestObserver({});
        drive.Stop();
        ResetProgramState();
        UseSettingsText("");
    }
    // A frame the link sent again because the answer came late is one write.
    std::vector<Write> TakeWrites() {
        std::lock_guard lock(mutex_);
        auto writes = std::exchange(writes_, {});
        // std::unique drops only adjacent equal entries, so two identical writes in a row also
        // count as one.
        writes.erase(std::unique(writes.begin(), writes.end()), writes.end());
        return writes;
    }
    std::vector<std::uint16_t> TakeReads() {
        std::lock_guard lock(mutex_);
        return std::exchange(reads_, {});
    }
    int Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Code-6 frames to the register the drive got since the last TakeWrites, sends again included.
    int SendsTo(std::uint16_t reg) {
        std::lock_guard lock(mutex_);
        // Counts writes_ without removing duplicates, so a frame sent again for a late answer adds
        // to the count.
        return static_cast<int>(
            std::count_if(writes_.begin(), writes_.end(), [reg](const Write& w) { return w.reg == reg; }));
    }

    sim::SimDrive drive;
    std::shared_ptr<sim::AuxiliaryCommands> aux = std::make_shared<sim::AuxiliaryCommands>();
    std::shared_ptr<RefusedRead> refused = std::make_shared<RefusedRead>();
    DriveCommandHelper helper;

private:
    std::mutex mutex_;
    std::vector<Write> writes_;
    std::vector<std::uint16_t> reads_;
    int requests_ = 0;
};

struct LayoutCase {
    const char* name;
    Operation op;
    int family;
    int axes;
    int currentAxis;
    CommandLayout layout;
    // The command write and then the clearing write, which the helper sends only after it sees the
    // done word.
    std::vector<Write> writes; // when the drive answers
    std::uint16_t status;      // the register the done word is read from
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name << " (family " << c.family << ", axis " << c.currentAxis << " of " << c.axes << ")";
}

// Whether the operation polls the status register (or waits fixed times and reads it once).
bool Polled(const LayoutCase& c) {
    // For a save or a factory reset every form but B polls; a take-effect polls only in form D,
    // and a recovery never polls.
    if (c.op == Operation::Eeprom || c.op == Operation::Factory)
        return c.layout != CommandLayout::B;
    return c.op == Operation::Commit && c.layout == CommandLayout::D;
}

class CommandLayouts : public CommandDrive, public ::testing::WithParamInterface<LayoutCase> {};

// The axis blocks sit 0x800 apart: Recover and Commit use the current axis, so axis 2 gives 0x276C
// + 0x800 = 0x2F6C and axis 3 gives 0x376C. Save and factory reset use the first block whatever
// the axis, as EepromA on axis 4 shows. Form C writes the command and its clear to one register
// and reads status from the next, and form D uses 0x1100 and 0x1101.
const LayoutCase LayoutCases[] = {
    {"EepromD", Operation::Eeprom, 19, 1, 1, CommandLayout::D, {{0x1100, 17}, {0x1101, 0}}, 0x1101},
    {"EepromC", Operation::Eeprom, 1, 1, 1, CommandLayout::C, {{0x27FE, 0xF03C}, {0x27FE, 0}}, 0x27FF},
    {"EepromA", Operation::Eeprom, 144, 6, 4, CommandLayout::A, {{0x276C, 0xF03C}, {0x276D, 0}}, 0x276D},
    {"EepromB", Operation::Eeprom, 128, 2, 2, CommandLayout::B, {{0x276C, 17}, {0x276D, 0}}, 0x276D},
    {"FactoryA", Operation::Factory, 136, 3, 1, CommandLayout::A, {{0x276C, 0xF03E}, {0x276D, 0}}, 0x276D},
    {"FactoryB", Operation::Factory, 102, 2, 1, CommandLayout::B, {{0x276C, 36}, {0x276D, 0}}, 0x276D},
    {"FactoryC", Operation::Factory, 3, 1, 1, CommandLayout::C, {{0x27FE, 0xF03E}, {0x27FE, 0}}, 0x27FF},
    {"FactoryD", Operation::Factory, 96, 1, 1, CommandLayout::D, {{0x1100, 36}, {0x1101, 0}}, 0x1101},
    {"FactoryNoAxes", Operation::Factory, 4, 0, 1, CommandLayout::D, {{0x1100, 36}, {0x1101, 0}}, 0x1101},
    {"RecoverThirdAxis", Operation::Recover, 136, 3, 3, CommandLayout::A, {{0x376C, 36}, {0x376D, 0}}, 0x376D},
    {"RecoverSingleAxis", Operation::Recover, 1, 1, 1, CommandLayout::C, {{0x1100, 36}, {0x1101, 0}}, 0x1101},
    {"CommitSecondAxis", Operation::Commit, 144, 2, 2, CommandLayout::A, {{0x2F6C, 0xBB00}, {0x2F6D, 0}}, 0x2F6D},
    {"CommitLongFrame", Operation::Commit, 2, 1, 1, CommandLayout::C, {{0x27FE, 0xBB00}, {0x27FE, 0}}, 0x27FF},
    {"CommitPlain", Operation::Commit, 19, 1, 1, CommandLayout::D, {{0x1100, 0xBB00}, {0x1101, 0}}, 0x1101},
};
} // namespace

TEST_P(CommandLayouts, AnsweredCommandIsClearedAndDone) {
    const LayoutCase& c = GetParam();
    Connect(c.family, c.axes, c.currentAxis);
    EXPECT_EQ(CurrentCommandLayout(), c.layout);
    // The polled handshakes see the done word at their second read, the fixed waits at their only one.
    aux->AnswerOnRead(Polled(c) ? 2 : 1);
    EXPECT_EQ(RunCommand(helper, c.op), 1);
    EXPECT_EQ(TakeWrites(), c.writes);
    auto reads = TakeReads();
    ASSERT_FALSE(reads.empty());
    for (auto r : reads)
        EXPECT_EQ(r, c.status);
}

TEST_P(CommandLayouts, DriveThatNeverReportsDoneFails) {
    const LayoutCase& c = GetParam();
    Connect(c.family, c.axes, c.currentAxis);
    aux->NeverAnswer();
    int pumped = 0;
    SetEventPump([&](int) { ++pumped; });
    EXPECT_EQ(RunCommand(helper, c.op), 0); // bounded by the shortened waits, no message
    // With no done word the helper never sends its clearing write, so the command is the only
    // write.
    EXPECT_EQ(TakeWrites(), (std::vector<Write>{c.writes.front()})) << "the exchange is not cleared";
    const bool polled = Polled(c);
    if (polled) {
        EXPECT_GT(pumped, 0) << "the window handled its events while waiting";
        EXPECT_GT(TakeReads().size(), 1u);
    } else {
        EXPECT_EQ(pumped, 0) << "fixed waits block the thread";
        auto reads = TakeReads();
        // Counting the runs of equal entries checks that every read went to one status register; a
        // read sent again does not start a new run.
        EXPECT_EQ(std::unique(reads.begin(), reads.end()) - reads.begin(), 1) << "one read";
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CommandLayouts, ::testing::ValuesIn(LayoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A drive that acts on every write at once and answers it only 150 or 70 ms later: each command
// of the handshakes acts once, counted at the drive; a parameter's value goes again at each reply wait
// (written again, the drive holds the same value).
struct LateAnswer {
    const LayoutCase* command;
    int lateMs;
};

void PrintTo(const LateAnswer& c, std::ostream* os) {
    PrintTo(*c.command, os);
    *os << ", writes answered " << c.lateMs << " ms late";
}

class LateWriteAnswers : public CommandDrive, public ::testing::WithParamInterface<LateAnswer> {};

TEST_P(LateWriteAnswers, EachCommandActsOnceAndAValueGoesAgain) {
    const LayoutCase& c = *GetParam().command;
    Connect(c.family, c.axes, c.currentAxis);
    aux->AnswerOnRead(Polled(c) ? 2 : 1);
    sim::Faults late;
    late.lateWriteMilliseconds = GetParam().lateMs;
    drive.SetFaults(late);
    // The result is not checked: with writes answered late the command may fail or succeed, while
    // the count at the drive must still be one.
    RunCommand(helper, c.op);
    const std::uint16_t command = c.writes.front().value;
    EXPECT_EQ(drive.CommandsExecuted(command), 1);
    // A parameter's value (written whatever the command's outcome) is no command: each send the
    // late drive echoes after two reply waits goes again, so it reaches the drive more than once.
    TakeWrites();
    // The first argument is passed as 0, and 0x2020 is not a command register in any layout case.
    EXPECT_EQ(WriteSingleRegister(0, 0x2020, 77), LinkDone);
    EXPECT_GE(SendsTo(0x2020), 2);
}

// Six named layout cases, each run with 150 ms and 70 ms lateness, give 12 instances.
std::vector<LateAnswer> LateAnswerCases() {
    std::vector<LateAnswer> out;
    // A save of each handshake form, a factory settings, a manufacturer recovery, a take-effect of
    // each form.
    for (const LayoutCase& c : LayoutCases)
        for (const char* name :
             {"EepromA", "EepromB", "FactoryC", "RecoverSingleAxis", "CommitSecondAxis", "CommitPlain"})
            if (std::string_view(c.name) == name)
                for (int ms : {150, 70})
                    out.push_back({&c, ms});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Commands, LateWriteAnswers, ::testing::ValuesIn(LateAnswerCases()), [](const auto& info) {
    return std::string(info.param.command->name) + "_" + std::to_string(info.param.lateMs);
});

// Family 136 sends no take-effect command, so the request count stays as it was and the call still
// reports success.
TEST_F(CommandDrive, ThreeAxisFamily136TakesEffectWithoutACommand) {
    Connect(136, 2, 2);
    const int before = Requests();
    EXPECT_EQ(helper.CommitParameterChange(), 1);
    EXPECT_EQ(Requests(), before);
}

TEST_F(CommandDrive, PolledHandshakeWithoutEventsIsBounded) {
    Connect(19, 1);
    constexpr int LimitMs = 1500;
    constexpr int PauseMs = 10;
    // Only the handshake keys are set, so the other waits keep the ShortTimings values.
    UseSettingsText(ShortTimings(20) + "CommandHandshakeMs=" + std::to_string(LimitMs) +
                    "\nHandshakePollPauseMs=" + std::to_string(PauseMs) + "\n[Ports]\nCOM" +
                    std::to_string(TestComPort) + "=" + drive.DevicePath() + "\n");
    aux->NeverAnswer(); // no event pump installed: nothing arrives between the polls
    EXPECT_EQ(helper.WriteEeprom(), 0);
    // The pause alone bounds the loop: a read, then a pause while the limit is not reached.
    const std::size_t reads = TakeReads().size();
    EXPECT_GT(reads, 1u);
    // Without pumped events each poll is a read followed by a 10 ms pause, so at most 1500 / 10 +
    // 1 = 151 reads fit before the limit.
    EXPECT_LE(reads, static_cast<std::size_t>(LimitMs / PauseMs + 1));
}

TEST_F(CommandDrive, AnswerAfterADelayIsTakenByThePolledHandshake) {
    Connect(144, 6, 1);
    aux->AnswerAfter(std::chrono::milliseconds(40));
    // The 20000 ms limit is far above the 40 ms delay, so only a handshake that stops early could
    // fail here.
    UseSettingsText(ShortTimings(20) + "CommandHandshakeMs=20000\nHandshakePollPauseMs=5\n[Ports]\nCOM" +
                    std::to_string(TestComPort) + "=" + drive.DevicePath() + "\n");
    EXPECT_EQ(helper.RestoreFactorySettings(), 1);
    // The clearing write leaves the status register at 0.
    EXPECT_EQ(drive.Register(0x276D), 0);
}

struct LinkErrorCase {
    const char* name;
    Operation op;
    std::uint16_t refusedRegister; // 0: the drive stays silent
    std::uint8_t exceptionCode;
    const char* text;
    std::vector<Write> writes;
};

void PrintTo(const LinkErrorCase& c, std::ostream* os) {
    *os << c.name << " -> \"" << c.text << "\"";
}

class FixedWaitLinkErrors : public CommandDrive, public ::testing::WithParamInterface<LinkErrorCase> {};

TEST_P(FixedWaitLinkErrors, ShowTheResultAndFail) {
    const LinkErrorCase& c = GetParam();
    // Family 128 uses form B, whose fixed waits read the status register once.
    Connect(128, 2, 1);
    aux->AnswerOnRead(1);
    if (c.refusedRegister != 0)
        refused->Refuse(c.refusedRegister, c.exceptionCode);
    else
        drive.SetFaults(sim::Faults{.silent = true});
    MessageBoxRecorder boxes;
    boxes.Expect(c.text, IDOK, ApplicationTitle);
    EXPECT_EQ(RunCommand(helper, c.op), 0);
    boxes.VerifyAllShown();
    // A silent drive records no write at all, so the writes are compared only when a read is
    // refused.
    if (c.refusedRegister != 0) {
        EXPECT_EQ(TakeWrites(), c.writes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    LayoutB, FixedWaitLinkErrors,
    ::testing::Values(LinkErrorCase{"SilentDrive", Operation::Eeprom, 0, 0, "读取异常", {}},
                      LinkErrorCase{"ReadRefused", Operation::Factory, 0x276D, 2, "读取异常", {{0x276C, 36}}},
                      LinkErrorCase{"ReadWriteError", Operation::Eeprom, 0x276D, 4, "写入异常", {{0x276C, 17}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandDrive, TakeEffectClearingWriteFailureShowsItsText) {
    Connect(128, 2, 2);
    aux->AnswerOnRead(1);
    // The drive refuses the clearing write with exception code 4.
    class RefusedWrite : public sim::Behaviour {
    public:
        std::optional<sim::Answer> Handle(sim::SimDrive&, const sim::Request& r) override {
            // Only the clearing write of axis 2 (0x2F6D set to 0) is refused; the command write
            // still goes through.
            if (r.function == 6 && r.Word(1) == 0x2F6D && r.Word(3) == 0)
                return sim::SimDrive::Exception(r, 4);
            return std::nullopt;
        }
    };
    drive.AddBehaviour(std::make_shared<RefusedWrite>());
    MessageBoxRecorder boxes;
    boxes.Expect("写入异常", IDOK, ApplicationTitle);
    EXPECT_EQ(helper.CommitParameterChange(), 0);
    boxes.VerifyAllShown();
}

TEST_F(CommandDrive, FailedReadNeverPassesForAnEarlierAnswer) {
    Connect(136, 3, 2);
    aux->AnswerOnRead(1);
    ASSERT_EQ(helper.RecoverManufacturerSettings(), 1);
    // reply keeps the last status word the helper read.
    ASSERT_EQ(helper.reply, 0xFFDB);
    refused->Refuse(0x2F6D, 2);
    // The second run reads nothing new, so reply may still hold the earlier word, but a failed
    // read has to fail the call.
    EXPECT_EQ(helper.RecoverManufacturerSettings(), 0) << "the earlier word must not count";
    // The refused run sends its command again but never the clearing write.
    EXPECT_EQ(TakeWrites(), (std::vector<Write>{{0x2F6C, 36}, {0x2F6D, 0}, {0x2F6C, 36}}));

    // Changing DeviceFamily between calls is enough for the helper to take the other command form;
    // the link stays open.
    DeviceFamily = 144;
    refused->Refuse(0, 0);
    ASSERT_EQ(helper.CommitParameterChange(), 1);
    ASSERT_EQ(helper.reply, 0x44FF);
    refused->Refuse(0x2F6D, 2);
    EXPECT_EQ(helper.CommitParameterChange(), 0);

    DeviceFamily = 128;
    AxisCount = 2;
    refused->Refuse(0, 0);
    ASSERT_EQ(helper.WriteEeprom(), 1);
    refused->Refuse(0x276D, 2);
    MessageBoxRecorder boxes;
    boxes.Expect("读取异常", IDOK, ApplicationTitle);
    EXPECT_EQ(helper.WriteEeprom(), 0);
}

TEST(DriveCommandHelper, RecoveryHelperStartsZeroed) {
    // The global recovery helper starts zeroed like a freshly constructed one.
    EXPECT_EQ(RecoveryCommandHelper.station, 0);
    EXPECT_EQ(RecoveryCommandHelper.reply, 0);
    DriveCommandHelper h;
    EXPECT_EQ(h.station, 0);
    EXPECT_EQ(h.reply, 0);
}

TEST_F(CommandDrive, AxisTakeEffectOfASingleAxisDriveLooksOnceBetweenTwoWaits) {
    Connect(20, 1);
    // The drive always answers here: a reply wait long enough for any load costs nothing, and a
    // second read at the drive can only be a second look.
    UseSettingsText(ShortTimings(200) + CommandTimings + "[Ports]\nCOM" + std::to_string(TestComPort) + "=" +
                    drive.DevicePath() + "\n");
    aux->AnswerOnRead(1);
    int pumped = 0;
    SetEventPump([&](int) { ++pumped; });
    // pumpDuringWaits makes the fixed waits run the event pump, which is what pumped counts.
    helper.pumpDuringWaits = true;
    // A single-axis drive uses 0x1100 and 0x1101 for any axis number given.
    EXPECT_EQ(helper.CommitParameterChangeForAxis(3), 1) << "the single-axis registers serve every axis";
    EXPECT_EQ(TakeWrites(), (std::vector<Write>{{0x1100, 0xBB00}, {0x1101, 0}}));
    EXPECT_EQ(TakeReads(), (std::vector<std::uint16_t>{0x1101})) << "one look";
    EXPECT_GT(pumped, 0) << "the waits keep the window painted";

    aux->NeverAnswer();
    EXPECT_EQ(helper.CommitParameterChangeForAxis(1), 0) << "no done word: failed without a message";
    EXPECT_EQ(TakeWrites(), (std::vector<Write>{{0x1100, 0xBB00}}));
    EXPECT_EQ(TakeReads(), (std::vector<std::uint16_t>{0x1101})) << "one look";
}

TEST_F(CommandDrive, AxisTakeEffectOfAMultiAxisDrivePollsTheGivenAxisBlock) {
    Connect(136, 3, 1); // the three-axis drive too, which has no take-effect of its own
    aux->AnswerOnRead(2);
    // AnswerOnRead(2) answers at the second read, so this passes only if the helper polls.
    EXPECT_EQ(helper.CommitParameterChangeForAxis(2), 1);
    EXPECT_EQ(TakeWrites(), (std::vector<Write>{{0x2F6C, 0xBB00}, {0x2F6D, 0}}));
    for (auto r : TakeReads())
        EXPECT_EQ(r, 0x2F6D);
}

TEST_F(CommandDrive, AxisTakeEffectShowsTheTextOfAFailedCommandWrite) {
    Connect(144, 6, 1);
    // The write goes unanswered, yet the text shown is the read-error text.
    drive.SetFaults(sim::Faults{.silent = true}); // no answer at all: the link reports 134
    MessageBoxRecorder boxes;
    boxes.Expect("读取异常", IDOK, ApplicationTitle);
    EXPECT_EQ(helper.CommitParameterChangeForAxis(1), 0);
    boxes.VerifyAllShown();
}

TEST_F(CommandDrive, AxisTakeEffectShowsTheTextOfAFailedSingleAxisRead) {
    Connect(19, 1);
    aux->AnswerOnRead(1);
    refused->Refuse(0x1101, 2);
    MessageBoxRecorder boxes;
    boxes.Expect("读取异常", IDOK, ApplicationTitle);
    EXPECT_EQ(helper.CommitParameterChangeForAxis(1), 0);
    boxes.VerifyAllShown();
    // The failed status read stops the handshake before its clearing write.
    EXPECT_EQ(TakeWrites(), (std::vector<Write>{{0x1100, 0xBB00}}));
}

namespace {
// Builds a handshake on the single-axis registers with distinct command, done and failed words,
// polling every 5 ms up to limitMs.
FunctionHandshake TestFunction(int limitMs) {
    FunctionHandshake h;
    h.commandRegister = 0x1100;
    h.statusRegister = 0x1101;
    h.command = 0xF007;
    h.done = 0x07F0;
    h.failed = 0x0780;
    h.pollMs = 5;
    h.limitMs = limitMs;
    return h;
}
} // namespace

TEST_F(CommandDrive, FunctionHandshakeEndsOnItsDoneWordWithoutClearing) {
    Connect(20, 1);
    // The status register holds the done word before the command is sent, so the first poll ends
    // the handshake.
    drive.SetRegister(0x1101, 0x07F0);
    EXPECT_EQ(helper.RunFunction(TestFunction(1000)), FunctionOutcome::Done);
    // The function handshake sends only its start word; it never writes a clear.
    EXPECT_EQ(TakeWrites(), (std::vector<Write>{{0x1100, 0xF007}}));
}

TEST_F(CommandDrive, AFunctionsStartWordAnsweredLateGoesOnce) {
    // A drive answering writes 150 ms late: the start word of a drive function (the frequency test,
    // the inertia run) reaches it once.
    Connect(20, 1);
    drive.SetRegister(0x1101, 0x07F0);
    sim::Faults late;
    late.lateWriteMilliseconds = 150;
    drive.SetFaults(late);
    EXPECT_EQ(helper.RunFunction(TestFunction(1000)), FunctionOutcome::Done);
    // Unlike a parameter's value, the start word is not sent again when its answer is late.
    EXPECT_EQ(SendsTo(0x1100), 1);
}

TEST_F(CommandDrive, FunctionHandshakeEndsOnItsFailedWord) {
    Connect(20, 1);
    drive.SetRegister(0x1101, 0x0780);
    EXPECT_EQ(helper.RunFunction(TestFunction(1000)), FunctionOutcome::Failed);
}

TEST_F(CommandDrive, FunctionHandshakeTimesOutWhilePumpingEvents) {
    Connect(20, 1);
    // 0x00FF is neither the done word nor the failed word, so only the time limit can end the run.
    drive.SetRegister(0x1101, 0x00FF);
    std::atomic<int> pumps{0};
    SetEventPump([&](int) { ++pumps; });
    int polls = 0;
    FunctionHandshake h = TestFunction(60);
    // onPoll receives a poll count that starts at 1 and rises by one each time, plus whether that
    // read failed.
    h.onPoll = [&](int poll, bool readFailed) {
        EXPECT_EQ(poll, polls + 1);
        EXPECT_FALSE(readFailed);
        polls = poll;
    };
    EXPECT_EQ(helper.RunFunction(h), FunctionOutcome::TimedOut);
    EXPECT_GT(polls, 1);
    // The event pump runs more often than the polls, so events are handled during the pauses as
    // well.
    EXPECT_GT(pumps.load(), polls);
}

TEST_F(CommandDrive, FunctionHandshakeTakesNoWordFromAFailedRead) {
    Connect(20, 1);
    drive.SetRegister(0x1101, 0x07F0);
    refused->Refuse(0x1101, 2); // the done word lies there, but no read brings it
    bool sawFailedRead = false;
    FunctionHandshake h = TestFunction(60);
    h.onPoll = [&](int, bool readFailed) { sawFailedRead = sawFailedRead || readFailed; };
    // Refused reads never reach the done word already in the register, so the run times out.
    EXPECT_EQ(helper.RunFunction(h), FunctionOutcome::TimedOut);
    EXPECT_TRUE(sawFailedRead);
}

TEST_F(CommandDrive, FunctionHandshakeWhoseCommandIsNotTakenSendsNothingMore) {
    Connect(20, 1);
    sim::Faults faults;
    faults.silent = true;
    drive.SetFaults(faults);
    // When the start word gets no answer, the outcome is NotSent and no status read follows.
    EXPECT_EQ(helper.RunFunction(TestFunction(1000)), FunctionOutcome::NotSent);
    EXPECT_TRUE(TakeReads().empty());
}
