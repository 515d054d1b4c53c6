#pragma once
// "IO state": an empty pane of the main view's right tab window.
#include <QWidget>

class CIOStateDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int IDD = 314;
    explicit CIOStateDlg(QWidget* parent = nullptr);
};
