// The parameter window's drive work against the simulated drive on a pseudo-terminal, with the
// program's own reply wait (30 ms): one section read and the first show of a families 1 to 6
// drive and of the six-axis drive. Each figure comes with the requests it made and the time
// beyond requests x the reply wait. Needs the sample databases beside the program
// (scripts/make-databases.sh <bin folder>); the benchmark works on a copy of them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/DriveCommandHelper.h"
#include "core/DriveFamilies.h"
#include "core/DriveLink.h"
#include "core/FirebirdDatabase.h"
#include "core/ProgramState.h"
#include "parameters/FirstShow.h"
#include "parameters/ParameterState.h"
#include "parameters/ParameterWrite.h"
#include "parameters/ParameterXmlFile.h"
#include "parameters/SectionRead.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "sim/SimDrive.h"
#include "sim/StandardDrive.h"

namespace {

namespace fs = std::filesystem;

// Family 144 is the six-axis drive and every other family is taken as one axis, so Arg(2) gives 1
// and Arg(144) gives 6; Start stores this in AxisCount.
int AxesOf(int family) {
    return family == 144 ? 6 : 1;
}

// The drive, the link, the identified family and a copy of the parameter database.
class Bench {
public:
    // Copies the database only on the first call, guarded by copied_. Each call then reconnects,
    // builds a fresh simulated drive for the family and opens the link to it. It also sets the
    // program-wide state that the parameter code reads. On any failure it calls SkipWithError and
    // returns false, and the caller returns without running its loop.
    bool Start(int family, benchmark::State& state) {
        if (!copied_) {
            const std::string source = ProgramFolder() + "DB_PARAMETER.FDB";
            // The process id in the folder name gives two benchmark processes running at once
            // separate copies.
            folder_ = fs::temp_directory_path() / ("velmora-parameter-bench-" + std::to_string(::getpid()));
            fs::create_directories(folder_);
            std::error_code error;
            // The error_code overload reports a missing source through error instead of throwing,
            // and overwrite_existing replaces a file left in a folder of the same name.
            fs::copy_file(source, folder_ / "DB_PARAMETER.FDB", fs::copy_options::overwrite_existing, error);
            if (error) {
                state.SkipWithError("DB_PARAMETER.FDB not found beside the program: run scripts/make-databases.sh");
                return false;
            }
            // Set only once, with copied_, so every later Start uses the same folder.
            setenv("VELMORA_PROGRAM_DIR", folder_.c_str(), 1);
            copied_ = true;
        }
        // Reconnects on every Start because Stop disconnects at the end of each benchmark.
        ParameterDatabase.SetDatabasePath("DB_PARAMETER.FDB");
        if (!ParameterDatabase.Connect()) {
            state.SkipWithError("the parameter database does not open");
            return false;
        }
        // A new drive for each benchmark, so registers written by an earlier benchmark, such as
        // the write-all or the import, do not carry over.
        drive_ = std::make_unique<sim::SimDrive>();
        sim::BuildStandardDrive(*drive_, family);
        if (!drive_->Start()) {
            state.SkipWithError("no pseudo-terminal");
            return false;
        }
        // Maps port 9 to the pseudo-terminal of this drive, so OpenDriveLink(9) opens it; any
        // result other than 1 counts as failure.
        setenv("VELMORA_PORTS", ("9=" + drive_->DevicePath()).c_str(), 1);
        if (OpenDriveLink(9) != 1) {
            state.SkipWithError("the link does not open");
            return false;
        }
        // These globals are set only after the link is open. The frame flag and register maps both
        // follow IsLongFrameFamily. The section count and parameter table name come from the
        // family's row in DriveFamilyTable.
        DeviceFamily = family;
        AxisCount = AxesOf(family);
        CurrentAxis = 1;
        LongFrameFamily = IsLongFrameFamily(family) ? 1 : 0;
        RegisterMaps.Set(IsLongFrameFamily(family) ? LongFrameRegisterMaps() : StandardRegisterMaps());
        BuildParameterSectionMap(family);
        const int row = FindDriveFamilyRow(static_cast<std::uint32_t>(family));
        FamilySectionCount = static_cast<int>(DriveFamilyTable[row].sectionCount);
        FamilyParameterTable = std::string(DriveFamilyTable[row].parameterTable);
        // Marks the port open and the drive online last, once everything above has succeeded.
        PortOpen = true;
        DriveOnline = true;
        return true;
    }
    sim::SimDrive* Drive() { return drive_.get(); }
    // Closes the link before stopping the drive and disconnects the database, so the next
    // benchmark's Start can open both again.
    void Stop() {
        CloseDriveLink();
        drive_->Stop();
        drive_.reset();
        ParameterDatabase.Disconnect();
    }
    // Runs at static destruction after main returns and removes the copied database with its
    // folder; errors are ignored through the error_code.
    ~Bench() {
        std::error_code error;
        if (copied_)
            fs::remove_all(folder_, error);
    }

private:
    std::unique_ptr<sim::SimDrive> drive_;
    fs::path folder_;
    bool copied_ = false;
};

// One Bench for all benchmarks, so the database copy happens once per process.
Bench& World() {
    static Bench bench;
    return bench;
}

// The reply wait is charged for every request, so the counter is the time left over. For example,
// 40 requests at 30 ms over 1250 ms give 50 ms beyond the wait.
void Report(benchmark::State& state, int requests, double wallMs) {
    state.counters["requests"] = requests;
    state.counters["beyond_wait_ms"] = wallMs - requests * DefaultReplyWaitMs;
}

// Times 20 reads of section 1 for families 2 and 144. The request count is summed over the
// iterations and then divided as integers, so 130 requests over 20 runs report 6.
void BM_SectionRead(benchmark::State& state) {
    const int family = static_cast<int>(state.range(0));
    if (!World().Start(family, state))
        return;
    int requests = 0;
    double wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const SectionReadResult result = ReadSectionValues(1, false);
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        requests += result.requests;
        // Keeps the result in use so the read cannot be optimised away.
        benchmark::DoNotOptimize(result.rows.size());
    }
    Report(state, requests / static_cast<int>(state.iterations()), wall / static_cast<double>(state.iterations()));
    World().Stop();
}
BENCHMARK(BM_SectionRead)->Arg(2)->Arg(144)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FirstShow(benchmark::State& state) {
    const int family = static_cast<int>(state.range(0));
    if (!World().Start(family, state))
        return;
    int requests = 0;
    double wall = 0;
    for (auto _ : state) {
        ResetParameterState(); // every run takes the snapshot and the descriptions again
        const auto start = std::chrono::steady_clock::now();
        const FirstShowResult result = RunFirstShowReads();
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        requests += result.requests;
    }
    Report(state, requests / static_cast<int>(state.iterations()), wall / static_cast<double>(state.iterations()));
    World().Stop();
}
BENCHMARK(BM_FirstShow)->Arg(2)->Arg(144)->Unit(benchmark::kMillisecond)->Iterations(3);

