/*
 * Supplies the texts for the safety hint page shown before the frequency-characteristic window,
 * plus a factory that builds that window with a given parent. HintTexts builds one static set on
 * first use, and the constructor passes it with the factory to SafetyHintPage.
 */
#include "FrequencyCharacteristicHintDlg.h"

#include "tools/ui/FrequencyCharacteristicDlg.h"

const SafetyHintTexts& CFrequencyCharacteristicHintDlg::HintTexts() {
    // IDD here is the hint page's own id, 1291.
    static const SafetyHintTexts texts{
        IDD,
        "Frequency characteristic cue",
        "Warning",
        "Attention",
        "●Be sure to do this if you can quickly turn off the enable, just in case!\n●For the vertical axis, there is a "
        "risk of descent during execution!\n",
        "●The motor speed will change dramatically in the process of execution. Please confirm that it will not cause "
        "damage to the equipment and pay attention to safety.\n●To avoid violent oscillations, perform the analysis "
        "with lower gain.\n●After entering the execution interface, the servo will automatically enable.",
        "Cancel ",
        true,
        true,
    };
    return texts;
}

CFrequencyCharacteristicHintDlg::CFrequencyCharacteristicHintDlg(QWidget* parent)
    : SafetyHintPage(
          HintTexts(), [](QWidget* p) { return std::make_unique<CFrequencyCharacteristicDlg>(p); }, parent) {}
