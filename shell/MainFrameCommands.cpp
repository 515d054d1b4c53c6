/*
 * Implements the main frame's tool and help commands and registers them in CommandTable. Most
 * handlers check, in a fixed order, whether the drive is online, which DeviceFamily is set and
 * whether the parameter database connects, showing a hint and stopping at the first failure. A
 * handler that passes either runs a registry-built dialog modally, usually inside a ToolModeScope,
 * or asks the frame to show one of its owned modeless windows. The typed confirmation and the help
 * opener are process-wide functions that can be swapped in; while they are empty, the dialog and
 * QDesktopServices are used.
 */
#include "MainFrameCommands.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <initializer_list>

#include "core/FirebirdDatabase.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "platform/Paths.h"
#include "shell/CommandGates.h"
#include "shell/CommandIds.h"
#include "shell/CommandTable.h"
#include "shell/ConnectDevice.h"
#include "shell/DlgMotorRestHit.h"
#include "shell/DlgProductInfo.h"
#include "shell/DriveRestart.h"
#include "shell/MainFrame.h"
#include "shell/ManufacturerRecovery.h"
#include "shell/SubsystemToolWindows.h"
#include "shell/ToolWindowRegistry.h"
#include "shell/VelmoraStandardEnView.h"
#include "shell/ZeroOffset.h"

