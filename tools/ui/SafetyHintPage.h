#pragma once
// The safety hint page shown before a tool that moves the motor by itself opens: a warning
// block with the red sign, an attention block with the yellow sign, "Next step" and a cancel
// button. The three hint dialogs are this page with their own texts; "Next step" ends the page
// with OK and runs its tool modally from within the handler, so the page goes only when the
// tool has closed. Cancel opens nothing.
#include <QDialog>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

struct SafetyHintTexts {
    int dialogId = 0;
    const char* caption = "";
    const char* warningLabel = "Warning";
    const char* attentionLabel = "Attention";
    const char* warningText = "";   // text 1194
    const char* attentionText = ""; // text 1195
    const char* cancelText = "Cancel";
    bool groupBoxes = true; // the labels as group boxes around each block, or labels in one frame
    bool nextIsDefault = false;
};

class SafetyHintPage : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDC_WARNING_TEXT = 1194;
    static constexpr int IDC_ATTENTION_TEXT = 1195;
    static constexpr int IDC_NEXT_STEP = 1196;
    static constexpr int IDC_CANCEL = 2;
    static constexpr int IDI_WARNING = 334;
    static constexpr int IDI_ATTENTION = 335;

    // Builds the tool that "Next step" opens, with the page as parent.
    using ToolFactory = std::function<std::unique_ptr<QDialog>(QWidget* parent)>;

    SafetyHintPage(const SafetyHintTexts& texts, ToolFactory next, QWidget* parent = nullptr);

    const SafetyHintTexts& Texts() const { return texts_; }
    QLabel* WarningTextLabel() const { return warningText_; }
    QLabel* AttentionTextLabel() const { return attentionText_; }
    QPushButton* NextStepButton() const { return next_; }
    QPushButton* CancelButton() const { return cancel_; }

public slots:
    void OnNextStep();

private:
    SafetyHintTexts texts_;
    ToolFactory factory_;
    QLabel* warningText_ = nullptr;
    QLabel* attentionText_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
