/*
 * Builds the one-line name box as a small grid: the label and the edit share the first row, and
 * the default OK button sits under the edit. Object names carry the dialog's resource numbers.
 * OnOK copies the edit's text into text_ before accepting, so Text() changes only after an OK.
 */
#include "ConfigAction.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

ConfigAction::ConfigAction(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dialog%1").arg(IDD));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(227, 94);
    auto* layout = new QGridLayout(this);
    label_ = new QLabel(QStringLiteral("Edit Value"), this);
    label_->setObjectName(QStringLiteral("static%1").arg(IDC_LABEL));
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("edit%1").arg(IDC_EDIT));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("button%1").arg(IDC_OK));
    // As the dialog's default button, OK is pressed by Enter in the edit, so Enter also goes
    // through OnOK and stores the text.
    ok->setDefault(true);
    layout->addWidget(label_, 0, 0);
    layout->addWidget(edit_, 0, 1);
    layout->addWidget(ok, 1, 1, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &ConfigAction::OnOK);
}

void ConfigAction::SetCaption(const QString& caption) {
    setWindowTitle(caption);
}

void ConfigAction::SetLabel(const QString& label) {
    label_->setText(label);
}

void ConfigAction::OnOK() {
    // The text is copied before accept() closes the box, so a caller that reads Text() after exec
    // returns Accepted gets what was typed.
    text_ = edit_->text();
    accept();
}
