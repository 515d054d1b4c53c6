/*
 * Holds one shared progress pop-up. CreateInProgressPopup makes it once under the main frame,
 * InProgressScope shows it for a scope's lifetime and hides it at the end, and
 * DestroyInProgressPopup deletes it. Its layout is fixed at construction from the measured width
 * of its text.
 */
#include "ThinDlg.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>

#include "WaitArtwork.h"

QPointer<CThinDlg> InProgressPopup;

CThinDlg::CThinDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint) {
    setWindowTitle(ThinDlgCaption);
    QFont font = this->font();
    font.setPointSize(10);
    setFont(font);
    constexpr int iconSize = 24;
    constexpr int margin = 10;
    icon_ = new QLabel(this);
    icon_->setPixmap(ProgressHintIcon(iconSize));
    icon_->setGeometry(margin, margin, iconSize, iconSize);
    text_ = new QLabel(ThinDlgText, this);
    // With a margin of 10 and an icon of 24, the text starts at x 44. The dialog ends up 54 pixels
    // wider than the text box and 44 high.
    const int textLeft = margin + iconSize + margin;
    const int textWidth = QFontMetrics(font).horizontalAdvance(ThinDlgText) + 4;
    text_->setGeometry(textLeft, margin, textWidth, iconSize);
    setFixedSize(textLeft + textWidth + margin, iconSize + 2 * margin);
}

void CThinDlg::ShowAt(const QPoint& screenPosition) {
    // Set before show(), because changing window flags on a shown widget hides it.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    move(screenPosition);
    show();
    raise();
    // The native window has to be mapped before a paint reaches the screen; user input stays
    // queued so nothing else starts while the operation is about to run.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    repaint();
}

void CThinDlg::HidePopup() {
    hide();
}

void CThinDlg::paintEvent(QPaintEvent* event) {
    ++paints_;
    QDialog::paintEvent(event);
}

CThinDlg* CreateInProgressPopup(QWidget* mainFrame) {
    if (!InProgressPopup) {
        InProgressPopup = new CThinDlg(mainFrame);
        InProgressPopup->hide();
    }
    return InProgressPopup;
}

void DestroyInProgressPopup() {
    // Deleting through a null pointer does nothing, so a second call does no harm.
    delete InProgressPopup.data();
    InProgressPopup = nullptr;
}

// The pop-up is captured at construction, so the scope hides the one it showed. The QPointer keeps
// the destructor from touching a pop-up that is already deleted.
InProgressScope::InProgressScope(const QPoint& screenPosition) : popup_(InProgressPopup) {
    if (popup_)
        popup_->ShowAt(screenPosition);
}

InProgressScope::~InProgressScope() {
    if (popup_)
        popup_->HidePopup();
}