// The write-all pass of a listed section as the window runs it: per row the decimals, one
// code-16 write and the stored value; then the take-effect handshake and the section read.
void BM_WriteAllSection(benchmark::State& state) {
    const int family = static_cast<int>(state.range(0));
    if (!World().Start(family, state))
        return;
    // Reused across iterations; only its take-effect handshake is called.
    DriveCommandHelper commands;
    int requests = 0;
    double wall = 0;
    double handshake = 0;
    for (auto _ : state) {
        std::vector<ParameterListRow> rows;
        ListSectionRows(1, std::nullopt, rows);
        int count = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const ParameterListRow& row : rows) {
            // A row lacking decimals or a register address is skipped and not counted as a
            // request.
            const auto decimals = WriteDecimals(1, row.section, row.sequence);
            const auto address = ParameterRegisterAddress(1, row.section, row.sequence);
            if (!decimals || !address)
                continue;
            const float value = ValueTextFloat(row.current);
            ++count;
            // A failed write marks the benchmark as errored, but the loop still stores the value
            // and goes on to the next row.
            if (!WriteSucceeded(WriteParameterRegister(*address, RegisterWord(value, *decimals))))
                state.SkipWithError("a write failed");
            StoreCurrentValue(1, row.section, row.sequence, StoredValueAfterWrite(value, *decimals));
        }
        const auto beforeHandshake = std::chrono::steady_clock::now();
        // The handshake is timed on its own. Its requests are not added to count, so its whole
        // time is taken out of beyond_wait_ms below.
        commands.CommitParameterChange();
        const auto afterHandshake = std::chrono::steady_clock::now();
        // The section read after the handshake adds its own requests to this iteration's count.
        count += ReadSectionValues(1, false).requests;
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        handshake += std::chrono::duration<double, std::milli>(afterHandshake - beforeHandshake).count();
        requests += count;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["requests"] = requests / n;
    state.counters["handshake_ms"] = handshake / n;
    // Per-iteration wall time, minus the handshake, minus the reply wait for each counted request.
    state.counters["beyond_wait_ms"] = (wall - handshake) / n - (requests / n) * DefaultReplyWaitMs;
    World().Stop();
}
// Runs only for family 20, which AxesOf counts as one axis.
BENCHMARK(BM_WriteAllSection)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every parameter register to its row's minimum, so that the import's range check passes.
void RegistersInRange(sim::SimDrive* drive) {
    // Family is read once here, before the query. It picks the decimals for each row: shared-table
    // families use DISPLAY_LENGHT when DECIMAL_FLG is set and otherwise 0, while other families
    // use DECIMAL_LENGTH.
    const int family = DeviceFamily.load();
    std::string error;
    QueryRows(
        "SELECT AXIS_NO, PARAMETER_SECTION, SEQUENCE_NUMBER, MIN_VALUE, DECIMAL_LENGTH, DISPLAY_LENGHT, DECIMAL_FLG "
        "FROM " +
            FamilyParameterTable.Get(),
        {},
        [&](DbStatement& row) {
            int axis = 1, s = 0, q = 0, length = 0, display = 0, flag = 0;
            float lo = 0;
            row.Get("AXIS_NO", axis);
            row.Get("PARAMETER_SECTION", s);
            row.Get("SEQUENCE_NUMBER", q);
            row.Get("MIN_VALUE", lo);
            row.Get("DECIMAL_LENGTH", length);
            row.Get("DISPLAY_LENGHT", display);
            row.Get("DECIMAL_FLG", flag);
            const int n = UsesSharedTable(family) ? (flag ? display : 0) : length;
            // Rows without a register address are skipped, and so is every row when there is no
            // drive; the callback returns true for every row.
            if (const auto address = ParameterRegisterAddress(axis, s, q); address && drive)
                drive->SetRegister(*address, RegisterWord(lo, n));
            return true;
        },
        error);
}

