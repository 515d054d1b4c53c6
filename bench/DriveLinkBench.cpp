// Drive-link transactions against the simulated drive on a pseudo-terminal, in the early mode
// (the answer is taken as soon as it is whole, the 30 ms reply wait is its time-out) and in the
// fixed mode ("[Timing] FixedReplyWait": sleep 30 ms, then take what arrived), beside
// libmodbus's master reading the same drive. Per transaction: wall time, the part of it beyond
// the fixed reply wait, and the master thread's CPU time (user + system). Then every parameter
// section of every axis of the six-axis drive, early against fixed; one-register reads of equal
// and of distinct values; a read right after a write the drive answered after 150 ms; block
// writes to the same registers on a doubling line; a request lost on its way and the read after it;
// and a tick of a drive gone silent.
// The simulated drive runs at real-time priority (--drive-priority P, SCHED_FIFO 50; 0 leaves it
// as it is), as a drive keeps its own time whatever the computer does.
// Run: build/bin/drive_link_bench [--benchmark_filter=...] [--drive-priority P]
#include <benchmark/benchmark.h>
#include <modbus.h>
#include <sys/resource.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/DriveFamilies.h"
#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "platform/Settings.h"
#include "sim/SimDrive.h"
#include "sim/StandardDrive.h"

namespace {
constexpr int BenchPort = 7;
constexpr int SimFamily = 144; // the six-axis drive: its section map spans 6 axes of 11 sections
enum Mode { Early = 0, Fixed = 1 };
constexpr std::uint16_t EqualBlock = 0x2200;
constexpr std::uint16_t DistinctBlock = 0x2300;
constexpr int OneRegisterReads = 32;
int drivePriority = sim::DriveRealTimePriority;

double ThreadCpuMicroseconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

sim::SimDrive& Drive() {
    static std::unique_ptr<sim::SimDrive> drive = [] {
        auto d = std::make_unique<sim::SimDrive>();
        d->SetRealTimePriority(drivePriority);
        sim::BuildStandardDrive(*d, SimFamily);
        if (!d->Start()) {
            std::fprintf(stderr, "no pseudo-terminal for the simulated drive\n");
            std::exit(1);
        }
        if (drivePriority > 0 && !d->RealTime())
            std::fprintf(stderr, "the simulated drive runs without real-time priority (run as root, or give "
                                 "--drive-priority 0)\n");
        std::vector<std::uint16_t> values(100);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<std::uint16_t>(i * 11);
        d->SetRegisters(0x2000, values);
        // One-register reads: registers holding the same value (zeros are common), and registers
        // each holding its own.
        d->SetRegisters(EqualBlock, std::vector<std::uint16_t>(OneRegisterReads, 0));
        std::vector<std::uint16_t> distinct(OneRegisterReads);
        for (std::size_t i = 0; i < distinct.size(); ++i)
            distinct[i] = static_cast<std::uint16_t>(i * 13 + 1);
        d->SetRegisters(DistinctBlock, distinct);
        return d;
    }();
    return *drive;
}

// Wall, beyond-the-wait and CPU counters per transaction.
class Measure {
public:
    explicit Measure(double fixedWaitUs) : fixedWaitUs_(fixedWaitUs) {}
    void Start() {
        wall0_ = std::chrono::steady_clock::now();
        cpu0_ = ThreadCpuMicroseconds();
    }
    void Stop() {
        double wall = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wall0_).count();
        wallUs_ += wall;
        walls_.push_back(wall);
        cpuUs_ += ThreadCpuMicroseconds() - cpu0_;
    }
    // Means, and the median beyond the wait, which a busy machine's stray delays do not move.
    void Report(benchmark::State& state) {
        double n = static_cast<double>(state.iterations());
        state.counters["wall_us"] = wallUs_ / n;
        state.counters["beyond_wait_us"] = wallUs_ / n - fixedWaitUs_;
        if (!walls_.empty()) {
            std::nth_element(walls_.begin(), walls_.begin() + static_cast<long>(walls_.size() / 2), walls_.end());
            state.counters["beyond_wait_median_us"] = walls_[walls_.size() / 2] - fixedWaitUs_;
        }
        state.counters["master_cpu_us"] = cpuUs_ / n;
    }

private:
    double fixedWaitUs_;
    std::chrono::steady_clock::time_point wall0_;
    double cpu0_ = 0;
    double wallUs_ = 0;
    double cpuUs_ = 0;
    std::vector<double> walls_;
};

