#pragma once
// Dialog 336 "Inertia Presumption Hint": the hint page before inertia identification.
#include "tools/ui/SafetyHintPage.h"

class CInertiaHintDlg : public SafetyHintPage {
    Q_OBJECT
public:
    static constexpr int IDD = 336;
    explicit CInertiaHintDlg(QWidget* parent = nullptr);
    static const SafetyHintTexts& HintTexts();
};
