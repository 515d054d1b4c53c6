#pragma once
// Dialog 1291 "Frequency characteristic cue": the hint page before the frequency window.
#include "tools/ui/SafetyHintPage.h"

class CFrequencyCharacteristicHintDlg : public SafetyHintPage {
    Q_OBJECT
public:
    static constexpr int IDD = 1291;
    explicit CFrequencyCharacteristicHintDlg(QWidget* parent = nullptr);
    static const SafetyHintTexts& HintTexts();
};
