/*
 * Builds the PROFINET family's dictionary window: the save button and hint on top, the grid frame
 * filling the middle, and Show All with the restore, read, EEPROM, export and import buttons
 * below. Each button calls the shared DictionaryWindow handler. Before the grid is made,
 * ProfinetDictionaryTable is set to the PROFINET table name, so the grid load and the file part
 * both use that table. It supplies the family's link-lost texts, its single file part and the
 * DeviceFamily rule for having a file.
 */
#include "NewObjectEditDlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ProgramState.h"
#include "parameters/DictionaryState.h"
#include "parameters/ui/DictionaryGrid.h"

namespace {
constexpr const char* HintText = "After parameter edited, clicking <Save Parameter Changes> to write changes to servo "
                                 "drive, which would take into effect after servo drive repowering. ";
} // namespace

NewObjectEditDlg::NewObjectEditDlg(WindowHandle mainView, QWidget* parent)
    : DictionaryWindow(mainView, {IDC_SAVE, IDC_READ, IDC_RESTORE, IDC_EEPROM}, parent) {
    const double scale = DpiScale.load();
    // The base size is multiplied by DpiScale; at 1.5 the window becomes 1605 by 792.
    resize(static_cast<int>(1070 * scale), static_cast<int>(528 * scale));

    auto* save = new QPushButton("Save Parameter Changes", this);
    auto* hint = new QLabel(HintText, this);
    hint->setWordWrap(true);
    auto* restore = new QPushButton("Restore factory Settings", this);
    auto* read = new QPushButton("Read Parameter", this);
    auto* eeprom = new QPushButton("Write EEPROM", this);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    showAll_ = new QCheckBox("Show All", this);
    auto* exportButton = new QPushButton("Export parameter", this);
    auto* importButton = new QPushButton("Import parameter", this);
    AddButton(IDC_SAVE, save);
    AddButton(IDC_RESTORE, restore);
    AddButton(IDC_READ, read);
    AddButton(IDC_EEPROM, eeprom);
    // Show All, export and import are registered so Button finds them; UpdateDriveButtons touches
    // only the four drive ids, so these stay enabled.
    AddButton(IDC_SHOW_ALL, showAll_);
    AddButton(IDC_EXPORT, exportButton);
    AddButton(IDC_IMPORT, importButton);

    auto* top = new QHBoxLayout;
    top->addWidget(save);
    top->addWidget(hint, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(showAll_);
    bottom->addStretch(1);
    for (QPushButton* button : {restore, read, eeprom, exportButton, importButton})
        bottom->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(frame, 1);
    layout->addLayout(bottom);

    connect(save, &QPushButton::clicked, this, &NewObjectEditDlg::OnSaveChanges);
    connect(restore, &QPushButton::clicked, this, &NewObjectEditDlg::OnRestoreFactory);
    connect(read, &QPushButton::clicked, this, &NewObjectEditDlg::OnReadParameter);
    connect(eeprom, &QPushButton::clicked, this, &NewObjectEditDlg::OnWriteEeprom);
    connect(showAll_, &QCheckBox::toggled, this, &NewObjectEditDlg::OnShowAll);
    connect(exportButton, &QPushButton::clicked, this, &NewObjectEditDlg::OnExport);
    connect(importButton, &QPushButton::clicked, this, &NewObjectEditDlg::OnImport);

    // Must come before CreateGrid, which loads the grid from this value.
    ProfinetDictionaryTable.Set(ProfinetDictionaryTableName);
    CreateGrid(new CNewVelmorarGridCtrl(frame), frame, ProfinetDictionaryTable.Get());
    // Runs once the grid exists; UpdateDriveButtons disables the drive buttons while grid_ is
    // null.
    UpdateDriveButtons();
}

void NewObjectEditDlg::OnShowAll() {
    if (Grid())
        Grid()->setColumnHidden(1, !showAll_->isChecked());
}

const char* NewObjectEditDlg::LinkLostText() const {
    return ProfinetLinkLostText;
}

const char* NewObjectEditDlg::LinkLostCaption() const {
    return ProfinetLinkLostCaption;
}

std::vector<DictionaryFilePart> NewObjectEditDlg::FileParts() const {
    // The one part that export writes, and that import matches against the file's first element.
    return {{DictionaryTable::Profinet, ProfinetDictionaryTable.Get()}};
}

bool NewObjectEditDlg::FamilyHasFile() const {
    // For any other DeviceFamily value, export and import handle no parts.
    return DeviceFamily == 99;
}
