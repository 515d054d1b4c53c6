#pragma once
// The small images of the monitor and alarm pages, drawn by the program itself: an image list
// index gives one image, as the pages' lists and trees pick them.
#include <QIcon>

// 16 x 16 images of the monitor page: 0 all, 2 position, 3 speed, 4 torque, 5 voltage,
// 6 current, 7 temperature, 11 others; other indexes a plain dot.
QIcon MonitorImage(int index);
// 15 x 15 images of the alarm page: 1 alarm class row, 2 to 4 the three headings, 6 a child item.
QIcon AlarmImage(int index);
