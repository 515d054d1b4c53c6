#pragma once
// The tools' own small artwork, drawn with QPainter: the red warning sign (334), the yellow
// attention sign (335), the servo lamp unlit (323) and lit (324), the rigidity steps (361, 364)
// and the frequency window's toolbar images (commands 1301 to 1310).
#include <QIcon>

QIcon ToolIcon(int id, int size = 32);
