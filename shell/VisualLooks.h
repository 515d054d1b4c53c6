#pragma once
// The visual looks offered in "Application Look" (menu 128) and "Layout" (menu 129). Each
// command keeps its look number; on Qt a look is a widget style with a colour scheme.
#include <QString>
#include <vector>

struct VisualLook {
    int commandId;
    int look;      // the look's number (0 = the desktop's native look)
    QString group; // sub-menu text, empty for a direct item
    QString text;  // menu text
};

// The looks in menu order.
const std::vector<VisualLook>& VisualLooks();
// The row of a command id or a look number; nullptr when none.
const VisualLook* FindLookByCommand(int commandId);
const VisualLook* FindLookByNumber(int look);

// The look the program starts with: Visual Studio 2008.
constexpr int DefaultLook = 10;

// Switches the application's style and palette; false for an unknown look number.
bool ApplyVisualLook(int look);
int CurrentVisualLook();
