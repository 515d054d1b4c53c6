#pragma once
// Sets the latency of the USB-serial adapters at start-up. At 2000000 baud the FTDI driver's
// default of 16 ms would hold every drive answer back far beyond the 30 ms reply wait, so the
// program asks for 2 ms. On Linux the knob is the kernel's own attribute "latency_timer" of each
// port the ftdi_sio driver has bound, under the sysfs root (the setting [Paths] SysfsRoot, so
// tests point it at a tree they build).
#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* FtdiDriverFolder = "bus/usb-serial/drivers/ftdi_sio/";
inline constexpr const char* LatencyTimerAttribute = "latency_timer";
inline constexpr std::uint32_t AdapterLatencyMs = 2;
inline constexpr const char* LatencyWarningText =
    "Port delay counter setting need to have configured in first launch! Please check if you have "
    "installed driver or enter this software in administration mode.";

class CAdjustSerialConfig {
public:
    virtual ~CAdjustSerialConfig() = default;

    // Writes value to <sysfs root>/<baseFolder><name><suffix>/<valueName> for every device name
    // found in the base folder. True only when the base folder could be read and every write
    // succeeded; a failure never stops the other devices from being set. No devices: true.
    bool SetValueUnderSubkeys(const std::string& baseFolder, const std::string& suffix, const std::string& valueName,
                              std::uint32_t value);
    // Appends the names of the devices bound in this driver folder to subkeyNames; false when
    // the folder cannot be read.
    bool EnumerateSubkeys(const std::string& folder);

    std::vector<std::string> subkeyNames;
};

// The sysfs root ("/sys" unless the settings say otherwise), without a trailing '/'.
std::string SysfsRoot();
// The running kernel's module folder ("/lib/modules/<release>", or [Paths] KernelModules).
std::string KernelModulesFolder();
// True when the kernel carries the FTDI driver: loaded, built in, or a module it can load.
bool KernelCarriesFtdiDriver();
// The start-up step: 2 ms for every FTDI adapter; true when all were set. Without the driver's
// folder (no FTDI adapter plugged in since boot) there is nothing to set: true when the kernel
// carries the driver, false when it has none.
bool AdjustAdapterLatency();
// The same, showing the warning (OK) when it fails; the start-up goes on either way.
bool AdjustAdapterLatencyOrWarn();
