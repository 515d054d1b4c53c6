/*
 * Keeps one process-wide runner in a function-local static; RunNestedDialog hands each dialog to
 * it when one is set, and otherwise runs the dialog's own exec().
 */
#include "NestedDialog.h"

namespace {
NestedDialogRunner& Installed() {
    static NestedDialogRunner runner;
    return runner;
}
} // namespace

NestedDialogRunner SetNestedDialogRunner(NestedDialogRunner runner) {
    NestedDialogRunner previous = std::move(Installed());
    Installed() = std::move(runner);
    return previous;
}

void RunNestedDialog(QDialog& dialog) {
    if (Installed()) {
        Installed()(dialog);
        return;
    }
    dialog.exec();
}
