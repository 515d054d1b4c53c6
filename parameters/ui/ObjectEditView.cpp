/*
 * Builds the object-dictionary window: a save button with its hint, a list of two tables beside a
 * frame for the grid, and a row of drive and file buttons, each registered with DictionaryWindow
 * under its control id and connected to its handler. When the 0x6000h table is empty, no grid is
 * made: export and import are disabled and a warning is shown. Otherwise the 0x6000h table becomes
 * ActiveDictionaryTable, the grid is built over the frame, and the list selects that table.
 * Picking another row swaps the active table, reloads the grid and, with the port open, starts a
 * read transfer.
 */
#include "ObjectEditView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ProgramState.h"
#include "parameters/DictionaryState.h"
#include "parameters/ui/DictionaryGrid.h"

namespace {
constexpr const char* HintText = "After parameter edited, clicking <Save Parameter Changes> to write changes to servo "
                                 "drive, which would take into effect after servo drive repowering. ";
constexpr const char* MissingTableText =
    "The database table corresponding to this series of controller digital dictionaries does not exist.";
} // namespace

CObjectEditView::CObjectEditView(WindowHandle mainView, QWidget* parent)
    : DictionaryWindow(mainView, {IDC_SAVE, IDC_READ, IDC_RESTORE, IDC_EEPROM}, parent) {
    // Every size is multiplied by the DPI factor; at a scale of 1.5 the window starts at 1635 by
    // 795 pixels.
    const double scale = DpiScale.load();
    resize(static_cast<int>(1090 * scale), static_cast<int>(530 * scale));

    auto* save = new QPushButton("Save Parameter Changes", this);
    auto* hint = new QLabel(HintText, this);
    hint->setWordWrap(true);
    tableList_ = new QListWidget(this);
    tableList_->setMaximumWidth(static_cast<int>(110 * scale));
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* restore = new QPushButton("Restore factory Settings", this);
    auto* read = new QPushButton("Read Parameter", this);
    auto* eeprom = new QPushButton("Writer EEPROM", this);
    auto* exportButton = new QPushButton("Export parameter", this);
    auto* importButton = new QPushButton("Import parameter", this);
    AddButton(IDC_SAVE, save);
    AddButton(IDC_RESTORE, restore);
    AddButton(IDC_READ, read);
    AddButton(IDC_EEPROM, eeprom);
    // Export and import are not among the ids handed to the base constructor, which is why the
    // missing-table path below disables them directly.
    AddButton(IDC_EXPORT, exportButton);
    AddButton(IDC_IMPORT, importButton);

    auto* top = new QHBoxLayout;
    top->addWidget(save);
    // Stretch factor 1 gives the hint all spare width in the top row, as the frame gets it in the
    // middle row while the list is capped at 110 scaled pixels.
    top->addWidget(hint, 1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(tableList_);
    middle->addWidget(frame, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    for (QPushButton* button : {restore, read, eeprom, exportButton, importButton})
        bottom->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addLayout(bottom);

    connect(save, &QPushButton::clicked, this, &CObjectEditView::OnSaveChanges);
    connect(restore, &QPushButton::clicked, this, &CObjectEditView::OnRestoreFactory);
    connect(read, &QPushButton::clicked, this, &CObjectEditView::OnReadParameter);
    connect(eeprom, &QPushButton::clicked, this, &CObjectEditView::OnWriteEeprom);
    connect(exportButton, &QPushButton::clicked, this, &CObjectEditView::OnExport);
    connect(importButton, &QPushButton::clicked, this, &CObjectEditView::OnImport);

    // Returning here leaves the list empty, so OnSelchangeTableList later returns at once and the
    // window never has a grid.
    if (Dictionary6000hTable.Get().empty()) {
        UpdateDriveButtons();
        exportButton->setEnabled(false);
        importButton->setEnabled(false);
        ShowMessageBox(MissingTableText, ApplicationTitle, MbIcon::Warning, MbButtons::Ok);
        return;
    }
    // The active table must be set before CreateGrid, which is built from it; the list handler
    // replaces it later.
    ActiveDictionaryTable.Set(Dictionary6000hTable.Get());
    CreateGrid(new CVelmorarGridCtrl(frame), frame, ActiveDictionaryTable.Get());
    tableList_->clear();
    for (const char* text : {"0x2000h", "0x6000h"}) {
        auto* item = new QListWidgetItem(text, tableList_);
        item->setSizeHint(QSize(0, 20));
    }
    // Row 1 is "0x6000h", matching the table just loaded; the row-change signal is connected only
    // afterwards, so this first selection neither reloads nor reads.
    tableList_->setCurrentRow(1);
    connect(tableList_, &QListWidget::currentRowChanged, this, &CObjectEditView::OnSelchangeTableList);
    UpdateDriveButtons();
}

void CObjectEditView::OnSelchangeTableList() {
    // While Busy() reports true, a row change is ignored and the table stays as it is.
    if (tableList_->count() == 0 || !tableList_->currentItem() || Busy())
        return;
    const QString text = tableList_->currentItem()->text();
    // A row with any other text keeps the current table but still reloads the grid.
    if (text == "0x2000h")
        ActiveDictionaryTable.Set(Dictionary2000hTable.Get());
    else if (text == "0x6000h")
        ActiveDictionaryTable.Set(Dictionary6000hTable.Get());
    LoadGrid(ActiveDictionaryTable.Get());
    // With the port closed only the grid is reloaded; no transfer starts.
    if (PortOpen)
        TransferDictionary(DictionaryRead);
}

const char* CObjectEditView::LinkLostText() const {
    return DictionaryLinkLostText;
}

const char* CObjectEditView::LinkLostCaption() const {
    return DictionaryLinkLostCaption;
}

// The file holds both tables, the 0x2000h part first, whichever table is shown.
std::vector<DictionaryFilePart> CObjectEditView::FileParts() const {
    return {{DictionaryTable::Objects2000h, Dictionary2000hTable.Get()},
            {DictionaryTable::Objects6000h, Dictionary6000hTable.Get()}};
}

bool CObjectEditView::FamilyHasFile() const {
    const int family = DeviceFamily;
    // For example family 104 gives true and family 99 gives false.
    return family == 96 || family == 104 || family == 105 || family == 2193 || family == 2194;
}

QString CObjectEditView::DefaultFileName() const {
    // A family English name "X" gives the default name "X Object dictionary".
    return QString::fromStdString(FamilyEnglishName.Get()) + " Object dictionary";
}
