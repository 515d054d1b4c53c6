#pragma once
// The checks the main frame's commands make before they open a tool window or act on the
// drive, shared by every command. The drive reads here guard commands that move the motor or
// reset the drive, so they fail closed: a read that fails shows its link-error text and
// refuses, instead of letting the command go on.
#include <cstdint>
#include <string>

#include "core/LinkResult.h"
#include "platform/MessageBox.h"

// The drive-link failure texts (131, 133, 134) the commands show in a plain box.
std::string LinkErrorText(LinkResult result);
void ShowLinkErrorBox(LinkResult result);
// A box with caption "Hint" unless given.
void ShowHint(const std::string& text, MbIcon icon = MbIcon::Warning, const std::string& caption = "Hint",
              MbButtons buttons = MbButtons::Ok);
// A plain box: the application title as caption, OK, no icon.
void ShowPlain(const std::string& text);

// Reads one register (station 0) for a gate. A link failure shows its text and answers false;
// a vanished port also takes the link-lost path.
bool ReadGateRegister(std::uint16_t reg, std::uint16_t& value);

enum class GateRead { Passed, Refused, ReadFailed };

// P304 of a single-axis drive, and P304 of axis 1 of a multi-axis drive.
constexpr std::uint16_t P304Register = 0x304;
constexpr std::uint16_t AxisOneP304Register = 0x2130;
// Passed when P304 reads 0; Refused (and the refusal box shown) when it reads anything else.
GateRead P304Check(std::uint16_t reg, const std::string& refusal, MbIcon icon, const std::string& caption = "Hint");

// The servo-state register of an axis: 0x101E when AxisCount is 0 or 1, else the axis block's.
std::uint16_t ServoStateRegister(int axis);
constexpr std::uint16_t ServoEnabledWord = 16;
// Passed when the axis is not enabled, Refused when it is (no box), ReadFailed after the
// link-error box.
GateRead EnabledStateCheck(std::uint16_t reg);

// The axis 1 to 6 an axis number stands for; before any selection (-1) the first.
int SelectedAxis(int axis);

// Holds ToolMode at a tool's code for a modal run and clears it on every way out.
class ToolModeScope {
public:
    explicit ToolModeScope(int mode);
    ~ToolModeScope();
    ToolModeScope(const ToolModeScope&) = delete;
    ToolModeScope& operator=(const ToolModeScope&) = delete;
};
