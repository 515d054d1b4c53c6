#pragma once
// The parameter window's program-wide state: what lives from one "Parameter Setting" window to
// the next within a run.
#include <array>
#include <atomic>
#include <cstdint>

#include "ParameterRules.h"
#include "core/ProgramState.h"
#include "core/SharedValue.h"

// The drive's values of every (axis, section), slot (axis - 1) * FamilySectionCount + section,
// taken by the first window of a run and refilled by the file export.
constexpr int SnapshotSlots = MaxAxes * 16;
using SectionWords = std::array<std::uint16_t, MaxSectionParameters>;
using ValueSnapshot = std::array<SectionWords, SnapshotSlots>;
extern SharedValue<ValueSnapshot> DriveValueSnapshot;
extern std::atomic<bool> DriveValueSnapshotTaken;
// The families 1 to 6 descriptions were read into the database during this run.
extern std::atomic<bool> DescriptionRefreshed;
// A window's first show is reading; its close is refused meanwhile.
extern std::atomic<bool> ParameterReadBusy;

// The snapshot slot of (axis, section), or -1 outside the snapshot.
int SnapshotSlot(int axis, int section);

// Back to the start of a run (tests).
void ResetParameterState();
