#pragma once
// A box run modally for a window, but made without it as parent, goes when the program closes or
// hides that window (its lost-link path among them): it ends as its Cancel would, so no box of a
// gone window stands over the program waiting for an answer.
#include <QDialog>
#include <QWidget>

void CloseWithWindow(QDialog& box, QWidget* window);
