/*
 * Defines every program-wide value with its start value and gives two helpers on top of them.
 * ResetProgramState writes the same start values again, so a value added or changed here must
 * change there too. It leaves the three window handles as they are. SelectedPortNumber joins two
 * of the values, the combo index and the port list, into the chosen port number.
 */
#include "ProgramState.h"

std::atomic<bool> PortOpen{false};
std::atomic<bool> DriveOnline{false};
std::atomic<int> DeviceFamily{0};
std::atomic<int> AxisCount{2};
std::atomic<int> CurrentAxis{-1};
std::atomic<int> LongFrameFamily{0};
std::atomic<int> ToolMode{0};
std::atomic<bool> ParameterUnlocked{false};
std::atomic<int> WaveRecordState{-1};
std::atomic<bool> ScopeOpened{false};
std::atomic<bool> DownloadFastTiming{false};
std::atomic<bool> BulkReadMode{false};
std::atomic<int> UiLanguage{1};
std::atomic<int> LinkTransport{1};
std::atomic<int> SelectedPortIndex{-1};
std::atomic<int> DockSeriesRow{-1};
std::atomic<int> ActiveViewTab{0};
std::atomic<int> g_nMonitorCategory{0};
// Value-initialised, so both words start at 0.
std::array<std::atomic<std::uint16_t>, 2> EtherCatIoWords{};
std::atomic<int> OfflineSeriesRow{-1};
std::atomic<bool> LinkWatchEnabled{false};
std::atomic<int> EncoderToolFamily{0};
std::atomic<int> FamilySectionCount{0};
std::atomic<int> RegisterMapIndex{0};
std::atomic<std::uint32_t> AxisRatingCode{0};
std::atomic<bool> InertiaStandalone{false};
std::atomic<bool> RestartInProgress{false};
std::atomic<double> DpiScale{1.0};

// Seven entries for axes 1 to 6; entry 0 is never written by the axis loops and stays 0.
std::array<std::atomic<std::uint16_t>, MaxAxes + 1> AxisAlarmWords{};
SharedValue<std::array<std::int32_t, MonitorValueCount>> MonitorValues;

SharedValue<std::vector<int>> PortList;
// The one text with a non-empty start value; ResetProgramState sets the same literal again.
SharedValue<std::string> FamilyParameterTable{"TB_DVK_ABSOLUTE"};
SharedValue<std::string> FamilyEnglishName;
SharedValue<std::string> Dictionary2000hTable;
SharedValue<std::string> Dictionary6000hTable;
SharedValue<std::string> DriveModelText;
SharedValue<std::string> FirmwareVersionText;
SharedValue<std::string> SeriesItemText;
SharedValue<std::string> g_strAlStatusCode;

std::atomic<WindowHandle> MainFrameWindow{NoWindow};
std::atomic<WindowHandle> MainViewWindow{NoWindow};
std::atomic<WindowHandle> WaitWindowThread{NoWindow};

void ResetProgramState() {
    PortOpen = false;
    DriveOnline = false;
    DeviceFamily = 0;
    AxisCount = 2;
    CurrentAxis = -1;
    LongFrameFamily = 0;
    ToolMode = 0;
    ParameterUnlocked = false;
    WaveRecordState = -1;
    ScopeOpened = false;
    DownloadFastTiming = false;
    BulkReadMode = false;
    UiLanguage = 1;
    LinkTransport = 1;
    SelectedPortIndex = -1;
    DockSeriesRow = -1;
    OfflineSeriesRow = -1;
    LinkWatchEnabled = false;
    EncoderToolFamily = 0;
    FamilySectionCount = 0;
    RegisterMapIndex = 0;
    AxisRatingCode = 0;
    InertiaStandalone = false;
    RestartInProgress = false;
    DpiScale = 1.0;
    ActiveViewTab = 0;
    g_nMonitorCategory = 0;
    for (auto& w : EtherCatIoWords)
        w = 0;
    for (auto& w : AxisAlarmWords)
        w = 0;
    // An empty brace list value-initialises the array, so all 29 monitor values become 0.
    MonitorValues.Set({});
    PortList.Set({});
    FamilyParameterTable.Set("TB_DVK_ABSOLUTE");
    FamilyEnglishName.Set({});
    Dictionary2000hTable.Set({});
    Dictionary6000hTable.Set({});
    DriveModelText.Set({});
    FirmwareVersionText.Set({});
    SeriesItemText.Set({});
    g_strAlStatusCode.Set({});
}

// The index and a copy of the list are read once, so the bounds check and the lookup see the same
// values. With PortList {3, 7}, index 1 gives 7, while index 2 or the start value -1 gives
// NoPortFound.
int SelectedPortNumber() {
    const int index = SelectedPortIndex;
    const std::vector<int> ports = PortList.Get();
    if (index < 0 || index >= static_cast<int>(ports.size()))
        return NoPortFound;
    return ports[static_cast<std::size_t>(index)];
}
