/*
 * Declares a box-based level widget and the gain adjustment dialog that contains it. LevelBar
 * keeps a fixed array of LevelBox entries and a count of lit boxes, and paints them through its Qt
 * paint and resize handlers. CGainAdjustmentDlg owns its child controls through raw pointers and
 * exposes each one through a const accessor, so other code can read or drive them directly. The
 * three slots are tied to their control ids by trailing comments, and the dialog keeps its
 * rigidity level, auto-set choice, timer and message handle as private state.
 */
#pragma once
// Dialog 318 "Gain adjustment": the selected axis, the rigidity level with its 22-box level bar,
// the disturbance-compensation switch written straight to the drive, and the frames of the
// vibration-suppression, load-characteristic and automatic-notch groups (laid out, no action).
#include <QColor>
#include <QDialog>
#include <QWidget>
#include <array>

#include "platform/Messaging.h"
#include "tools/GainAdjustment.h"

// The header only stores pointers to these widgets, so forward declarations are enough; QWidget
// and QColor need full includes because LevelBar derives from one and returns the other by value.
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

// The level bar: 22 boxes over its placeholder, coral, the first `lit` ones green.
class LevelBar : public QWidget {
    Q_OBJECT
public:
    explicit LevelBar(QWidget* parent = nullptr);
    void SetLit(int count);
    // Returns the count as last stored, which starts at zero before the first SetLit.
    int Lit() const { return lit_; }
    const std::array<LevelBox, LevelBarBoxes>& Boxes() const { return boxes_; }
    QColor BoxColour(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Value-initialised by the empty braces, so every box starts zeroed until the widget fills it
    // in.
    std::array<LevelBox, LevelBarBoxes> boxes_{};
    int lit_ = 0;
};

class CGainAdjustmentDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 318;
    static constexpr int IDC_AXIS_TEXT = 1170;
    static constexpr int IDC_AUTO_SET = 1247;
    static constexpr int IDC_LEVEL = 1248;
    static constexpr int IDC_STEP_UP = 1249;
    static constexpr int IDC_STEP_DOWN = 1250;
    static constexpr int IDC_COMPENSATION = 1251;
    static constexpr int IDC_LEVEL_BAR = 1252;
    static constexpr int IDC_LOAD_LIST = 1255;
    static constexpr int IDC_PREVIOUS_STEP = 1199;
    static constexpr int IDC_COMPLETE = 1201;
    static constexpr int IDC_EXIT = 2;
    // Waits ("[Timing]"): the level bar's colouring timer.
    static constexpr const char* TickKey = "GainLevelTickMs"; // 1000

    explicit CGainAdjustmentDlg(QWidget* parent = nullptr);
    ~CGainAdjustmentDlg() override;

    // The trailing numbers are the control or timer ids each handler answers.
    void OnCompensationClicked(bool checked); // 1251
    void OnPreviousStep();                    // 1199
    void OnComplete();                        // 1201
    void OnTick();                            // timer 2
    int Level() const { return level_; }
    int AutoSetIndex() const { return autoSetIndex_; }

    QLabel* AxisText() const { return axis_; }
    QComboBox* AutoSetBox() const { return autoSet_; }
    QLineEdit* LevelEdit() const { return levelEdit_; }
    QPushButton* StepUpButton() const { return stepUp_; }
    QPushButton* StepDownButton() const { return stepDown_; }
    QPushButton* CompensationBox() const { return compensation_; }
    LevelBar* Bar() const { return bar_; }
    QTableWidget* LoadList() const { return loadList_; }
    QPushButton* PreviousStepButton() const { return previous_; }
    QPushButton* CompleteButton() const { return complete_; }
    QPushButton* ExitButton() const { return exit_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Its bool result reports whether a level was taken.
    bool TakeLevel();
    void ShowAxis();

    int autoSetIndex_ = 0;
    // Starts at 1 rather than 0, so Level() reports 1 before any change.
    int level_ = 1;
    QLabel* axis_ = nullptr;
    QComboBox* autoSet_ = nullptr;
    QLineEdit* levelEdit_ = nullptr;
    QPushButton* stepUp_ = nullptr;
    QPushButton* stepDown_ = nullptr;
    QPushButton* compensation_ = nullptr;
    LevelBar* bar_ = nullptr;
    QTableWidget* loadList_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* complete_ = nullptr;
    QPushButton* exit_ = nullptr;
    // Stays null until the dialog creates it.
    QTimer* timer_ = nullptr;
    // Starts as NoWindow until a message target is registered.
    WindowHandle handle_ = NoWindow;
};
