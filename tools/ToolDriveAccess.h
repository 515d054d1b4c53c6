#pragma once
// How the tools judge a write and a family: a write failed on 131, 133 and 134 and on 128 and
// 129, which never reached the drive (130, carried by a recording poll, is done).
#include <algorithm>
#include <initializer_list>

#include "core/LinkResult.h"

inline bool ToolWriteFailed(LinkResult r) {
    return IsLinkFailure(r) || r == LinkUnusableAnswer || r == LinkBusy;
}

inline bool FamilyIn(int family, std::initializer_list<int> families) {
    return std::find(families.begin(), families.end(), family) != families.end();
}

// The single-axis and multi-axis layouts of the inertia and gain registers.
inline bool SingleAxisTuningFamily(int family) {
    return FamilyIn(family, {20, 96, 103, 104, 105, 112, 120, 121});
}

inline bool MultiAxisTuningFamily(int family) {
    return FamilyIn(family, {128, 136, 144, 2193, 2194});
}
