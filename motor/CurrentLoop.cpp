/*
 * Runs the drive side of the current-loop page and the encoder pairing check. KP and KI are read
 * and written as two motor-parameter registers. A step command runs as write, wait, one status
 * read, wait and clear. The step response is then read as 100 low and 100 high words, which
 * ReadStepSamples joins into the shared StepSamples array for FindRiseIndex and
 * SamplesAllowPairing. Register addresses follow AxisCount, DeviceFamily and CurrentAxis, so these
 * must describe the connected drive before any call. IdentifyMotorModel matches the drive's three
 * rated registers against each candidate model's database values.
 */
#include "CurrentLoop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

#include "EncoderIdentification.h"
#include "MotorConfig.h"
#include "MotorModelDatabase.h"
#include "MotorTemplate.h"
#include "core/DbStatement.h"
#include "core/DriveCommandHelper.h"
#include "core/DriveFamilies.h"
#include "core/DriveLink.h"
#include "core/FirebirdDatabase.h"
#include "core/ProgramState.h"
#include "platform/MessageBox.h"
#include "platform/NumberText.h"
#include "platform/Settings.h"

// Raw words and joined samples of the last successful ReadStepSamples. Only the first
// StepSampleCount entries are ever written; the rest stay zero.
std::array<std::uint16_t, 256> StepLowWords{};
std::array<std::uint16_t, 256> StepHighWords{};
std::array<std::int32_t, 256> StepSamples{};
// Written once for each compared candidate. After a match it holds the matching model's flag;
// without one, the last candidate's.
std::string IdentifiedTableFlag;

namespace {

constexpr int AxisBlockSize = 2048;

// True on multi-axis drives and on single-axis drives of family 1; both keep the step and sample
// registers inside the axis block.
bool PerAxisLayout() {
    return AxisCount.load() > 1 || DeviceFamily.load() == 1;
}

// A CurrentAxis of 0 or below counts as axis 1. The result is used as a multiplier as it stands,
// so axis 1 gives a base of 2048 and axis 2 a base of 4096.
int Axis() {
    return std::max(CurrentAxis.load(), 1);
}

// The setting is clamped to 0..60000 ms, so a negative value waits not at all and 90000 waits 60
// s.
int WaitMs(const char* key, int fallback) {
    return static_cast<int>(std::clamp<long long>(SettingInt("Timing", key, fallback), 0, 60000));
}

} // namespace

// Three command layouts. Multi-axis drives clear through the status register, single-axis family-1
// drives through the command register, and all others use the fixed 0x1100 pair. On axis 1 the
// multi-axis command register is 2048 + 0x1F6C = 0x276C. The per-axis low and high blocks lie 0x64
// (100) registers apart, exactly StepSampleCount, so they do not overlap.
StepRegisters CurrentStepRegisters() {
    StepRegisters r{};
    const int axisBase = Axis() * AxisBlockSize;
    if (AxisCount.load() > 1) {
        r.command = static_cast<std::uint16_t>(axisBase + 0x1F6C);
        r.status = static_cast<std::uint16_t>(axisBase + 0x1F6D);
        r.clear = r.status;
    } else if (AxisCount.load() == 1 && DeviceFamily.load() == 1) {
        r.command = static_cast<std::uint16_t>(axisBase + 0x1FFE);
        r.status = static_cast<std::uint16_t>(axisBase + 0x1FFF);
        r.clear = r.command;
    } else {
        r.command = 0x1100;
        r.status = 0x1101;
        r.clear = r.status;
    }
    if (PerAxisLayout()) {
        r.lowWords = static_cast<std::uint16_t>(axisBase + 0x1E40);
        r.highWords = static_cast<std::uint16_t>(axisBase + 0x1EA4);
    } else {
        r.lowWords = 0x1200;
        r.highWords = 0x1300;
    }
    return r;
}

// IdentifyMotorModel reads three consecutive registers from here. On per-axis drives it is the
// motor section's base plus 4, the same for every axis.
std::uint16_t RatedValuesRegister() {
    if (PerAxisLayout()) // the drive's rated values are read without the axis term
        return static_cast<std::uint16_t>(SectionBaseAddresses.Get()[MotorParameterSectionEntry] + 4);
    return 0x5804;
}

// KI is read only after KP succeeded, and kp and ki are assigned only when both reads worked, so a
// failure leaves the caller's values as they were.
int ReadCurrentLoopGainWords(std::uint16_t& kp, std::uint16_t& ki) {
    std::uint16_t p = 0;
    std::uint16_t i = 0;
    LinkResult r = ReadHoldingRegisters(0, MotorParameterRegister(0), 1, &p);
    if (!IsLinkFailure(r))
        r = ReadHoldingRegisters(0, MotorParameterRegister(1), 1, &i);
    if (IsLinkFailure(r)) {
        ShowCommandLinkError(r);
        return 0;
    }
    kp = p;
    ki = i;
    return 1;
}

