#pragma once
// The program's own artwork for the toolbar, the docking panes and the window icon, drawn with
// QPainter so it stays sharp at any scale and needs no image plugin.
#include <QIcon>

// Toolbar 128 button images (32 x 32), by command id; a null icon for ids without an image.
QIcon CommandIcon(int commandId);
// Icons of the two "Device State" panes (16 x 16): 0 the device tree, 1 the second pane.
QIcon PaneIcon(int index);
// Icon 128: the main window and the About box.
QIcon ApplicationIcon();
