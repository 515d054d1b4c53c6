/*
 * Declares the window that fills DictionaryWindow's hooks for these families: the control ids its
 * layout registers, the list handler, and overrides deciding the save port check, failure icon,
 * link-lost and import texts, file parts and default file name.
 */
#pragma once
// The "Object Dictionary" window of the EtherCAT families (96, 104, 105): the family's 0x2000h
// or 0x6000h dictionary table, chosen in the list, in the grid.
#include "DictionaryWindow.h"

class QListWidget;

class CObjectEditView : public DictionaryWindow {
    Q_OBJECT
public:
    static constexpr int IDD = 234;
    static constexpr int IDC_SAVE = 1179;
    static constexpr int IDC_TABLE_LIST = 1180;
    static constexpr int IDC_GRID_FRAME = 1181;
    static constexpr int IDC_RESTORE = 1128;
    static constexpr int IDC_READ = 1190;
    static constexpr int IDC_EEPROM = 1191;
    static constexpr int IDC_EXPORT = 1136;
    static constexpr int IDC_IMPORT = 1192;

    explicit CObjectEditView(WindowHandle mainView = NoWindow, QWidget* parent = nullptr);

    void OnSelchangeTableList();
    QListWidget* TableList() const { return tableList_; }

protected:
    // Saving here demands an open port, unlike windows whose override returns false.
    bool SaveNeedsPort() const override { return true; }
    // A failed read during factory restore is reported with a warning icon.
    MbIcon RestoreReadFailureIcon() const override { return MbIcon::Warning; }
    const char* LinkLostText() const override;
    const char* LinkLostCaption() const override;
    std::vector<DictionaryFilePart> FileParts() const override;
    bool FamilyHasFile() const override;
    QString DefaultFileName() const override;
    const char* MissingPartText() const override { return "Import parameters failed"; }
    bool ChecksFirstElement() const override { return true; }
    // A decimals value of 3 selects a different caption; every other value gives "Import
    // termination".
    std::string RefusalCaption(int decimals) const override { return decimals == 3 ? "提示" : "Import termination"; }

private:
    // Filled with two rows only when the 0x6000h table exists; otherwise it stays empty.
    QListWidget* tableList_ = nullptr;
};
