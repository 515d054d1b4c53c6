/*
 * Runs the drive's auxiliary commands over the register link. Each command picks a command
 * register and a status register from the axis count, the device family and the current axis, then
 * writes a command word. It then either polls the status register until the done word comes or
 * reads it once between fixed waits, and usually clears a register with 0. PolledHandshake,
 * FixedWaitHandshake and TakeEffectWithWaits do the exchange; WriteEeprom, RestoreFactorySettings
 * and the take-effect methods only choose registers, words and reporting flags. The handshake
 * methods and RunFunction hold a HandshakeScope, so CommandHandshakeRunning is true while their
 * waits pump window events.
 */
#include "DriveCommandHelper.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "DriveLink.h"
#include "ProgramState.h"
#include "TimingSettings.h"
#include "platform/EventPump.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"

// Starts with station 0 and pumpDuringWaits false until its owner sets them.
DriveCommandHelper RecoveryCommandHelper;

namespace {
// Base command registers; the status register is always the one after the command register.
// Multi-axis drives add AxisBlock registers per axis, so axis 2 uses 0x276C + 2048 = 0x2F6C.
constexpr std::uint16_t MultiAxisCommand = 0x276C;
constexpr std::uint16_t LongFrameCommand = 0x27FE;
constexpr std::uint16_t PlainCommand = 0x1100;
constexpr int AxisBlock = 2048;

// Command and done word pairs: layouts A and C use the Swapped pairs, layouts B and D the plain
// ones.
constexpr std::uint16_t SaveCommandSwapped = 0xF03C;
constexpr std::uint16_t SaveDoneSwapped = 0x3CF0;
constexpr std::uint16_t SaveCommand = 17;
constexpr std::uint16_t SaveDone = 0xFFEE;
constexpr std::uint16_t FactoryCommandSwapped = 0xF03E;
constexpr std::uint16_t FactoryDoneSwapped = 0x3EF0;
constexpr std::uint16_t FactoryCommand = 36;
constexpr std::uint16_t FactoryDone = 0xFFDB;
constexpr std::uint16_t TakeEffectCommand = 0xBB00;
constexpr std::uint16_t TakeEffectDone = 0x44FF;

// A handshake needs time for at least a few status reads; a fixed command wait at least a
// moment for the drive to act.
constexpr long long ShortestHandshakeMs = 100;
constexpr long long ShortestCommandWaitMs = 10;

// Counts nesting rather than holding a flag, so a handshake started from events pumped inside
// another one keeps CommandHandshakeRunning true until the outer one ends too.
thread_local int handshakeDepth = 0;

// Marks a command handshake running on this thread for its whole length.
class HandshakeScope {
public:
    HandshakeScope() { ++handshakeDepth; }
    ~HandshakeScope() { --handshakeDepth; }
    HandshakeScope(const HandshakeScope&) = delete;
    HandshakeScope& operator=(const HandshakeScope&) = delete;
};

// Passes key, fallback and minimum to ClampedTimingMs and narrows its result to int; the minimum
// defaults to 10 ms.
int TimingMs(const char* key, int fallback, long long minimum = ShortestCommandWaitMs) {
    return static_cast<int>(ClampedTimingMs(key, fallback, minimum));
}

// Blocks the calling thread without handling events, unlike PumpedPause.
void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void ShowLinkError(LinkResult r) {
    // LinkTimeout and LinkReadError get their own texts; any other result gets the write-error
    // text, even one that is not a failure, so callers check IsLinkFailure first.
    const char* text = r == LinkTimeout ? "通讯超时" : r == LinkReadError ? "读取异常" : "写入异常";
    ShowMessageBox(text, ApplicationTitle, MbIcon::None, MbButtons::Ok);
}

// The current axis' register block; an axis not yet chosen counts as axis 1.
int AxisOffset() {
    // Example: CurrentAxis 3 gives (3 - 1) * 2048 = 4096; 0 or a negative axis is raised to 1 and
    // gives 0.
    return (std::max(CurrentAxis.load(), 1) - 1) * AxisBlock;
}

bool FamilyIsLongFrame(int family) {
    return family >= 1 && family <= 6;
}
} // namespace

