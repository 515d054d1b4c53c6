#pragma once
// The "Object Dictionary" window of the PROFINET family (99): the fixed PROFINET table in the
// grid. Link failures do not stop its transfers; the transfer reports failure at the end.
#include "DictionaryWindow.h"

class QCheckBox;

class NewObjectEditDlg : public DictionaryWindow {
    Q_OBJECT
public:
    static constexpr int IDD = 1001;
    static constexpr int IDC_SAVE = 1179;
    static constexpr int IDC_RESTORE = 1132;
    static constexpr int IDC_READ = 1131;
    static constexpr int IDC_EEPROM = 1130;
    static constexpr int IDC_GRID_FRAME = 1129;
    static constexpr int IDC_SHOW_ALL = 1133;
    static constexpr int IDC_EXPORT = 1136;
    static constexpr int IDC_IMPORT = 1190;

    explicit NewObjectEditDlg(WindowHandle mainView = NoWindow, QWidget* parent = nullptr);

    void OnShowAll();
    QCheckBox* ShowAllBox() const { return showAll_; }

protected:
    // Saving checks no port here: with the port closed the button is disabled anyway.
    bool SaveNeedsPort() const override { return false; }
    MbIcon RestoreReadFailureIcon() const override { return MbIcon::Information; }
    const char* LinkLostText() const override;
    const char* LinkLostCaption() const override;
    std::vector<DictionaryFilePart> FileParts() const override;
    bool FamilyHasFile() const override;
    QString DefaultFileName() const override { return "TR7N_PPROFINET_EPOS"; }
    const char* MissingPartText() const override { return "Loading profile error"; }
    bool ChecksFirstElement() const override { return false; }
    std::string RefusalCaption(int) const override { return "Import termination"; }

private:
    QCheckBox* showAll_ = nullptr;
};
