#include "MainFrame.h"

#include <QMdiArea>

#include "platform/MessageBox.h"

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(ApplicationTitle);
    auto* area = new QMdiArea(this);
    area->setViewMode(QMdiArea::TabbedView);
    setCentralWidget(area);
    resize(1024, 700);
}