void OpenLink(benchmark::State& state) {
    ResetProgramState();
    const bool fixed = state.range(0) == Fixed;
    state.SetLabel(fixed ? "fixed" : "early");
    UseSettingsText(std::string("[Timing]\nFixedReplyWait=") + (fixed ? "1" : "0") + "\n[Ports]\nCOM" +
                    std::to_string(BenchPort) + "=" + Drive().DevicePath() + "\n");
    if (OpenDriveLink(BenchPort) != 1)
        state.SkipWithError("the drive link did not open");
}

double WaitOf(benchmark::State& state) {
    return state.range(0) == Fixed ? DefaultReplyWaitMs * 1000.0 : 0.0;
}

void DriveLinkRead100(benchmark::State& state) {
    OpenLink(state);
    std::vector<std::uint16_t> values(100);
    Measure m(WaitOf(state));
    for (auto _ : state) {
        m.Start();
        LinkResult r = ReadHoldingRegisters(0, 0x2000, 100, values.data());
        m.Stop();
        if (r != LinkDone || values[99] != 99 * 11)
            state.SkipWithError("read failed");
    }
    m.Report(state);
    CloseDriveLink();
}

void DriveLinkWrite1(benchmark::State& state) {
    OpenLink(state);
    Measure m(WaitOf(state));
    std::uint16_t value = 0;
    for (auto _ : state) {
        m.Start();
        LinkResult r = WriteSingleRegister(0, 0x2100, ++value);
        m.Stop();
        if (r != LinkDone)
            state.SkipWithError("write failed");
    }
    m.Report(state);
    CloseDriveLink();
}

// One register at a time over 32 registers, as the dictionary, group, motor-row and notch-list
// reads go; range(1) 0: registers holding equal values, 1: distinct values. One iteration is one
// read.
void DriveLinkRead1(benchmark::State& state) {
    OpenLink(state);
    const bool equal = state.range(1) == 0;
    state.SetLabel(std::string(state.range(0) == Fixed ? "fixed" : "early") +
                   (equal ? ", equal values" : ", distinct values"));
    const std::uint16_t base = equal ? EqualBlock : DistinctBlock;
    Measure m(WaitOf(state));
    int i = 0;
    for (auto _ : state) {
        const auto reg = static_cast<std::uint16_t>(base + i++ % OneRegisterReads);
        std::uint16_t v = 0xFFFF;
        m.Start();
        LinkResult r = ReadHoldingRegisters(0, reg, 1, &v);
        m.Stop();
        if (r != LinkDone || v != Drive().Register(reg))
            state.SkipWithError("read failed");
    }
    m.Report(state);
    CloseDriveLink();
}

// A drive gone silent: one poll tick's three reads (status, alarm word, monitor block), each
// failing after its attempts. One iteration is one tick.
void DriveLinkSilentTick(benchmark::State& state) {
    OpenLink(state);
    std::vector<std::uint16_t> values(29);
    std::uint16_t v = 0;
    if (ReadHoldingRegisters(0, 0x2000, 1, &v) != LinkDone) // the drive was seen alive first
        state.SkipWithError("no answer before the silence");
    sim::Faults silent;
    silent.silent = true;
    Drive().SetFaults(silent);
    Measure m(0);
    for (auto _ : state) {
        m.Start();
        const bool failed = ReadHoldingRegisters(0, 0x2000, 1, &v) == LinkReadError &&
                            ReadHoldingRegisters(0, 0x2010, 1, &v) == LinkReadError &&
                            ReadHoldingRegisters(0, 0x2020, 29, values.data()) == LinkReadError;
        m.Stop();
        if (!failed)
            state.SkipWithError("a silent drive answered");
    }
    Drive().SetFaults({});
    m.Report(state);
    CloseDriveLink();
}

