/*
 * Exercises the serial bootloader simulations in two ways. NewBootloaderSim is driven directly
 * through SimDrive register writes and its Handle method. The simulator program is started with
 * bootloader fault options and reached over its pseudo-terminal with RawLine. Fault option text is
 * parsed by ParseBootloaderFault into a BootloaderFaults set. In the direct test the drive and the
 * bootloader share one FirmwareBoot, so choosing the bootloader kind and entering it go through
 * that object.
 */
#include "sim/SerialBootloaders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "RawLine.h"
#include "firmware/BootloaderProtocol.h"
#include "sim/FirmwareBoot.h"
#include "sim/SimDrive.h"

namespace {
// A code-16 request to the data window, as the master frames it (the check is not looked at).
sim::Request DataRequest(const std::vector<std::uint16_t>& words) {
    // The frame is laid out as on the line: station, function 16, the Data address high byte
    // first, the register count n and the byte count 2n. Each word follows high byte first, then
    // two zero bytes where the check would go.
    sim::Request r;
    const auto n = static_cast<std::uint16_t>(words.size());
    r.frame = {0,
               16,
               NewBoot::Data >> 8,
               NewBoot::Data & 0xFF,
               static_cast<std::uint8_t>(n >> 8),
               static_cast<std::uint8_t>(n & 0xFF),
               static_cast<std::uint8_t>(2 * n)};
    for (std::uint16_t w : words) {
        r.frame.push_back(static_cast<std::uint8_t>(w >> 8));
        r.frame.push_back(static_cast<std::uint8_t>(w & 0xFF));
    }
    r.frame.push_back(0);
    r.frame.push_back(0);
    r.station = 0;
    r.function = 16;
    return r;
}

// Adds both bytes of every word. For the words below, 1+2+...+8 = 36, which fits the low sum
// register, so the high one is written 0.
std::uint32_t ByteSum(const std::vector<std::uint16_t>& words) {
    std::uint32_t sum = 0;
    for (std::uint16_t w : words)
        sum += (w & 0xFF) + (w >> 8);
    return sum;
}
} // namespace

