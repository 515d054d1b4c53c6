/*
 * Supplies the inertia hint page with its fixed title, labels, two safety texts and Cancel
 * caption. It also passes a factory that builds a CInertiaSetDlg under the given parent as the
 * page's next dialog.
 */
#include "InertiaHintDlg.h"

#include "tools/ui/InertiaSetDlg.h"

const SafetyHintTexts& CInertiaHintDlg::HintTexts() {
    // A function-local static is built once, on the first call, and every caller receives a
    // reference to that same object.
    static const SafetyHintTexts texts{
        IDD,
        "Inertia Presumption Hint",
        "Warn",
        "Attention",
        "1. When the inertia is assumed, the motor will automatically run for 3 laps in positive and negative "
        "directions. Please ensure that there is enough position travel.Pay attention to personal safety!\n2. During "
        "execution, make sure the emergency stop button can be pressed immediately in case of an exception.\n",
        "1. After the function is executed, the servo enable can be automatically opened.\n2. The initial value of "
        "inertia may be inaccurate during the first execution of inertia presumption, which may lead to errors in the "
        "result of the presumption.The inertia presumption can be made again to obtain more accurate results.",
        "Cancel",
        false,
        false,
    };
    return texts;
}

// The factory returns a unique_ptr, so ownership of the new dialog passes to whoever calls it.
CInertiaHintDlg::CInertiaHintDlg(QWidget* parent)
    : SafetyHintPage(
          HintTexts(), [](QWidget* p) { return std::make_unique<CInertiaSetDlg>(p); }, parent) {}
