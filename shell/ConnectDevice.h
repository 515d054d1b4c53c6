#pragma once
// The modal "Connection Setting" dialog: an "Online" page to open or close the drive link and
// an "Offline" page to work with a chosen series.
#include <QDialog>

#include "shell/ConOnline.h"
#include "shell/OFFLine.h"

class QTabWidget;

class ConnectDevice : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 178;

    explicit ConnectDevice(QWidget* parent = nullptr);

    // Runs the dialog modally; "Finish" and the close box end it with IDCANCEL.
    int DoModal();

    ConOnline& OnlinePage() { return *online_; }
    OFFLine& OfflinePage() { return *offline_; }
    QTabWidget* Tabs() const { return tabs_; }

    void AddPages();
    void SetTabStyle(int n);
    void SetTabAutoColor(bool on);

private:
    QTabWidget* tabs_ = nullptr;
    ConOnline* online_ = nullptr;
    OFFLine* offline_ = nullptr;
};
