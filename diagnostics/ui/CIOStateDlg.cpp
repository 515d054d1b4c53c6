/*
 * Constructs the IO state pane as an empty widget under its parent.
 */
#include "diagnostics/ui/CIOStateDlg.h"

CIOStateDlg::CIOStateDlg(QWidget* parent) : QWidget(parent) {}
