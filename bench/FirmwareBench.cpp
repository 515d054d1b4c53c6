// The firmware download's two costs outside the drive's own work: fetching a 1 MiB image from
// the catalogue on a loopback database server, and a serial detection of the simulated new
// bootloader with the fixed waits scaled to 0 (what is left is the program's and the link's).
// The fetch needs a running server: VELMORA_FB_ROOT=dir scripts/firebird-server.sh start, then
// VELMORA_FB_ROOT=dir bin/firmware_bench.
// Each figure's label names every setting it runs with that differs from the program's defaults.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "core/DriveLink.h"
#include "core/FirebirdDatabase.h"
#include "core/ProgramState.h"
#include "ethercat/CardControlKT.h"
#include "ethercat/EcParam.h"
#include "firmware/BootloaderProtocol.h"
#include "firmware/DriveDetection.h"
#include "firmware/EtherCatTransfer.h"
#include "firmware/FirmwareCatalogue.h"
#include "firmware/SerialTransfer.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "sim/FirmwareBoot.h"
#include "sim/RegisterAccess.h"
#include "sim/SerialBootloaders.h"
#include "sim/SimDrive.h"
#include "tests/ethercat/VethPair.h"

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
    state.SetLabel("program defaults");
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
        if (DetectSerialBootloader(detection, hooks) != SerialDetectionOutcome::Detected ||
            !ReadSerialChipUid(detection))
            state.SkipWithError("not detected");
    }
    state.SetLabel("WaitScalePercent=0 (fixed waits left out)");
    CloseDriveLink();
    PortOpen = false;
    // Recognising the new bootloader left the download's fast timing on, as the window's close
    // would clear it; the cases after this one run with their own reply waits.
    DownloadFastTiming = false;
    g_bNewBootloader = false;
}
BENCHMARK(BM_SerialDetectionBeyondFixedWaits)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole transfer into each simulated bootloader with every fixed wait scaled to 1 % (the 1 ms
// pacing to 0): divided by its requests, what is left is the program's and the line's. The
// program's floor per request is its reply wait (10 ms new, 30 ms old) plus the 1 ms pacing;
// the wire's is the request's bytes × 5 µs (10 bits at 2000000 baud). Third argument: the
// reply waits in ms, 0 for the program's own (30, and 10 in the download's fast timing).
void BM_TransferDataPhase(benchmark::State& state) {
    const bool newBootloader = state.range(0) == 1;
    const std::size_t bytes = static_cast<std::size_t>(state.range(1));
    const int replyMs = static_cast<int>(state.range(2));
    sim::SimDrive drive;
    drive.AddBehaviour(std::make_shared<sim::RegisterAccess>());
    auto boot = std::make_shared<sim::FirmwareBoot>();
    drive.AddBehaviour(boot);
    auto fresh = std::make_shared<sim::NewBootloaderSim>(boot);
    fresh->SetWritingTime(std::chrono::milliseconds(1));
    drive.AddBehaviour(fresh);
    auto old = std::make_shared<sim::OldBootloaderSim>(boot);
    old->SetEraseTime(std::chrono::milliseconds(40));
    drive.AddBehaviour(old);
    if (!drive.Start()) {
        state.SkipWithError("no pty");
        return;
    }
    // 1 %: the erase and state-poll waits shrink to a few hundred ms in all, the pacing to 0.
    // A generous reply wait shows the data phase apart from late answers on busy cores, which
    // the program's own waits turn into resends.
    const std::string timing = replyMs > 0 ? "[Timing]\nReplyWaitMs=" + std::to_string(replyMs) +
                                                 "\nFastReplyWaitMs=" + std::to_string(replyMs) + "\n"
                                           : std::string();
    UseSettingsText("[Firmware]\nWaitScalePercent=1\n" + timing + "[Ports]\nCOM13=" + drive.DevicePath() + "\n");
    state.SetLabel("WaitScalePercent=1" + (replyMs > 0 ? " ReplyWaitMs=" + std::to_string(replyMs) +
                                                             " FastReplyWaitMs=" + std::to_string(replyMs)
                                                       : std::string(" (reply waits: program defaults)")));
    OpenDriveLink(13);
    PortOpen = true;
    std::vector<std::uint8_t> image(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        image[i] = static_cast<std::uint8_t>(i * 7);
    const PreparedFirmware prepared{ImageWords(image), ImageByteSum(image), image.size()};
    TransferReporter reporter;
    reporter.prepare = [&](FirmwarePart, PreparedFirmware& image) {
        image = prepared;
        return ImageOutcome::Ready;
    };
    reporter.seriesIdentifier = NewBootloaderSeries;
    const double requests = static_cast<double>((prepared.words.size() + BlockWords - 1) / BlockWords);
    for (auto _ : state) {
        state.PauseTiming();
        // The drive restarts into its firmware a moment after a success; then back into boot.
        for (int i = 0; i < 200 && boot->State() != sim::BootState::Running; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        boot->SetBootloader(newBootloader ? sim::BootKind::New : sim::BootKind::Old);
        boot->EnterBootloader(drive);
        state.ResumeTiming();
        const TransferVerdict verdict =
            newBootloader ? TransferToNewBootloader(reporter) : TransferToOldBootloader(reporter);
        if (verdict != TransferVerdict::Success) {
            state.SkipWithError("the transfer failed");
            break;
        }
    }
    state.counters["requests"] = requests;
    state.counters["wire_floor_ms"] = static_cast<double>(prepared.words.size() * 2 + requests * 9) * 0.005;
    state.counters["design_floor_ms"] = requests * (newBootloader ? 11.0 : 31.0);
    CloseDriveLink();
    PortOpen = false;
}
BENCHMARK(BM_TransferDataPhase)
    ->Args({1, 150000, 0})
    ->Args({1, 1 << 20, 0})
    ->Args({0, 150000, 0})
    ->Args({0, 1 << 20, 0})
    ->Args({1, 150000, 200})
    ->Args({1, 1 << 20, 200})
    ->Args({0, 150000, 200})
    ->Args({0, 1 << 20, 200})
    ->ArgNames({"new", "bytes", "reply_ms"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// "FOE mode" on a veth pair against velmora-ecat-sim (as root): two drives, a 1 MiB image each,
// the download's fixed waits at 1 % (arg 1) or as the drives need them (arg 100); wall time of
// the whole download and the FoE throughput through the facade.
struct TimedFacade : EtherCatFacade {
    EtherCatFacade& inner = DownloadFacade();
    double foeSeconds = 0;
    long long foeBytes = 0;
    int Init(const CardControlSettings& s, std::string& e) override { return inner.Init(s, e); }
    int Boot(const CardControlSettings& s, std::string& e) override { return inner.Boot(s, e); }
    int UnInit() override { return inner.UnInit(); }
    int SdoRead(int a, std::uint16_t i, std::uint8_t s, int n, void* d, std::string& e) override {
        return inner.SdoRead(a, i, s, n, d, e);
    }
    int SdoWrite(int a, std::uint16_t i, std::uint8_t s, int n, const void* d, std::string& e) override {
        return inner.SdoWrite(a, i, s, n, d, e);
    }
    int FoeWrite(int slave, const char* name, std::uint32_t pw, const void* data, int size) override {
        const auto t0 = std::chrono::steady_clock::now();
        const int r = inner.FoeWrite(slave, name, pw, data, size);
        foeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        foeBytes += size;
        return r;
    }
    int GetSlaveCount() override { return inner.GetSlaveCount(); }
    int GetSlaveFirstAxis(int s) override { return inner.GetSlaveFirstAxis(s); }
    int SetSlaveState(int s, int st, std::string& e) override { return inner.SetSlaveState(s, st, e); }
    int GetAdapterList(std::vector<std::string>& l) override { return inner.GetAdapterList(l); }
};

void BM_EtherCatDownloadOnVeth(benchmark::State& state) {
    VethPair veth("fb");
    if (!veth.Made()) {
        state.SkipWithError("no veth pair (run as root)");
        return;
    }
    const std::string bin = std::string(VELMORA_BINARY_DIR) + "/bin/";
    ChildProcess slaves({bin + "velmora-ecat-sim", "--interface", veth.B(), "--slaves", "2"}, "/dev/null", "/dev/null");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    UseSettingsText("[EtherCAT]\nScanSettleMs=0\n[Firmware]\nWaitScalePercent=" + std::to_string(state.range(0)) +
                    "\n");
    ecparam_load(nullptr);
    CardControlSettings settings;
    settings.adapterName = veth.A();
    settings.maxSpeed = 20 * 131072.0;
    settings.maxAcceleration = 100 * 131072.0;
    std::vector<std::uint8_t> image(1 << 20);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 13);
    const PreparedFirmware prepared{ImageWords(image), ImageByteSum(image), image.size()};
    TimedFacade bus;
    for (auto _ : state) {
        std::string error;
        if (bus.Init(settings, error) < 0 || bus.GetSlaveCount() != 2) {
            state.SkipWithError("the simulated drives did not answer");
            break;
        }
        EtherCatTransferHooks hooks;
        hooks.selectNewestForChip = [](std::uint64_t) { return true; };
        hooks.prepareForChip = [&](std::uint64_t, PreparedFirmware& image) {
            image = prepared;
            return ImageOutcome::Ready;
        };
        const TransferVerdict verdict = TransferOverEtherCat(bus, settings, 2, hooks);
        bus.UnInit();
        if (verdict != TransferVerdict::Success) {
            state.SkipWithError("the download failed");
            break;
        }
    }
    state.counters["foe_KiB_per_s"] = bus.foeSeconds > 0 ? bus.foeBytes / 1024.0 / bus.foeSeconds : 0;
    state.SetLabel("ScanSettleMs=0 WaitScalePercent=" + std::to_string(state.range(0)));
}
BENCHMARK(BM_EtherCatDownloadOnVeth)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
