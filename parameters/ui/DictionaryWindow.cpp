/*
 * Shared code of the dictionary windows: builds and loads the grid, runs a first read from the
 * drive just after the first show, and sends the save, read, restore, EEPROM, export and import
 * actions through one busy_ flag. While busy_ is set the drive buttons are disabled and the window
 * refuses to close. Transfers copy the grid rows on the GUI thread, run on a worker behind a wait
 * window, and post each row's result back to the grid as queued calls, which are delivered before
 * busy_ clears. When RunUnlessLinkLost reports the link lost, the window takes LinkLost once,
 * which queues its close. Export and import walk the XML file part by part from FileParts and then
 * reload or re-read the grid.
 */
#include "DictionaryWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/ProgramState.h"
#include "core/SerialPort.h"
#include "core/ui/KeysThatStartNothing.h"
#include "core/ui/LinkLossWatch.h"
#include "core/ui/QueuedClose.h"
#include "core/ui/RunWithWaitWindow.h"
#include "parameters/LinkLost.h"
#include "parameters/ui/DictionaryGrid.h"
#include "platform/MessageBox.h"

namespace {

// Sets the wait cursor for its scope and restores it on every way out, early returns included;
// copying is deleted so each set gets exactly one restore.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

constexpr const char* DisconnectedText = "Driver communication connection disconnected.";

} // namespace

DictionaryWindow::DictionaryWindow(WindowHandle mainView, Ids ids, QWidget* parent)
    : QDialog(parent), mainView_(mainView), ids_(ids) {
    setWindowTitle("Object Dictionary");
    commands_.pumpDuringWaits = true;
    // Enter ends an edit in the grid and nothing more: a default button would take it and write
    // every marked value. The drive is written by a click.
    KeysThatStartNothing::Install(this, {Qt::Key_Return, Qt::Key_Enter});
    // A lost link from any source ends in LinkLost, which acts only on its first call.
    WatchForLinkLoss(this, [this] { LinkLost(); });
}

DictionaryWindow::~DictionaryWindow() = default;

// Gives nullptr for an id never added, so UpdateDriveButtons skips the drive ids a window kind has
// no button for.
QAbstractButton* DictionaryWindow::Button(int id) const {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

void DictionaryWindow::AddButton(int id, QAbstractButton* button) {
    buttons_[id] = button;
}

void DictionaryWindow::UpdateDriveButtons() {
    // All four must hold: for example, during a transfer busy_ is true, so save, read, restore and
    // EEPROM stay disabled until it clears.
    const bool enabled = PortOpen && grid_ && !busy_ && !linkLost_;
    for (int id : {ids_.save, ids_.read, ids_.restore, ids_.eeprom})
        if (QAbstractButton* button = Button(id))
            button->setEnabled(enabled);
}

void DictionaryWindow::CreateGrid(DictionaryGrid* grid, QFrame* frame, const std::string& table) {
    // grid_ is set before LoadGrid because LoadGrid does nothing and returns 0 while grid_ is
    // null.
    grid_ = grid;
    grid_->SetLayoutCode(DictionaryGrid::DictionaryLayout);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid_);
    grid_->show();
    LoadGrid(table);
}

int DictionaryWindow::LoadGrid(const std::string& table) {
    if (!grid_)
        return 0;
    // The query comes from the grid's table kind plus the given table name; LoadRows always
    // returns 1, so the result here is 0 only without a grid.
    return grid_->LoadRows(DictionarySelect(grid_->Table(), table));
}

void DictionaryWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The first read happens only on the first show, and it starts from the event loop 10 ms later
    // rather than inside showEvent.
    if (firstShown_)
        return;
    firstShown_ = true;
    if (grid_)
        QTimer::singleShot(10, this, &DictionaryWindow::OnTimer);
}

