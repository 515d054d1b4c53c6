#pragma once
// Dialog 338 "Adjust the parameters": the hint page before gain adjustment; its two texts are
// empty under their labels.
#include "tools/ui/SafetyHintPage.h"

class GainHintDlg : public SafetyHintPage {
    Q_OBJECT
public:
    static constexpr int IDD = 338;
    explicit GainHintDlg(QWidget* parent = nullptr);
    static const SafetyHintTexts& HintTexts();
};
