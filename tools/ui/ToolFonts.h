#pragma once
// The font the tools' Chinese-designed controls asked for ("宋体"), mapped to the CJK font the
// set-up installs.
#include <QFont>

// pixelHeight as the dialogs' font height, weight as QFont's (600 semibold).
QFont CjkFont(int pixelHeight, int weight);