void DictionaryWindow::closeEvent(QCloseEvent* event) {
    // Closing, and reject through Escape, are refused while a transfer or command runs.
    if (busy_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void DictionaryWindow::reject() {
    if (!busy_)
        QDialog::reject();
}

void DictionaryWindow::OnTimer() {
    if (PortOpen && grid_) {
        WaitCursor wait;
        TransferDictionary(DictionaryRead);
    }
    // Emitted even when no read ran because the port was closed or there was no grid.
    emit FirstReadFinished();
}

bool DictionaryWindow::RunTransfer(int mode, DictionaryTransferOutcome& outcome) {
    std::vector<DictionaryTransferRow> rows;
    rows.reserve(static_cast<std::size_t>(grid_->RowCount()));
    const int valueColumn = grid_->ValueColumn();
    // Each row's name, column 1, mark and value text are copied before the worker starts, so the
    // worker reads no widget. The mark counts only when the image index is 1.
    for (int row = 0; row < grid_->RowCount(); ++row)
        rows.push_back({grid_->CellText(row, 0).toStdString(), grid_->CellText(row, 1).toStdString(),
                        grid_->ImageIndex(row) == 1, grid_->CellText(row, valueColumn).toStdString()});
    if (mode == DictionaryRead)
        grid_->ClearMarks(); // a read shows the drive's values, as a reload does

    // The worker tells the grid row by row; the GUI thread changes it.
    QPointer<DictionaryGrid> grid(grid_);
    DictionaryTransferEvents events;
    events.rowRead = [grid](int row, const std::string& stored) {
        QMetaObject::invokeMethod(
            grid.data(),
            [grid, row, stored] {
                if (grid)
                    grid->ShowStoredValue(row, stored);
            },
            Qt::QueuedConnection);
    };
    events.markCleared = [grid](int row) {
        QMetaObject::invokeMethod(
            grid.data(),
            [grid, row] {
                if (grid)
                    grid->SetImageIndex(row, -1);
            },
            Qt::QueuedConnection);
    };
    const DictionaryTable table = grid_->Table();
    const std::string tableName = grid_->TableName();
    busy_ = true;
    UpdateDriveButtons();
    const bool kept = RunUnlessLinkLost(
        [&] {
            const QRect frame = frameGeometry();
            WaitWindowRequest request{"Processing", frame.left() + frame.width() / 2, frame.top() + frame.height() / 2};
            outcome = RunWithWaitWindow(request,
                                        [&] { return TransferDictionaryRows(table, tableName, mode, rows, events); });
        },
        [] {});
    // Delivers the row updates still queued, so the grid shows every result before the buttons
    // enable again.
    if (grid_)
        QCoreApplication::sendPostedEvents(grid_, QEvent::MetaCall);
    // busy_ is cleared before LinkLost, so the queued close through reject is not refused by the
    // busy check.
    busy_ = false;
    UpdateDriveButtons();
    if (!kept) {
        LinkLost();
        return false;
    }
    return true;
}

int DictionaryWindow::TransferDictionary(int mode) {
    // Returns 0 without starting anything when there is no grid, a job runs or the link is gone.
    if (!grid_ || busy_ || linkLost_)
        return 0;
    DictionaryTransferOutcome outcome;
    if (!RunTransfer(mode, outcome))
        return 0;
    // Kept for TransferAndReport, which names these rows in its failure box.
    failedRows_ = outcome.failedRows;
    // A nonzero stop result gets its own warning in addition to the caller's outcome box.
    if (outcome.stopResult != 0)
        ShowMessageBox(DictionaryLinkFailureText(outcome.stopResult), ApplicationTitle, MbIcon::Warning, MbButtons::Ok);
    return outcome.ok ? 1 : 0;
}

void DictionaryWindow::OnSaveChanges() {
    TransferAndReport(DictionarySave, SaveNeedsPort(), "Write success", "Write failure");
}

void DictionaryWindow::OnReadParameter() {
    TransferAndReport(DictionaryRead, true, "Read success", "Read failure");
}

void DictionaryWindow::TransferAndReport(int mode, bool needsPort, const char* success, const char* failure) {
    if (!grid_ || busy_)
        return;
    // A read always needs the port; a save needs it only if SaveNeedsPort says so.
    if (needsPort && !PortOpen) {
        ShowMessageBox(DisconnectedText, ApplicationTitle, MbIcon::Warning, MbButtons::Ok);
        return;
    }
    int result = 0;
    // Cleared first, so a transfer that returns before running leaves no names from an earlier
    // one.
    failedRows_.clear();
    {
        WaitCursor wait;
        result = TransferDictionary(mode);
    }
    // After a lost link LinkLost has already shown its box, so no outcome box follows.
    if (linkLost_)
        return;
    if (result) {
        ShowMessageBox(success, ApplicationTitle, MbIcon::Information, MbButtons::Ok);
        return;
    }
    // The objects a save left unwritten, by the names the grid shows, so the user knows which.
    std::string text = failure;
    // The failed rows are named by column 2; for failed rows 3 and 7 with names A and B the text
    // reads "Write failure: A, B".
    for (std::size_t i = 0; i < failedRows_.size(); ++i)
        text += (i == 0 ? ": " : ", ") + grid_->CellText(failedRows_[i], DictionaryGrid::NameColumn).toStdString();
    ShowMessageBox(text, ApplicationTitle, MbIcon::Warning, MbButtons::Ok);
}

void DictionaryWindow::OnRestoreFactory() {
    if (!grid_ || busy_)
        return;
    if (!PortOpen) {
        ShowMessageBox(DisconnectedText, ApplicationTitle, MbIcon::Warning, MbButtons::Ok);
        return;
    }
    // A user's tuned objects go at one misclick otherwise.
    if (!ConfirmFactoryRestore())
        return;
    std::optional<int> restored;
    {
        WaitCursor wait;
        restored = RunDriveCommand(&DriveCommandHelper::RestoreFactorySettings);
    }
    // An empty result means the link was lost; RunDriveCommand has already taken the link-lost
    // path.
    if (!restored)
        return;
    if (!*restored) {
        ShowMessageBox("Failed to restore factory settings", ApplicationTitle, MbIcon::Warning, MbButtons::Ok);
        return;
    }
    ShowMessageBox("Factory setup restored successfully", ApplicationTitle, MbIcon::Information, MbButtons::Ok);
    int result = 0;
    {
        WaitCursor wait;
        // The drive's values after the restore are read back into the grid.
        result = TransferDictionary(DictionaryRead);
    }
    if (linkLost_)
        return;
    if (result)
        ShowMessageBox("Read parameters successfully", ApplicationTitle, MbIcon::Information, MbButtons::Ok);
    else
        ShowMessageBox("Failed to read parameter", ApplicationTitle, RestoreReadFailureIcon(), MbButtons::Ok);
}

void DictionaryWindow::OnWriteEeprom() {
    if (!grid_ || busy_)
        return;
    if (!PortOpen) {
        ShowMessageBox(DisconnectedText, ApplicationTitle, MbIcon::Warning, MbButtons::Ok);
        return;
    }
    const std::optional<int> saved = RunDriveCommand(&DriveCommandHelper::WriteEeprom);
    if (!saved)
        return;
    if (*saved)
        ShowMessageBox("Write EEPROM success", ApplicationTitle, MbIcon::Information, MbButtons::Ok);
    else
        ShowMessageBox("Write EEPROM failure", ApplicationTitle, MbIcon::Warning, MbButtons::Ok);
}

std::optional<int> DictionaryWindow::RunDriveCommand(int (DriveCommandHelper::*command)()) {
    busy_ = true;
    UpdateDriveButtons();
    std::optional<int> result;
    // On a lost link the callback clears busy_ before LinkLost so the queued close is not refused,
    // and nullopt is returned without re-enabling the buttons.
    if (!RunUnlessLinkLost([&] { result = (commands_.*command)(); },
                           [this] {
                               busy_ = false;
                               LinkLost();
                           }))
        return std::nullopt;
    busy_ = false;
    UpdateDriveButtons();
    return result;
}

namespace {
// One chooser for every window, kept for the program's life; while it is empty the standard file
// dialogs are used.
DictionaryWindow::FileChooser& Chooser() {
    static DictionaryWindow::FileChooser chooser;
    return chooser;
}
} // namespace

void DictionaryWindow::SetFileChooser(FileChooser chooser) {
    Chooser() = std::move(chooser);
}

void DictionaryWindow::OnExport() {
    if (busy_ || linkLost_)
        return;
    QString path;
    if (Chooser())
        path = Chooser()(true, DefaultFileName());
    else
        path = QFileDialog::getSaveFileName(this, QString(), DefaultFileName(), "XML文件(*.XML);;*.xml");
    if (path.isEmpty())
        return;
    // A name without a suffix gets ".XML", so "params" is saved as "params.XML".
    if (QFileInfo(path).suffix().isEmpty())
        path += ".XML";
    // These are read before the worker starts and passed into it by reference.
    const bool online = PortOpen;
    const bool hasFile = FamilyHasFile();
    const std::vector<DictionaryFilePart> parts = FileParts();
    busy_ = true;
    UpdateDriveButtons();
    XmlDocument doc;
    doc.SetDoc(DictionaryXmlDeclaration);
    LinkResult stop = 0;
    bool exported = true;
    const bool kept = RunUnlessLinkLost(
        [&] {
            exported = RunWithWaitWindow(WaitWindowRequest{"Exporting parameter file", 0, 0}, [&] {
                // A family without a file exports no parts, so the saved document holds only the
                // declaration.
                if (!hasFile)
                    return true;
                for (const DictionaryFilePart& part : parts)
                    if (!ExportDictionaryPart(doc, part, online, stop))
                        return false;
                return true;
            });
        },
        [] {});
    busy_ = false;
    UpdateDriveButtons();
    if (!kept) {
        LinkLost();
        return;
    }
    // The grid is reloaded from its table once the link held, whether the export succeeded or not.
    if (grid_)
        LoadGrid(grid_->TableName());
    if (!exported) {
        // A failed export with a zero stop result returns without a box.
        if (stop)
            ShowMessageBox(DictionaryLinkFailureText(stop), ApplicationTitle, MbIcon::Warning, MbButtons::Ok);
        return;
    }
    if (!doc.Save(path.toStdString())) {
        ShowMessageBox("The parameter file could not be written: " + path.toStdString(), "Information prompt",
                       MbIcon::Error, MbButtons::Ok);
        return;
    }
    ShowMessageBox("Parameter file(" + QFileInfo(path).fileName().toStdString() + ")Save successfully!",
                   "Information prompt", MbIcon::Information, MbButtons::Ok);
}

void DictionaryWindow::OnImport() {
    if (busy_ || linkLost_)
        return;
    if (!PortOpen) {
        // The grid is reloaded even though nothing is imported.
        ShowMessageBox("Serial port is not connected", "Hint", MbIcon::Warning, MbButtons::Ok);
        if (grid_)
            LoadGrid(grid_->TableName());
        return;
    }
    QString path;
    if (Chooser())
        path = Chooser()(false, QString());
    else
        path = QFileDialog::getOpenFileName(this, QString(), QString(), "XML文件(*.XML);;*.xml");
    if (path.isEmpty())
        return;
    XmlDocument doc;
    if (!doc.Load(path.toStdString())) {
        ShowMessageBox("Loading profile error", "Information prompt", MbIcon::Error, MbButtons::Ok);
        return;
    }
    const std::vector<DictionaryFilePart> parts = FileParts();
    if (ChecksFirstElement()) {
        doc.ResetPos();
        // The first element must carry the first part's table name; a file with no elements, or a
        // window with no parts, is refused the same way.
        if (!doc.FindElem() || parts.empty() || doc.GetTagName() != parts.front().tableName) {
            ShowMessageBox("The loaded  parameter type does not match the currently connected servo drive!",
                           "Information prompt", MbIcon::Error, MbButtons::Ok);
            return;
        }
    }
    const bool hasFile = FamilyHasFile();
    busy_ = true;
    UpdateDriveButtons();
    DictionaryImportOutcome outcome;
    const DictionaryFilePart* endedIn = nullptr;
    const bool kept = RunUnlessLinkLost(
        [&] {
            RunWithWaitWindow(WaitWindowRequest{"Importing parameter file", 0, 0}, [&] {
                if (!hasFile)
                    return;
                for (const DictionaryFilePart& part : parts) {
                    outcome = ImportDictionaryPart(doc, part);
                    // The import stops at the first part that does not end Done; outcome and
                    // endedIn then describe that part.
                    if (outcome.end != DictionaryImportOutcome::End::Done) {
                        endedIn = &part;
                        return;
                    }
                }
            });
        },
        [] {});
    busy_ = false;
    UpdateDriveButtons();
    if (!kept) {
        LinkLost();
        return;
    }
    if (endedIn) {
        switch (outcome.end) {
        case DictionaryImportOutcome::End::PartMissing:
            ShowMessageBox(MissingPartText(), "Information prompt", MbIcon::None, MbButtons::Ok);
            break;
        case DictionaryImportOutcome::End::Refused:
            ShowMessageBox(outcome.text, RefusalCaption(outcome.decimals), MbIcon::Error, MbButtons::Ok);
            break;
        case DictionaryImportOutcome::End::WriteFailed:
            ShowMessageBox(outcome.text, "Import termination", MbIcon::Warning, MbButtons::Ok);
            break;
        case DictionaryImportOutcome::End::Done:
            break;
        }
        // After any ended import the grid is reloaded from its table, showing what was stored up
        // to that point.
        if (grid_)
            LoadGrid(grid_->TableName());
        return;
    }
    // Reached also when the family has no file and nothing was imported. A success is followed by
    // a read from the drive.
    ShowMessageBox("Successfully import the file", "Information prompt", MbIcon::None, MbButtons::Ok);
    WaitCursor wait;
    TransferDictionary(DictionaryRead);
}

void DictionaryWindow::LinkLost() {
    if (linkLost_)
        return;
    linkLost_ = true;
    UpdateDriveButtons();
    // The close goes through reject and runs queued, after this call returns.
    TakeLinkLostPath(mainView_, LinkLostText(), LinkLostCaption(), MbIcon::Error,
                     QueuedClose(this, &DictionaryWindow::reject));
}
