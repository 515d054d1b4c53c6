#pragma once
// The auxiliary drive commands: save to EEPROM, factory settings, manufacturer settings of one
// axis and parameter take-effect. Each writes a command word to the family's command register
// and waits for the done word in the register after it (the command word with its bytes
// exchanged for 0xF0xx commands, its one's complement otherwise), then clears the exchange.
// The operations run on the calling (GUI) thread and answer 1 for done, 0 for failed. A vanished
// port surfaces as CSerialException, which the callers turn into their link-lost path.
//
// Waits ("[Timing]"): CommandHandshakeMs 5000 (polled handshake), HandshakePollPauseMs 20 (events
// handled between two polls), EepromWaitMs 600, FactoryResetWaitMs 3000, RecoveryCommandWaitMs
// 2000, RecoveryReadWaitMs 3000, TakeEffectWaitMs 300.
#include <cstdint>
#include <functional>

#include "LinkResult.h"

enum class CommandLayout {
    A, // multi-axis family 144 or 136: 0x276C / 0x276D, polled
    B, // other multi-axis families: 0x276C / 0x276D, fixed waits
    C, // single-axis family 1 to 6: 0x27FE / 0x27FF, polled, clears the command register
    D, // every other drive: 0x1100 / 0x1101, polled
};

// The layout for the current AxisCount and DeviceFamily.
CommandLayout CurrentCommandLayout();

// A drive function started by a command word whose status register answers a done or a failed
// word (the frequency test's FN7, the inertia run's FN1). The status is read every pollMs; a
// failed read keeps the last word (0 at first). Between two reads the window's events are
// handled, so the loop never blocks a GUI thread for long; off the GUI thread it simply waits.
struct FunctionHandshake {
    std::uint16_t commandRegister = 0;
    std::uint16_t statusRegister = 0;
    std::uint16_t command = 0;
    std::uint16_t done = 0;
    std::uint16_t failed = 0;
    int pollMs = 200;
    int limitMs = 5000;
    // true: gives up once the time since the command reaches limitMs; false: only once it
    // exceeds it.
    bool limitInclusive = true;
    // Called after each status read that brought neither word, with the poll's number (from 1)
    // and whether the read failed; the inertia run moves its progress and lamp here.
    std::function<void(int poll, bool readFailed)> onPoll;
};

enum class FunctionOutcome {
    NotSent,  // the command write failed
    Done,     // the done word came
    Failed,   // the failed word came
    TimedOut, // neither within the limit
};

// Pauses for ms while the GUI's events keep being handled (a plain wait off the GUI thread).
void PumpedPause(int ms);

// How a handshake reports and what it adds to the common form (flags, combined with |).
enum HandshakeOption : unsigned {
    HandshakeQuiet = 0,
    ReportCommandWrite = 1 << 0, // a failed command write shows its link-result box
    FailOnPollRead = 1 << 1,     // a failed status read inside the poll shows its box and fails
    ReportClear = 1 << 2,        // a failed final clear shows its box
    ExtraStatusRead = 1 << 3,    // after the poll the status is read once more and must be done
    ReportExtraRead = 1 << 4,    // that extra read's failure shows its box
};

class DriveCommandHelper {
public:
    int station = 0;         // only its low byte is used
    std::uint16_t reply = 0; // status word of the fixed-wait reads, kept between calls
    // The result of the last command word's write: whether the drive took the command at all.
    LinkResult commandWrite = LinkDone;
    // Set by windows that must stay painted: the fixed waits of the take-effect and of the
    // fixed-wait handshake then handle events instead of blocking the thread.
    bool pumpDuringWaits = false;

    int WriteEeprom();
    int RestoreFactorySettings();
    int RecoverManufacturerSettings();
    int CommitParameterChange();
    // Writes the command word and polls its status register as the handshake says; the caller
    // clears the exchange where its drive function wants that.
    FunctionOutcome RunFunction(const FunctionHandshake& handshake);
    // The take-effect of one axis as the trial-run tools run it, whatever the family: AxisCount
    // 1 or less writes 0xBB00 to 0x1100 and reads 0x1101 once between two TakeEffectWaitMs
    // waits; more axes poll the axis block's 0x276D for up to CommandHandshakeMs. A failed
    // command write, single-axis read or clearing write shows its link text; a missing done
    // word fails silently.
    int CommitParameterChangeForAxis(int axis);
    // The same on the layout of axisCount axes; without report nothing is shown.
    int CommitParameterChangeForAxis(int axis, int axisCount, bool report);
    // The take-effect's status register of the axis, a done word found there cleared: 0 no done
    // word, 1 a done word whose clearing the drive acknowledged, 2 a done word whose clearing was
    // not acknowledged (it may still stand), -1 the read failed. After a command whose answer did
    // not come, a done word tells the drive took it; before a command, only 0 or 1 leave the
    // register clear for the command's own answer. Nothing is shown.
    int TakeEffectTakenForAxis(int axis, int axisCount);

    // The common handshake on any command block: write command to commandRegister, poll the
    // register after it for done (CommandHandshakeMs, events handled between reads), then write 0
    // to clearRegister. 1 done, 0 failed; options choose what is reported.
    int PolledHandshake(std::uint16_t commandRegister, std::uint16_t command, std::uint16_t done,
                        std::uint16_t clearRegister, unsigned options = HandshakeQuiet);
    // The fixed-wait form on any block: command, wait, one status read, wait, require done,
    // clear the status register; every failed write or read shows its box.
    int FixedWaitHandshake(std::uint16_t commandRegister, std::uint16_t command, std::uint16_t done, int waitMs);

private:
    std::uint8_t Station() const { return static_cast<std::uint8_t>(station & 0xFF); }
    int FixedWaitHandshake(std::uint16_t command, std::uint16_t done, int waitMs);
    // options: ReportCommandWrite, FailOnPollRead (the status read) and ReportClear.
    int TakeEffectWithWaits(std::uint16_t commandRegister, bool clearStatusRegister, unsigned options = ReportClear);
    void Wait(int ms) const;
};

// The question asked before a command that puts the drive's settings back to the factory's
// ("Manufacture Recover", the parameter window's "Factory Reset"); true when it was answered OK.
bool ConfirmFactoryRestore();

// True while a command handshake runs on this thread: its waits handle events, and a handler
// run from there must not start another handshake on the same command register.
bool CommandHandshakeRunning();

// The link-result box of the command handshakes: "通讯超时", "写入异常" or "读取异常" for 131,
// 133 and 134 in a plain box; other results count as done and show nothing.
void ShowCommandLinkError(LinkResult r);

// The main frame's command object (manufacturer recovery).
extern DriveCommandHelper RecoveryCommandHelper;