// Online export (one read per axis and section, then the file) and the import of that file
// (one write per value plus the 5 ms pause).
void BM_FileExportImport(benchmark::State& state) {
    const int family = static_cast<int>(state.range(0));
    if (!World().Start(family, state))
        return;
    // Registers are put in range once, before the loop, and the unlock flag lasts until 367 so
    // that the import may write.
    RegistersInRange(World().Drive());
    ParameterUnlocked = true;
    const std::string path = (fs::temp_directory_path() / "velmora-parameter-bench.xml").string();
    double exportMs = 0;
    double importMs = 0;
    int reads = 0;
    int writes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Reads and writes are reset on each iteration, so their counters report the last
        // iteration rather than a sum.
        reads = 0;
        if (!ReadSnapshotForExport(reads) || !BuildParameterDocument(true).Save(path))
            state.SkipWithError("the export failed");
        const auto exported = std::chrono::steady_clock::now();
        writes = 0;
        if (ImportParameterFile(path, {}, writes) != ImportOutcome::Done)
            state.SkipWithError("the import failed");
        const auto imported = std::chrono::steady_clock::now();
        exportMs += std::chrono::duration<double, std::milli>(exported - start).count();
        importMs += std::chrono::duration<double, std::milli>(imported - exported).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["export_ms"] = exportMs / n;
    state.counters["export_reads"] = reads;
    state.counters["import_ms"] = importMs / n;
    state.counters["import_writes"] = writes;
    // Fixed cost of the import: each write's reply wait plus the 5 ms pause. For example, 100
    // writes give 100 × 35 = 3500 ms.
    state.counters["import_fixed_ms"] = writes * (DefaultReplyWaitMs + 5);
    ParameterUnlocked = false;
    World().Stop();
}
BENCHMARK(BM_FileExportImport)->Arg(2)->Arg(144)->Unit(benchmark::kMillisecond)->Iterations(1);

// Offline export of the largest table (the six-axis drive's, six axes of four sections).
void BM_OfflineExport(benchmark::State& state) {
    // Opens the six-axis world and then marks the port closed and the drive offline, so
    // BuildParameterDocument(false) runs as it would with no drive attached.
    if (!World().Start(144, state))
        return;
    PortOpen = false;
    DriveOnline = false;
    const std::string path = (fs::temp_directory_path() / "velmora-parameter-bench-offline.xml").string();
    for (auto _ : state)
        if (!BuildParameterDocument(false).Save(path))
            state.SkipWithError("the export failed");
    World().Stop();
}
BENCHMARK(BM_OfflineExport)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// Installs the handler before any benchmark runs, so a box raised during Start or a benchmark goes
// to stderr and is answered with IDOK.
int main(int argc, char** argv) {
    // A database or link box would wait for a key: print it instead.
    SetMessageBoxHandler([](const MessageBoxRequest& r) {
        std::fprintf(stderr, "[%s] %s\n", r.caption.c_str(), r.text.c_str());
        return static_cast<int>(IDOK);
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