// KP goes first. When the KI write then fails, the drive keeps the new KP with its previous KI; a
// failed KP write skips KI.
int WriteCurrentLoopGainWords(std::uint16_t kp, std::uint16_t ki) {
    LinkResult r = WriteSingleRegister(0, MotorParameterRegister(0), kp);
    if (!IsLinkFailure(r))
        r = WriteSingleRegister(0, MotorParameterRegister(1), ki);
    if (IsLinkFailure(r)) {
        ShowCommandLinkError(r);
        return 0;
    }
    return 1;
}

bool ParseGainText(const std::string& text, std::uint16_t& value) {
    // Digits alone: a separator or text after the number is no gain ("2,5" is not 25 nor 2), and
    // an emptied text is none either: read as 0 it would leave the current loop without one.
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    // Spans from the first to the last non-blank, so "  120 " gives "120". An inner blank, as in
    // "1 2", is left for the digit test to refuse.
    const std::string_view digits(text.data() + first, text.find_last_not_of(" \t") + 1 - first);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const std::optional<long long> number = ReadNumber<long long>(digits, {.whole = true});
    // Only digits reach here, so the number is never negative; 65535 is the largest accepted and
    // "70000" is refused.
    if (!number || *number > 65535)
        return false;
    value = static_cast<std::uint16_t>(*number);
    return true;
}

// Blocks the calling thread for both waits, 4 s with the default settings. A status other than
// StepDoneWord returns 0 without a box and without the clear write, so the status register keeps
// its value.
int SendStepCommand() {
    const StepRegisters regs = CurrentStepRegisters();
    LinkResult r = WriteSingleRegister(0, regs.command, StepCommandWord, WriteKind::Command);
    if (IsLinkFailure(r)) {
        ShowCommandLinkError(r);
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(WaitMs("StepCommandWaitMs", 3000)));
    std::uint16_t status = 0;
    r = ReadHoldingRegisters(0, regs.status, 1, &status);
    if (IsLinkFailure(r)) {
        ShowCommandLinkError(r);
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(WaitMs("StepReadWaitMs", 1000)));
    if (status != StepDoneWord)
        return 0;
    r = WriteSingleRegister(0, regs.clear, 0);
    if (IsLinkFailure(r)) {
        ShowCommandLinkError(r);
        return 0;
    }
    return 1;
}

