#pragma once
// Runs a dialog modally from within another dialog's handler (the hint pages' "Next step", the
// tuning dialogs' steps back and on): a chain of hint and tool is a stack of nested modal
// loops. Tests replace the runner to see which dialog a step opens and to answer it.
#include <QDialog>
#include <functional>

using NestedDialogRunner = std::function<void(QDialog& dialog)>;

// Installs a runner and returns the previous one; an empty one restores exec().
NestedDialogRunner SetNestedDialogRunner(NestedDialogRunner runner);
void RunNestedDialog(QDialog& dialog);
