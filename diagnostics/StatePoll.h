#pragma once
// What the state-machine page and its CiA 402 popup read from the drive, as functions over a
// register reader, so a poll pass can be checked without a drive or a thread: the families that
// have the displays, the registers of the selected axis, the decoding of the state word and of
// the EtherCAT AL status, and one pass of each poller. Only a read with result 0 brings a new
// word; after any other result the displays keep what the last pass left.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "StateMachineFamilies.h"
#include "core/LinkResult.h"

struct StateRegisters {
    std::uint16_t stateWord;
    std::uint16_t alStatusWord;
    std::uint16_t alStatusCode;
};
// Fixed registers up to one axis; the selected axis' block from two axes on.
StateRegisters StateRegistersFor(int axisCount, int currentAxis);

// The state box (1 Not ready to switch on ... 8 Fault) a one-bit state word lights; -1 for 0,
// several bits or a bit above 7.
int CiA402BoxForWord(std::uint16_t word);
// Bit 4 the error flag, bits 0-3 the AL state, taken through the binary text as the drive's
// tools do.
void DecodeAlStatus(std::uint16_t word, int& errorFlag, int& alState);
// The ESM box (0 Init, 1 Pre-Operation, 2 Safe-Operation, 3 Operation) lit without error; -1 none.
int EsmBoxForAlState(int errorFlag, int alState);
// "0x%04x" of the AL status code.
std::string FormatAlStatusCode(std::uint16_t code);

// The program-wide values a pass looks at, read afresh at each of its checks.
struct StatePollSnapshot {
    bool portOpen = false;
    bool driveOnline = false;
    int family = 0;
    int axisCount = 0;
    int currentAxis = -1;
    bool scopeOpened = false;
};
StatePollSnapshot TakeStatePollSnapshot();

using SnapshotSource = std::function<StatePollSnapshot()>;
// One holding register; a vanished port reads as 134.
using RegisterRead = std::function<LinkResult(std::uint16_t reg, std::uint16_t& out)>;
// One holding register of the drive through the drive link.
LinkResult ReadStateRegister(std::uint16_t reg, std::uint16_t& out);

// What one pass changes; unset fields change nothing.
struct PagePassResult {
    std::optional<bool> tooltipActive;
    std::optional<int> cia402Box; // -1: all eight grey
    std::optional<int> esmBox;    // -1: all four grey
    std::optional<std::string> alStatusText;
    int reads = 0;
};
struct PopupPassResult {
    std::optional<int> cia402Box;
    int reads = 0;
};

// The page's pass after its two waits: tooltip, state word, AL status word and, while the error
// flag is set, the AL status code.
PagePassResult RunPagePollPass(const SnapshotSource& snapshot, const RegisterRead& read);
// The popup's pass after its two waits: the state word only.
PopupPassResult RunPopupPollPass(const SnapshotSource& snapshot, const RegisterRead& read);

// Both pollers wait [Timing] StatePollFirstWaitMs (500), test the link, wait
// StatePollSecondWaitMs (1900) and run a pass.
constexpr const char* StatePollFirstWaitKey = "StatePollFirstWaitMs";
constexpr const char* StatePollSecondWaitKey = "StatePollSecondWaitMs";
constexpr int DefaultStatePollFirstWaitMs = 500;
constexpr int DefaultStatePollSecondWaitMs = 1900;
