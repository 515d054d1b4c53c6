#pragma once
// The program-wide objects and the order in which the program starts and stops them.
// Nothing here is built before main() does its work: StartProgramObjects() runs after the
// application object exists and touches no drive, port, database or window; only the EtherCAT
// settings file ("ecmaster.ini" beside the program) is read. StopProgramObjects() runs in the
// application's exit processing, while the database client library is still usable:
//   1. the link poller is stopped and its thread joined,
//   2. the drive link is closed,
//   3. the database connections are closed,
// and then the program returns. The poller (LinkPoller.Stop), the link (CloseDriveLink) and the
// three program-wide databases (CloseAllDatabases) are stopped here; later owners (a window's own
// connection, the EtherCAT master) add their part through AddStopHook, which runs after the
// built-in part of its step. Widgets and fonts of the program are made by their
// owners once the application object exists.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "SharedValue.h"
#include "WaitWindow.h"

// The request that the parameter window, the XML transfers and the frequency test fill and post.
extern SharedValue<WaitWindowRequest> WaitRequest;

// Texts of the monitor and alarm pages.
extern const std::array<const char*, 8> MonitorCategoryNames;
extern const std::array<const char*, 3> AlarmCategoryNames;
extern const std::array<const char*, 3> AlarmTreeHeadings;

// Texts the dictionary and group windows share.
extern SharedValue<std::string> ProfinetDictionaryTable;
extern SharedValue<std::string> ProfinetEditStartText;
extern SharedValue<std::string> ActiveDictionaryTable;
extern SharedValue<std::string> DictionaryEditStartText;
extern SharedValue<std::vector<int>> GroupItemCounts;

// Back to the initial values (with ResetProgramState for the plain values).
void ResetProgramObjects();

enum class StopStep { StopPoller, CloseLink, CloseDatabases };

using ProgramObjectHook = std::function<void()>;
// Reads the EtherCAT parameter table from this file; a missing file leaves its defaults.
using SettingsFileLoader = std::function<void(const std::string& path)>;

// Registers the owner's part of a stop step; hooks of one step run in registration order.
void AddStopHook(StopStep step, ProgramObjectHook hook);
// The EtherCAT facade's loader of "ecmaster.ini", run by StartProgramObjects.
void SetEtherCatSettingsLoader(SettingsFileLoader loader);
// Forgets every hook and the loader (tests).
void ClearProgramObjectHooks();

// ProgramFolder() + "ecmaster.ini".
std::string EtherCatSettingsPath();

// Sets the program-wide values and objects to their initial state and reads "ecmaster.ini".
void StartProgramObjects();
// Runs the stop steps in their order, once per start; later calls do nothing.
void StopProgramObjects();
bool ProgramObjectsRunning();
