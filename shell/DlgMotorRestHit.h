#pragma once
// The typed Y/N confirmation (dialog 350, "Hint") that guards commands forcing a running drive
// to disable. The caller sets the prompt, runs the box and goes on only when the typed text is
// exactly "Y"; the box itself accepts any text made only of "Y" and "N" (the empty text too).
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

inline constexpr const char* FormatMismatchText = "Input-character format mismatch, including unrestricted characters.";

class CDlgMotorRestHit : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 350;
    static constexpr int IDC_PROMPT = 1229;
    static constexpr int IDC_INPUT = 1155;
    static constexpr int IDC_CONFIRM = 1201;

    explicit CDlgMotorRestHit(QWidget* parent = nullptr);

    void SetPrompt(const QString& prompt);
    const QString& Prompt() const { return prompt_; }
    // The text taken by the last confirmation; empty when none ran.
    const QString& TypedText() const { return typedText_; }
    // True when the text consists only of "Y" and "N".
    static bool IsYesNoText(const QString& text);

    QLabel* PromptLabel() const { return promptLabel_; }
    QLineEdit* InputEdit() const { return edit_; }
    QPushButton* ConfirmButton() const { return confirm_; }

public slots:
    // Button 1201 (and Enter).
    void OnConfirm();

private:
    QString typedText_;
    QString prompt_;
    QLabel* promptLabel_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QPushButton* confirm_ = nullptr;
};
