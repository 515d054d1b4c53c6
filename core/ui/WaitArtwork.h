#pragma once
// The program's own artwork for the progress windows, drawn at run time so no bitmap has to be
// shipped: the six frames of the wait window's animation and the progress pop-up's icon.
#include <QPixmap>
#include <vector>

inline constexpr int WaitAnimationFrameCount = 6;
inline constexpr int WaitAnimationFrameWidth = 440;
inline constexpr int WaitAnimationFrameHeight = 14;

// Six frames of a row of blocks with a bright band that moves one step to the right per frame;
// the background is transparent.
std::vector<QPixmap> WaitAnimationFrames();
// An hourglass, size × size pixels.
QPixmap ProgressHintIcon(int size = 24);
