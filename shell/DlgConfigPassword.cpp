/*
 * Builds the password box and checks the typed text against the stored setting on Confirm. A match
 * sets the shared ParameterUnlocked flag, clears the edit and accepts. A mismatch clears the flag
 * and leaves the box open.
 */
#include "shell/DlgConfigPassword.h"

#include "core/ProgramState.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Read again on every call, so a changed setting applies from the next check.
std::string PermissionPassword() {
    return SettingString("Security", "PermissionPassword", "638");
}

namespace {
// Overwrites a text's characters before it is released.
void Wipe(std::string& text) {
    // Writes through a volatile reference so the zeroing is kept even though the string is cleared
    // straight after.
    for (char& c : text)
        reinterpret_cast<volatile char&>(c) = '\0';
    text.clear();
}
} // namespace

CDlgConfigPassword::CDlgConfigPassword(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(PasswordCaption));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* label = new QLabel(QStringLiteral("Password"), this);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("edit%1").arg(IDC_PASSWORD));
    edit_->setEchoMode(QLineEdit::Password);
    confirm_ = new QPushButton(QStringLiteral("Confirm "), this);
    confirm_->setObjectName(QStringLiteral("button%1").arg(IDC_CONFIRM));
    // Enter confirms what was typed rather than closing the box unchecked.
    confirm_->setDefault(true);
    confirm_->setAutoDefault(true);
    connect(confirm_, &QPushButton::clicked, this, &CDlgConfigPassword::OnConfirm);

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(edit_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(confirm_, 0, Qt::AlignRight);
    setMinimumWidth(280);
}

CDlgConfigPassword::~CDlgConfigPassword() = default;

void CDlgConfigPassword::OnConfirm() {
    std::string typed = edit_->text().toStdString();
    std::string stored = PermissionPassword();
    const bool correct = typed == stored; // whole text, case-sensitive
    // Both copies are wiped before any message box appears, so neither stays alive during the
    // modal message.
    Wipe(typed);
    Wipe(stored);
    if (correct) {
        ParameterUnlocked = true;
        edit_->clear(); // the typed password does not outlive its check
        ShowMessageBox(PasswordCorrectText, "Hint", MbIcon::Information, MbButtons::Ok);
        accept();
    } else {
        // A wrong password also takes back an unlock granted earlier. The typed text stays in the
        // edit.
        ParameterUnlocked = false;
        ShowMessageBox(PasswordErrorText, "Hint", MbIcon::Warning, MbButtons::Ok);
    }
}