// Block writes to the same two registers on a line that doubles every answer 8 ms later, the drive
// answering after 5 ms and one request in 25 lost on its way: their echoes are all alike. One
// iteration is one write; counters: writes the drive applied per write done (1: none twice),
// writes reported done that the drive does not hold.
void DriveLinkBlockWritesOnADoublingLine(benchmark::State& state) {
    OpenLink(state);
    state.SetLabel(std::string(state.range(0) == Fixed ? "fixed" : "early") +
                   ", copies 8 ms later, turnaround 5 ms, 1 request in 25 lost");
    std::atomic<int> applied{0};
    Drive().SetRequestObserver([&applied](const sim::Request& r) { applied += r.function == 16; });
    sim::Faults doubling;
    doubling.lateMilliseconds = 5;
    doubling.copyAfterMilliseconds = 8;
    doubling.loseEvery = 25;
    Drive().SetFaults(doubling);
    Measure m(0);
    int done = 0;
    int falseWrites = 0;
    std::uint16_t value = 0;
    for (auto _ : state) {
        ++value;
        const std::uint16_t values[2] = {value, static_cast<std::uint16_t>(value + 1)};
        m.Start();
        const LinkResult r = WriteMultipleRegisters(0, 0x2500, 2, values);
        m.Stop();
        if (r == LinkDone) {
            ++done;
            falseWrites += Drive().Register(0x2500) != values[0];
        }
    }
    CloseDriveLink();
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the drive has read all it was sent
    Drive().SetFaults({});
    Drive().SetRequestObserver(nullptr);
    m.Report(state);
    state.counters["done"] = done;
    state.counters["applied"] = applied.load();
    state.counters["false"] = falseWrites;
}

// Every parameter section of every axis of the six-axis drive through the section map, as the
// parameter window's first read does: one iteration is the whole sweep.
void DriveLinkAllSections(benchmark::State& state) {
    OpenLink(state);
    BuildParameterSectionMap(SimFamily);
    const auto counts = SectionParamCounts.Get();
    const auto bases = SectionBaseAddresses.Get();
    const int sections = SectionCount.load();
    std::vector<std::uint16_t> values(128);
    int requests = 0;
    for (auto _ : state) {
        requests = 0;
        for (int axis = 0; axis < 6; ++axis) {
            for (int s = 0; s < sections; ++s) {
                const std::size_t i = static_cast<std::size_t>(axis * SectionsPerAxisSlot + s);
                if (counts[i] == 0)
                    continue;
                ++requests;
                if (ReadHoldingRegisters(0, static_cast<std::uint16_t>(bases[i]), counts[i], values.data()) != LinkDone)
                    state.SkipWithError("section read failed");
            }
        }
    }
    state.counters["requests"] = requests;
    CloseDriveLink();
}

// A drive busy for a while after a write (a parameter save): it answers the write's first send
// after BusyMs and drops whatever it is sent meanwhile.
class BusyAfterSave : public sim::Behaviour {
public:
    static constexpr std::uint16_t SaveRegister = 0x2400;
    static constexpr int BusyMs = 150;
    std::optional<sim::Answer> Handle(sim::SimDrive&, const sim::Request& r) override {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(m_);
        if (now < busyUntil_)
            return sim::Answer{{}, sim::Check::Crc, true};
        if (armed_ && r.function == 6 && r.Word(1) == SaveRegister) {
            armed_ = false;
            busyUntil_ = now + std::chrono::milliseconds(BusyMs);
        }
        return std::nullopt; // the registers answer it (late, by the drive's faults)
    }
    void Arm() {
        std::lock_guard lock(m_);
        armed_ = true;
    }

private:
    std::mutex m_;
    bool armed_ = false;
    std::chrono::steady_clock::time_point busyUntil_{};
};

