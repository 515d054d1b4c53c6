/*
 * Runs the zero-offset measurement from the menu command. It checks that the drive is online and
 * of a family that supports the measurement, asks the user to confirm the axis is unloaded, and
 * passes the P304 gate. It then runs the auxiliary handshake with the pop-up shown and reads the
 * signed tenths value back. CurrentHandshake picks the registers and the command/done words, per
 * axis on multi-axis drives. MeasureZeroOffset carries the steps after consent for either register
 * layout. Both the handshake and the value read run inside RunUnlessLinkLost.
 */
#include "ZeroOffset.h"

#include <QCursor>
#include <cstdio>

#include "core/DriveCommandHelper.h"
#include "core/DriveLink.h"
#include "core/LinkLostPath.h"
#include "core/ProgramState.h"
#include "core/ui/ThinDlg.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "shell/CommandGates.h"
#include "shell/MainFrame.h"

namespace {

// Each axis's registers lie 0x800 apart: axis n uses base + (n - 1) * 0x800.
constexpr int AxisBlock = 0x800;
constexpr std::uint16_t PlainCommandRegister = 0x1100;
constexpr std::uint16_t AxisCommandRegister = 0x276C;
constexpr std::uint16_t PlainValueRegister = 0x1200;
constexpr std::uint16_t AxisValueRegister = 0x272D;

struct Handshake {
    std::uint16_t commandRegister;
    std::uint16_t statusRegister;
    std::uint16_t command;
    std::uint16_t done;
};

Handshake CurrentHandshake() {
    if (AxisCount >= 2) {
        // With axis 2 selected, the command register is 0x276C + 0x800 = 0x2F6C, and the status
        // register is the one after it, 0x2F6D.
        const auto command =
            static_cast<std::uint16_t>(AxisCommandRegister + (SelectedAxis(CurrentAxis) - 1) * AxisBlock);
        // Families 144 and 136 expect the other command/done pair on the same registers.
        const bool swapped = DeviceFamily == 144 || DeviceFamily == 136;
        return {command, static_cast<std::uint16_t>(command + 1), static_cast<std::uint16_t>(swapped ? 0xF008 : 0x5500),
                static_cast<std::uint16_t>(swapped ? 0x08F0 : 0xAAFF)};
    }
    // Drives with fewer than two axes always use the fixed pair 0x1100 and 0x1101.
    return {PlainCommandRegister, PlainCommandRegister + 1, 0x5500, 0xAAFF};
}

void ShowPopup(const QPoint& at) {
    if (InProgressPopup)
        InProgressPopup->ShowAt(at);
}

void HidePopup() {
    if (InProgressPopup)
        InProgressPopup->HidePopup();
}

// The steps after the user's consent, for one layout of registers and texts.
void MeasureZeroOffset(std::uint16_t p304Register, std::uint16_t valueRegister, const std::string& failedText,
                       const std::string& failedCaption, const QPoint& at) {
    // If the P304 gate does not pass, the measurement ends before the pop-up appears or any
    // command is written.
    if (P304Check(p304Register, "Please set the P304 parameter in the drive to 0.", MbIcon::Information) !=
        GateRead::Passed)
        return;
    ShowPopup(at);
    const int done = RunZeroOffsetAux();
    // The pop-up is hidden before any message box, whether the handshake succeeded or not.
    HidePopup();
    if (done == 0) {
        ShowMessageBox(failedText, failedCaption, MbIcon::Warning);
        return;
    }
    std::uint16_t raw = 0;
    LinkResult result = LinkReadError; // a vanished port: the link-lost path, then the failure
    RunUnlessLinkLost([&] { result = ReadHoldingRegisters(0, valueRegister, 1, &raw); });
    if (IsLinkFailure(result)) {
        ShowMessageBox(failedText, failedCaption, MbIcon::Warning);
        return;
    }
    ShowMessageBox(ZeroOffsetText(raw), "Hint", MbIcon::Information);
}

} // namespace

double ZeroOffsetValue(std::uint16_t raw) {
    // The word is read as two's complement; raw 65526 gives -10, shown as -1.0, and raw 25 gives
    // 2.5.
    const int value = raw > 32767 ? static_cast<int>(raw) - 65536 : static_cast<int>(raw);
    return value / 10.0;
}

std::string ZeroOffsetText(std::uint16_t raw) {
    char text[96];
    std::snprintf(text, sizeof text, "The zero offset of the current axis is：%.1f", ZeroOffsetValue(raw));
    return text;
}

int RunZeroOffsetAux() {
    const Handshake h = CurrentHandshake();
    DriveCommandHelper helper;
    int done = 0;
    RunUnlessLinkLost([&] {
        done = helper.PolledHandshake(h.commandRegister, h.command, h.done, h.statusRegister,
                                      ReportCommandWrite | FailOnPollRead | ReportClear);
    });
    return done;
}

void OnZeroOffset() {
    CMainFrame* frame = CMainFrame::Instance();
    const QPoint at = QCursor::pos();
    // The cursor position is recorded on the frame before the online check, so it is updated even
    // when the command is refused.
    if (frame)
        frame->cursorPos = at;
    if (!DriveOnline) {
        ShowMessageBox("No connection or abnormal communication between serial port.", "Prompt", MbIcon::Warning);
        return;
    }
    const int family = DeviceFamily;
    // Only families 19, 20 and 144 offer the measurement; every other family gets the unsupported
    // message.
    if (family == 19 || family == 20 || family == 144) {
        if (ShowMessageBox("Load will affect the accuracy of obtaining bias values. Please make sure the current axis "
                           "is not loaded?",
                           "Prompt", MbIcon::Information, MbButtons::YesNo) != IDYES)
            return;
        // Family 144 reads the value from the selected axis's block, e.g. 0x272D + 0x800 for axis
        // 2, and uses its own P304 register and texts.
        if (family == 144)
            MeasureZeroOffset(
                AxisOneP304Register,
                static_cast<std::uint16_t>(AxisValueRegister + (SelectedAxis(CurrentAxis) - 1) * AxisBlock),
                "Failed to obtain zero offset value.", "Hint", at);
        else
            MeasureZeroOffset(P304Register, PlainValueRegister, "Failed to obtain zero offset value", "Prompt", at);
        return;
    }
    ShowMessageBox("This feature is not supported in the series", "Prompt", MbIcon::Warning);
}
