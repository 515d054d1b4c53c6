// The dictionary grids and transfers: LoadRows of a 2000-row dictionary table into the EtherCAT
// grid (offscreen), the row fetch alone, and a read of the largest sample dictionary table
// against the simulated drive on a pseudo-terminal beside its requests x the program's reply
// wait (30 ms). Needs the sample databases beside the program (scripts/make-databases.sh <bin
// folder>); the benchmark works on a copy of them.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/DriveFamilies.h"
#include "core/DriveLink.h"
#include "core/FirebirdDatabase.h"
#include "core/ProgramState.h"
#include "parameters/DictionaryRows.h"
#include "parameters/DictionaryState.h"
#include "parameters/DictionaryTransfer.h"
#include "parameters/DictionaryXmlFile.h"
#include "parameters/ui/DictionaryGrid.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "sim/SimDrive.h"
#include "sim/StandardDrive.h"

namespace {

namespace fs = std::filesystem;
// Every benchmark here reads this table: it is created in the database copy by OpenDatabaseCopy,
// and BM_LoadRows also makes it the 6000h and active dictionary table.
constexpr const char* BenchTable = "TB_BENCH_6000H";
constexpr int BenchRows = 2000;

// The work is done once per process; later calls return true at once, so all benchmarks share one
// connection and one filled table. A failed attempt leaves ready false, so the next benchmark
// tries again and skips with the same error.
bool OpenDatabaseCopy(benchmark::State& state) {
    static bool ready = false;
    if (ready)
        return true;
    const std::string source = ProgramFolder() + "DB_PARAMETER.FDB";
    // The process id in the folder name gives each run its own copy of the database.
    const fs::path folder = fs::temp_directory_path() / ("velmora-dictionary-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::error_code error;
    // The error_code overload turns a missing source into a skipped benchmark rather than an
    // exception.
    fs::copy_file(source, folder / "DB_PARAMETER.FDB", fs::copy_options::overwrite_existing, error);
    if (error) {
        state.SkipWithError("DB_PARAMETER.FDB not found beside the program: run scripts/make-databases.sh");
        return false;
    }
    // The program folder is pointed at the copy before the connection is made, so the benchmark
    // works on the copy and not on the file beside the program.
    setenv("VELMORA_PROGRAM_DIR", folder.c_str(), 1);
    ParameterDatabase.SetDatabasePath("DB_PARAMETER.FDB");
    if (!ParameterDatabase.Connect()) {
        state.SkipWithError("the parameter database does not open");
        return false;
    }
    // The table has fourteen columns, in the order the INSERT below fills them; the result of
    // CREATE TABLE is not checked.
    ParameterDatabase.Execute(std::string("CREATE TABLE ") + BenchTable +
                              " (PARAMETER_6000H_ID INTEGER NOT NULL PRIMARY KEY, MAIN_INDEX VARCHAR(8), SUB_INDEX "
                              "VARCHAR(8), OBJECT_NAME_EN VARCHAR(64), DATA_TYPE VARCHAR(16), ATTRIB VARCHAR(8), "
                              "MIN_MAX VARCHAR(48), SETTING_VALUE BIGINT, DECIMAL_LENGTH INTEGER, UNITS VARCHAR(16), "
                              "DISPLAY_FLAG INTEGER, LOW_16BIT INTEGER, HIGH_16BIT INTEGER, NEGATIVE_FLAG INTEGER)");
    std::vector<DbParams> rows;
    for (int i = 1; i <= BenchRows; ++i) {
        char index[16];
        // Four rows share each main index, taken from i / 4, and i % 4 gives the sub-index. For
        // example, i = 5 gives "0x6001  " with sub "0x01". Index 0x6000 gets only subs 0x01 to
        // 0x03, because i starts at 1.
        std::snprintf(index, sizeof index, "0x%04X  ", 0x6000 + i / 4);
        char sub[8];
        std::snprintf(sub, sizeof sub, "0x%02X", i % 4);
        // Nine bound values per row: id, index, sub, name, type, RO when i is a multiple of 3, a
        // range alternating by parity, a setting of i * 7, and the unit.
        rows.push_back({static_cast<long long>(i), std::string(index), std::string(sub), std::string("Object ") + index,
                        std::string("INT32"), std::string(i % 3 ? "RW" : "RO"),
                        std::string(i % 2 ? "-1000-1000" : "0-4294967295"), static_cast<long long>(i * 7),
                        std::string("inc")});
    }
    // The remaining five columns are literals in the statement: DECIMAL_LENGTH 0, DISPLAY_FLAG 1,
    // LOW_16BIT 5120, HIGH_16BIT 0 and NEGATIVE_FLAG 1.
    ParameterDatabase.ExecuteEach(
        std::string("INSERT INTO ") + BenchTable + " VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 1, 5120, 0, 1)", rows);
    // ready is set only once the table is filled, so a partial setup is never reused.
    ready = true;
    return true;
}

// Times the database fetch into row records alone, with no grid, to set beside BM_LoadRows.
void BM_FetchRows(benchmark::State& state) {
    if (!OpenDatabaseCopy(state))
        return;
    const std::string sql = DictionarySelect(DictionaryTable::Objects6000h, BenchTable);
    for (auto _ : state) {
        std::vector<DictionaryRow> rows;
        std::string error;
        FetchDictionaryRows(DictionaryTable::Objects6000h, sql, rows, error);
        // A short result marks the benchmark as failed, but the loop still runs its ten
        // iterations.
        if (rows.size() != BenchRows)
            state.SkipWithError("rows missing");
    }
}
BENCHMARK(BM_FetchRows)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_LoadRows(benchmark::State& state) {
    if (!OpenDatabaseCopy(state))
        return;
    // The dictionary table names are set before the grid is built, with the bench table standing
    // as both the 6000h table and the active one.
    Dictionary2000hTable.Set("TB_ETHERCAT_2000H");
    Dictionary6000hTable.Set(BenchTable);
    ActiveDictionaryTable.Set(BenchTable);
    CVelmorarGridCtrl grid;
    // The offscreen platform chosen in main still gives the grid a sized viewport to paint.
    grid.resize(1000, 400);
    grid.show();
    const std::string sql = DictionarySelect(DictionaryTable::Objects6000h, BenchTable);
    for (auto _ : state) {
        grid.LoadRows(sql);
        QApplication::processEvents(); // the paint of the new rows
        if (grid.RowCount() != BenchRows)
            state.SkipWithError("rows missing");
    }
}
BENCHMARK(BM_LoadRows)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ReadTransfer(benchmark::State& state) {
    if (!OpenDatabaseCopy(state))
        return;
    auto drive = std::make_unique<sim::SimDrive>();
    // The simulated drive is built as family 96, the same family as BM_FileRoundTrip uses.
    sim::BuildStandardDrive(*drive, 96);
    if (!drive->Start()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    // VELMORA_PORTS maps port 9 to the pseudo-terminal's path; a result of 1 from OpenDriveLink
    // means the link is open.
    setenv("VELMORA_PORTS", ("9=" + drive->DevicePath()).c_str(), 1);
    if (OpenDriveLink(9) != 1) {
        state.SkipWithError("the link does not open");
        return;
    }
    PortOpen = true;
    const DictionaryTable table = DictionaryTable::Objects2000h;
    std::vector<DictionaryRow> rows;
    std::string error;
    // The rows are fetched once, outside the timed loop; each transfer row carries the two index
    // cells, false and the stored value's text.
    FetchDictionaryRows(table, DictionarySelect(table, "TB_ETHERCAT_2000H"), rows, error);
    std::vector<DictionaryTransferRow> transfer;
    for (const DictionaryRow& row : rows)
        transfer.push_back({row.cells[0], row.cells[1], false, row.value.text});
    const int requests = static_cast<int>(rows.size()); // one register per 0x2000h object in the samples
    double wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const DictionaryTransferOutcome outcome =
            TransferDictionaryRows(table, "TB_ETHERCAT_2000H", DictionaryRead, transfer, {});
        // Wall time is summed apart from the benchmark's own timer, so read_ms is the mean per
        // read.
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!outcome.ok)
            state.SkipWithError("the read failed");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(rows.size());
    state.counters["requests"] = requests;
    // This counter is the time the read would take if every request used up the whole reply wait.
    // For example, 50 requests × 30 ms gives 1500 ms, to set beside read_ms.
    state.counters["requests_x_wait_ms"] = requests * DefaultReplyWaitMs;
    state.counters["read_ms"] = wall / n;
    CloseDriveLink();
    drive->Stop();
}
BENCHMARK(BM_ReadTransfer)->Unit(benchmark::kMillisecond)->Iterations(3);

// Export (online) and import of the family 96 file: both dictionary tables against the drive.
void BM_FileRoundTrip(benchmark::State& state) {
    if (!OpenDatabaseCopy(state))
        return;
    auto drive = std::make_unique<sim::SimDrive>();
    sim::BuildStandardDrive(*drive, 96);
    if (!drive->Start()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    setenv("VELMORA_PORTS", ("9=" + drive->DevicePath()).c_str(), 1);
    if (OpenDriveLink(9) != 1) {
        state.SkipWithError("the link does not open");
        return;
    }
    PortOpen = true;
    AxisCount = 1;
    const std::vector<DictionaryFilePart> parts = {{DictionaryTable::Objects2000h, "TB_ETHERCAT_2000H"},
                                                   {DictionaryTable::Objects6000h, "TB_ETHERCAT_6000H"}};
    // The drive's own 0x2000h values lie outside the sample ranges: give it the stored ones.
    std::vector<DictionaryRow> rows;
    std::string error;
    FetchDictionaryRows(DictionaryTable::Objects2000h,
                        DictionarySelect(DictionaryTable::Objects2000h, "TB_ETHERCAT_2000H"), rows, error);
    for (const DictionaryRow& row : rows) {
        std::uint16_t lo = 0;
        std::uint16_t hi = 0;
        // A register number comes from the main index minus 0x2000: "0x2005" gives substr "2005",
        // which parses to 0x2005, and 0x2005 - 0x2000 gives 5. Only the low word is stored. Rows
        // that ObjectWords refuses keep the drive's own value.
        if (ObjectWords(row.value.text, row.decimals, lo, hi))
            drive->SetRegister(static_cast<std::uint32_t>(std::stoi(row.cells[0].substr(2), nullptr, 16) - 0x2000), lo);
    }
    double exportMs = 0;
    double importMs = 0;
    int written = 0;
    for (auto _ : state) {
        XmlDocument doc;
        doc.SetDoc(DictionaryXmlDeclaration);
        LinkResult stop = 0;
        auto start = std::chrono::steady_clock::now();
        // Both parts go into one document with the online flag true; a failed part marks the
        // benchmark as failed without ending the iteration.
        for (const auto& part : parts)
            if (!ExportDictionaryPart(doc, part, true, stop))
                state.SkipWithError("the export failed");
        exportMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        XmlDocument loaded;
        // The import reads a document parsed from the exported text, so the text form itself makes
        // the round trip.
        loaded.LoadText(doc.Text());
        // The count is reset each iteration, so the written counter reports the last iteration
        // only.
        written = 0;
        start = std::chrono::steady_clock::now();
        for (const auto& part : parts)
            written += ImportDictionaryPart(loaded, part).written;
        importMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["export_ms"] = exportMs / n;
    state.counters["import_ms"] = importMs / n;
    state.counters["written"] = written;
    CloseDriveLink();
    drive->Stop();
}
BENCHMARK(BM_FileRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(2);

// Exports both parts with the online flag false and PortOpen false, so no drive or link is opened;
// the results are not checked.
void BM_OfflineExport(benchmark::State& state) {
    if (!OpenDatabaseCopy(state))
        return;
    PortOpen = false;
    for (auto _ : state) {
        XmlDocument doc;
        doc.SetDoc(DictionaryXmlDeclaration);
        LinkResult stop = 0;
        ExportDictionaryPart(doc, {DictionaryTable::Objects2000h, "TB_ETHERCAT_2000H"}, false, stop);
        ExportDictionaryPart(doc, {DictionaryTable::Objects6000h, "TB_ETHERCAT_6000H"}, false, stop);
    }
}
BENCHMARK(BM_OfflineExport)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    // An overwrite flag of 0 keeps any platform already named in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // A database or link box would wait for a key: print it instead.
    SetMessageBoxHandler([](const MessageBoxRequest& r) {
        std::fprintf(stderr, "[%s] %s\n", r.caption.c_str(), r.text.c_str());
        // Each box is answered with IDOK, so code waiting on it goes on as if OK were pressed.
        return static_cast<int>(IDOK);
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The databases are closed only after every benchmark has run, since all of them share the one
    // connection.
    CloseAllDatabases();
    return 0;
}