// The one behaviour of its kind on the drive, added when first asked for.
template <class B> B& DriveBehaviour() {
    static std::shared_ptr<B> behaviour = [] {
        auto made = std::make_shared<B>();
        Drive().AddBehaviour(made);
        return made;
    }();
    return *behaviour;
}

BusyAfterSave& Busy() {
    return DriveBehaviour<BusyAfterSave>();
}

// A drive that drops the next request it is sent, as a noisy line loses it.
class LoseNext : public sim::Behaviour {
public:
    std::optional<sim::Answer> Handle(sim::SimDrive&, const sim::Request&) override {
        if (!armed_.exchange(false))
            return std::nullopt;
        return sim::Answer{{}, sim::Check::Crc, true};
    }
    void Arm() { armed_ = true; }

private:
    std::atomic<bool> armed_{false};
};

LoseNext& Lose() {
    return DriveBehaviour<LoseNext>();
}

// A request whose first send the drive never gets, on a line otherwise in step: range(1) 0 a
// read, 1 a block write. One iteration is that request and a read of other registers right after
// it (which waits for the late answers the lost send may still get); counters: each of the two
// in ms. Default waits.
void DriveLinkLostRequest(benchmark::State& state) {
    OpenLink(state);
    const bool write = state.range(1) == 1;
    state.SetLabel(std::string(state.range(0) == Fixed ? "fixed, " : "early, ") +
                   (write ? "a block write's request lost" : "a read's request lost") + ", then another read");
    Lose();
    Measure m(0);
    double lostMs = 0;
    double nextMs = 0;
    std::uint16_t value = 0;
    for (auto _ : state) {
        ++value;
        const std::uint16_t values[2] = {value, static_cast<std::uint16_t>(value + 1)};
        std::uint16_t v[2] = {};
        Lose().Arm();
        m.Start();
        const auto t0 = std::chrono::steady_clock::now();
        const LinkResult r =
            write ? WriteMultipleRegisters(0, 0x2500, 2, values) : ReadHoldingRegisters(0, DistinctBlock, 2, v);
        const auto t1 = std::chrono::steady_clock::now();
        const LinkResult next = ReadHoldingRegisters(0, DistinctBlock + 4, 1, v);
        m.Stop();
        lostMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        nextMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count();
        if (r != LinkDone || next != LinkDone)
            state.SkipWithError("a request failed");
        std::this_thread::sleep_for(std::chrono::milliseconds(600)); // nothing more can come
    }
    m.Report(state);
    state.counters["lost_request_ms"] = lostMs / static_cast<double>(state.iterations());
    state.counters["next_read_ms"] = nextMs / static_cast<double>(state.iterations());
    CloseDriveLink();
}

// A read right after a write the drive answered after 150 ms: range(1) 0, the drive dropped the
// sends it got meanwhile; 1, it answers every send 150 ms late (so the link has seen it answer
// earlier sends, and waits for their echoes); 2, as 0, after one read the drive answered 60 ms
// late when the link was opened. One iteration is one write and the read after it; the read
// alone is timed. Default waits (ReplyWaitMs 30, LateAnswerMs 500).
void DriveLinkReadAfterSlowWrite(benchmark::State& state) {
    OpenLink(state);
    const bool dropsSends = state.range(1) != 1;
    const bool lateReadFirst = state.range(1) == 2;
    state.SetLabel(std::string(dropsSends ? "sends during the save dropped" : "every send answered 150 ms late") +
                   (lateReadFirst ? ", after one read answered 60 ms late" : "") +
                   ", ReplyWaitMs 30, LateAnswerMs 500");
    Busy();
    if (lateReadFirst) {
        sim::Faults late;
        late.lateMilliseconds = 60;
        Drive().SetFaults(late);
        std::uint16_t v = 0;
        ReadHoldingRegisters(0, DistinctBlock, 1, &v);
        Drive().SetFaults({});
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // its late answers have come
    }
    Measure m(0);
    std::uint16_t value = 0;
    double writeMs = 0;
    for (auto _ : state) {
        sim::Faults late;
        late.lateMilliseconds = BusyAfterSave::BusyMs;
        Drive().SetFaults(late);
        if (dropsSends)
            Busy().Arm();
        const auto w0 = std::chrono::steady_clock::now();
        const LinkResult w = WriteSingleRegister(0, BusyAfterSave::SaveRegister, ++value);
        writeMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count();
        Drive().SetFaults({});
        std::uint16_t v = 0;
        m.Start();
        const LinkResult r = ReadHoldingRegisters(0, DistinctBlock, 1, &v);
        m.Stop();
        if (w != LinkDone || r != LinkDone || v != Drive().Register(DistinctBlock)) {
            std::fprintf(stderr, "write %d, read %d, value %u of %u\n", w, r, v, Drive().Register(DistinctBlock));
            state.SkipWithError("the write or the read after it failed");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(700)); // every late echo has come
    }
    m.Report(state);
    state.counters["write_ms"] = writeMs / static_cast<double>(state.iterations());
    CloseDriveLink();
}