// A write the master sent again because its answer came late reaches the drive twice; the
// segment's "transmission completed" must not take the segment twice.
TEST(NewBootloaderSim, ARepeatedCompletionTakesTheSegmentOnce) {
    for (int completions : {1, 2, 3}) {
        SCOPED_TRACE(completions);
        sim::SimDrive drive;
        auto boot = std::make_shared<sim::FirmwareBoot>();
        auto fresh = std::make_shared<sim::NewBootloaderSim>(boot);
        // A 1 ms writing time keeps the wait for the end of flashing short.
        fresh->SetWritingTime(std::chrono::milliseconds(1));
        drive.AddBehaviour(boot);
        drive.AddBehaviour(fresh);
        // Start runs after both behaviours are added and before FirmwareBoot enters the
        // bootloader.
        ASSERT_TRUE(drive.Start());
        boot->SetBootloader(sim::BootKind::New);
        boot->EnterBootloader(drive);
        drive.SetRegister(NewBoot::Version, 1 << 8);
        const std::vector<std::uint16_t> words = {0x0102, 0x0304, 0x0506, 0x0708};
        // The image length, image sum and Begin come before the segment commands. Commands 1 and 2
        // precede the data, and 3 completes the segment; the image and segment sums are both 36.
        drive.MasterWrite(NewBoot::LengthLow, static_cast<std::uint16_t>(words.size()));
        drive.MasterWrite(NewBoot::LengthHigh, 0);
        drive.MasterWrite(NewBoot::SumLow, static_cast<std::uint16_t>(ByteSum(words)));
        drive.MasterWrite(NewBoot::SumHigh, 0);
        drive.MasterWrite(NewBoot::Begin, 1);
        drive.MasterWrite(NewBoot::SegmentCommand, 1);
        drive.MasterWrite(NewBoot::SegmentSumLow, static_cast<std::uint16_t>(ByteSum(words)));
        drive.MasterWrite(NewBoot::SegmentSumHigh, 0);
        drive.MasterWrite(NewBoot::SegmentCommand, 2);
        ASSERT_TRUE(fresh->Handle(drive, DataRequest(words)));
        // Completion is sent 1 to 3 times. Each time the segment state reads 3, and the flash must
        // still hold the eight bytes only once.
        for (int i = 0; i < completions; ++i) {
            drive.MasterWrite(NewBoot::SegmentCommand, 3);
            EXPECT_EQ(drive.Register(NewBoot::SegmentState), 3);
        }
        drive.MasterWrite(NewBoot::End, 1);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The loop waits, at most 10 s, for State to leave 3, and End must leave it at 5.
        while (drive.Register(NewBoot::State) == 3 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(drive.Register(NewBoot::State), 5);
        // Each word is stored low byte first, so 0x0102 becomes 2, 1.
        EXPECT_EQ(fresh->Flash(), (std::vector<std::uint8_t>{2, 1, 4, 3, 6, 5, 8, 7})); // low byte first
    }
}

TEST(BootloaderFaultOption, NamesAndNumbers) {
    struct Case {
        const char* text;
        bool ok;
        std::function<bool(const sim::BootloaderFaults&)> holds;
    } cases[] = {
        {"busy-verdict", true, [](const sim::BootloaderFaults& f) { return f.busyVerdict; }},
        {"flash-fault", true, [](const sim::BootloaderFaults& f) { return f.flashFault; }},
        {"stuck-state", true, [](const sim::BootloaderFaults& f) { return f.stuckState; }},
        {"not-ready", true, [](const sim::BootloaderFaults& f) { return f.notReady; }},
        {"reject-segments=2", true, [](const sim::BootloaderFaults& f) { return f.rejectSegmentVerdicts == 2; }},
        {"corrupt-word=17", true, [](const sim::BootloaderFaults& f) { return f.corruptWord == 17; }},
        {"power-loss-after=300", true, [](const sim::BootloaderFaults& f) { return f.powerLossAfterWords == 300; }},
        {"erase-fail-station=3", true, [](const sim::BootloaderFaults& f) { return f.eraseFailStation == 3; }},
        {"late-commands=150", true, [](const sim::BootloaderFaults& f) { return f.lateCommandMs == 150; }},
        {"late-commands", false, nullptr},
        {"reject-segments", false, nullptr},
        {"reject-segments=", false, nullptr},
        {"reject-segments=-1", false, nullptr},
        {"corrupt-word=1x", false, nullptr},
        {"flash-fault=1", false, nullptr},
        {"melt", false, nullptr},
        {"", false, nullptr},
    };
    // Flag faults take the bare name and refuse a value. Counted faults need "=" and a
    // non-negative whole number, and unknown or empty text is refused. holds is null for refused
    // cases, so only accepted ones check a field.
    for (const Case& c : cases) {
        sim::BootloaderFaults faults;
        EXPECT_EQ(sim::ParseBootloaderFault(c.text, faults), c.ok) << c.text;
        if (c.holds) {
            EXPECT_TRUE(c.holds(faults)) << c.text;
        }
    }
}

// A bootloader that acts on its commands late, from velmora-drive-sim's command line: the begin
// word is answered 150 ms after it came, the next request after it.
TEST(DriveSimProgramBootloader, LateCommandsFromTheCommandLine) {
    // DevicePath is empty unless the program's first line named its pseudo-terminal, and the
    // message then shows what it said.
    simtest::SimProgram program({"--boot", "--boot-fault", "late-commands=150"});
    ASSERT_FALSE(program.DevicePath().empty()) << "velmora-drive-sim said \"" << program.Said() << "\"";
    simtest::RawLine line(program.DevicePath());
    using simtest::RawLine;
    // The Begin write gets no answer within 80 ms, because its answer is held 150 ms.
    EXPECT_TRUE(line.Ask({0, 6, RawLine::Hi(NewBoot::Begin), RawLine::Lo(NewBoot::Begin), 0, 1}, 80).empty());
    const simtest::Bytes both =
        line.Ask({0, 3, RawLine::Hi(NewBoot::Version), RawLine::Lo(NewBoot::Version), 0, 1}, 300);
    // Both answers arrive within 300 ms: first the 8-byte echo of the Begin write, then the 7-byte
    // one-register read answer. Byte 1 is function 6 and byte 9 is function 3.
    ASSERT_EQ(both.size(), 8u + 7u);
    EXPECT_EQ(both[1], 6);
    EXPECT_EQ(both[8 + 1], 3);
}
