#pragma once
// The About box (dialog 100): caption "About VelmoraStudio V2.5", the program's icon and name,
// and an animation control that stays hidden.
#include <QDialog>

class QLabel;

inline constexpr const char* AboutCaption = "About VelmoraStudio V2.5";

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 100;
    static constexpr int IDC_ANIMATION = 1124;

    explicit CAboutDlg(QWidget* parent = nullptr);

    QLabel* Animation() const { return animation_; }

private:
    QLabel* animation_ = nullptr;
};