// The fixed reply wait alone: what the machine charges for sleeping 30 ms, to set beside the
// transactions.
void BareReplyWait(benchmark::State& state) {
    Measure m(DefaultReplyWaitMs * 1000.0);
    for (auto _ : state) {
        m.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(DefaultReplyWaitMs));
        m.Stop();
    }
    m.Report(state);
}

modbus_t* OpenLibmodbus(benchmark::State& state) {
    // libmodbus knows no 2000000-baud case; a pseudo-terminal ignores the speed anyway.
    modbus_t* ctx = modbus_new_rtu(Drive().DevicePath().c_str(), 115200, 'N', 8, 1);
    modbus_set_slave(ctx, 1); // libmodbus never waits for an answer to station 0
    modbus_set_response_timeout(ctx, 0, 200000);
    if (modbus_connect(ctx) != 0) {
        state.SkipWithError("libmodbus could not open the drive");
        modbus_free(ctx);
        return nullptr;
    }
    termios t{};
    tcgetattr(modbus_get_socket(ctx), &t);
    cfsetispeed(&t, B2000000);
    cfsetospeed(&t, B2000000);
    tcsetattr(modbus_get_socket(ctx), TCSANOW, &t);
    return ctx;
}

// libmodbus sends the next request as soon as the last answer is in; with range 1 it keeps the
// line quiet for the inter-frame time first, as the drive link does.
void KeepQuiet(benchmark::State& state, std::chrono::steady_clock::time_point& lastAnswer) {
    if (state.range(0) == 1)
        std::this_thread::sleep_until(lastAnswer + InterFrameQuiet);
}

void LibmodbusRead100(benchmark::State& state) {
    modbus_t* ctx = OpenLibmodbus(state);
    if (!ctx)
        return;
    state.SetLabel(state.range(0) == 1 ? "with inter-frame quiet" : "back to back");
    std::vector<std::uint16_t> values(100);
    Measure m(0); // libmodbus predicts the answer's length and waits for no fixed time
    std::chrono::steady_clock::time_point lastAnswer;
    for (auto _ : state) {
        m.Start();
        KeepQuiet(state, lastAnswer);
        int n = modbus_read_registers(ctx, 0x2000, 100, values.data());
        lastAnswer = std::chrono::steady_clock::now();
        m.Stop();
        if (n != 100 || values[99] != 99 * 11)
            state.SkipWithError("libmodbus read failed");
    }
    m.Report(state);
    modbus_close(ctx);
    modbus_free(ctx);
}

