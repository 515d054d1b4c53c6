/*
 * Holds program-wide shared values and runs startup and shutdown. Start resets program state and
 * these values, then calls the EtherCAT settings loader, if one was plugged in, with the settings
 * file path. Stop stops the poller, closes the drive link, then closes the databases, and after
 * each step runs the hooks added for it. Hooks and the loader are copied out under the hook mutex
 * and called outside it, so a hook may call AddStopHook without deadlocking.
 */
#include "ProgramObjects.h"

#include <map>
#include <mutex>

#include "DriveLink.h"
#include "FirebirdDatabase.h"
#include "ProgramState.h"
#include "RefreshLogic.h"
#include "platform/Paths.h"

SharedValue<WaitWindowRequest> WaitRequest;

const std::array<const char*, 8> MonitorCategoryNames = {"All",     "Position", "Speed",       "Torque",
                                                         "Voltage", "Current",  "Temperature", "Others"};
const std::array<const char*, 3> AlarmCategoryNames = {"Clearable Alarm", "Unclearable Alarm", "History Alarm"};
const std::array<const char*, 3> AlarmTreeHeadings = {"N/A", "Potential Causes", "Measures"};

SharedValue<std::string> ProfinetDictionaryTable;
SharedValue<std::string> ProfinetEditStartText;
SharedValue<std::string> ActiveDictionaryTable;
SharedValue<std::string> DictionaryEditStartText;
SharedValue<std::vector<int>> GroupItemCounts;

namespace {

std::mutex hookMutex;
std::map<StopStep, std::vector<ProgramObjectHook>> stopHooks;
SettingsFileLoader etherCatLoader;
bool running = false;

void RunStep(StopStep step) {
    std::vector<ProgramObjectHook> hooks;
    {
        std::lock_guard lock(hookMutex);
        // Copying lets the hooks run with the mutex released. For a step with no hooks, operator[]
        // inserts an empty list and nothing runs.
        hooks = stopHooks[step];
    }
    // Empty function objects added as hooks are skipped rather than called.
    for (auto& hook : hooks)
        if (hook)
            hook();
}

} // namespace

// Only the shared values go back to empty; hooks, the loader and the running flag stay as they
// are.
void ResetProgramObjects() {
    WaitRequest.Set(WaitWindowRequest{});
    ProfinetDictionaryTable.Set({});
    ProfinetEditStartText.Set({});
    ActiveDictionaryTable.Set({});
    DictionaryEditStartText.Set({});
    GroupItemCounts.Set({});
}

void AddStopHook(StopStep step, ProgramObjectHook hook) {
    std::lock_guard lock(hookMutex);
    stopHooks[step].push_back(std::move(hook));
}

void SetEtherCatSettingsLoader(SettingsFileLoader loader) {
    std::lock_guard lock(hookMutex);
    etherCatLoader = std::move(loader);
}

// The running flag is left unchanged.
void ClearProgramObjectHooks() {
    std::lock_guard lock(hookMutex);
    stopHooks.clear();
    etherCatLoader = nullptr;
}

std::string EtherCatSettingsPath() {
    return ProgramFolder() + "ecmaster.ini";
}

void StartProgramObjects() {
    ResetProgramState();
    ResetProgramObjects();
    SettingsFileLoader loader;
    {
        std::lock_guard lock(hookMutex);
        loader = etherCatLoader;
        // Set under the same lock that StopProgramObjects tests, so a Stop after this Start runs
        // its steps.
        running = true;
    }
    // Until the EtherCAT facade plugs in its loader, its table keeps the defaults, as it does
    // when the file is missing.
    if (loader)
        loader(EtherCatSettingsPath());
}

void StopProgramObjects() {
    {
        std::lock_guard lock(hookMutex);
        // A Stop without a preceding Start, or a second Stop, returns here, so each step runs at
        // most once per start.
        if (!running)
            return;
        running = false;
    }
    // Each step stops a user of what the next one closes: the poller reads through the link
    // and hands monitor values on to the parameter database.
    LinkPoller.Stop();
    RunStep(StopStep::StopPoller);
    CloseDriveLink();
    RunStep(StopStep::CloseLink);
    CloseAllDatabases();
    RunStep(StopStep::CloseDatabases);
}

bool ProgramObjectsRunning() {
    std::lock_guard lock(hookMutex);
    return running;
}
