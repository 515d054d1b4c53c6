#pragma once
// The permission-password box (dialog 1312, "The password input") that opens the protected
// parameter sections. The password is a setting ([Security] PermissionPassword) whose default is
// the value the drives' service staff have always used; it is compared exactly and never logged
// or shown.
#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

inline constexpr const char* PasswordCaption = "The password input";
inline constexpr const char* PasswordCorrectText = "Password is correct.";
inline constexpr const char* PasswordErrorText = "Password error.";

// The stored permission password (settings, default the built-in value).
std::string PermissionPassword();

class CDlgConfigPassword : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 1312;
    static constexpr int IDC_PASSWORD = 1314;
    static constexpr int IDC_CONFIRM = 1313;

    explicit CDlgConfigPassword(QWidget* parent = nullptr);
    ~CDlgConfigPassword() override;

    QLineEdit* PasswordEdit() const { return edit_; }
    QPushButton* ConfirmButton() const { return confirm_; }

public slots:
    // Button 1313 (and Enter): sets ParameterUnlocked and closes on the right password, clears it
    // and stays open on a wrong one.
    void OnConfirm();

private:
    QLineEdit* edit_ = nullptr;
    QPushButton* confirm_ = nullptr;
};