bool CommandHandshakeRunning() {
    return handshakeDepth > 0;
}

// Results that IsLinkFailure does not flag show nothing.
void ShowCommandLinkError(LinkResult r) {
    if (IsLinkFailure(r))
        ShowLinkError(r);
}

void PumpedPause(int ms) {
    // A negative ms is treated as 0, so the loop returns at once without pumping.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // The bound passed to PumpEvents is recomputed on each pass from a fresh clock reading, so
        // the time already spent pumping shortens the next bound.
        PumpEvents(static_cast<int>(left.count()));
        // Short steps: timers of the window stay on time while nothing else is queued.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            deadline - std::chrono::steady_clock::now(), std::chrono::milliseconds(2)));
    }
}

CommandLayout CurrentCommandLayout() {
    const int axes = AxisCount.load();
    const int family = DeviceFamily.load();
    // Example: 2 axes of family 128 give B, 6 axes of family 144 give A, 1 axis of family 3 gives
    // C, and 1 axis of family 20 or an axis count of 0 gives D.
    if (axes >= 2)
        return family == 144 || family == 136 ? CommandLayout::A : CommandLayout::B;
    if (axes == 1 && FamilyIsLongFrame(family))
        return CommandLayout::C;
    return CommandLayout::D;
}

int DriveCommandHelper::PolledHandshake(std::uint16_t commandRegister, std::uint16_t command, std::uint16_t done,
                                        std::uint16_t clearRegister, unsigned options) {
    HandshakeScope running;
    LinkResult r = WriteSingleRegister(Station(), commandRegister, command, WriteKind::Command);
    // Stored before any check, so callers can tell a command the drive never received from one it
    // received but did not answer.
    commandWrite = r;
    if (IsLinkFailure(r)) {
        if (options & ReportCommandWrite)
            ShowLinkError(r);
        return 0;
    }
    // Whatever the settings say, the limit is at least 100 ms and the pause between reads at least
    // 1 ms.
    const auto limit = std::chrono::milliseconds(TimingMs("CommandHandshakeMs", 5000, ShortestHandshakeMs));
    const int pauseMs = TimingMs("HandshakePollPauseMs", 20, 1);
    const auto start = std::chrono::steady_clock::now();
    const auto statusRegister = static_cast<std::uint16_t>(commandRegister + 1);
    std::uint16_t word = 0;
    LinkResult last = LinkDone;
    for (;;) {
        word = 0;
        last = ReadHoldingRegisters(Station(), statusRegister, 1, &word);
        // Without FailOnPollRead a failed read is only kept in last and polling goes on; if the
        // limit then ends the loop on a failed read, the call returns 0 without a box.
        if (IsLinkFailure(last) && (options & FailOnPollRead)) {
            ShowLinkError(last);
            return 0;
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!IsLinkFailure(last) && word == done)
            break;
        // The limit is tested after the read, so at least one status read always happens, and a
        // read taken at the limit still counts if it brings the done word.
        if (elapsed >= limit)
            break;
        // The window keeps handling its events while the drive works; the pause bounds the
        // loop when no events come.
        const auto pauseStart = std::chrono::steady_clock::now();
        PumpEvents(pauseMs);
        const auto spent = std::chrono::steady_clock::now() - pauseStart;
        if (spent < std::chrono::milliseconds(pauseMs))
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs) - spent);
    }
    if (IsLinkFailure(last) || word != done)
        return 0;
    // With ExtraStatusRead the done word must still stand on a second read before the exchange is
    // cleared.
    if (options & ExtraStatusRead) {
        word = 0;
        r = ReadHoldingRegisters(Station(), statusRegister, 1, &word);
        if (IsLinkFailure(r)) {
            if (options & ReportExtraRead)
                ShowLinkError(r);
            return 0;
        }
        if (word != done)
            return 0;
    }
    // clearRegister is the status register for layouts A and D but the command register for layout
    // C. This write uses the default write kind, not WriteKind::Command.
    r = WriteSingleRegister(Station(), clearRegister, 0);
    if (IsLinkFailure(r)) {
        if (options & ReportClear)
            ShowLinkError(r);
        return 0;
    }
    return 1;
}

