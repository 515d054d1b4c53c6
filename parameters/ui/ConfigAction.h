#pragma once
// The one-line "Edit Value" box (dialog 198) the group commands ask names with: caption and
// label set by the caller, OK returns the text (an empty one too), Escape or the close box
// cancels and leaves the text as it was.
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

class ConfigAction : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 198;
    static constexpr int IDC_EDIT = 1090;
    static constexpr int IDC_LABEL = 1117;
    static constexpr int IDC_OK = 1060;

    explicit ConfigAction(QWidget* parent = nullptr);
    void SetCaption(const QString& caption);
    void SetLabel(const QString& label);
    QString Text() const { return text_; }
    QLineEdit* Edit() const { return edit_; }

public slots:
    void OnOK();

private:
    QLineEdit* edit_ = nullptr;
    QLabel* label_ = nullptr;
    QString text_;
};
