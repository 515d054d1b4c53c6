/*
 * Holds the parameter window's program-wide state and maps (axis, section) onto the snapshot's
 * slots.
 */
#include "ParameterState.h"

#include <algorithm>

SharedValue<ValueSnapshot> DriveValueSnapshot;
std::atomic<bool> DriveValueSnapshotTaken{false};
std::atomic<bool> DescriptionRefreshed{false};
std::atomic<bool> ParameterReadBusy{false};

int SnapshotSlot(int axis, int section) {
    // The width is clamped to 16, the per-axis width of SnapshotSlots, so no slot can pass the
    // array. For example, with width 11, axis 2 and section 3 give slot 14, and section 11 gives
    // -1.
    const int width = std::clamp(FamilySectionCount.load(), 1, 16);
    if (axis < 1 || axis > MaxAxes || section < 0 || section >= width)
        return -1;
    return (axis - 1) * width + section;
}

void ResetParameterState() {
    DriveValueSnapshot.Set(ValueSnapshot{});
    DriveValueSnapshotTaken = false;
    DescriptionRefreshed = false;
    ParameterReadBusy = false;
}
