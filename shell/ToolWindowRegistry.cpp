/*
 * Keeps one factory per ToolWindow value, either modal or modeless, in two maps, and gives each
 * window its class name for reports. Registering a window under one kind first erases any entry of
 * the other kind, so a window is in at most one map. Commands fetch their window with BuildModal
 * or Modeless. Missing checks the fixed AllToolWindows list against both maps.
 */
#include "ToolWindowRegistry.h"

const char* ToolWindowName(ToolWindow window) {
    switch (window) {
    case ToolWindow::ConnectDevice:
        return "ConnectDevice";
    case ToolWindow::Configure:
        return "Configure";
    case ToolWindow::WaveView:
        return "CWaveView";
    case ToolWindow::ObjectEditView:
        return "CObjectEditView";
    case ToolWindow::NewObjectEditDlg:
        return "NewObjectEditDlg";
    case ToolWindow::FirmwareDownload:
        return "CQZServoDownloadToolDlg";
    case ToolWindow::EncoderSoftware:
        return "TessalineStandardDlg";
    case ToolWindow::Jog:
        return "CJogDlg";
    case ToolWindow::ProductInfo:
        return "CDlgProductInfo";
    case ToolWindow::InertiaHint:
        return "CInertiaHintDlg";
    case ToolWindow::GainHint:
        return "GainHintDlg";
    case ToolWindow::PositionTrialRun:
        return "CJogPostionModDlg";
    case ToolWindow::FrequencyCharacteristicHint:
        return "CFrequencyCharacteristicHintDlg";
    case ToolWindow::HistoricalAlarm:
        return "CHistoricalAlarmDlg";
    }
    // This is reached only for a value outside the enum, and it returns an empty name rather than
    // a null pointer.
    return "";
}

const std::vector<ToolWindow>& AllToolWindows() {
    // Built on the first call. A new enum value must also be added here, or Missing can never
    // report it.
    static const std::vector<ToolWindow> all = {ToolWindow::ConnectDevice,
                                                ToolWindow::Configure,
                                                ToolWindow::WaveView,
                                                ToolWindow::ObjectEditView,
                                                ToolWindow::NewObjectEditDlg,
                                                ToolWindow::FirmwareDownload,
                                                ToolWindow::EncoderSoftware,
                                                ToolWindow::Jog,
                                                ToolWindow::ProductInfo,
                                                ToolWindow::InertiaHint,
                                                ToolWindow::GainHint,
                                                ToolWindow::PositionTrialRun,
                                                ToolWindow::FrequencyCharacteristicHint,
                                                ToolWindow::HistoricalAlarm};
    return all;
}

ToolWindowRegistry& ToolWindowRegistry::Instance() {
    // A function-local static: it is built on first use, and the program has one of it.
    static ToolWindowRegistry registry;
    return registry;
}

void ToolWindowRegistry::RegisterModal(ToolWindow window, ModalFactory factory) {
    // Erasing the other kind first keeps the two maps disjoint, so a window never has both a modal
    // and a modeless factory.
    modeless_.erase(window);
    modal_[window] = std::move(factory);
}

void ToolWindowRegistry::RegisterModeless(ToolWindow window, ModelessFactory factory) {
    modal_.erase(window);
    modeless_[window] = std::move(factory);
}

void ToolWindowRegistry::Unregister(ToolWindow window) {
    modal_.erase(window);
    modeless_.erase(window);
}

void ToolWindowRegistry::Clear() {
    modal_.clear();
    modeless_.clear();
}

bool ToolWindowRegistry::Has(ToolWindow window) const {
    return modal_.count(window) != 0 || modeless_.count(window) != 0;
}

std::unique_ptr<QDialog> ToolWindowRegistry::BuildModal(ToolWindow window, QWidget* parent) const {
    auto it = modal_.find(window);
    // An entry that holds an empty std::function counts as unregistered, so the caller gets
    // nullptr instead of a bad_function_call exception.
    if (it == modal_.end() || !it->second)
        return nullptr;
    return it->second(parent);
}

const ToolWindowRegistry::ModelessFactory* ToolWindowRegistry::Modeless(ToolWindow window) const {
    auto it = modeless_.find(window);
    // The pointer refers into modeless_ and stays valid until that entry is erased or the registry
    // is cleared.
    return it == modeless_.end() || !it->second ? nullptr : &it->second;
}

std::vector<ToolWindow> ToolWindowRegistry::Missing() const {
    std::vector<ToolWindow> missing;
    // Goes through AllToolWindows in order, so the result keeps the enum's order, and Has finds a
    // window in either map.
    for (ToolWindow w : AllToolWindows())
        if (!Has(w))
            missing.push_back(w);
    return missing;
}
