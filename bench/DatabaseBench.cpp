// Opening the sample parameter database beside the program and reading one full parameter
// section into the row record, as the "Parameter Setting" window does. Needs the sample
// databases: scripts/make-databases.sh <bin folder>.
#include <benchmark/benchmark.h>

#include "core/DeviceRecords.h"
#include "core/FirebirdDatabase.h"
#include "core/ProgramState.h"

namespace {

// A family without long frames, whose table holds many parameters per section.
constexpr int BenchFamily = 80;
constexpr const char* SectionQuery =
    "SELECT PARAMETER_SECTION, SEQUENCE_NUMBER, PARAMETER_NAME_EN, MIN_VALUE, MAX_VALUE, DEFAULT_VALUE, "
    "CURRENT_VALUE, RESTART_FLAG, DECIMAL_LENGTH, PARAMETER_UNIT FROM TB_TR7N_INCREMENT "
    "WHERE PARAMETER_SECTION = ? AND DISPLAY_FLAG = 1 order by SEQUENCE_NUMBER";

bool OpenParameterDatabase(benchmark::State& state) {
    ParameterDatabase.SetDatabasePath("DB_PARAMETER.FDB");
    if (!ParameterDatabase.Connect()) {
        state.SkipWithError("DB_PARAMETER.FDB not found beside the program: run scripts/make-databases.sh");
        return false;
    }
    return true;
}

// The first open of the process also starts the embedded engine.
void BM_FirstOpenParameterDatabase(benchmark::State& state) {
    for (auto _ : state) {
        if (!OpenParameterDatabase(state))
            return;
        state.PauseTiming();
        ParameterDatabase.Disconnect();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstOpenParameterDatabase)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OpenParameterDatabase(benchmark::State& state) {
    for (auto _ : state) {
        if (!OpenParameterDatabase(state))
            return;
        state.PauseTiming();
        ParameterDatabase.Disconnect();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenParameterDatabase)->Unit(benchmark::kMillisecond);

void BM_ReadParameterSection(benchmark::State& state) {
    if (!OpenParameterDatabase(state))
        return;
    DeviceFamily = BenchFamily;
    long long rows = 0;
    for (auto _ : state) {
        DbStatement statement(ParameterDatabase.Handle());
        if (!statement.Execute(SectionQuery, {static_cast<long long>(state.range(0))})) {
            state.SkipWithError(statement.Error().c_str());
            break;
        }
        int n = 0;
        while (statement.Fetch()) {
            if (!CurrentParameterRow.LoadFromRow(statement)) {
                state.SkipWithError(statement.Error().c_str());
                break;
            }
            benchmark::DoNotOptimize(CurrentParameterRow.FormatCurrentValue());
            ++n;
        }
        statement.Commit();
        rows = n;
    }
    state.counters["rows"] = static_cast<double>(rows);
    ParameterDatabase.Disconnect();
}
BENCHMARK(BM_ReadParameterSection)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
