/*
 * Gives the gain hint page its fixed texts and a factory that opens CGainAdjustmentDlg under the
 * given parent.
 */
#include "GainHintDlg.h"

#include "tools/ui/GainAdjustmentDlg.h"

const SafetyHintTexts& GainHintDlg::HintTexts() {
    static const SafetyHintTexts texts{
        IDD, "Adjust the parameters", "Warning", "Attention", "", "", "Cancel", false, false,
    };
    return texts;
}

GainHintDlg::GainHintDlg(QWidget* parent)
    : SafetyHintPage(
          HintTexts(), [](QWidget* p) { return std::make_unique<CGainAdjustmentDlg>(p); }, parent) {}