void LibmodbusRead1(benchmark::State& state) {
    modbus_t* ctx = OpenLibmodbus(state);
    if (!ctx)
        return;
    const bool equal = state.range(1) == 0;
    state.SetLabel(std::string(state.range(0) == 1 ? "with inter-frame quiet" : "back to back") +
                   (equal ? ", equal values" : ", distinct values"));
    const std::uint16_t base = equal ? EqualBlock : DistinctBlock;
    Measure m(0);
    std::chrono::steady_clock::time_point lastAnswer;
    int i = 0;
    for (auto _ : state) {
        const auto reg = static_cast<std::uint16_t>(base + i++ % OneRegisterReads);
        std::uint16_t v = 0xFFFF;
        m.Start();
        KeepQuiet(state, lastAnswer);
        int n = modbus_read_registers(ctx, reg, 1, &v);
        lastAnswer = std::chrono::steady_clock::now();
        m.Stop();
        if (n != 1 || v != Drive().Register(reg))
            state.SkipWithError("libmodbus read failed");
    }
    m.Report(state);
    modbus_close(ctx);
    modbus_free(ctx);
}

void LibmodbusWrite1(benchmark::State& state) {
    modbus_t* ctx = OpenLibmodbus(state);
    if (!ctx)
        return;
    state.SetLabel(state.range(0) == 1 ? "with inter-frame quiet" : "back to back");
    Measure m(0);
    int value = 0;
    std::chrono::steady_clock::time_point lastAnswer;
    for (auto _ : state) {
        m.Start();
        KeepQuiet(state, lastAnswer);
        int n = modbus_write_register(ctx, 0x2100, ++value & 0xFFFF);
        lastAnswer = std::chrono::steady_clock::now();
        m.Stop();
        if (n != 1)
            state.SkipWithError("libmodbus write failed");
    }
    m.Report(state);
    modbus_close(ctx);
    modbus_free(ctx);
}
} // namespace

BENCHMARK(BareReplyWait)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(60);
#define VELMORA_BENCH(f, arg, n) BENCHMARK(f)->Arg(arg)->Iterations(n)->UseRealTime()->Unit(benchmark::kMillisecond)
VELMORA_BENCH(DriveLinkRead100, Early, 1000);
VELMORA_BENCH(DriveLinkRead100, Fixed, 60);
VELMORA_BENCH(LibmodbusRead100, 0, 1000);
VELMORA_BENCH(LibmodbusRead100, 1, 1000);
VELMORA_BENCH(DriveLinkWrite1, Early, 1000);
VELMORA_BENCH(DriveLinkWrite1, Fixed, 60);
VELMORA_BENCH(LibmodbusWrite1, 0, 1000);
VELMORA_BENCH(LibmodbusWrite1, 1, 1000);
#define VELMORA_BENCH2(f, a, b, n)                                                                                     \
    BENCHMARK(f)->Args({a, b})->Iterations(n)->UseRealTime()->Unit(benchmark::kMillisecond)
VELMORA_BENCH2(DriveLinkRead1, Early, 0, 1000);
VELMORA_BENCH2(DriveLinkRead1, Early, 1, 1000);
VELMORA_BENCH2(DriveLinkRead1, Fixed, 0, 60);
VELMORA_BENCH2(LibmodbusRead1, 1, 0, 1000);
VELMORA_BENCH2(LibmodbusRead1, 1, 1, 1000);
VELMORA_BENCH2(DriveLinkReadAfterSlowWrite, Early, 0, 5);
VELMORA_BENCH2(DriveLinkReadAfterSlowWrite, Early, 1, 5);
VELMORA_BENCH2(DriveLinkReadAfterSlowWrite, Early, 2, 5);
VELMORA_BENCH2(DriveLinkLostRequest, Early, 0, 5);
VELMORA_BENCH2(DriveLinkLostRequest, Early, 1, 5);
VELMORA_BENCH(DriveLinkSilentTick, Early, 3);
VELMORA_BENCH(DriveLinkSilentTick, Fixed, 3);
VELMORA_BENCH(DriveLinkBlockWritesOnADoublingLine, Early, 300);
VELMORA_BENCH(DriveLinkBlockWritesOnADoublingLine, Fixed, 300);
VELMORA_BENCH(DriveLinkAllSections, Early, 5);
VELMORA_BENCH(DriveLinkAllSections, Fixed, 2);

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--drive-priority") == 0 && i + 1 < argc)
            drivePriority = std::atoi(argv[++i]);
        else
            args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