int DriveCommandHelper::FixedWaitHandshake(std::uint16_t command, std::uint16_t done, int waitMs) {
    // The private overload uses 0x276C itself with no axis offset, so it addresses axis 1's block.
    return FixedWaitHandshake(MultiAxisCommand, command, done, waitMs);
}

int DriveCommandHelper::FixedWaitHandshake(std::uint16_t commandRegister, std::uint16_t command, std::uint16_t done,
                                           int waitMs) {
    HandshakeScope running;
    const auto statusRegister = static_cast<std::uint16_t>(commandRegister + 1);
    LinkResult r = WriteSingleRegister(Station(), commandRegister, command, WriteKind::Command);
    commandWrite = r;
    if (IsLinkFailure(r)) {
        ShowLinkError(r);
        return 0;
    }
    // When pumpDuringWaits is set, Wait handles events. A read that brings a wrong word still
    // costs both waits before the call answers 0.
    Wait(waitMs);
    reply = 0; // a failed read must not leave an earlier call's word to be taken for the answer
    r = ReadHoldingRegisters(Station(), statusRegister, 1, &reply);
    if (IsLinkFailure(r)) {
        ShowLinkError(r);
        return 0;
    }
    Wait(waitMs);
    if (reply != done)
        return 0;
    // Unlike PolledHandshake, this form always clears the status register, never a separately
    // named one.
    r = WriteSingleRegister(Station(), statusRegister, 0);
    if (IsLinkFailure(r)) {
        ShowLinkError(r);
        return 0;
    }
    return 1;
}

int DriveCommandHelper::WriteEeprom() {
    switch (CurrentCommandLayout()) {
    case CommandLayout::A:
        return PolledHandshake(MultiAxisCommand, SaveCommandSwapped, SaveDoneSwapped, MultiAxisCommand + 1);
    case CommandLayout::B:
        // Under layout B the save writes to 0x276C and reads 0x276D once, between two EepromWaitMs
        // waits (600 ms by default, at least 10 ms).
        return FixedWaitHandshake(SaveCommand, SaveDone, TimingMs("EepromWaitMs", 600));
    case CommandLayout::C:
        return PolledHandshake(LongFrameCommand, SaveCommandSwapped, SaveDoneSwapped, LongFrameCommand);
    case CommandLayout::D:
        break;
    }
    return PolledHandshake(PlainCommand, SaveCommand, SaveDone, PlainCommand + 1);
}

int DriveCommandHelper::RestoreFactorySettings() {
    switch (CurrentCommandLayout()) {
    case CommandLayout::A:
        return PolledHandshake(MultiAxisCommand, FactoryCommandSwapped, FactoryDoneSwapped, MultiAxisCommand + 1);
    case CommandLayout::B:
        // With the default FactoryResetWaitMs of 3000, about six seconds pass before the answer is
        // judged.
        return FixedWaitHandshake(FactoryCommand, FactoryDone, TimingMs("FactoryResetWaitMs", 3000));
    case CommandLayout::C:
        return PolledHandshake(LongFrameCommand, FactoryCommandSwapped, FactoryDoneSwapped, LongFrameCommand);
    case CommandLayout::D:
        break;
    }
    return PolledHandshake(PlainCommand, FactoryCommand, FactoryDone, PlainCommand + 1);
}

