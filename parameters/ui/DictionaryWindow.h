#pragma once
// What the two "Object Dictionary" windows share: the grid, the buttons gated by PortOpen, the
// first read shortly after opening, the transfers run on a worker behind the wait window with
// the grid showing each row as it arrives, the EEPROM and factory commands, and the link-lost
// path. CObjectEditView (EtherCAT families) and NewObjectEditDlg (PROFINET) give their tables,
// buttons and the differences of their rules.
#include <QDialog>
#include <functional>
#include <map>
#include <optional>

#include "core/DriveCommandHelper.h"
#include "parameters/DictionaryTransfer.h"
#include "parameters/DictionaryXmlFile.h"
#include "platform/MessageBox.h"
#include "platform/Messaging.h"

class QAbstractButton;
class QFrame;
class DictionaryGrid;

class DictionaryWindow : public QDialog {
    Q_OBJECT
public:
    ~DictionaryWindow() override;

    // Mode 0 reads every row from the drive, mode 1 writes the marked ones; 1 when no request
    // failed, else 0.
    int TransferDictionary(int mode);
    // Rebuilds the grid from the table (marks cleared).
    int LoadGrid(const std::string& table);

    void OnSaveChanges();
    void OnReadParameter();
    void OnRestoreFactory();
    void OnWriteEeprom();
    void OnTimer();
    void OnExport();
    void OnImport();

    // Asks for the file of an export (save, with a default name) or an import (open); empty
    // means cancelled. Tests replace it.
    using FileChooser = std::function<QString(bool save, const QString& defaultName)>;
    static void SetFileChooser(FileChooser chooser);

    DictionaryGrid* Grid() const { return grid_; }
    QAbstractButton* Button(int id) const;
    // True while a transfer or command runs; the drive buttons are disabled meanwhile.
    bool Busy() const { return busy_; }
    bool LinkWasLost() const { return linkLost_; }

signals:
    void FirstReadFinished();

protected:
    struct Ids {
        int save, read, restore, eeprom;
    };
    DictionaryWindow(WindowHandle mainView, Ids ids, QWidget* parent);

    // The rules of the window's kind.
    virtual bool SaveNeedsPort() const = 0;
    virtual MbIcon RestoreReadFailureIcon() const = 0;
    virtual const char* LinkLostText() const = 0;
    virtual const char* LinkLostCaption() const = 0;
    // The dictionary file: its parts, whether the family has one, its default name, the texts
    // that differ.
    virtual std::vector<DictionaryFilePart> FileParts() const = 0;
    virtual bool FamilyHasFile() const = 0;
    virtual QString DefaultFileName() const = 0;
    virtual const char* MissingPartText() const = 0;
    virtual bool ChecksFirstElement() const = 0;
    virtual std::string RefusalCaption(int decimals) const = 0;

    // Builds the grid in the frame and loads table.
    void CreateGrid(DictionaryGrid* grid, QFrame* frame, const std::string& table);
    void AddButton(int id, QAbstractButton* button);
    // Enables the drive buttons when the port is open and the window has a grid.
    void UpdateDriveButtons();

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

    WindowHandle mainView_;
    Ids ids_;
    DictionaryGrid* grid_ = nullptr;
    std::map<int, QAbstractButton*> buttons_;
    DriveCommandHelper commands_;

private:
    // The save and the read: port check, the transfer under a wait cursor, one box for its outcome.
    void TransferAndReport(int mode, bool needsPort, const char* success, const char* failure);
    // Runs one transfer on the worker; false when the port was lost (the window then closes).
    bool RunTransfer(int mode, DictionaryTransferOutcome& outcome);
    std::optional<int> RunDriveCommand(int (DriveCommandHelper::*command)());
    void LinkLost();

    bool firstShown_ = false;
    std::vector<int> failedRows_; // the last transfer's
    bool busy_ = false;
    bool linkLost_ = false;
};
