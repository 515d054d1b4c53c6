#pragma once
// The "Offline" page of the connection dialog: work with a chosen series and no drive.
#include <QWidget>

class QComboBox;
class QPushButton;

class OFFLine : public QWidget {
    Q_OBJECT
public:
    static constexpr int IDC_SERIES_COMBO = 1118;
    static constexpr int IDC_ENTER_OFFLINE = 1129;

    explicit OFFLine(QWidget* parent = nullptr);
    void OnEnterOfflineMode();

    QComboBox* SeriesCombo() const { return combo_; }
    QPushButton* EnterButton() const { return enterButton_; }

signals:
    void CloseRequested();

private:
    QComboBox* combo_ = nullptr;
    QPushButton* enterButton_ = nullptr;
};
