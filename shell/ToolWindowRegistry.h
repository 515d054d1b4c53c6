#pragma once
// Where a subsystem plugs its tool window into the main frame's command. The command checks its
// gates and then asks this registry for the window: a modal one is built by its factory and
// run with exec() while the command holds its ToolMode; a modeless one is built once, owned by
// the frame and shown again on later commands. A command whose window is not registered ends
// after its gates.
#include <QDialog>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

enum class ToolWindow {
    ConnectDevice,               // 32865, modal, ToolMode 4
    Configure,                   // 32866, modal, ToolMode 2, built before the gates
    WaveView,                    // 32867, modal, ToolMode 1 (CWaveView)
    ObjectEditView,              // 32870, modal, ToolMode 6, EtherCAT families (CObjectEditView)
    NewObjectEditDlg,            // 32870, modal, ToolMode 6, PROFINET family
    FirmwareDownload,            // 32871, modal, ToolMode 5 (CQZServoDownloadToolDlg)
    EncoderSoftware,             // 32873, modal, ToolMode 7 (TessalineStandardDlg)
    Jog,                         // 32975, modeless (CJogDlg)
    ProductInfo,                 // 32978, modeless (CDlgProductInfo)
    InertiaHint,                 // 33057 and 33059, modal, built before the gates (CInertiaHintDlg)
    GainHint,                    // 33059, modal, built before the gates (GainHintDlg)
    PositionTrialRun,            // 33061, modeless (CJogPostionModDlg)
    FrequencyCharacteristicHint, // 33063, modal, built before the gates (CFrequencyCharacteristicHintDlg)
    HistoricalAlarm,             // 33065, modeless (CHistoricalAlarmDlg)
};

// The window's class name, for reports and the README.
const char* ToolWindowName(ToolWindow window);
// Every tool window the commands open, in the order above.
const std::vector<ToolWindow>& AllToolWindows();

class ToolWindowRegistry {
public:
    // Builds a modal window; the command runs exec() on it and destroys it afterwards.
    using ModalFactory = std::function<std::unique_ptr<QDialog>(QWidget* parent)>;
    // Builds a modeless window with the frame as parent; the frame owns it from then on.
    using ModelessFactory = std::function<QWidget*(QWidget* parent)>;

    static ToolWindowRegistry& Instance();

    void RegisterModal(ToolWindow window, ModalFactory factory);
    void RegisterModeless(ToolWindow window, ModelessFactory factory);
    void Unregister(ToolWindow window);
    void Clear();

    bool Has(ToolWindow window) const;
    // The window built by its factory, or nullptr when none is registered (or it is modeless).
    std::unique_ptr<QDialog> BuildModal(ToolWindow window, QWidget* parent = nullptr) const;
    const ModelessFactory* Modeless(ToolWindow window) const;
    // The windows no subsystem has registered yet.
    std::vector<ToolWindow> Missing() const;

private:
    std::map<ToolWindow, ModalFactory> modal_;
    std::map<ToolWindow, ModelessFactory> modeless_;
};
