/*
 * Decodes the state displays' registers into box indexes and text, and runs one page or popup poll
 * pass. A pass takes program state from the given snapshot source and registers from the given
 * read; ReadStateRegister is the read over the drive link.
 */
#include "StatePoll.h"

#include <cstdio>

#include "core/Conversions.h"
#include "core/DriveLink.h"
#include "core/LinkLostPath.h"
#include "core/ProgramState.h"
#include "core/SerialPort.h"

// Axis counts of 0 or 1 use the fixed registers. Otherwise each axis has a 2048-register block,
// e.g. axis 1 gives 10022, 10025 and 10032.
StateRegisters StateRegistersFor(int axisCount, int currentAxis) {
    if (axisCount <= 1)
        return {4126, 4129, 4130};
    const int base = currentAxis * 2048;
    return {static_cast<std::uint16_t>(base + 7974), static_cast<std::uint16_t>(base + 7977),
            static_cast<std::uint16_t>(base + 7984)};
}

// Only a word with exactly one of the low eight bits set maps to a box: 1 gives box 1 and 128 box
// 8, while 0, 3 or 256 give -1.
int CiA402BoxForWord(std::uint16_t word) {
    for (int bit = 0; bit < 8; ++bit)
        if (word == (1u << bit))
            return 1 + bit;
    return -1;
}

void DecodeAlStatus(std::uint16_t word, int& errorFlag, int& alState) {
    std::string text = ValueToBinaryText(word);
    errorFlag = 0;
    alState = 0;
    if (text.empty())
        return;
    // With five or more digits, the fifth from the end is the error flag and the last four give
    // alState; e.g. "10010" yields 1 and 2. Shorter text is read whole, with no flag.
    if (text.size() > 4)
        errorFlag = BinaryTextToValue(std::string(1, text[text.size() - 5]));
    if (text.size() > 4)
        text = text.substr(text.size() - 4);
    alState = BinaryTextToValue(text);
}

// alState values other than 1, 2, 4 and 8, e.g. 3, give no box.
int EsmBoxForAlState(int errorFlag, int alState) {
    if (errorFlag != 0)
        return -1;
    switch (alState) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    default:
        return -1;
    }
}

std::string FormatAlStatusCode(std::uint16_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", code);
    return text;
}

StatePollSnapshot TakeStatePollSnapshot() {
    return {PortOpen, DriveOnline, DeviceFamily, AxisCount, CurrentAxis, ScopeOpened};
}

namespace {
bool Online(const StatePollSnapshot& s) {
    return s.portOpen && s.driveOnline && s.currentAxis >= 0;
}
} // namespace

PagePassResult RunPagePollPass(const SnapshotSource& snapshot, const RegisterRead& read) {
    PagePassResult result;
    StatePollSnapshot s = snapshot();
    if (!IsStateMachineFamily(s.family)) {
        result.tooltipActive = false;
        return result;
    }
    result.tooltipActive = true;
    // Going offline turns the tooltip back off. An open scope instead ends the pass with no reads
    // but leaves the tooltip on.
    if (!Online(s)) {
        result.tooltipActive = false;
        return result;
    }
    if (s.scopeOpened)
        return result;
    const StateRegisters regs = StateRegistersFor(s.axisCount, s.currentAxis);
    std::uint16_t stateWord = 0;
    std::uint16_t alWord = 0;
    const LinkResult stateResult = read(regs.stateWord, stateWord);
    const LinkResult alResult = read(regs.alStatusWord, alWord);
    result.reads = 2;
    if (stateResult == LinkDone)
        result.cia402Box = CiA402BoxForWord(stateWord);
    if (alResult != LinkDone)
        return result;
    // Taken again after the two reads, so a link lost in the meantime ends the pass before any
    // decoding.
    s = snapshot();
    if (!Online(s)) {
        result.tooltipActive = false;
        return result;
    }
    int errorFlag = 0;
    int alState = 0;
    DecodeAlStatus(alWord, errorFlag, alState);
    // The code register is read only when the error flag is set; a failed read leaves the text
    // unset.
    if (errorFlag == 1) {
        if (s.scopeOpened)
            return result;
        std::uint16_t code = 0;
        ++result.reads;
        if (read(regs.alStatusCode, code) == LinkDone)
            result.alStatusText = FormatAlStatusCode(code);
    } else {
        result.alStatusText = "0x0000";
    }
    result.esmBox = EsmBoxForAlState(errorFlag, alState);
    return result;
}

PopupPassResult RunPopupPollPass(const SnapshotSource& snapshot, const RegisterRead& read) {
    PopupPassResult result;
    const StatePollSnapshot s = snapshot();
    if (!Online(s) || !IsStateMachineFamily(s.family) || s.scopeOpened)
        return result;
    const StateRegisters regs = StateRegistersFor(s.axisCount, s.currentAxis);
    std::uint16_t word = 0;
    result.reads = 1;
    if (read(regs.stateWord, word) != LinkDone)
        return result;
    result.cia402Box = CiA402BoxForWord(word);
    return result;
}

LinkResult ReadStateRegister(std::uint16_t reg, std::uint16_t& out) {
    // The page is part of the main view: no box and no window of its own to close.
    LinkResult result = LinkReadError;
    // If the lambda does not run, the initial LinkReadError is returned.
    RunUnlessLinkLost([&] { result = ReadHoldingRegisters(0, reg, 1, &out); });
    return result;
}
