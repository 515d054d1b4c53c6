#pragma once
// The oscilloscope's pointer cursors (resources 211 to 215), drawn at run time.
#include <QCursor>

constexpr int CursorPanHorizontal = 211; // left-right double arrow
constexpr int CursorPanVertical = 212;   // up-down double arrow
constexpr int CursorZoomX = 213;         // two outward triangles, left and right, dot between
constexpr int CursorBoxZoom = 214;       // four outward triangles
constexpr int CursorZoomY = 215;         // two outward triangles, up and down

// The cursor of one resource id; an unknown id gives the arrow.
QCursor ScopeCursor(int resourceId);

class CChartCtrl;
// Fills the chart's slots with the cursors the oscilloscope uses for each pointer mode.
void LoadScopeCursors(CChartCtrl& chart);
