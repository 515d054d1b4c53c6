#pragma once
// Reading one parameter section of CurrentAxis: the drive's values (or, for families 1 to 6,
// its parameter descriptions) into the family table, and the rows the list shows. Runs on the
// thread that calls it and touches no window: the caller shows the result. A vanished serial
// port surfaces as CSerialException for the caller's link-lost path.
#include <map>
#include <vector>

#include "ParameterList.h"
#include "ParameterValues.h"

struct SectionReadResult {
    bool completed = false; // ran to its end (false after a failed drive request, already shown)
    bool listed = false;    // rows holds the section's list
    std::vector<ParameterListRow> rows;
    // Attributes of the section's table rows (or of the drive's descriptions), by sequence.
    std::map<int, ParameterAttribute> attributes;
    int requests = 0; // drive requests made
};

// refreshDescription (families 1 to 6 only): store the drive's descriptions and list nothing.
SectionReadResult ReadSectionValues(int section, bool refreshDescription);

// Words the drive answers per described parameter, and parameters per description request.
constexpr int DescriptionWords = 5;
constexpr int DescriptionBatch = 20;
