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
    connect(offline_, &OFFLine::CloseRequested, this, &QDialog::reject, Qt::QueuedConnection);
}

void ConnectDevice::SetTabStyle(int n) {
    int style = 0;
    switch (n) {
    case 1:
        style = 1;
        break;
    case 2:
        style = 4;
        break;
    case 3:
        style = 5;
        break;
    case 4:
        style = 6;
        break;
    case 5:
        style = 8;
        break;
    default:
        break;
    }
    tabs_->setDocumentMode(style == 1);
    OpenWorkspaceSection()->setValue("TabStyle", style);
}

void ConnectDevice::SetTabAutoColor(bool on) {
    tabs_->tabBar()->setAutoFillBackground(on);
}

int ConnectDevice::DoModal() {
    exec();
    return IDCANCEL;
}
