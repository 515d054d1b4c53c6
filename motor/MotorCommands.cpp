/*
 * Sends motor and encoder commands as handshakes. Each handshake writes a command word to a
 * block's command register, expects its paired done word, and writes the block's clear register,
 * through a fresh DriveCommandHelper per call. The block depends on AxisCount, CurrentAxis and a
 * family code. That code comes from EncoderToolFamily for commit, zero and the first store list,
 * and from DeviceFamily for encoder clears and the second store list. Writing motor parameters
 * takes PrepareMotorWrite, which turns database values into words, then WriteMotorRows, then
 * CommitMotorParameters.
 */
#include "MotorCommands.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <initializer_list>

#include "EncoderIdentification.h"
#include "MotorConfig.h"
#include "MotorModelDatabase.h"
#include "MotorModelFiles.h"
#include "MotorTemplate.h"
#include "core/DbStatement.h"
#include "core/DriveCommandHelper.h"
#include "core/DriveLink.h"
#include "core/FirebirdDatabase.h"
#include "core/ProgramState.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"

namespace {

constexpr int AxisBlockSize = 2048;
// Each block pairs a command register with the register the handshake clears. The axis and short
// blocks clear the next register; the family-1 block clears its command register itself.
constexpr std::uint16_t AxisCommandBase = 10092;
constexpr std::uint16_t FamilyOneCommandBase = 10238;
constexpr std::uint16_t ShortCommandBase = 4352;

// Each command word is passed to the handshake together with the done word on its line.
constexpr std::uint16_t CommitWord = 0xBB00, CommitDone = 0x44FF;
constexpr std::uint16_t StoreForm1 = 0xF023, StoreForm1Done = 0x23F0;
constexpr std::uint16_t StoreForm2 = 0xAA00, StoreForm2Done = 0x55FF;
constexpr std::uint16_t StoreForm3 = 0xF03C, StoreForm3Done = 0x3CF0;
constexpr std::uint16_t StoreForm4 = 0x0011, StoreForm4Done = 0xFFEE;
constexpr std::uint16_t ZeroForm1 = 0xF008, ZeroForm1Done = 0x08F0;
constexpr std::uint16_t ZeroForm2 = 0x5500, ZeroForm2Done = 0xAAFF;
constexpr std::uint16_t MultiTurnWord = 0xF024, MultiTurnDone = 0x24F0;
constexpr std::uint16_t AlarmWord = 0xF025, AlarmDone = 0x25F0;

bool In(int value, std::initializer_list<int> set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

// Axis 1 gives 0 and axis 3 gives 4096, so AxisCommandBlock then yields 14188 and 14189.
int AxisOffset() {
    return (std::max(CurrentAxis.load(), 1) - 1) * AxisBlockSize;
}

bool MultiAxis() {
    return AxisCount.load() >= 2;
}

bool SingleAxisFamilyOne(int family) {
    return AxisCount.load() == 1 && family == 1;
}

// Clamped to 0..60000 ms; the default is 600.
int Form4WaitMs() {
    return static_cast<int>(std::clamp<long long>(SettingInt("Timing", "EncoderStoreWaitMs", 600), 0, 60000));
}

// A fresh helper on each call, so settings made on another helper, such as pumpDuringWaits, do not
// apply here.
int Handshake(const MotorCommandBlock& block, std::uint16_t command, std::uint16_t done, unsigned options) {
    DriveCommandHelper helper;
    return helper.PolledHandshake(block.command, command, done, block.clear, options);
}

constexpr unsigned ReportingPoll = ReportCommandWrite | FailOnPollRead | ReportClear;

} // namespace

MotorCommandBlock AxisCommandBlock() {
    const auto command = static_cast<std::uint16_t>(AxisCommandBase + AxisOffset());
    return {command, static_cast<std::uint16_t>(command + 1)};
}

// Axis 1's block, whatever CurrentAxis is.
MotorCommandBlock FirstAxisCommandBlock() {
    return {AxisCommandBase, AxisCommandBase + 1};
}

// With firstAxis false, axis 2 gives 10238 + 2048 = 12286 for both command and clear.
MotorCommandBlock FamilyOneCommandBlock(bool firstAxis) {
    const auto command = static_cast<std::uint16_t>(FamilyOneCommandBase + (firstAxis ? 0 : AxisOffset()));
    return {command, command};
}

MotorCommandBlock ShortCommandBlock() {
    return {ShortCommandBase, ShortCommandBase + 1};
}

// On multi-axis drives, families 144 and 136 commit in the current axis's block and the others in
// axis 1's. Single-axis family 1 has its own block; every other drive uses the short block at
// 4352.
MotorCommandBlock CommitBlockFor(int family) {
    if (MultiAxis())
        return In(family, {144, 136}) ? AxisCommandBlock() : FirstAxisCommandBlock();
    return SingleAxisFamilyOne(family) ? FamilyOneCommandBlock() : ShortCommandBlock();
}

int CommitMotorParameters() {
    return Handshake(CommitBlockFor(EncoderToolFamily.load()), CommitWord, CommitDone,
                     ReportCommandWrite | ReportClear);
}

// The first family list is keyed on EncoderToolFamily for both the check and the block. The second
// list is checked on EncoderToolFamily, but its block is chosen by DeviceFamily. A family in
// neither list returns 0 without sending anything.
int StoreToEncoder() {
    const int toolFamily = EncoderToolFamily.load();
    if (In(toolFamily, {1, 18, 19, 20, 49, 80, 81, 82, 96, 103, 104, 105, 112, 120, 121, 136, 144})) {
        if (MultiAxis()) {
            if (In(toolFamily, {144, 136}))
                return Handshake(AxisCommandBlock(), StoreForm1, StoreForm1Done, ReportingPoll);
            return Handshake(AxisCommandBlock(), StoreForm2, StoreForm2Done,
                             ReportingPoll | ExtraStatusRead | ReportExtraRead);
        }
        if (SingleAxisFamilyOne(toolFamily))
            return Handshake(FamilyOneCommandBlock(), StoreForm1, StoreForm1Done, ReportingPoll);
        return Handshake(ShortCommandBlock(), StoreForm2, StoreForm2Done,
                         ReportingPoll | ExtraStatusRead | ReportExtraRead);
    }
    if (!In(toolFamily, {16, 17, 32, 48, 50, 51}))
        return 0;
    const int family = DeviceFamily.load();
    DriveCommandHelper helper;
    // Two fixed waits of EncoderStoreWaitMs each: the page stays painted meanwhile.
    helper.pumpDuringWaits = true;
    // The form-3 handshakes go through Handshake's own helper, so only the fixed-wait form-4 sends
    // use the pumped waits.
    if (MultiAxis()) {
        if (In(family, {144, 136}))
            return Handshake(FirstAxisCommandBlock(), StoreForm3, StoreForm3Done, HandshakeQuiet);
        return helper.FixedWaitHandshake(FirstAxisCommandBlock().command, StoreForm4, StoreForm4Done, Form4WaitMs());
    }
    if (SingleAxisFamilyOne(family))
        return Handshake(FamilyOneCommandBlock(true), StoreForm3, StoreForm3Done, HandshakeQuiet);
    return helper.FixedWaitHandshake(ShortCommandBlock().command, StoreForm4, StoreForm4Done, Form4WaitMs());
}

// Sent for any family; only the word pair and the block depend on it.
int SendEncoderZero() {
    const int family = EncoderToolFamily.load();
    if (MultiAxis()) {
        if (In(family, {144, 136}))
            return Handshake(AxisCommandBlock(), ZeroForm1, ZeroForm1Done, ReportingPoll);
        return Handshake(AxisCommandBlock(), ZeroForm2, ZeroForm2Done, ReportingPoll);
    }
    if (SingleAxisFamilyOne(family))
        return Handshake(FamilyOneCommandBlock(), ZeroForm1, ZeroForm1Done, ReportingPoll);
    return Handshake(ShortCommandBlock(), ZeroForm2, ZeroForm2Done, ReportingPoll);
}

namespace {
enum class ClearBlockKind { FamilyOne, Short, Axis, None };

// Keyed on the value passed, which is DeviceFamily at both calls. A family in no list yields None,
// and no command is sent.
ClearBlockKind ClearBlockFor(int family) {
    if (family == 1)
        return ClearBlockKind::FamilyOne;
    if (In(family, {19, 20, 81, 88, 96, 97, 98, 99, 103, 104, 105, 112, 120, 121}))
        return ClearBlockKind::Short;
    if (In(family, {128, 133, 136, 144, 2193, 2194}))
        return ClearBlockKind::Axis;
    return ClearBlockKind::None;
}
} // namespace

// On short-block drives the commit runs only when the multi-turn handshake succeeded. It picks its
// block from EncoderToolFamily, not DeviceFamily.
EncoderClearResult ClearEncoder(EncoderClear what) {
    const std::uint16_t word = what == EncoderClear::MultiTurn ? MultiTurnWord : AlarmWord;
    const std::uint16_t done = what == EncoderClear::MultiTurn ? MultiTurnDone : AlarmDone;
    int ok = 0;
    switch (ClearBlockFor(DeviceFamily.load())) {
    case ClearBlockKind::None:
        return EncoderClearResult::NoMatchingDrive;
    case ClearBlockKind::FamilyOne:
        ok = Handshake(FamilyOneCommandBlock(), word, done, HandshakeQuiet);
        break;
    case ClearBlockKind::Axis:
        ok = Handshake(AxisCommandBlock(), word, done, HandshakeQuiet);
        break;
    case ClearBlockKind::Short:
        if (what == EncoderClear::Alarm) {
            ok = Handshake(ShortCommandBlock(), word, done, HandshakeQuiet);
            break;
        }
        // The multi-turn clear reads the status once more before it clears it, then commits.
        ok = Handshake(ShortCommandBlock(), word, done, ExtraStatusRead) && CommitMotorParameters();
        break;
    }
    return ok ? EncoderClearResult::Done : EncoderClearResult::Failed;
}

// Failure texts depend on the block kind. An Axis-kind multi-turn clear reports failure as a
// multi-turn failure but success as initialisation.
std::string EncoderClearText(EncoderClear what, EncoderClearResult result) {
    if (result == EncoderClearResult::NoMatchingDrive)
        return "No matching drives.";
    const ClearBlockKind kind = ClearBlockFor(DeviceFamily.load());
    const bool done = result == EncoderClearResult::Done;
    if (what == EncoderClear::Alarm) {
        if (done)
            return "Encoder alarm cleared successfully.";
        return kind == ClearBlockKind::FamilyOne ? "Encoder alarm cleanup failed." : "Encoder alarm clearing failed.";
    }
    if (kind == ClearBlockKind::FamilyOne)
        return done ? "Encoder clears multiple turns successfully" : "Encoder failed to clear multiple turns.";
    if (kind == ClearBlockKind::Short)
        return done ? "Encoder initialization successful." : "Encoder initialization failed.";
    return done ? "Encoder initialization successful." : "Encoder failed to clear multiple turns.";
}

// decimals outside 0..3 leave the value unscaled. The 0.0001 lifts float results just below a
// whole number, so a scaled 114.99999 floors to 115, not 114. Negative results are stored as two's
// complement, so -5 becomes 0xFFFB. Anything below -32768, above 65535 or not finite is refused.
bool ScaleMotorValue(float value, int decimals, std::uint16_t& word) {
    float scaled = value;
    switch (decimals) {
    case 0:
        break;
    case 1:
        scaled = value * 10.0f;
        break;
    case 2:
        scaled = value * 100.0f;
        break;
    case 3:
        scaled = value * 1000.0f;
        break;
    default:
        break;
    }
    const double whole = std::floor(static_cast<double>(scaled) + 0.0001);
    if (!std::isfinite(whole) || whole < -32768.0 || whole > 65535.0)
        return false;
    word = static_cast<std::uint16_t>(static_cast<int>(whole) & 0xFFFF);
    return true;
}

// badRow is set to the 1-based row before each check, so on false it names the failing row, and it
// is 0 after success. On failure, rows holds only the rows prepared before that row.
bool PrepareMotorWrite(CFirebirdDatabase& db, const std::vector<int>& sequences, std::vector<MotorWriteRow>& rows,
                       int& badRow) {
    rows.clear();
    int flag = 0;
    LookupTableFlag(db, CurrentMotorName.Get(), flag);
    const int blockSize = MotorParameterSequenceCount();
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        badRow = static_cast<int>(i) + 1;
        // A database written before numbers were checked, or a model made for another drive,
        // may hold one outside this drive's block: it would name another section's register.
        if (!InMotorBlock(sequences[i]) || sequences[i] >= blockSize)
            return false;
        bool found = false;
        float value = 0;
        int decimals = 0;
        DbConnectionPtr connection = db.Handle();
        if (!connection)
            return false;
        {
            DbStatement statement(connection);
            if (!statement.Execute("SELECT r.DECIMAL_LENGTH, r.PARAMETER_VALUE FROM TB_MOTOR_PARAMETER r WHERE "
                                   "r.SEQUENCE_NUMBER = ? AND TABLE_FLAG = ?",
                                   {static_cast<long long>(sequences[i]), static_cast<long long>(flag)}))
                return false;
            while (statement.Fetch()) {
                bool nullValue = true;
                if (statement.Get("DECIMAL_LENGTH", decimals) && statement.Get("PARAMETER_VALUE", value) &&
                    statement.IsNull("PARAMETER_VALUE", nullValue) && !nullValue)
                    found = true;
            }
            if (statement.Failed())
                return false;
            statement.Commit();
        }
        MotorWriteRow row{sequences[i], 0};
        if (!found || !ScaleMotorValue(value, decimals, row.word))
            return false;
        rows.push_back(row);
    }
    badRow = 0;
    return true;
}

