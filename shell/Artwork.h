#pragma once
// The pictures of the shell's pages, drawn by the program in its own look (the toolbar's
// colours) at whatever size a page asks for: the Online page's link picture, the dock page's
// drive picture and the frames of its animation.
#include <QPixmap>
#include <QSize>

// The Online page's picture: a PC, the USB-serial adapter and its cable, and the drive.
QPixmap ConnectionPicture(const QSize& size);
// The dock page's picture (163 x 69 at a scale of 1): the drive's front.
QPixmap DockDrivePicture(const QSize& size);
// The dock page's animation: ten frames of a turning motor shaft (90 x 90 at a scale of 1).
constexpr int DockAnimationFrames = 10;
QPixmap DockAnimationFrame(int frame, const QSize& size);