// Both blocks are read into locals first, so the shared arrays change only after both reads
// succeeded.
int ReadStepSamples() {
    const StepRegisters regs = CurrentStepRegisters();
    std::array<std::uint16_t, StepSampleCount> low{};
    std::array<std::uint16_t, StepSampleCount> high{};
    LinkResult r = ReadHoldingRegisters(0, regs.lowWords, StepSampleCount, low.data());
    if (!IsLinkFailure(r))
        r = ReadHoldingRegisters(0, regs.highWords, StepSampleCount, high.data());
    if (IsLinkFailure(r)) {
        ShowCommandLinkError(r);
        return 0;
    }
    for (int i = 0; i < StepSampleCount; ++i) {
        // Raw words are kept as read. The sample takes the low word as signed and adds the high
        // word, unsigned, times 65536: low 0xFFFF with high 0 gives -1, and low 0 with high 1
        // gives 65536.
        StepLowWords[static_cast<std::size_t>(i)] = low[static_cast<std::size_t>(i)];
        StepHighWords[static_cast<std::size_t>(i)] = high[static_cast<std::size_t>(i)];
        // A high word above 32767 would leave the 32-bit range; such samples are held at its edge.
        const long long sample = static_cast<long long>(static_cast<std::int16_t>(low[static_cast<std::size_t>(i)])) +
                                 65536LL * high[static_cast<std::size_t>(i)];
        StepSamples[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::clamp<long long>(
            sample, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    }
    return 1;
}

// Measures each sample's distance from 1350 over the first StepSampleCount samples. The strict
// comparison keeps the earlier index on a tie: 1340 at index 3 and 1360 at index 5 both lie 10
// away, and 3 is returned.
int FindRiseIndex(const std::array<std::int32_t, 256>& samples) {
    int best = 0;
    long long bestDistance = std::llabs(static_cast<long long>(samples[0]) - 1350);
    for (int i = 1; i < StepSampleCount; ++i) {
        const long long d = std::llabs(static_cast<long long>(samples[static_cast<std::size_t>(i)]) - 1350);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// Requires an exact 1500 among the first 16 samples; 1499 or 1501 there does not count. The
// largest of the first 100 may be 2100 but not 2101.
bool SamplesAllowPairing(const std::array<std::int32_t, 256>& samples) {
    const bool reaches = std::find(samples.begin(), samples.begin() + 16, 1500) != samples.begin() + 16;
    const std::int32_t largest = *std::max_element(samples.begin(), samples.begin() + StepSampleCount);
    return reaches && largest <= 2100;
}

// Works on the decimal text: 1346 gives 46, 12345 gives 345, and any value below 100 gives 0.
int FirmwareSubVersion(std::uint16_t identification) {
    const std::string text = std::to_string(identification);
    return text.size() <= 2 ? 0 : static_cast<int>(WholeInteger(text.substr(2)).value_or(0));
}

// The listed families pass whatever the sub-version is.
bool StepCommandAvailable(int subVersion, int family) {
    return subVersion >= 42 || family == 18 || family == 19 || family == 20 || family == 96 || family == 104 ||
           family == 105 || family == 112 || family == 144;
}

// Reads register 3 whatever the axis count and takes the family from EncoderToolFamily, so
// IdentifyEncoderDrive must have run for the family exemption to apply. A CannotPair from the
// version rule returns before any step command is sent. The samples are read only after the step
// reported done.
PairingResult RunEncoderPairingCheck() {
    std::uint16_t identification = 0;
    const LinkResult r = ReadHoldingRegisters(0, 3, 1, &identification);
    if (IsLinkFailure(r)) {
        ShowCommandLinkError(r);
        return PairingResult::ReadFailed;
    }
    const int family = EncoderToolFamily.load();
    if (FirmwareSubVersion(identification) < 42 && family != 18 && family != 19 && family != 20)
        return PairingResult::CannotPair;
    if (!SendStepCommand())
        return PairingResult::StepFailed;
    if (!ReadStepSamples())
        return PairingResult::SamplesFailed;
    return SamplesAllowPairing(StepSamples) ? PairingResult::CanPair : PairingResult::CannotPair;
}

namespace {

// first and second receive parameters 5 and 6; third receives parameter 7, truncated.
struct RatedRow {
    float first = 0;
    float second = 0;
    int third = 0;
    std::string name;
};

// The first three PARAMETER_VALUEs (PARAMETER_ID 5 to 7) of the model.
void QueryRatedValues(CFirebirdDatabase& db, int flag, RatedRow& row) {
    // Without a connection the row keeps its defaults and no box is shown.
    DbConnectionPtr connection = db.Handle();
    if (!connection)
        return;
    std::string error;
    {
        DbStatement statement(connection);
        if (!statement.Execute("SELECT PARAMETER_VALUE FROM TB_MOTOR_PARAMETER WHERE PARAMETER_ID BETWEEN 5 AND 7 "
                               "AND TABLE_FLAG = ? ORDER BY PARAMETER_ID",
                               {static_cast<long long>(flag)})) {
            error = statement.Error();
        } else {
            int n = 0;
            // Rows arrive ordered by PARAMETER_ID, so n maps 5, 6 and 7 to first, second and
            // third. Any further rows are ignored.
            while (statement.Fetch() && n < 3) {
                float value = 0;
                statement.Get("PARAMETER_VALUE", value);
                // The 0.0001 added to both floats keeps the later truncation of value times 10
                // from losing a tenth: 2.3 held as 2.2999999 becomes about 23.000 and truncates to
                // 23, not 22.
                if (n == 0)
                    row.first = value + 0.0001f;
                else if (n == 1)
                    row.second = value + 0.0001f;
                else
                    row.third = static_cast<int>(value);
                ++n;
            }
            if (statement.Failed())
                error = statement.Error();
            statement.Commit();
        }
    }
    // The box is shown after the statement has gone out of scope.
    if (!error.empty())
        ShowMessageBox(error, "Hint", MbIcon::Warning);
}

} // namespace

// Candidates are the model names whose trimmed text equals SelectedMotorName. Offline, the first
// candidate is returned without reading the drive. Online, each candidate up to 1024 gets its
// table-flag lookup (a failed lookup shows a box, but the query still runs). Its rated values are
// then compared with the three registers, and the first full match wins: registers 23, 15 and 3000
// match 2.3, 1.5 and 3000.
std::string IdentifyMotorModel(CFirebirdDatabase& db) {
    std::string name = UnknownMotorName;
    std::vector<std::string> names;
    const std::string selected = SelectedMotorName.Get();
    for (const std::string& candidate : QueryModelNames(db))
        if (TrimText(candidate) == selected)
            names.push_back(candidate);
    if (!DriveOnline.load()) {
        if (!names.empty())
            name = names.front();
        return TrimText(name);
    }
    std::uint16_t rated[3] = {};
    const LinkResult r = ReadHoldingRegisters(0, RatedValuesRegister(), 3, rated);
    if (IsLinkFailure(r)) {
        ShowCommandLinkError(r);
        return {};
    }
    for (std::size_t i = 0; i < names.size() && i < 1024; ++i) {
        RatedRow row;
        row.name = names[i];
        int flag = 0;
        if (!LookupTableFlag(db, TrimText(row.name), flag))
            ShowMessageBox("The current table was not found.", ApplicationTitle);
        IdentifiedTableFlag = std::to_string(flag);
        QueryRatedValues(db, flag, row);
        if (rated[0] == static_cast<int>(row.first * 10) && rated[1] == static_cast<int>(row.second * 10) &&
            rated[2] == row.third) {
            name = row.name;
            break;
        }
    }
    return TrimText(name);
}

// tm_year counts from 1900 and tm_mon from 0, hence the additions. %.2d pads month, day and time
// fields to two digits, so tm_mon 0 prints as 01.
std::string ChartScreenshotName(const std::tm& t) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%4d-%.2d-%.2d %.2d\xEF\xBC\x9A%.2d\xEF\xBC\x9A%.2d.bmp", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buffer;
}