// Rows are written one register at a time. The loop stops at the first failure, and the rows
// before it stay written on the drive.
bool WriteMotorRows(const std::vector<MotorWriteRow>& rows) {
    for (const MotorWriteRow& row : rows) {
        const LinkResult r = WriteMultipleRegisters(0, MotorParameterRegister(row.sequence), 1, &row.word);
        if (IsLinkFailure(r)) {
            ShowCommandLinkError(r);
            return false;
        }
    }
    return true;
}

// Sequence 33 is read as signed tenths, so 0xFFF6 gives -1.0. The database gets the value as
// formatted to one decimal, while zeroPoint receives the value as read.
int ReadBackZeroPoint(CFirebirdDatabase& db, double& zeroPoint) {
    std::uint16_t word = 0;
    const LinkResult r = ReadHoldingRegisters(0, MotorParameterRegister(33), 1, &word);
    if (IsLinkFailure(r)) {
        ShowCommandLinkError(r);
        return 0;
    }
    const double value = static_cast<std::int16_t>(word) / 10.0;
    int flag = 0;
    LookupTableFlag(db, CurrentMotorName.Get(), flag);
    // Stored as it is shown: one decimal.
    double stored = 0;
    ParseMotorNumber(FormatMotorValue(value, 1), stored);
    db.Execute("UPDATE TB_MOTOR_PARAMETER SET PARAMETER_VALUE = ? WHERE SEQUENCE_NUMBER = 33 AND TABLE_FLAG = ?",
               {stored, static_cast<long long>(flag)});
    zeroPoint = value;
    return 1;
}

