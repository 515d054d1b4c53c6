#pragma once
// The ranges the sample databases (resources/database) give the drives' named parameters, in
// register units (a signed parameter's negative bound below 0). The table is made from the
// sample data when the simulated drive is built, so the drive's values follow the databases it
// is tried with; a parameter without a row is reserved (0 to 65535).
namespace sim {

struct SampleParameterRangeRow {
    bool profinet; // the PROFINET family's table, whose section 3 differs
    int section;
    int sequence;
    int low;
    int high;
};

extern const SampleParameterRangeRow SampleParameterRangeRows[];
extern const int SampleParameterRangeRowCount;

} // namespace sim