int DriveCommandHelper::RecoverManufacturerSettings() {
    // Only the axis count matters here, not the family, and no HandshakeScope is held; multi-axis
    // drives use the current axis' block.
    const bool multiAxis = AxisCount >= 2;
    // Example: 2 axes with CurrentAxis 2 give 0x276C + 2048 as the command register and the next
    // one as status; one axis gives 0x1100 and 0x1101.
    const auto commandRegister = static_cast<std::uint16_t>(multiAxis ? AxisOffset() + MultiAxisCommand : PlainCommand);
    const auto statusRegister = static_cast<std::uint16_t>(commandRegister + 1);
    // The drive needs these waits to restore; the results are judged by the word alone.
    WriteSingleRegister(Station(), commandRegister, FactoryCommand, WriteKind::Command);
    Pause(TimingMs("RecoveryCommandWaitMs", 2000));
    reply = 0; // a failed read must not leave an earlier call's word to be taken for the answer
    ReadHoldingRegisters(Station(), statusRegister, 1, &reply);
    Pause(TimingMs("RecoveryReadWaitMs", 3000));
    // Because reply was zeroed and FactoryDone is not 0, a failed read ends here with 0.
    if (reply != FactoryDone)
        return 0;
    WriteSingleRegister(Station(), statusRegister, 0);
    return 1;
}

void DriveCommandHelper::Wait(int ms) const {
    if (pumpDuringWaits)
        PumpedPause(ms);
    else
        Pause(ms);
}

int DriveCommandHelper::TakeEffectWithWaits(std::uint16_t commandRegister, bool clearStatusRegister, unsigned options) {
    HandshakeScope running;
    // One length serves both waits: 300 ms by default, at least 10 ms.
    const int waitMs = TimingMs("TakeEffectWaitMs", 300);
    const auto statusRegister = static_cast<std::uint16_t>(commandRegister + 1);
    LinkResult r = WriteSingleRegister(Station(), commandRegister, TakeEffectCommand, WriteKind::Command);
    commandWrite = r;
    // Without ReportCommandWrite a failed command write neither shows a box nor returns; the
    // status read still runs and, finding no done word, the call ends with 0.
    if ((options & ReportCommandWrite) && IsLinkFailure(r)) {
        ShowLinkError(r);
        return 0;
    }
    Wait(waitMs);
    reply = 0; // a failed read must not leave an earlier call's word to be taken for the answer
    r = ReadHoldingRegisters(Station(), statusRegister, 1, &reply);
    // Without FailOnPollRead a failed read leaves reply at 0, which differs from TakeEffectDone,
    // so the call still fails, only silently.
    if ((options & FailOnPollRead) && IsLinkFailure(r)) {
        ShowLinkError(r);
        return 0;
    }
    Wait(waitMs);
    if (reply != TakeEffectDone)
        return 0;
    // Without clearStatusRegister the command register is zeroed instead and that write's result
    // is ignored, so seeing the done word is enough to answer 1.
    if (!clearStatusRegister) {
        WriteSingleRegister(Station(), commandRegister, 0);
        return 1;
    }
    r = WriteSingleRegister(Station(), statusRegister, 0);
    if (IsLinkFailure(r)) {
        if (options & ReportClear)
            ShowLinkError(r);
        return 0;
    }
    return 1;
}

int DriveCommandHelper::CommitParameterChangeForAxis(int axis) {
    return CommitParameterChangeForAxis(axis, AxisCount.load(), true);
}

int DriveCommandHelper::CommitParameterChangeForAxis(int axis, int axisCount, bool report) {
    if (axisCount >= 2) {
        // The axis is clamped first, so axis 0 addresses the block at 0x276C and axis 2 the one at
        // 0x2F6C.
        const auto commandRegister =
            static_cast<std::uint16_t>((std::clamp(axis, 1, MaxAxes) - 1) * AxisBlock + MultiAxisCommand);
        return PolledHandshake(commandRegister, TakeEffectCommand, TakeEffectDone, commandRegister + 1,
                               report ? ReportCommandWrite | ReportClear : HandshakeQuiet);
    }
    // Single-axis drives get the fixed-wait take-effect on 0x1100 whatever the family, unlike
    // CommitParameterChange, which polls 0x1100 or uses 0x27FE.
    return TakeEffectWithWaits(PlainCommand, true, report ? ReportCommandWrite | FailOnPollRead | ReportClear : 0u);
}

