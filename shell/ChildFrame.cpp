#include "shell/ChildFrame.h"

#include "shell/VelmoraStandardEnView.h"

#include <QEvent>
#include <QTimer>

CChildFrame::CChildFrame(const QString& documentTitle, QWidget* parent)
    : QMdiSubWindow(parent), document_(documentTitle) {
    setAttribute(Qt::WA_DeleteOnClose);
    // No system menu and no document name in the caption.
    setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint);
    setWindowTitle(QString());
    view_ = new CVelmoraStandardEnView(this);
    setWidget(view_);
}

CChildFrame::~CChildFrame() = default;

void CChildFrame::changeEvent(QEvent* event) {
    QMdiSubWindow::changeEvent(event);
    // Whatever show command it gets, the child shows maximised.
    if (event->type() == QEvent::WindowStateChange && !isMaximized() && !isHidden()) {
        QTimer::singleShot(0, this, [this] {
            if (!isMaximized() && !isHidden())
                showMaximized();
        });
    }
}
