// The firmware download's two costs outside the drive's own work: fetching a 1 MiB image from
// the catalogue on a loopback database server, and a serial detection of the simulated new
// bootloader with the fixed waits scaled to 0 (what is left is the program's and the link's).
// The fetch needs a running server: VELMORA_FB_ROOT=dir scripts/firebird-server.sh start, then
// VELMORA_FB_ROOT=dir bin/firmware_bench.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "core/DriveLink.h"
#include "core/FirebirdDatabase.h"
#include "core/ProgramState.h"
#include "firmware/BootloaderProtocol.h"
#include "firmware/DriveDetection.h"
#include "firmware/FirmwareCatalogue.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "sim/FirmwareBoot.h"
#include "sim/RegisterAccess.h"
#include "sim/SimDrive.h"

namespace {

struct Server {
    std::string host, password, path;
};

std::unique_ptr<Server> OpenServer(benchmark::State& state) {
    const char* root = std::getenv("VELMORA_FB_ROOT");
    std::ifstream port(std::string(root ? root : "") + "/port"), pw(std::string(root ? root : "") + "/sysdba.password");
    auto s = std::make_unique<Server>();
    std::string p;
    if (!root || !std::getline(port, p) || !std::getline(pw, s->password)) {
        state.SkipWithError("no database server: start one with scripts/firebird-server.sh (VELMORA_FB_ROOT)");
        return nullptr;
    }
    s->host = "127.0.0.1/" + p;
    s->path = std::string(root) + "/data/bench" + std::to_string(getpid()) + ".fdb";
    return s;
}

void BM_FetchImage1MiB(benchmark::State& state) {
    auto server = OpenServer(state);
    if (!server)
        return;
    CFirebirdDatabase db;
    db.SetServerName(server->host);
    db.SetLogin("SYSDBA", server->password);
    DbBytes image(1 << 20);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    if (!db.CreateDatabase(server->path) || !db.ConnectServer(server->path) ||
        !db.Execute("CREATE TABLE TB_FIRMWARE (FIRMWAREID INTEGER NOT NULL PRIMARY KEY, FIRMWARE BLOB SUB_TYPE BINARY, "
                    "FIRMWARE2 BLOB SUB_TYPE BINARY)") ||
        !db.Execute("INSERT INTO TB_FIRMWARE (FIRMWAREID, FIRMWARE) VALUES (1, ?)", {image})) {
        state.SkipWithError("could not make the benchmark's catalogue");
        return;
    }
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        if (!FetchFirmwareBlob(db, 1, FirmwarePart::First, out, {}, [](long long) {}) || out.size() != image.size())
            state.SkipWithError("fetch failed");
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(image.size()));
    db.Execute("DROP TABLE TB_FIRMWARE");
    db.Disconnect();
    std::remove(server->path.c_str());
}
BENCHMARK(BM_FetchImage1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SerialDetectionBeyondFixedWaits(benchmark::State& state) {
    sim::SimDrive drive;
    drive.AddBehaviour(std::make_shared<sim::RegisterAccess>());
    auto boot = std::make_shared<sim::FirmwareBoot>();
    drive.AddBehaviour(boot);
    if (!drive.Start()) {
        state.SkipWithError("no pty");
        return;
    }
    UseSettingsText("[Firmware]\nWaitScalePercent=0\n[Ports]\nCOM13=" + drive.DevicePath() + "\n");
    PortList.Set({13});
    SelectedPortIndex = 0;
    SerialDetectionHooks hooks;
    hooks.runConnectionDialog = [] {
        PortOpen = OpenDriveLink(13) == 1;
        return static_cast<int>(IDCANCEL);
    };
    DetectionState detection;
    for (auto _ : state) {
        state.PauseTiming();
        boot->Restart(drive);
        CloseDriveLink();
        PortOpen = false;
        state.ResumeTiming();
        if (DetectSerialBootloader(detection, hooks) != SerialDetectionOutcome::Detected || !ReadSerialChipUid(detection))
            state.SkipWithError("not detected");
    }
    CloseDriveLink();
    PortOpen = false;
}
BENCHMARK(BM_SerialDetectionBeyondFixedWaits)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    SetMessageBoxHandler([](const MessageBoxRequest& box) {
        std::fprintf(stderr, "box: %s\n", box.text.c_str());
        return static_cast<int>(IDOK);
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