int DriveCommandHelper::TakeEffectTakenForAxis(int axis, int axisCount) {
    const int commandRegister =
        axisCount >= 2 ? (std::clamp(axis, 1, MaxAxes) - 1) * AxisBlock + MultiAxisCommand : PlainCommand;
    const auto statusRegister = static_cast<std::uint16_t>(commandRegister + 1);
    std::uint16_t word = 0;
    // Any result other than LinkDone counts as a failed read here, not only those that
    // IsLinkFailure flags.
    if (ReadHoldingRegisters(Station(), statusRegister, 1, &word) != LinkDone)
        return -1;
    if (word != TakeEffectDone)
        return 0;
    // A clearing not acknowledged may have been lost: the word may still stand.
    return IsLinkFailure(WriteSingleRegister(Station(), statusRegister, 0)) ? 2 : 1;
}

int DriveCommandHelper::CommitParameterChange() {
    const int axes = AxisCount.load();
    const int family = DeviceFamily.load();
    if (axes >= 2) {
        if (family == 136)
            return 1; // the three-axis drive has no take-effect command
        // Both this and the long-frame form use the current axis' block through AxisOffset; the
        // long-frame form clears its command register instead of the status register.
        return TakeEffectWithWaits(static_cast<std::uint16_t>(AxisOffset() + MultiAxisCommand), true);
    }
    if (FamilyIsLongFrame(family))
        return TakeEffectWithWaits(static_cast<std::uint16_t>(AxisOffset() + LongFrameCommand), false);
    // A quiet polled handshake: no link failure shows a box on this path.
    return PolledHandshake(PlainCommand, TakeEffectCommand, TakeEffectDone, PlainCommand + 1);
}

FunctionOutcome DriveCommandHelper::RunFunction(const FunctionHandshake& h) {
    HandshakeScope running;
    const LinkResult sent = WriteSingleRegister(Station(), h.commandRegister, h.command, WriteKind::Command);
    commandWrite = sent;
    // Besides link failures, LinkUnusableAnswer and LinkBusy also count as not sent, so no polling
    // starts.
    if (IsLinkFailure(sent) || sent == LinkUnusableAnswer || sent == LinkBusy)
        return FunctionOutcome::NotSent;
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(std::max(h.limitMs, 0));
    std::uint16_t status = 0;
    for (int poll = 1;; ++poll) {
        std::uint16_t word = 0;
        // Only a read that answered 0 brings a word; any other keeps the last one.
        const bool readFailed = ReadHoldingRegisters(Station(), h.statusRegister, 1, &word) != LinkDone;
        if (!readFailed)
            status = word;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // The done and failed words are tested before onPoll is called, which is why onPoll only
        // sees polls that brought neither word.
        if (status == h.done)
            return FunctionOutcome::Done;
        if (status == h.failed)
            return FunctionOutcome::Failed;
        if (h.onPoll)
            h.onPoll(poll, readFailed);
        PumpedPause(h.pollMs);
        // elapsed is measured before the pause, so one more pause always follows the last read.
        // With limitMs 0 and limitInclusive, the first pass times out after one read, one onPoll
        // call and one pause.
        if (h.limitInclusive ? elapsed >= limit : elapsed > limit)
            return FunctionOutcome::TimedOut;
    }
}

bool ConfirmFactoryRestore() {
    // Only IDOK counts as yes; Cancel or closing the box gives false.
    return ShowMessageBox("Make sure the controller is restored to original factory？", ApplicationTitle,
                          MbIcon::Question, MbButtons::OkCancel) == IDOK;
}