namespace {

// Hint texts shared by several handlers; each "WithPeriod" variant differs only by its final full
// stop, and each handler uses one fixed variant.
constexpr const char* NoFamilyText = "Device model no has not selected or recognized";
constexpr const char* DatabaseFailedText = "Connection to database failed";
constexpr const char* NotSupportedText =
    "The firmware of this series of drives does not support this feature at the moment";
constexpr const char* NotSupportedTextWithPeriod =
    "The firmware of this series of drives does not support this feature at the moment.";
constexpr const char* NotConnectedText = "No connection or abnormal communication between serial port";
constexpr const char* NotConnectedTextWithPeriod = "No connection or abnormal communication between serial port.";
constexpr const char* AxisOneP304Text = "Please set the parameter P304 in the multi-axis drive axis 1 to 0.";

// Values handed to ToolModeScope while a tool window runs; RunModal treats 0 as "leave ToolMode
// alone", so none of these is 0.
constexpr int ToolModeOscilloscope = 1;
constexpr int ToolModeConfigure = 2;
constexpr int ToolModeConnection = 4;
constexpr int ToolModeFirmware = 5;
constexpr int ToolModeDictionary = 6;
constexpr int ToolModeEncoder = 7;

// One help command per entry: the command id and a file name looked up under the Help folder of
// the working directory. FindHelpManual and RegisterMainFrameCommands both walk this table in
// order.
constexpr HelpManual HelpManuals[] = {
    {ID_HELP_TR7N_ETHERCAT, "TR7N EtherCAT USER MANUAL.chm"},
    {ID_HELP_TR7N_PROFINET, "TR7N PROFINET USER MANUAL.chm"},
    {ID_HELP_KV2D_PLUS, "KV2D Plus user manual.chm"},
    {ID_HELP_KV2D_MECHATROLINK2, "KV2D Plus Mechatrolink II使用手册.chm"},
    {ID_HELP_TR7N_MECHATROLINK3, "TR7N Mechatrolink III使用手册.chm"},
    {ID_HELP_DVK_SINGLE_AXIS, "DVK single axis dynamic seat Version User Manual.chm"},
    {ID_HELP_DVK_TWO_AXIS, "Manual for DVK two-axis dynamic seat edition.chm"},
};

// Function-local static, so it exists on first use regardless of static initialisation order; it
// stays empty until SetTypedConfirmation fills it.
TypedConfirmation& ConfirmationOverride() {
    static TypedConfirmation confirmation;
    return confirmation;
}

// Same pattern for the help opener; while empty, OpenHelpFile falls back to DesktopOpen.
HelpOpener& HelpOpenerOverride() {
    static HelpOpener opener;
    return opener;
}

// Linear search; an empty list never matches.
bool FamilyIn(int family, std::initializer_list<int> families) {
    return std::find(families.begin(), families.end(), family) != families.end();
}

// Parent for the confirmation dialog; it may be nullptr when no frame exists, and the dialog is
// then parentless.
QWidget* Frame() {
    return CMainFrame::Instance();
}

// Tries ParameterDatabase.Connect on every call; on failure it shows the hint itself, so callers
// only return.
bool DatabaseReachable() {
    if (ParameterDatabase.Connect())
        return true;
    ShowPlain(DatabaseFailedText);
    return false;
}

// Tool windows built here get no parent widget; a null result is passed on, and RunModal and
// OnConfigure then show nothing.
std::unique_ptr<QDialog> Build(ToolWindow window) {
    return ToolWindowRegistry::Instance().BuildModal(window, nullptr);
}

// The modal run of a tool window; mode 0 leaves ToolMode alone.
void RunModal(std::unique_ptr<QDialog> dialog, int mode) {
    // Nothing is registered for the window, so the command does nothing and shows no message.
    if (!dialog)
        return;
    if (mode == 0) {
        dialog->exec();
        return;
    }
    // The scope lives until exec returns, so the mode covers the whole modal run.
    ToolModeScope scope(mode);
    dialog->exec();
}

// Without a frame there is nowhere to own the window, so nothing is shown even if a factory
// exists.
void ShowModeless(int commandId, ToolWindow window) {
    const auto* factory = ToolWindowRegistry::Instance().Modeless(window);
    CMainFrame* frame = CMainFrame::Instance();
    if (!frame)
        return;
    // A window made earlier is shown again even if its factory went away meanwhile.
    if (frame->OwnedWindow(commandId) || factory)
        frame->ShowOwnedWindow(commandId, factory ? *factory : ToolWindowRegistry::ModelessFactory{});
}

// Only missing entries are registered, so a factory registered earlier for the same window is
// kept; the subsystem windows follow.
void RegisterShellToolWindows() {
    auto& registry = ToolWindowRegistry::Instance();
    if (!registry.Has(ToolWindow::ConnectDevice))
        registry.RegisterModal(ToolWindow::ConnectDevice,
                               [](QWidget* parent) { return std::make_unique<ConnectDevice>(parent); });
    if (!registry.Has(ToolWindow::ProductInfo))
        registry.RegisterModeless(ToolWindow::ProductInfo,
                                  [](QWidget* parent) -> QWidget* { return new CDlgProductInfo(parent); });
    RegisterSubsystemToolWindows(registry);
}

// Cancelling returns an empty string, the same result as accepting with nothing typed.
std::string DialogConfirmation(const std::string& prompt) {
    CDlgMotorRestHit dialog(Frame());
    dialog.SetPrompt(QString::fromStdString(prompt));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.TypedText().toStdString();
}

bool DesktopOpen(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

} // namespace

// Returns the previous function so the caller can put it back; passing an empty function restores
// the dialog.
TypedConfirmation SetTypedConfirmation(TypedConfirmation confirmation) {
    TypedConfirmation previous = std::move(ConfirmationOverride());
    ConfirmationOverride() = std::move(confirmation);
    return previous;
}

std::string RunTypedConfirmation(const std::string& prompt) {
    if (ConfirmationOverride())
        return ConfirmationOverride()(prompt);
    return DialogConfirmation(prompt);
}

HelpOpener SetHelpOpener(HelpOpener opener) {
    HelpOpener previous = std::move(HelpOpenerOverride());
    HelpOpenerOverride() = std::move(opener);
    return previous;
}

// Returns the first entry whose id matches, or nullptr for an id that is not a help command.
const HelpManual* FindHelpManual(int commandId) {
    for (const HelpManual& manual : HelpManuals)
        if (manual.commandId == commandId)
            return &manual;
    return nullptr;
}

void MainFrameCommands::OnConnectDevice() {
    RunModal(Build(ToolWindow::ConnectDevice), ToolModeConnection);
}

void MainFrameCommands::OnConfigure() {
    // The window is built before the checks: its construction and destruction have effects of
    // their own.
    std::unique_ptr<QDialog> window = Build(ToolWindow::Configure);
    // Family 0 is the "not selected or recognized" case named in the hint; the window built above
    // is still destroyed on this return.
    if (DeviceFamily == 0) {
        ShowHint(NoFamilyText);
        return;
    }
    if (!DatabaseReachable())
        return;
    if (!window)
        return;
    ToolModeScope scope(ToolModeConfigure);
    // A widget still holding the mouse grab is released before the modal loop starts.
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    window->exec();
}

void MainFrameCommands::OnOscilloscope() {
    if (DeviceFamily == 0) {
        ShowHint(NoFamilyText);
        return;
    }
    if (!DatabaseReachable())
        return;
    RunModal(Build(ToolWindow::WaveView), ToolModeOscilloscope);
}

void MainFrameCommands::OnAlarmInfo() {
    if (!DatabaseReachable())
        return;
    // Falls back to MainViewWindow when there is no frame or no active child view.
    WindowHandle view = MainViewWindow;
    if (CMainFrame* frame = CMainFrame::Instance())
        if (CVelmoraStandardEnView* active = frame->ActiveView())
            view = active->Handle();
    // Posted rather than sent, so the alarm display runs later from the view's message handling.
    PostMessageTo(view, WM_ALARM_DISPLAY, 2, 0);
}

void MainFrameCommands::OnDictionarySearch() {
    const int family = DeviceFamily;
    if (family == 0) {
        ShowHint("No model number selected or identified.");
        return;
    }
    if (!DatabaseReachable())
        return;
    // Families 96, 104 and 105 get ObjectEditView, family 99 gets NewObjectEditDlg, and any other
    // family only sees the hint.
    if (FamilyIn(family, {96, 104, 105}))
        RunModal(Build(ToolWindow::ObjectEditView), ToolModeDictionary);
    else if (family == 99)
        RunModal(Build(ToolWindow::NewObjectEditDlg), ToolModeDictionary);
    else
        ShowHint("Object Dictionary module is applied only for ETHERCAT and TR7N_PROFINET series");
}

void MainFrameCommands::OnFirmwareUpdate() {
    RunModal(Build(ToolWindow::FirmwareDownload), ToolModeFirmware);
}

void MainFrameCommands::OnEncoderSoftware() {
    // The tool has a connect button of its own, so it opens at once without a drive.
    if (!DriveOnline) {
        RunModal(Build(ToolWindow::EncoderSoftware), ToolModeEncoder);
        return;
    }
    const int family = DeviceFamily;
    // 112 and 20 are allowed outright; 19, 96 and 144 depend on the identification read below;
    // every other family is refused.
    bool allowed = family == 112 || family == 20;
    if (family == 19 || family == 96 || family == 144) {
        // The firmware sub-version is in the identification value; only the register the
        // family's rule needs is read, and a failed read refuses with its link-error text.
        std::uint16_t identification = 0;
        // Family 144 reads register 0x2003, 19 and 96 read register 3. For family 96, a value of
        // 6008 refuses and 6009 allows.
        if (!ReadGateRegister(family == 144 ? 0x2003 : 3, identification))
            return;
        allowed = (family == 19 && identification > 1346) || (family == 96 && identification > 6008) ||
                  (family == 144 && identification > 9000);
    }
    if (!allowed) {
        ShowHint("This feature is not currently supported in this series or release");
        return;
    }
    // Any answer other than Yes cancels the command silently.
    if (ShowMessageBox("To use this function, the current axis must be enabled OFF. Please make sure that the "
                       "current axis is enabled OFF?",
                       "Hint", MbIcon::Warning, MbButtons::YesNo) != IDYES)
        return;
    if (family == 144) {
        // Only family 144 checks the axis's enabled state; a failed read returns without a further
        // hint.
        const GateRead state = EnabledStateCheck(ServoStateRegister(CurrentAxis));
        if (state == GateRead::ReadFailed)
            return;
        if (state == GateRead::Refused) {
            // The buttons depend on AxisCount (YesNo for one axis or fewer, Ok otherwise), but the
            // answer is ignored and the command stops either way.
            ShowHint("The current axis is in the enabled state. Please disable the enabled state first.",
                     MbIcon::Information, "Hint", AxisCount <= 1 ? MbButtons::YesNo : MbButtons::Ok);
            return;
        }
    }
    RunModal(Build(ToolWindow::EncoderSoftware), ToolModeEncoder);
}

void MainFrameCommands::OnTrialOperation() {
    if (!DriveOnline) {
        ShowHint("The serial port is not connected or the communication is abnormal.");
        return;
    }
    const int family = DeviceFamily;
    // The two family groups check different P304 registers; any result other than Passed stops the
    // command.
    if (FamilyIn(family, {19, 20, 81, 96, 97, 98, 99, 103, 104, 105, 112, 120, 121})) {
        if (P304Check(P304Register, "Please set the P304 parameter in the drive to 0.", MbIcon::Information) !=
            GateRead::Passed)
            return;
    } else if (FamilyIn(family, {128, 133, 136, 144, 2193, 2194})) {
        if (P304Check(AxisOneP304Register, "Please set the P304 parameter in the drive 1 axis to 0.",
                      MbIcon::Information) != GateRead::Passed)
            return;
    } else {
        return; // the other families have no trial operation
    }
    ShowModeless(ID_TRIAL_OPERATION, ToolWindow::Jog);
}

void MainFrameCommands::OnProductInfo() {
    if (!DriveOnline) {
        ShowHint("No connection or abnormal communication in serial port.");
        return;
    }
    // Only family 144 has product information; every other family gets the hint.
    if (DeviceFamily != 144) {
        ShowHint("This feature is not yet available in the series.");
        return;
    }
    ShowModeless(ID_PRODUCT_INFO, ToolWindow::ProductInfo);
}

void MainFrameCommands::OnInertiaPresumption() {
    // Built before the checks, like the Configure window, and destroyed unused on any early
    // return.
    std::unique_ptr<QDialog> hint = Build(ToolWindow::InertiaHint);
    if (!DriveOnline) {
        ShowHint(NotConnectedTextWithPeriod);
        return;
    }
    const int family = DeviceFamily;
    if (family == 144) {
        if (P304Check(AxisOneP304Register, AxisOneP304Text, MbIcon::None, "") != GateRead::Passed)
            return;
    } else if (!FamilyIn(family, {20, 96, 103, 104, 105, 112, 120, 121})) {
        ShowHint(NotSupportedTextWithPeriod);
        return;
    }
    // Set to true on this standalone path; OnGainAdjustment sets it to false before running the
    // same hint window.
    InertiaStandalone = true;
    RunModal(std::move(hint), 0);
}

void MainFrameCommands::OnGainAdjustment() {
    // Both hint windows are built up front, but at most one of them is run.
    std::unique_ptr<QDialog> inertiaHint = Build(ToolWindow::InertiaHint);
    std::unique_ptr<QDialog> gainHint = Build(ToolWindow::GainHint);
    if (!DriveOnline) {
        ShowHint(NotConnectedTextWithPeriod);
        return;
    }
    const int family = DeviceFamily;
    if (family != 20 && family != 96 && family != 144) {
        ShowHint(NotSupportedTextWithPeriod);
        return;
    }
    if (family == 144) {
        // Which window the six-axis drive should get is not settled: only the P304 check runs.
        P304Check(AxisOneP304Register, AxisOneP304Text, MbIcon::None, "");
        return;
    }
    // Yes runs the inertia hint with InertiaStandalone false; No runs the gain hint.
    if (ShowMessageBox("Do we need to presuppose inertia?", "Hint", MbIcon::Information, MbButtons::YesNo) == IDYES) {
        InertiaStandalone = false;
        RunModal(std::move(inertiaHint), 0);
    } else {
        RunModal(std::move(gainHint), 0);
    }
}

void MainFrameCommands::OnPositionTrialRun() {
    if (!DriveOnline) {
        ShowHint(NotConnectedText);
        return;
    }
    // Families 20 and 96 only; the same rule is used by OnFrequencyCharacteristic.
    if (DeviceFamily != 20 && DeviceFamily != 96) {
        ShowHint(NotSupportedText);
        return;
    }
    ShowModeless(ID_POSITION_TRIAL_RUN, ToolWindow::PositionTrialRun);
}

void MainFrameCommands::OnFrequencyCharacteristic() {
    std::unique_ptr<QDialog> hint = Build(ToolWindow::FrequencyCharacteristicHint);
    if (!DriveOnline) {
        ShowHint(NotConnectedText);
        return;
    }
    if (DeviceFamily != 20 && DeviceFamily != 96) {
        ShowHint(NotSupportedText);
        return;
    }
    RunModal(std::move(hint), 0);
}

void MainFrameCommands::OnHistoricalAlarm() {
    if (!DriveOnline) {
        ShowHint(NotConnectedText);
        return;
    }
    // Historical alarms are offered for family 144 only.
    if (DeviceFamily != 144) {
        ShowHint(NotSupportedText);
        return;
    }
    ShowModeless(ID_HISTORICAL_ALARM, ToolWindow::HistoricalAlarm);
}

void MainFrameCommands::OpenHelpFile(const std::string& fileName) {
    // For "KV2D Plus user manual.chm" the path is the working directory joined with Help/KV2D Plus
    // user manual.chm.
    const std::string path = (std::filesystem::path(GetWorkingDirectory()) / "Help" / fileName).string();
    std::error_code error;
    // The error_code overload does not throw; a failed status query counts as not found.
    if (!std::filesystem::is_regular_file(path, error)) {
        ShowHint("The help manual \"" + path + "\" was not found.");
        return;
    }
    // A non-empty HelpOpener override takes the place of the desktop service; both report failure
    // as false.
    const bool opened = HelpOpenerOverride() ? HelpOpenerOverride()(path) : DesktopOpen(path);
    if (!opened)
        ShowHint("The help manual \"" + path + "\" could not be opened.");
}

// Tool windows are registered first, so the handlers registered below find their factories.
void RegisterMainFrameCommands() {
    RegisterShellToolWindows();
    auto& table = CommandTable::Instance();
    table.Register(ID_CONNECT_DEVICE, MainFrameCommands::OnConnectDevice);
    table.Register(ID_CONFIGURE, MainFrameCommands::OnConfigure);
    table.Register(ID_OSCILLOSCOPE, MainFrameCommands::OnOscilloscope);
    table.Register(ID_ALARM_INFO, MainFrameCommands::OnAlarmInfo);
    table.Register(ID_DICTIONARY_SEARCH, MainFrameCommands::OnDictionarySearch);
    table.Register(ID_FIRMWARE_UPDATE, MainFrameCommands::OnFirmwareUpdate);
    table.Register(ID_FACTORY_RESET, OnFactoryReset);
    table.Register(ID_ENCODER_SOFTWARE, MainFrameCommands::OnEncoderSoftware);
    table.Register(ID_SERIES_COMBO, [] {}); // the box only shows the family
    table.Register(ID_DRIVE_RESTART, OnDriveRestart);
    table.Register(ID_TRIAL_OPERATION, MainFrameCommands::OnTrialOperation);
    table.Register(ID_PRODUCT_INFO, MainFrameCommands::OnProductInfo);
    table.Register(ID_ZERO_OFFSET, OnZeroOffset);
    table.Register(ID_INERTIA_PRESUMPTION, MainFrameCommands::OnInertiaPresumption);
    table.Register(ID_GAIN_ADJUSTMENT, MainFrameCommands::OnGainAdjustment);
    table.Register(ID_POSITION_TRIAL_RUN, MainFrameCommands::OnPositionTrialRun);
    table.Register(ID_FREQUENCY_CHARACTERISTIC, MainFrameCommands::OnFrequencyCharacteristic);
    table.Register(ID_HISTORICAL_ALARM, MainFrameCommands::OnHistoricalAlarm);
    // Each help entry gets its own lambda holding a copy of the file name as a std::string.
    for (const HelpManual& manual : HelpManuals) {
        const std::string fileName = manual.fileName;
        table.Register(manual.commandId, [fileName] { MainFrameCommands::OpenHelpFile(fileName); });
    }
}
