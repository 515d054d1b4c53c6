/*
 * Gates that commands run before they act on the drive. Each gate reads one register at station 0
 * through ReadGateRegister, which shows the link-error box and answers false on failure. The
 * checks turn that read into a three-way GateRead: P304Check refuses with a box on any nonzero
 * word, and EnabledStateCheck refuses without a box when the servo-state word equals
 * ServoEnabledWord. ToolModeScope sets the shared ToolMode when built and sets it back to 0 when
 * destroyed.
 */
#include "CommandGates.h"

#include "core/DriveLink.h"
#include "core/LinkLostPath.h"
#include "core/ProgramState.h"

namespace {
constexpr int AxisBlock = 0x800;
constexpr std::uint16_t SingleAxisServoState = 0x101E;
constexpr std::uint16_t AxisServoState = 0x2726;
} // namespace

// Any result other than a timeout or a write error, unlisted codes included, gets the read-error
// text.
std::string LinkErrorText(LinkResult result) {
    switch (result) {
    case LinkTimeout:
        return "通讯超时";
    case LinkWriteError:
        return "写入异常";
    default:
        return "读取异常";
    }
}

void ShowLinkErrorBox(LinkResult result) {
    ShowPlain(LinkErrorText(result));
}

void ShowHint(const std::string& text, MbIcon icon, const std::string& caption, MbButtons buttons) {
    ShowMessageBox(text, caption, icon, buttons);
}

void ShowPlain(const std::string& text) {
    ShowMessageBox(text, ApplicationTitle, MbIcon::None, MbButtons::Ok);
}

bool ReadGateRegister(std::uint16_t reg, std::uint16_t& value) {
    std::uint16_t word = 0;
    LinkResult result = LinkReadError; // a vanished port fails closed, after the link-lost path
    RunUnlessLinkLost([&] { result = ReadHoldingRegisters(0, reg, 1, &word); });
    if (IsLinkFailure(result)) {
        ShowLinkErrorBox(result);
        return false;
    }
    value = word;
    return true;
}

GateRead P304Check(std::uint16_t reg, const std::string& refusal, MbIcon icon, const std::string& caption) {
    std::uint16_t value = 0;
    if (!ReadGateRegister(reg, value))
        return GateRead::ReadFailed;
    if (value != 0) {
        // An empty caption gives the plain box, titled with the application title, in place of a
        // captioned hint box.
        if (caption.empty())
            ShowPlain(refusal);
        else
            ShowHint(refusal, icon, caption);
        return GateRead::Refused;
    }
    return GateRead::Passed;
}

std::uint16_t ServoStateRegister(int axis) {
    if (AxisCount <= 1)
        return SingleAxisServoState;
    // Each axis after the first is 0x800 registers further on. Axis 3 gives 0x2726 + 2 × 0x800 =
    // 0x3726. An axis of -1 falls back to axis 1, which gives 0x2726.
    return static_cast<std::uint16_t>(AxisServoState + (SelectedAxis(axis) - 1) * AxisBlock);
}

GateRead EnabledStateCheck(std::uint16_t reg) {
    std::uint16_t value = 0;
    if (!ReadGateRegister(reg, value))
        return GateRead::ReadFailed;
    return value == ServoEnabledWord ? GateRead::Refused : GateRead::Passed;
}

int SelectedAxis(int axis) {
    return axis >= 1 && axis <= MaxAxes ? axis : 1;
}

ToolModeScope::ToolModeScope(int mode) {
    ToolMode = mode;
}

ToolModeScope::~ToolModeScope() {
    ToolMode = 0;
}
