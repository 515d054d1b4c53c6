#pragma once
// Inertia identification without its window: the register layouts by family, the servo check,
// the drive's function 1 run with its one-second polls, and the servo lamp. The dialog
// (tools/ui/InertiaSetDlg) shows what these report.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct InertiaLayout {
    std::uint16_t laps = 0;
    std::uint16_t rigidity = 0;
    std::uint16_t command = 0;
    std::uint16_t status = 0;
    std::uint16_t inertia = 0;
    std::uint16_t servo = 0;
};

constexpr std::uint16_t InertiaCommand = 0xF001;
constexpr std::uint16_t InertiaDone = 0x01F0;
constexpr std::uint16_t InertiaFailed = 0x0180;
constexpr std::uint16_t ServoEnabledState = 16;
constexpr int InertiaAxisBlock = 2048;

// Waits of the run ("[Timing]"), with their defaults.
constexpr const char* InertiaPollKey = "InertiaPollMs";   // 1000
constexpr const char* InertiaLimitKey = "InertiaLimitMs"; // 10000

constexpr const char* InertiaConfirmPrompt =
    "    The shaft of the current drive is in the enabled state, please manually confirm whether there is any "
    "mechanical danger!Do you want to continue?To continue, enter Y;Do not continue, enter N.";
constexpr const char* InertiaOfflineText = "The drive is not connected or the communication is broken.";

// The layout of DeviceFamily with A = CurrentAxis x 2048 (an axis not yet chosen counts as 1);
// nothing for families that run no identification.
std::optional<InertiaLayout> CurrentInertiaLayout();
std::optional<InertiaLayout> InertiaLayoutFor(int family, int axis);
// Whether the run reads the servo state first: single-axis always, family 1 only with one axis,
// multi-axis only with two or more.
bool InertiaServoCheckApplies(int family, int axisCount);
// The register the 200 ms timer reads for the lamp, when the family has one: families 1 and 144
// with AxisCount 2 or more (or family 1 with one axis), A + 0x1F26; families 20 and 96, 0x101E.
std::optional<std::uint16_t> TimerLampRegister();
// The timer's axis text for the family, empty for families that show none.
std::string TimerAxisText();

// The register value shown as inertia: value / 10 with "%.1f".
std::string InertiaText(std::uint16_t value);
// Reads a register; nothing when the read did not answer 0.
std::optional<std::uint16_t> ReadInertiaRegister(std::uint16_t reg);
// The lamp state of a servo-state register: lit only for a read that answered 16.
bool ServoLampLit(std::uint16_t reg);

enum class InertiaOutcome {
    Offline,     // not online: nothing sent
    NoLayout,    // a family without identification
    ServoUnread, // the servo-state read failed: refused, nothing written
    Declined,    // the typed confirmation was not "Y"
    Failure,     // a write failed, the failed word came, the identified value could not be read
    TimedOut,    // neither word within the limit
    Successful,
};

struct InertiaRunHooks {
    // The typed Y/N confirmation with its prompt; answers the typed text.
    std::function<std::string(const std::string& prompt)> confirm;
    // Progress 0 to 10 (values above 10 show full).
    std::function<void(int position)> progress;
    // The servo lamp after a poll that brought neither word.
    std::function<void(bool lit)> lamp;
};

struct InertiaRunResult {
    InertiaOutcome outcome = InertiaOutcome::Failure;
    std::uint16_t inertia = 0; // with Successful
    std::string servoError;    // with ServoUnread: the link-error text
};

// The run as the "Presumption of inertia" button starts it: laps = lapsIndex + 1 and rigidity =
// rigidityIndex + 1 (drop lists, so both indexes are 0 or more). Polls while the window keeps
// handling its events; clears the status register after every run that got past the command.
InertiaRunResult RunInertiaPresumption(int lapsIndex, int rigidityIndex, const InertiaRunHooks& hooks);
