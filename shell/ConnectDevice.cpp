/*
 * Puts the dialog's two pages in a tab widget and wires both pages' close requests to reject, so
 * either one ends the dialog as cancelled.
 */
#include "shell/ConnectDevice.h"

#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/MessageBox.h"
#include "shell/Workspace.h"

ConnectDevice::ConnectDevice(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Connection Setting");
    setObjectName("ConnectDevice");
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    tabs_->setTabPosition(QTabWidget::North);
    tabs_->setTabsClosable(false);
    layout->addWidget(tabs_);
    AddPages();
    SetTabStyle(2);
    SetTabAutoColor(true);
    resize(420, 300);
}

void ConnectDevice::AddPages() {
    // Deletes any earlier pages first, so calling AddPages again rebuilds the pages instead of
    // adding duplicates.
    while (tabs_->count() > 0) {
        QWidget* page = tabs_->widget(0);
        tabs_->removeTab(0);
        delete page;
    }
    online_ = new ConOnline(tabs_);
    offline_ = new OFFLine(tabs_);
    tabs_->addTab(online_, "Online");
    tabs_->addTab(offline_, "Offline");
    connect(online_, &ConOnline::FinishRequested, this, &QDialog::reject);
    // Queued, so the Offline page's own handler finishes before the dialog closes.
    connect(offline_, &OFFLine::CloseRequested, this, &QDialog::reject, Qt::QueuedConnection);
}

void ConnectDevice::SetTabStyle(int n) {
    const int style = TabStyleForChoice(n);
    // Only style 1 turns on document mode. The chosen style is also saved to the workspace
    // settings.
    tabs_->setDocumentMode(style == 1);
    OpenWorkspaceSection()->setValue("TabStyle", style);
}

void ConnectDevice::SetTabAutoColor(bool on) {
    tabs_->tabBar()->setAutoFillBackground(on);
}

int ConnectDevice::DoModal() {
    exec();
    // The result of exec is ignored; the return is IDCANCEL however the dialog ended.
    return IDCANCEL;
}
