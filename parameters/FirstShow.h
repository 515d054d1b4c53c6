#pragma once
// The drive and database work of a parameter window's first show, without the window: the run's
// value snapshot (once per run), the user groups, the families 1 to 6 descriptions (once per
// run, and again after a window of another family) and section 0 of CurrentAxis. A vanished
// serial port surfaces as CSerialException.
#include <vector>

#include "GroupRead.h"
#include "SectionRead.h"

struct FirstShowResult {
    int groupCount = -1; // the family's rows of TB_GROUPCONFIG
    std::vector<UserGroup> groups;
    SectionReadResult section;
    int requests = 0;
};

FirstShowResult RunFirstShowReads();
