/*
 * Builds the modal About dialog: a 48 x 48 program icon on the left, the bold program name and a
 * hidden animation label stacked on the right, and a single OK button that accepts the dialog.
 */
#include "shell/AboutDlg.h"

#include "shell/ToolbarIcons.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(AboutCaption));
    // Caption, system menu, minimise and maximise boxes; no help button, no extended style.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);

    auto* icon = new QLabel(this);
    icon->setPixmap(ApplicationIcon().pixmap(48, 48));
    auto* name = new QLabel(QStringLiteral("VelmoraStudio V2.5"), this);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    animation_ = new QLabel(this);
    // The object name is built from IDC_ANIMATION, giving "animation1124", so the label can be
    // found by name; it stays hidden until shown through Animation().
    animation_->setObjectName(QStringLiteral("animation%1").arg(IDC_ANIMATION));
    animation_->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->addWidget(name);
    texts->addWidget(animation_);
    // The stretch keeps the name at the top when the dialog grows taller.
    texts->addStretch(1);
    top->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    setMinimumWidth(320);
}
