#pragma once
// Records the dialogs that hint pages and tuning dialogs open nested, instead of running them;
// onRun may answer each one (click its buttons) before the step returns.
#include <QDialog>
#include <QStringList>
#include <functional>

#include "tools/ui/NestedDialog.h"

struct NestedRecorder {
    NestedRecorder() {
        previous = SetNestedDialogRunner([this](QDialog& dialog) {
            titles << dialog.windowTitle();
            if (onRun)
                onRun(dialog);
        });
    }
    ~NestedRecorder() { SetNestedDialogRunner(std::move(previous)); }
    QStringList titles;
    std::function<void(QDialog&)> onRun;
    NestedDialogRunner previous;
};
