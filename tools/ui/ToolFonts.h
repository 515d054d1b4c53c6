#pragma once
// The tools' controls are laid out for the Chinese font "宋体" at these heights; it is mapped to
// the CJK font the set-up installs.
#include <QFont>

// pixelHeight as the dialogs' font height, weight as QFont's (600 semibold).
QFont CjkFont(int pixelHeight, int weight);
