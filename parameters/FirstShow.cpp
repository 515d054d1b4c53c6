#include "FirstShow.h"

#include <algorithm>

#include "ParameterState.h"
#include "core/DriveFamilies.h"
#include "core/DriveLink.h"
#include "core/FirebirdDatabase.h"
#include "core/ProgramState.h"

namespace {
// Every (axis, section) the drive has; failed reads leave their slot as it was.
int TakeSnapshot(int family) {
    int requests = 0;
    ValueSnapshot snapshot = DriveValueSnapshot.Get();
    // Single-block families keep one axis' registers, whatever axis the user may pick.
    const int axes = HasAxisBlocks(family) ? std::clamp(AxisCount.load(), 0, MaxAxes) : std::min(AxisCount.load(), 1);
    const int sections = std::clamp(FamilySectionCount.load(), 0, 16);
    for (int a = 1; a <= axes; ++a)
        for (int s = 0; s < sections; ++s) {
            if (!PortOpen.load() || !DriveOnline.load())
                break;
            const auto span = SectionMapSpan(family, a, s);
            const int slot = SnapshotSlot(a, s);
            if (!span || slot < 0 || !SectionReadSpan(family, a, s))
                continue; // no registers there, or a family without a read rule
            SectionWords words{};
            ++requests;
            if (ReadHoldingRegisters(0, span->first, span->count, words.data()) == LinkDone)
                snapshot[static_cast<std::size_t>(slot)] = words;
        }
    DriveValueSnapshot.Set(snapshot);
    return requests;
}
} // namespace

FirstShowResult RunFirstShowReads() {
    FirstShowResult result;
    const int family = DeviceFamily.load();
    if (!DriveValueSnapshotTaken.load()) {
        result.requests += TakeSnapshot(family);
        DriveValueSnapshotTaken = true; // also when nothing could be read
    }
    result.groupCount = ParameterDatabase.CountGroupRows("TB_GROUPCONFIG");
    LoadUserGroups(result.groups);
    if (UsesSharedTable(family)) {
        if (!DescriptionRefreshed.load()) {
            DescriptionRefreshed = true;
            for (int s = SectionCount.load() - 1; s >= 0; --s)
                result.requests += ReadSectionValues(s, true).requests;
        }
    } else {
        DescriptionRefreshed = false;
    }
    result.section = ReadSectionValues(0, false);
    result.requests += result.section.requests;
    return result;
}
