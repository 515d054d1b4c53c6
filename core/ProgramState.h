#pragma once
// The program-wide values that every subsystem reads. Flags and numbers shared between the GUI
// thread, the link poller and the tool workers are atomics; texts and blocks are SharedValues.
// Initial values are the program's documented start state; ResetProgramState() restores them.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "SharedValue.h"
#include "platform/Messaging.h"

constexpr int MaxAxes = 6;
constexpr int MonitorValueCount = 29;

extern std::atomic<bool> PortOpen;          // serial port open
extern std::atomic<bool> DriveOnline;       // drive identified and answering
extern std::atomic<int> DeviceFamily;       // family code of the identified drive, 0 none
extern std::atomic<int> AxisCount;          // 0 to 6; 2 or more selects per-axis register blocks
extern std::atomic<int> CurrentAxis;        // selected axis counted from 1, -1 before any selection
extern std::atomic<int> LongFrameFamily;    // set for families 1 to 6
extern std::atomic<int> ToolMode;           // code of the modal tool window that is open
extern std::atomic<bool> ParameterUnlocked; // protected parameter sections opened by the password
extern std::atomic<int> WaveRecordState;    // -1 idle, 0 paused, 1 recording
extern std::atomic<bool> ScopeOpened;       // an oscilloscope window is open
extern std::atomic<bool> DownloadFastTiming; // firmware download: 10 ms reply wait
extern std::atomic<bool> BulkReadMode;      // frequency test: long bulk reads, 65 ms reply wait
extern std::atomic<int> UiLanguage;         // 1 English, 0 Chinese
extern std::atomic<int> LinkTransport;      // 1 serial
extern std::atomic<int> SelectedPortIndex;  // combo index of the chosen serial port
extern std::atomic<int> DockSeriesRow;
extern std::atomic<int> OfflineSeriesRow;
extern std::atomic<bool> LinkWatchEnabled;  // the encoder tool's link watchdog may poll
extern std::atomic<int> EncoderToolFamily;
extern std::atomic<int> FamilySectionCount;
extern std::atomic<int> RegisterMapIndex;
extern std::atomic<std::uint32_t> AxisRatingCode;
extern std::atomic<bool> InertiaStandalone;
extern std::atomic<bool> RestartInProgress; // a drive restart worker runs; the poller leaves the link alone
extern std::atomic<double> DpiScale;        // display scale factor set by the main frame
extern std::atomic<int> ActiveViewTab;      // tab index last activated in the main view: 0 monitor, 1 alarm
extern std::atomic<int> g_nMonitorCategory; // monitor page category, 0 all

// Indexed by the axis number 1 to 6 (element 0 unused).
extern std::array<std::atomic<std::uint16_t>, MaxAxes + 1> AxisAlarmWords;
extern std::array<std::atomic<std::uint16_t>, 2> EtherCatIoWords; // EtherCAT input and output words
extern SharedValue<std::array<std::int32_t, MonitorValueCount>> MonitorValues;

extern SharedValue<std::vector<int>> PortList;
extern SharedValue<std::string> FamilyParameterTable;
extern SharedValue<std::string> FamilyEnglishName;
extern SharedValue<std::string> Dictionary2000hTable;
extern SharedValue<std::string> Dictionary6000hTable;
extern SharedValue<std::string> DriveModelText;
extern SharedValue<std::string> FirmwareVersionText;
extern SharedValue<std::string> SeriesItemText;
extern SharedValue<std::string> g_strAlStatusCode;

// Message targets of the program's fixed windows, set when they are created.
extern std::atomic<WindowHandle> MainFrameWindow;
extern std::atomic<WindowHandle> MainViewWindow;
extern std::atomic<WindowHandle> WaitWindowThread;

// PortList[SelectedPortIndex], or NoPortFound when the index is outside the list.
constexpr int NoPortFound = 0x7FFFFFFF;
int SelectedPortNumber();

// Back to the start values (tests, and the program's start).
void ResetProgramState();
