/*
 * Builds the typed-confirmation box. On Confirm it keeps the typed text and accepts only when
 * every character is an uppercase Y or N. Otherwise it shows an error box, clears the edit and
 * waits for another try.
 */
#include "shell/DlgMotorRestHit.h"

#include "platform/MessageBox.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

CDlgMotorRestHit::CDlgMotorRestHit(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Hint"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    promptLabel_ = new QLabel(this);
    promptLabel_->setObjectName(QStringLiteral("static%1").arg(IDC_PROMPT));
    promptLabel_->setWordWrap(true);
    promptLabel_->setMinimumWidth(300);
    auto* label = new QLabel(QStringLiteral("Import"), this);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("edit%1").arg(IDC_INPUT));
    confirm_ = new QPushButton(QStringLiteral("Confirm"), this);
    confirm_->setObjectName(QStringLiteral("button%1").arg(IDC_CONFIRM));
    // Enter confirms the typed answer; closing by Enter without the check would drop it.
    confirm_->setDefault(true);
    confirm_->setAutoDefault(true);
    connect(confirm_, &QPushButton::clicked, this, &CDlgMotorRestHit::OnConfirm);

    auto* layout = new QGridLayout(this);
    layout->addWidget(icon, 0, 0, Qt::AlignTop);
    layout->addWidget(promptLabel_, 0, 1, 1, 2);
    layout->addWidget(label, 1, 0);
    layout->addWidget(edit_, 1, 1);
    layout->addWidget(confirm_, 1, 2);
}

void CDlgMotorRestHit::SetPrompt(const QString& prompt) {
    prompt_ = prompt;
    promptLabel_->setText(prompt);
}

// Returns true for empty text and for mixes such as "YN" or "NNY". Lowercase letters, spaces and
// any other character fail.
bool CDlgMotorRestHit::IsYesNoText(const QString& text) {
    for (QChar c : text)
        if (c != QLatin1Char('Y') && c != QLatin1Char('N'))
            return false;
    return true;
}

void CDlgMotorRestHit::OnConfirm() {
    // Stored before the check, so TypedText also holds a rejected entry until the next
    // confirmation.
    typedText_ = edit_->text();
    if (IsYesNoText(typedText_)) {
        accept();
        return;
    }
    ShowMessageBox(FormatMismatchText, "Error", MbIcon::Error, MbButtons::Ok);
    // The box stays open after a mismatch; accept is the only way this slot closes it.
    edit_->clear();
}
