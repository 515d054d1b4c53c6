/*
 * Tests the simulated drive over its pseudo-terminal through a bare Line that adds CRCs itself. It
 * covers exact answer bytes, rejected frames, stored writes, injected faults, the order of
 * scheduled tasks and unknown functions, plus the check helpers and identification values.
 * SimDriveTest gives each test a started SimDrive with RegisterAccess, so registers set with
 * SetRegisters are answered on DevicePath. The standalone program is started through
 * simtest::SimProgram to check its answer delay.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "RawLine.h"
#include "sim/DriveProfile.h"
#include "sim/RegisterAccess.h"
#include "sim/SimCheck.h"
#include "sim/SimDrive.h"

namespace {
using Bytes = std::vector<std::uint8_t>;

// A bare master on the program's side of the line, independent of the program's frame layer.
class Line {
public:
    explicit Line(const std::string& path) {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        tcsetattr(fd_, TCSANOW, &t);
    }
    ~Line() {
        if (fd_ >= 0)
            close(fd_);
    }
    // Returns false when open failed; the constructor itself does not stop on it.
    bool ok() const { return fd_ >= 0; }
    void Send(Bytes frame, bool withCrc = true) {
        if (withCrc) {
            // The CRC is appended low byte first. With withCrc false the bytes go out exactly as
            // given.
            std::uint16_t c = sim::Crc16(frame.data(), frame.size());
            frame.push_back(c & 0xFF);
            frame.push_back(c >> 8);
        }
        // A short write ends only this helper, not the calling test, because ASSERT in a void
        // function just returns.
        ASSERT_EQ(write(fd_, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    }
    // Everything that arrives within the window.
    Bytes Receive(int ms) {
        // Polls in 5 ms steps until the window ends, even after an answer is whole. Callers get
        // everything that arrived within ms and nothing later.
        Bytes out;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 5) > 0) {
                std::uint8_t buf[512];
                ssize_t n = read(fd_, buf, sizeof buf);
                if (n > 0)
                    out.insert(out.end(), buf, buf + n);
            }
        }
        return out;
    }

private:
    int fd_ = -1;
};

class SimDriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // RegisterAccess is added before Start, so requests are answered from the first frame on.
        drive.AddBehaviour(std::make_shared<sim::RegisterAccess>());
        ASSERT_TRUE(drive.Start());
    }
    sim::SimDrive drive;
};
} // namespace

TEST(SimCheck, CrcCheckValueAndLongFrameRule) {
    const char* digits = "123456789";
    // The nine ASCII digits are the usual CRC check input, and 0x4B37 pins down this CRC variant.
    EXPECT_EQ(sim::Crc16(reinterpret_cast<const std::uint8_t*>(digits), 9), 0x4B37);
    Bytes frame(300, 0x11);
    // FrameCrc covers the whole frame up to 254 bytes. At 255 it covers only the first 4 bytes
    // unless its third argument asks for the full length.
    EXPECT_EQ(sim::FrameCrc(frame.data(), 254), sim::Crc16(frame.data(), 254));
    EXPECT_EQ(sim::FrameCrc(frame.data(), 255), sim::Crc16(frame.data(), 4));
    EXPECT_EQ(sim::FrameCrc(frame.data(), 255, true), sim::Crc16(frame.data(), 255));
    Bytes sum = {0x01, 0x03, 0xFE};
    // Sum8 returns the byte that brings the total to 0 mod 256: 0x01+0x03+0xFE = 0x102, so s is
    // 0xFE.
    std::uint8_t s = sim::Sum8(sum.data(), sum.size());
    EXPECT_EQ(static_cast<std::uint8_t>(0x01 + 0x03 + 0xFE + s), 0);
}

TEST_F(SimDriveTest, AnswersTwoRegisterReadWithExactBytes) {
    drive.SetRegisters(0x2003, {0x1234, 0xABCD});
    Line line(drive.DevicePath());
    ASSERT_TRUE(line.ok());
    line.Send({0x00, 0x03, 0x20, 0x03, 0x00, 0x02});
    Bytes answer = line.Receive(100);
    // The answer is station, function, byte count 4 and both registers high byte first, then the
    // CRC low byte first.
    Bytes body = {0x00, 0x03, 0x04, 0x12, 0x34, 0xAB, 0xCD};
    std::uint16_t c = sim::Crc16(body.data(), body.size());
    body.push_back(c & 0xFF);
    body.push_back(c >> 8);
    EXPECT_EQ(answer, body);
}

TEST_F(SimDriveTest, BadCrcGetsNoAnswerAndLineRecovers) {
    Line line(drive.DevicePath());
    // The zero CRC bytes make the frame invalid, so it is neither answered nor counted.
    line.Send({0x00, 0x03, 0x20, 0x03, 0x00, 0x02, 0x00, 0x00}, false);
    EXPECT_TRUE(line.Receive(60).empty());
    EXPECT_EQ(drive.RequestCount(), 0);
    line.Send({0x00, 0x03, 0x00, 0x03, 0x00, 0x01});
    // A valid one-register read right after still gets its 7-byte answer, so the bad frame left
    // nothing behind.
    EXPECT_EQ(line.Receive(60).size(), 7u);
}

TEST_F(SimDriveTest, WritesAreStoredAndEchoed) {
    Line line(drive.DevicePath());
    // Function 6 echoes its 8-byte request. Function 16 answers with the address and register
    // count, with the count's low byte in byte 5.
    line.Send({0x00, 0x06, 0x11, 0x00, 0x00, 0x11});
    Bytes echo = line.Receive(60);
    ASSERT_EQ(echo.size(), 8u);
    EXPECT_EQ(drive.Register(0x1100), 0x0011);
    line.Send({0x00, 0x10, 0x20, 0x00, 0x00, 0x02, 0x04, 0x00, 0x01, 0xFF, 0xFE});
    Bytes ack = line.Receive(60);
    ASSERT_EQ(ack.size(), 8u);
    EXPECT_EQ(ack[5], 0x02);
    EXPECT_EQ(drive.Register(0x2000), 1);
    EXPECT_EQ(drive.Register(0x2001), 0xFFFE);
}

TEST_F(SimDriveTest, InjectedFaults) {
    Line line(drive.DevicePath());
    const Bytes read = {0x00, 0x03, 0x00, 0x03, 0x00, 0x01};

    // Each SetFaults call replaces the previous set, since every later request is answered without
    // the earlier fault.
    drive.SetFaults({.exceptionCode = 2});
    line.Send(read);
    Bytes ex = line.Receive(60);
    // An exception answer is 5 bytes: station, the function with 0x80 set, the code and the CRC.
    ASSERT_EQ(ex.size(), 5u);
    EXPECT_EQ(ex[1], 0x83);
    EXPECT_EQ(ex[2], 0x02);

    drive.SetFaults({.silent = true});
    line.Send(read);
    EXPECT_TRUE(line.Receive(60).empty());

    drive.SetFaults({.garble = true});
    line.Send(read);
    Bytes bad = line.Receive(60);
    ASSERT_EQ(bad.size(), 7u);
    // A garbled answer keeps its length, but the CRC over its first five bytes no longer matches.
    EXPECT_NE(sim::Crc16(bad.data(), 5), static_cast<std::uint16_t>(bad[5] | bad[6] << 8));

    drive.SetFaults({.lateMilliseconds = 80});
    line.Send(read);
    // An 80 ms delay leaves the first 40 ms window empty and brings the whole answer in the next
    // one.
    EXPECT_TRUE(line.Receive(40).empty());
    EXPECT_EQ(line.Receive(120).size(), 7u);

    drive.SetFaults({.splitPauseMilliseconds = 80, .splitAtByte = 3});
    line.Send(read);
    // Three bytes come before the pause and the other four after it.
    EXPECT_EQ(line.Receive(40).size(), 3u); // the first part, then the pause
    EXPECT_EQ(line.Receive(120).size(), 4u);

    // After one answer the drive stays silent.
    drive.SetFaults({.answersBeforeSilence = 1});
    line.Send(read);
    EXPECT_EQ(line.Receive(60).size(), 7u);
    line.Send(read);
    EXPECT_TRUE(line.Receive(60).empty());

    drive.SetFaults({.copyAfterMilliseconds = 80});
    line.Send(read);
    const Bytes answer = line.Receive(40);
    ASSERT_EQ(answer.size(), 7u);
    // The copy is the same 7 bytes, 80 ms later.
    EXPECT_EQ(line.Receive(120), answer); // the line doubles it

    drive.SetFaults({.loseEvery = 2});
    // loseEvery 2 drops the second of these writes before the drive sees it. The request count
    // grows by one and register 0x1101 keeps 1.
    const int seen = drive.RequestCount();
    line.Send({0x00, 0x06, 0x11, 0x01, 0x00, 0x01});
    EXPECT_EQ(line.Receive(60).size(), 8u);
    line.Send({0x00, 0x06, 0x11, 0x01, 0x00, 0x02}); // lost on its way
    EXPECT_TRUE(line.Receive(60).empty());
    EXPECT_EQ(drive.RequestCount(), seen + 1);
    EXPECT_EQ(drive.Register(0x1101), 1);
}

// Late answers that fall due together, beside one not yet due, go out in the order they were made:
// the drive's thread was held meanwhile (here by a task of its own, as a busy drive is).
TEST_F(SimDriveTest, LateAnswersFallingDueTogetherKeepTheirOrder) {
    std::mutex m;
    std::vector<int> order;
    auto note = [&](int k) {
        return [&, k] {
            std::lock_guard lock(m);
            order.push_back(k);
        };
    };
    std::atomic<bool> held{false};
    // The task at 1 ms schedules notes due at 25, 30, 35 and 40 ms, then holds the drive's thread
    // for 100 ms, so all four are due together when it returns.
    drive.Schedule(std::chrono::milliseconds(1), [&] {
        for (int k = 1; k <= 4; ++k)
            drive.Schedule(std::chrono::milliseconds(20 + 5 * k), note(k));
        drive.Schedule(std::chrono::seconds(30), note(99)); // not due before the test ends
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        held = true;
    });
    // Waits up to 400*5 ms = 2 s for four notes; the 30 s note cannot have run by then.
    for (int i = 0; i < 400; ++i) {
        {
            std::lock_guard lock(m);
            if (order.size() == 4)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard lock(m);
    // held shows the notes ran only after the holding task finished.
    EXPECT_TRUE(held);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

// velmora-drive-sim --answer-delay answers one request after another, as a drive does: a request
// that comes while it is late with an answer waits its turn, and the answers keep their order.
TEST(DriveSimProgram, AnswerDelayAnswersOneRequestAfterAnother) {
    // Each answer is delayed 40 ms. If the program did not start, DevicePath is empty and the else
    // branch reports what it said.
    simtest::SimProgram program({"--answer-delay", "40"});
    const std::string path = program.DevicePath();
    if (!path.empty()) {
        Line line(path);
        EXPECT_TRUE(line.ok());
        // Both requests go out back to back, before either answer.
        line.Send({0x00, 0x03, 0x00, 0x03, 0x00, 0x01}); // one register
        line.Send({0x00, 0x03, 0x00, 0x03, 0x00, 0x02}); // two
        const auto sent = std::chrono::steady_clock::now();
        Bytes got;
        std::vector<double> at; // ms after the sends, when each answer was whole
        while (at.size() < 2 && std::chrono::steady_clock::now() - sent < std::chrono::seconds(3)) {
            const Bytes more = line.Receive(2);
            got.insert(got.end(), more.begin(), more.end());
            // The first answer is 7 bytes, and adding the 9-byte two-register answer makes 16. at
            // records the time each answer was complete.
            if (got.size() >= (at.empty() ? 7u : 16u))
                at.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
        }
        EXPECT_EQ(got.size(), 16u);
        if (at.size() == 2 && got.size() == 16) {
            EXPECT_EQ(got[2], 2); // the one-register answer first
            EXPECT_EQ(got[7 + 2], 4);
            // The 35 and 30 ms bounds leave 5 and 10 ms of slack against the 40 ms delay. A gap
            // under 30 ms would mean the second delay ran alongside the first.
            EXPECT_GE(at[0], 35);
            EXPECT_GE(at[1] - at[0], 30); // the second request waited for the first answer
        }
    } else {
        ADD_FAILURE() << "velmora-drive-sim said \"" << program.Said() << "\"";
    }
}

TEST_F(SimDriveTest, UnknownFunctionGetsIllegalFunction) {
    Line line(drive.DevicePath());
    // A 4-byte body with the unknown function 0x41; Send adds the CRC.
    line.Send({0x00, 0x41, 0x00, 0x00});
    Bytes ex = line.Receive(80);
    ASSERT_EQ(ex.size(), 5u);
    // 0x41 with 0x80 set is 0xC1, and code 1 marks an illegal function.
    EXPECT_EQ(ex[1], 0xC1);
    EXPECT_EQ(ex[2], 0x01);
}

TEST(DriveProfile, IdentificationValueCarriesFamilyCodeAsDecimalDigits) {
    // The family's hex digits become decimal digits: 19 is 0x13, so 13*100+37 = 1337. 136 is 0x88,
    // giving 8801, and 1 gives 196.
    EXPECT_EQ(sim::IdentificationValue(19, 37), 1337);
    EXPECT_EQ(sim::IdentificationValue(136, 1), 8801);
    EXPECT_EQ(sim::IdentificationValue(1, 96), 196);
    sim::SimDrive drive;
    // ApplyFamily writes the value to the family's identification register: 8195 for family 144
    // (0x90, so 9005) and 3 for family 20 (0x14, so 1439).
    sim::ApplyFamily(drive, 144, 5);
    EXPECT_EQ(drive.Register(8195), 9005);
    sim::ApplyFamily(drive, 20, 39);
    EXPECT_EQ(drive.Register(3), 1439);
}
