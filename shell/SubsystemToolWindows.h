#pragma once
// Where each subsystem's windows are plugged into ToolWindowRegistry; one function per group of
// tools, each in a file of its own, all called once from RegisterMainFrameCommands.
class ToolWindowRegistry;

void RegisterParameterToolWindows(ToolWindowRegistry& registry);    // Configure, dictionaries
void RegisterDiagnosticsToolWindows(ToolWindowRegistry& registry);  // historical alarm
void RegisterOscilloscopeToolWindows(ToolWindowRegistry& registry); // waveform display
void RegisterFrequencyToolWindows(ToolWindowRegistry& registry);    // frequency characteristic
void RegisterTrialRunToolWindows(ToolWindowRegistry& registry);     // jog, position trial run
void RegisterTuningToolWindows(ToolWindowRegistry& registry);       // inertia, gain
void RegisterMotorToolWindows(ToolWindowRegistry& registry);        // encoder software
void RegisterFirmwareToolWindows(ToolWindowRegistry& registry);     // firmware download

inline void RegisterSubsystemToolWindows(ToolWindowRegistry& registry) {
    RegisterParameterToolWindows(registry);
    RegisterDiagnosticsToolWindows(registry);
    RegisterOscilloscopeToolWindows(registry);
    RegisterFrequencyToolWindows(registry);
    RegisterTrialRunToolWindows(registry);
    RegisterTuningToolWindows(registry);
    RegisterMotorToolWindows(registry);
    RegisterFirmwareToolWindows(registry);
}