// Words are read as signed and divided by 10 to the power of the row's decimals, so 1234 with 2
// decimals gives 12.34; decimals outside 0..3 leave the word as read. values is replaced only
// after every row was read.
bool ReadMotorParameterValues(std::vector<double>& values) {
    std::vector<double> read;
    for (const MotorRowLayoutEntry& row : MotorRowLayout) {
        std::uint16_t word = 0;
        const LinkResult r = ReadHoldingRegisters(0, MotorParameterRegister(row.sequence), 1, &word);
        if (IsLinkFailure(r)) {
            ShowCommandLinkError(r);
            return false;
        }
        double value = static_cast<std::int16_t>(word);
        static constexpr double Divisors[] = {1, 10, 100, 1000};
        if (row.decimals >= 0 && row.decimals <= 3)
            value /= Divisors[row.decimals];
        read.push_back(value);
    }
    values = std::move(read);
    return true;
}

// The error_code overloads keep file-system failures from throwing. An empty result means a box
// has already been shown.
std::string WriteReadOutTemplate(const std::string& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec) && !std::filesystem::create_directories(folder, ec)) {
        ShowMessageBox("Failed to create Photo catalog!", "Hint", MbIcon::Warning);
        return {};
    }
    const std::string path = folder + "/" + MakeTimestampName() + ".Txt";
    if (const int error = WriteTemplateFile(path, DefaultTemplateText())) {
        ShowMessageBox("Reason of data write operation failure:" + std::to_string(error), "Hint", MbIcon::Information);
        return {};
    }
    return path;
}

// True only when the file was read, its values replaced and the rewrite returned 0.
bool UpdateTemplateValues(const std::string& path, const std::vector<double>& values) {
    std::string text;
    std::string updated;
    if (!ReadTemplateFile(path, text) || !ReplaceTemplateValues(text, values, updated))
        return false;
    return WriteTemplateFile(path, updated) == 0;
}
