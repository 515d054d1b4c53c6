#include "core/DriveLink.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <any>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LinkTestDrive.h"
#include "PtyPair.h"
#include "core/DriveLinkEngine.h"
#include "core/Messages.h"
#include "core/ModbusFrames.h"
#include "core/SerialPort.h"
#include "core/WaveRing.h"
#include "platform/Messaging.h"
#include "sim/SimCheck.h"

namespace {
using Bytes = std::vector<std::uint8_t>;

// Answers requests the way a test needs, before every other behaviour.
class Scripted : public sim::Behaviour {
public:
    explicit Scripted(std::function<std::optional<sim::Answer>(const sim::Request&)> f) : f_(std::move(f)) {}
    std::optional<sim::Answer> Handle(sim::SimDrive&, const sim::Request& r) override { return f_(r); }

private:
    std::function<std::optional<sim::Answer>(const sim::Request&)> f_;
};

Bytes WithCrc(Bytes body) {
    std::uint16_t c = sim::Crc16(body.data(), body.size());
    body.push_back(static_cast<std::uint8_t>(c & 0xFF));
    body.push_back(static_cast<std::uint8_t>(c >> 8));
    return body;
}

class DriveLinkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        ResetSerialCalls();
        ASSERT_TRUE(link.started);
        link.Map(Timings());
        ASSERT_EQ(OpenDriveLink(TestComPort), 1);
    }
    void TearDown() override {
        WaveRecordState = -1;
        CloseDriveLink();
        ResetSerialCalls();
        ResetProgramState();
    }
    virtual std::string Timings() { return ShortTimings(); }

    LinkTestDrive link;
};

using DriveLink = DriveLinkFixture;

// The drive counts a request when its thread has read it, which on a busy machine may be a
// moment after the master's last wait ended.
void ExpectRequestsSeen(const sim::SimDrive& drive, int expected) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (drive.RequestCount() < expected && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(drive.RequestCount(), expected);
}

TEST(DriveLinkBeforeOpen, EveryOperationIsBusyBeforeTheFirstOpen) {
    // A fresh process: the master has never been opened there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::uint16_t v[2] = {};
            bool busy = ReadHoldingRegisters(0, 0x2003, 2, v) == LinkBusy &&
                        ReadInputRegisters(0, 1, 1, v) == LinkBusy && WriteSingleRegister(0, 1, 2) == LinkBusy &&
                        WriteMultipleRegisters(0, 1, 2, v) == LinkBusy;
            CloseDriveLink(); // after a failed or missing open it releases nothing it did not create
            std::_Exit(busy && ReadHoldingRegisters(0, 1, 1, v) == LinkBusy ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(DriveLink, ReadsAndWritesRegistersWithExactFrames) {
    link.drive.SetRegisters(0x2003, {0x1234, 0xBEEF});
    std::uint16_t v[2] = {};
    ASSERT_EQ(ReadHoldingRegisters(0, 0x2003, 2, v), LinkDone);
    EXPECT_EQ(v[0], 0x1234);
    EXPECT_EQ(v[1], 0xBEEF);
    EXPECT_EQ(link.drive.LastRequest(), WithCrc({0x00, 0x03, 0x20, 0x03, 0x00, 0x02}));

    ASSERT_EQ(WriteSingleRegister(0, 0x1100, 0xF03C), LinkDone);
    EXPECT_EQ(link.drive.Register(0x1100), 0xF03C);
    EXPECT_EQ(link.drive.LastRequest(), WithCrc({0x00, 0x06, 0x11, 0x00, 0xF0, 0x3C}));

    std::vector<std::uint16_t> block(100);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint16_t>(0x4000 + i);
    ASSERT_EQ(WriteMultipleRegisters(0, 0x3000, 100, block.data()), LinkDone);
    std::vector<std::uint16_t> back(100);
    ASSERT_EQ(ReadInputRegisters(0, 0x3000, 100, back.data()), LinkDone);
    EXPECT_EQ(back, block);
    EXPECT_EQ(link.drive.LastRequest()[1], 4);
}

TEST_F(DriveLink, WritesOf128RegistersCarryTheCrcOfTheirFirstFourBytes) {
    std::vector<std::uint16_t> block(128);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint16_t>(i * 3);
    ASSERT_EQ(WriteMultipleRegisters(0, 0x5000, 128, block.data()), LinkDone);
    Bytes sent = link.drive.LastRequest();
    ASSERT_EQ(sent.size(), 265u);
    std::uint16_t crc4 = sim::Crc16(sent.data(), 4);
    EXPECT_EQ(sent[263], crc4 & 0xFF);
    EXPECT_EQ(sent[264], crc4 >> 8);
    EXPECT_EQ(link.drive.Register(0x5000 + 127), 127 * 3);
}

struct QuantityCase {
    int longFrame;
    bool bulk;
    std::uint16_t address;
    std::uint8_t station;
    std::uint16_t quantitySent;
};

TEST_F(DriveLink, LongReadsFollowTheQuantityRule) {
    const QuantityCase cases[] = {
        {1, false, 0x2FD2, 1, 0x0001}, // a long-frame wave poll
        {1, true, 0x101D, 0, 2000},    // a long-frame bulk read asks for the count itself
        {0, false, 0x1300, 0, 0x0FA0}, // any other family
        {0, true, 0x101E, 0, 0x0FA0},
    };
    std::vector<std::uint16_t> buffer(4136);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quantitySent);
        LongFrameFamily = c.longFrame;
        BulkReadMode = c.bulk;
        ReadHoldingRegisters(c.station, c.address, 2000, buffer.data());
        Bytes sent = link.drive.LastRequest();
        ASSERT_EQ(sent.size(), 8u);
        EXPECT_EQ(sent[0], c.station);
        EXPECT_EQ(sent[4] << 8 | sent[5], c.quantitySent);
    }
}

// The last send of a request met silence: its result is then a silent drive's, whatever the sends
// before it met (the result is the last attempt's).
bool LastSendMetSilence(const std::vector<LinkEvent>& events) {
    return !events.empty() && events.back().kind == LinkEvent::Silent;
}

// Some send of the request met a frame.
bool AnswerMet(const std::vector<LinkEvent>& events) {
    for (const LinkEvent& e : events)
        if (e.kind != LinkEvent::Sent && e.kind != LinkEvent::Silent)
            return true;
    return false;
}

struct AnswerCase {
    const char* what;
    std::function<std::optional<sim::Answer>(const sim::Request&)> answer;
    LinkResult expected;
};

TEST_F(DriveLink, DecodesExceptionsAndRefusesAnswersItDidNotAskFor) {
    auto exceptionWith = [](std::uint8_t code) {
        return
            [code](const sim::Request& r) -> std::optional<sim::Answer> { return sim::SimDrive::Exception(r, code); };
    };
    auto body = [](Bytes b) {
        return [b](const sim::Request&) -> std::optional<sim::Answer> {
            return sim::Answer{b, sim::Check::Crc, false};
        };
    };
    const AnswerCase cases[] = {
        {"exception 2", exceptionWith(2), LinkReadError},
        {"exception 4", exceptionWith(4), LinkWriteError},
        {"exception 1", exceptionWith(1), LinkUnusableAnswer},
        {"function code 7", body({0, 0x07, 0x00}), LinkUnusableAnswer},
        {"the echo of a write", body({0, 0x06, 0x20, 0x03, 0x00, 0x02}), LinkUnusableAnswer},
        {"exception of another code", body({0, 0x86, 0x02}), LinkUnusableAnswer},
        {"byte count beyond the request", body({0, 0x03, 0x06, 1, 2, 3, 4, 5, 6}), LinkUnusableAnswer},
        {"byte count beyond the answer", body({0, 0x03, 0x04, 1, 2}), LinkUnusableAnswer},
        {"fewer registers than asked", body({0, 0x03, 0x02, 0xAB, 0xCD}), LinkUnusableAnswer},
    };
    std::function<std::optional<sim::Answer>(const sim::Request&)> current;
    std::mutex m;
    link.drive.AddBehaviour(std::make_shared<Scripted>([&](const sim::Request& r) {
        std::lock_guard lock(m);
        return current(r);
    }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(m);
            current = c.answer;
        }
        std::uint16_t v[2] = {0x5555, 0x5555};
        TakeDriveLinkEvents();
        const LinkResult result = ReadHoldingRegisters(0, 0x2003, 2, v);
        const std::vector<LinkEvent> events = TakeDriveLinkEvents();
        // A loaded computer may hand the drive's answer to the last send over after the reply wait.
        EXPECT_EQ(result, LastSendMetSilence(events) ? LinkReadError : c.expected);
        EXPECT_TRUE(AnswerMet(events)) << "no send met the drive's answer";
        if (c.expected == LinkDone)
            EXPECT_EQ(v[0], 0xABCD);
        else
            EXPECT_EQ(v[1], 0x5555); // nothing beyond what was asked and received is copied
    }
    // A write is done only by the echo of its own register.
    for (std::uint8_t low : {0x04, 0x03}) {
        {
            std::lock_guard lock(m);
            current = body({0, 0x06, 0x20, low, 0x00, 0x02});
        }
        TakeDriveLinkEvents();
        const LinkResult result = WriteSingleRegister(0, 0x2003, 2);
        const std::vector<LinkEvent> events = TakeDriveLinkEvents();
        EXPECT_EQ(result, LastSendMetSilence(events) ? LinkReadError : low == 0x03 ? LinkDone : LinkUnusableAnswer);
        EXPECT_TRUE(AnswerMet(events)) << "no send met the drive's answer";
    }
    std::lock_guard lock(m); // the drive's thread last used the answer under this lock
    current = nullptr;
}

// The link's words to the user, posted to the main frame.
std::vector<std::string> LinkWarningsPosted() {
    std::vector<std::string> texts;
    for (const auto& e : DefaultRecordingBackend().Take())
        if (e.message.message == WM_LINK_WARNING && e.target == MainFrameWindow.load())
            if (const auto* text = std::any_cast<std::string>(&e.message.payload))
                texts.push_back(*text);
    return texts;
}

TEST_F(DriveLink, SilentAndGarblingDrivesGiveReadErrorsAfterEightSends) {
    DefaultRecordingBackend().Clear();
    MainFrameWindow = 77; // a main frame to tell
    for (bool garble : {false, true}) {
        SCOPED_TRACE(garble);
        sim::Faults f;
        f.silent = !garble;
        f.garble = garble;
        link.drive.SetFaults(f);
        int before = link.drive.RequestCount();
        std::uint16_t v[1];
        EXPECT_EQ(ReadHoldingRegisters(0, 0x10, 1, v), LinkReadError);
        ExpectRequestsSeen(link.drive, before + LinkAttempts);
        // A silent drive is a lost link (the poller's to say); answers that cannot be taken are
        // told to the user in words.
        EXPECT_EQ(LinkWarningsPosted(),
                  garble ? std::vector<std::string>{LineUnusableText} : std::vector<std::string>{});
    }
    link.drive.SetFaults({});
    link.drive.SetRegister(0x10, 99);
    std::uint16_t v[1] = {};
    EXPECT_EQ(ReadHoldingRegisters(0, 0x10, 1, v), LinkDone);
    EXPECT_EQ(v[0], 99);
    MainFrameWindow = NoWindow;
}

TEST_F(DriveLink, ALateAnswerIsTakenOnALaterAttemptAndItsEchoesArePurged) {
    link.drive.SetRegister(0x20, 0x0A0B);
    sim::Faults f;
    f.lateMilliseconds = 100;   // two and a half reply waits
    f.answersBeforeSilence = 3; // one answer could be lost to a purge racing its arrival
    link.drive.SetFaults(f);
    std::uint16_t v[1] = {};
    EXPECT_EQ(ReadHoldingRegisters(0, 0x20, 1, v), LinkDone);
    EXPECT_EQ(v[0], 0x0A0B);
    EXPECT_GT(link.drive.RequestCount(), 1);

    // Now every send is answered late: answers to earlier sends are left on the line.
    f.answersBeforeSilence = -1;
    link.drive.SetFaults(f);
    ReadHoldingRegisters(0, 0x20, 1, v);
    link.drive.SetFaults({});
    std::this_thread::sleep_for(std::chrono::milliseconds(8 * 100)); // until they have all arrived
    // The next request finds them before its own answer (a wait long enough for any load) and
    // must not take them for it.
    link.Map(ShortTimings(150));
    link.drive.SetRegister(0x21, 0x0C0D);
    for (int i = 0; i < 3; ++i) {
        v[0] = 0;
        ASSERT_EQ(ReadHoldingRegisters(0, 0x21, 1, v), LinkDone);
        EXPECT_EQ(v[0], 0x0C0D);
    }
}

// The answer is taken as soon as it is whole; the reply wait is only its time-out.
class DriveLinkEarlyAnswer : public DriveLinkFixture {
protected:
    static constexpr int WaitMs = 300;
    std::string Timings() override { return ShortTimings(WaitMs); }

    template <typename F> static double ElapsedMs(F&& f) {
        auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

struct EarlyCase {
    const char* what;
    sim::Faults faults;
    LinkResult expected;
    int sends;       // requests the drive sees
    bool beforeWait; // returns well before one reply wait has passed
};

TEST_F(DriveLinkEarlyAnswer, AnswersAreTakenWholeAndAsSoonAsTheyAreIn) {
    link.drive.SetRegisters(0x2000, {0x1111, 0x2222, 0x3333});
    const EarlyCase cases[] = {
        {"an answer after 2 ms", {.lateMilliseconds = 2}, LinkDone, 1, true},
        {"an answer in two parts 5 ms apart", {.splitPauseMilliseconds = 5}, LinkDone, 1, true},
        {"the first part only its header", {.splitPauseMilliseconds = 5, .splitAtByte = 2}, LinkDone, 1, true},
        {"an exception answer", {.exceptionCode = 2}, LinkReadError, 1, true},
        {"an exception answer in two parts",
         {.splitPauseMilliseconds = 5, .exceptionCode = 4},
         LinkWriteError,
         1,
         true},
        {"a garbled but complete answer", {.garble = true}, LinkReadError, LinkAttempts, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is another drive: the link learns its answer time afresh.
        CloseDriveLink();
        ASSERT_EQ(OpenDriveLink(TestComPort), 1);
        link.drive.SetFaults(c.faults);
        int before = link.drive.RequestCount();
        std::uint16_t v[3] = {};
        LinkResult r = 255;
        double ms = ElapsedMs([&] { r = ReadHoldingRegisters(0, 0x2000, 3, v); });
        EXPECT_EQ(r, c.expected);
        ExpectRequestsSeen(link.drive, before + c.sends);
        if (c.expected == LinkDone) {
            EXPECT_EQ(v[0], 0x1111);
            EXPECT_EQ(v[2], 0x3333);
        }
        if (c.beforeWait)
            EXPECT_LT(ms, WaitMs / 2.0); // loosely: it did not sleep the wait
        else
            EXPECT_LT(ms, LinkAttempts * WaitMs / 2.0); // each bad answer is judged when whole
    }
    link.drive.SetFaults({});
}

TEST_F(DriveLinkEarlyAnswer, AGarbledAnswerIsPurgedAndSentAgain) {
    link.drive.SetRegister(0x30, 0x3A3B);
    link.drive.SetFaults(sim::Faults{.garble = true});
    std::atomic<int> seen{0};
    link.drive.SetRequestObserver([&](const sim::Request&) {
        if (++seen == 1)
            link.drive.SetFaults({}); // only the first answer is garbled
    });
    std::uint16_t v[1] = {};
    EXPECT_EQ(ReadHoldingRegisters(0, 0x30, 1, v), LinkDone);
    EXPECT_EQ(v[0], 0x3A3B);
    EXPECT_EQ(seen.load(), 2);
    link.drive.SetRequestObserver(nullptr);
}

TEST_F(DriveLinkEarlyAnswer, AnAnswerLaterThanTheWaitTakesTheSilentDrivePath) {
    link.Map(ShortTimings(20) + "LateAnswerMs=3000\n");
    link.drive.SetRegister(0x31, 0x0102);
    for (int i = 0; i < 64; ++i)
        link.drive.SetRegister(0x40 + i, static_cast<std::uint16_t>(0x4000 + i));
    link.drive.SetFaults(sim::Faults{.lateMilliseconds = 400}); // after all eight attempts
    int before = link.drive.RequestCount();
    std::uint16_t v[1] = {0x5555};
    const auto firstSend = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadHoldingRegisters(0, 0x31, 1, v), LinkReadError);
    EXPECT_EQ(v[0], 0x5555);
    ExpectRequestsSeen(link.drive, before + LinkAttempts);
    // The eight late answers reach the line after the request gave up, while other registers
    // are read one after the other; none is taken for the answer to another register.
    link.drive.SetFaults(sim::Faults{.lateMilliseconds = 2}); // a drive's usual turnaround
    int done = 0;
    for (int i = 0; std::chrono::steady_clock::now() < firstSend + std::chrono::milliseconds(900); ++i) {
        const auto reg = static_cast<std::uint16_t>(0x40 + i % 64);
        v[0] = 0x5555;
        if (ReadHoldingRegisters(0, reg, 1, v) != LinkDone)
            continue;
        ++done;
        ASSERT_EQ(v[0], 0x4000 + i % 64) << "read " << i;
    }
    link.drive.SetFaults({});
    EXPECT_GT(done, 0);
}

TEST_F(DriveLinkEarlyAnswer, LongAnswersAreWholeByTheirLengthNotByTheirCheck) {
    // Past 254 covered bytes the CRC covers only the first 4: an answer cut short would pass it.
    // Split after 300 bytes with a pause: only the whole answer fills the caller's buffer.
    for (int family : {19, 3}) {
        for (sim::Check check : {sim::Check::Sum8, sim::Check::CrcAll}) {
            SCOPED_TRACE(family * 10 + static_cast<int>(check));
            LinkTestDrive bulkDrive(family);
            bulkDrive.bulk->SetLongFrameCheck(check);
            bulkDrive.Map(Timings());
            ASSERT_EQ(OpenDriveLink(TestComPort), 1);
            LongFrameFamily = sim::IsLongFrameFamily(family) ? 1 : 0;
            BulkReadMode = true;
            bulkDrive.drive.SetFaults(sim::Faults{.splitPauseMilliseconds = 20, .splitAtByte = 300});
            std::vector<std::uint16_t> words(sim::BulkBlockWords, 0xFFFF);
            int before = bulkDrive.drive.RequestCount();
            ASSERT_EQ(ReadHoldingRegisters(0, sim::BulkBlockFirst, sim::BulkBlockWords, words.data()), LinkDone);
            EXPECT_EQ(words, sim::DefaultBulkBlock(sim::BulkBlockFirst));
            EXPECT_EQ(bulkDrive.drive.RequestCount(), before + 1);
            BulkReadMode = false;
            CloseDriveLink();
        }
    }
}

TEST_F(DriveLinkEarlyAnswer, ReplyWaitsBelowOneMillisecondAreTakenAsOne) {
    // A wait of 0 or less would give up before any drive could answer; one millisecond is the
    // least the link waits. The fixed wait keeps its sleep of that millisecond.
    link.Map(ShortTimings(-5));
    link.drive.SetRegister(0x33, 7);
    link.drive.SetFaults(sim::Faults{.silent = true});
    std::uint16_t v[1] = {};
    double ms = ElapsedMs([&] { EXPECT_EQ(ReadHoldingRegisters(0, 0x33, 1, v), LinkReadError); });
    EXPECT_GE(ms, LinkAttempts * 1.0);
    link.drive.SetFaults({});
}

int OpenDescriptorsOn(const std::string& path) {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d)) {
        char target[256] = {};
        std::string link = std::string("/proc/self/fd/") + e->d_name;
        ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
        if (len > 0 && path == target)
            ++n;
    }
    closedir(d);
    return n;
}

// A pulled adapter hangs the line up: writes fail with EIO, reads find nothing. That is a lost
// link, not a failed attempt, whether the line goes before the request or while it waits.
TEST_F(DriveLink, AnUnpluggedAdapterLeavesTheRequestAsALostLinkAndStillReleasesThePort) {
    enum class When { BeforeTheRequest, WhileTheAnswerIsAwaited };
    struct Case {
        When when;
        std::function<LinkResult()> request;
    } cases[] = {
        {When::BeforeTheRequest,
         [] {
             std::uint16_t v[1];
             return ReadHoldingRegisters(0, 0x10, 1, v);
         }},
        {When::BeforeTheRequest, [] { return WriteSingleRegister(0, 0x10, 3); }},
        {When::WhileTheAnswerIsAwaited,
         [] {
             std::uint16_t v[4];
             return ReadHoldingRegisters(0, 0x2000, 4, v);
         }},
        {When::WhileTheAnswerIsAwaited,
         [] {
             std::uint16_t v[2] = {1, 2};
             return WriteMultipleRegisters(0, 0x2000, 2, v);
         }},
    };
    for (const Case& c : cases) {
        sim::SimDrive drive;
        drive.AddBehaviour(std::make_shared<sim::RegisterAccess>());
        if (c.when == When::WhileTheAnswerIsAwaited)
            drive.AddBehaviour(std::make_shared<Scripted>([&drive](const sim::Request&) -> std::optional<sim::Answer> {
                drive.Unplug(); // the request arrived; its answer never will
                return sim::Answer{{}, sim::Check::Crc, true};
            }));
        ASSERT_TRUE(drive.Start());
        const std::string path = drive.DevicePath();
        UseSettingsText(ShortTimings() + "[Ports]\nCOM9=" + path + "\n");
        ASSERT_EQ(OpenDriveLink(9), 1);
        const int held = OpenDescriptorsOn(path);
        if (c.when == When::BeforeTheRequest) {
            drive.Unplug();
            while (OpenDescriptorsOn(path) == held) // the drive lets go of its ends on its own thread
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        try {
            LinkResult r = c.request();
            ADD_FAILURE() << "result " << int(r) << " instead of a lost link";
        } catch (const CSerialException& e) {
            EXPECT_TRUE(e.Error() == EIO || e.Error() == ENXIO || e.Error() == ENODEV) << e.what();
        }
        EXPECT_EQ(drive.RequestCount(), c.when == When::BeforeTheRequest ? 0 : 1);
        // Every later request says so too, never a result, until the port is closed.
        std::uint16_t v[1];
        EXPECT_THROW(ReadHoldingRegisters(0, 0x10, 1, v), CSerialException);
        EXPECT_THROW(WriteSingleRegister(0, 0x10, 1), CSerialException);
        CloseDriveLink(); // purge and flush fail on a vanished line; the port goes all the same
        EXPECT_EQ(ReadHoldingRegisters(0, 0x10, 1, v), LinkWriteError);
        EXPECT_EQ(OpenDescriptorsOn(path), 0);
        EXPECT_EQ(DriveLinkDevicePath(), "");
    }
    link.Map(Timings());
    ASSERT_EQ(OpenDriveLink(TestComPort), 1);
    std::uint16_t v[1];
    EXPECT_EQ(ReadHoldingRegisters(0, 0x10, 1, v), LinkDone);
}

TEST_F(DriveLink, AClosedLinkFailsEverySendUntilItIsOpenedAgain) {
    CloseDriveLink();
    std::uint16_t v[1];
    int before = link.drive.RequestCount();
    EXPECT_EQ(ReadHoldingRegisters(0, 0x10, 1, v), LinkWriteError);
    EXPECT_EQ(WriteSingleRegister(0, 0x10, 1), LinkWriteError);
    EXPECT_EQ(link.drive.RequestCount(), before);
    EXPECT_EQ(OpenDriveLink(999), 0); // an unmapped port
    ASSERT_EQ(OpenDriveLink(TestComPort), 1);
    EXPECT_EQ(ReadHoldingRegisters(0, 0x10, 1, v), LinkDone);
}

int FailingFlush(int, int) {
    errno = EIO;
    return -1;
}

TEST_F(DriveLink, AFailedPurgeReachesTheCallerAndEveryLaterRequestUntilTheLinkIsClosed) {
    link.drive.SetFaults(sim::Faults{.silent = true});
    SerialCalls().flush = FailingFlush;
    std::uint16_t v[1];
    try {
        ReadHoldingRegisters(0, 0x10, 1, v);
        ADD_FAILURE() << "no exception";
    } catch (const CSerialException& e) {
        EXPECT_EQ(e.Error(), EIO);
    }
    ResetSerialCalls();
    link.drive.SetFaults({});
    const int before = link.drive.RequestCount();
    EXPECT_THROW(ReadHoldingRegisters(0, 0x10, 1, v), CSerialException);
    EXPECT_THROW(WriteSingleRegister(0, 0x10, 5), CSerialException);
    EXPECT_EQ(link.drive.RequestCount(), before); // nothing went out
    CloseDriveLink();
    EXPECT_EQ(ReadHoldingRegisters(0, 0x10, 1, v), LinkWriteError);
    ASSERT_EQ(OpenDriveLink(TestComPort), 1);
    EXPECT_EQ(WriteSingleRegister(0, 0x10, 5), LinkDone);
    EXPECT_EQ(link.drive.Register(0x10), 5);
}

struct BulkCase {
    int family;
    sim::Check longCheck;
};

TEST_F(DriveLink, BulkReadsHandEveryWordToTheCaller) {
    const BulkCase cases[] = {{19, sim::Check::Crc}, {3, sim::Check::CrcAll}, {3, sim::Check::Sum8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        LinkTestDrive bulkDrive(c.family);
        bulkDrive.bulk->SetLongFrameCheck(c.longCheck);
        bulkDrive.Map(Timings());
        ASSERT_EQ(OpenDriveLink(TestComPort), 1);
        LongFrameFamily = sim::IsLongFrameFamily(c.family) ? 1 : 0;
        BulkReadMode = true;
        for (std::uint16_t block : {sim::BulkBlockFirst, sim::BulkBlockSecond}) {
            std::vector<std::uint16_t> words(sim::BulkBlockWords, 0xFFFF);
            ASSERT_EQ(ReadHoldingRegisters(0, block, sim::BulkBlockWords, words.data()), LinkDone);
            EXPECT_EQ(words, sim::DefaultBulkBlock(block));
        }
        BulkReadMode = false;
        CloseDriveLink();
    }
}

// The simulated recorder numbers its samples: channel c of sample k holds 4k + c. A slot holds
// consecutive samples, later than those of the slot before (an answer lost to a resend takes
// its samples with it).
int ExpectConsecutiveSamplesAfter(const std::int32_t* slot, int samples, int previousEnd) {
    if (!slot) {
        ADD_FAILURE() << "no slot";
        return previousEnd;
    }
    EXPECT_EQ(slot[0], samples);
    EXPECT_EQ(slot[1] % 4, 0);
    EXPECT_GE(slot[1], previousEnd);
    for (int i = 1; i < samples * 4; ++i)
        EXPECT_EQ(slot[1 + i], slot[1] + i);
    return slot[1] + samples * 4;
}

TEST_F(DriveLink, WavePollsFillTheRingInsteadOfTheCallersBuffer) {
    for (int family : {19, 2}) {
        SCOPED_TRACE(family);
        LinkTestDrive waveDrive(family);
        waveDrive.wave->SetSamplesPerPoll(5);
        waveDrive.Map(Timings());
        ASSERT_EQ(OpenDriveLink(TestComPort), 1);
        bool longFrame = sim::IsLongFrameFamily(family);
        LongFrameFamily = longFrame ? 1 : 0;
        WaveRecordState = 1;
        ResetWaveRing();
        std::vector<std::uint16_t> scratch(2000, 0x7777);
        for (int poll = 0; poll < 3; ++poll)
            ASSERT_EQ(ReadHoldingRegisters(longFrame ? 1 : 0, 0x1300, 2000, scratch.data()), LinkDone);
        EXPECT_EQ(scratch[0], 0x7777);
        // A poll sent again on a busy machine brings its late answer too: every answer is data.
        const int answers = waveDrive.wave->PollsAnswered();
        ASSERT_GE(answers, 3);
        ASSERT_EQ(WaveRingCount(), answers);
        int end = 0;
        for (int poll = 0; poll < answers; ++poll) {
            end = ExpectConsecutiveSamplesAfter(TakeWaveSlot(1), 5, end);
            EXPECT_EQ(TakeWaveSlot(0), nullptr);
        }
        EXPECT_EQ(TakeWaveSlot(1), nullptr);
        CloseDriveLink();
        WaveRecordState = -1;
    }
}

// A poll takes its samples out of the drive, so its answer is the only copy of them: one that
// comes after the reply wait, or is still arriving when the wait ends, is kept, and every sample
// reaches the ring once, in the drive's order.
TEST_F(DriveLink, LateWaveAnswersKeepEverySampleInOrder) {
    constexpr int Samples = 8;
    constexpr int Polls = 10;
    constexpr int WaitMs = 40; // the fixture's reply wait
    link.wave->SetSamplesPerPoll(Samples);
    std::atomic<int> polls{0};
    link.drive.SetRequestObserver([&](const sim::Request& r) {
        if (r.function != 3 || r.Word(3) != 0x0FA0)
            return;
        const int n = ++polls;
        sim::Faults f;
        f.answersInOrder = true;
        if (n == 3)
            f.lateMilliseconds = WaitMs + 25; // after the wait: the drive takes the next send after it
        if (n == 6) {
            f.splitAtByte = 100; // the rest after the wait has ended
            f.splitPauseMilliseconds = WaitMs + 25;
        }
        link.drive.SetFaults(f);
    });
    LongFrameFamily = 0;
    WaveRecordState = 1;
    ResetWaveRing();
    std::vector<std::uint16_t> scratch(2000);
    for (int i = 0; i < Polls; ++i)
        EXPECT_EQ(ReadHoldingRegisters(0, 0x1300, 2000, scratch.data()), LinkDone) << "poll " << i;
    // A late answer's own resend is answered too: its samples follow.
    std::uint16_t v[1];
    EXPECT_EQ(ReadHoldingRegisters(0, 0x10, 1, v), LinkDone);
    link.drive.SetRequestObserver(nullptr);
    link.drive.SetFaults({});
    const int answered = link.wave->PollsAnswered();
    EXPECT_GT(answered, Polls); // the late poll was sent again
    ASSERT_EQ(WaveRingCount(), answered);
    int end = 0;
    for (int i = 0; i < answered; ++i) {
        const std::int32_t* slot = TakeWaveSlot(1);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot[1], end) << "slot " << i; // no sample lost, none twice
        end = ExpectConsecutiveSamplesAfter(slot, Samples, end);
        TakeWaveSlot(0);
    }
}

struct BadWaveCase {
    const char* what;
    int samples;
    int overstatement;
    LinkResult expected;
};

TEST_F(DriveLink, WaveFramesThatClaimTooMuchNeverReachTheRing) {
    const BadWaveCase cases[] = {
        {"length beyond what arrived", 8, 40, LinkUnusableAnswer},
        {"more values than a slot holds", 400, 0, LinkUnusableAnswer},
        {"longer than the receive buffer", 1100, 0, LinkReadError},
    };
    // The drive is not a long-frame drive: its frames carry the 80-byte header.
    LongFrameFamily = 0;
    WaveRecordState = 1;
    ResetWaveRing();
    std::vector<std::uint16_t> scratch(2000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        link.wave->SetSamplesPerPoll(c.samples);
        link.wave->SetLengthOverstatement(c.overstatement);
        EXPECT_EQ(ReadHoldingRegisters(0, 0x1300, 2000, scratch.data()), c.expected);
        EXPECT_EQ(WaveRingCount(), 0);
    }
    link.wave->SetSamplesPerPoll(387); // 1548 values: the largest frame a slot takes
    link.wave->SetLengthOverstatement(0);
    EXPECT_EQ(ReadHoldingRegisters(0, 0x1300, 2000, scratch.data()), LinkDone);
    // A poll sent again on a busy machine brings its late answer too: every answer is data.
    ASSERT_GE(WaveRingCount(), 1);
    EXPECT_EQ(TakeWaveSlot(1)[0], 387);
}

// The recording poll of the oscilloscope, on a thread of its own.
class RecordingPoll {
public:
    explicit RecordingPoll(std::uint8_t station) : station_(station) {
        thread_ = std::thread([this] {
            std::vector<std::uint16_t> scratch(2000);
            while (!stop_) {
                ReadHoldingRegisters(station_, 0x2FD2, 2000, scratch.data());
                ++polls_;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~RecordingPoll() {
        stop_ = true;
        thread_.join();
    }
    int Polls() const { return polls_; }

private:
    std::uint8_t station_;
    std::atomic<bool> stop_{false};
    std::atomic<int> polls_{0};
    std::thread thread_;
};

class DriveLinkThreads : public DriveLinkFixture {
protected:
    // Generous waits: the thread sanitizer slows the drive's answers down, and the protocol has no
    // transaction numbers, so an answer later than the reply wait is taken for the next request.
    std::string Timings() override { return ShortTimings(120, 600); }

    static void WaitUntilQueued() {
        while (!QueuedWritePending())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

TEST_F(DriveLinkThreads, AWriteDuringALongFrameRecordingRidesOnTheNextPoll) {
    LinkTestDrive longDrive(3);
    longDrive.Map(Timings());
    ASSERT_EQ(OpenDriveLink(TestComPort), 1);
    LongFrameFamily = 1;
    WaveRecordState = 1;
    ResetWaveRing();
    std::atomic<LinkResult> first{255};
    std::thread writer([&] { first = WriteSingleRegister(0, 0x2650, 0x1234); });
    WaitUntilQueued();
    // A second write while the first one waits is refused at once.
    EXPECT_EQ(WriteSingleRegister(0, 0x2651, 1), LinkBusy);
    {
        RecordingPoll poll(1);
        writer.join();
    }
    EXPECT_EQ(first.load(), LinkIdle);
    EXPECT_EQ(longDrive.drive.Register(0x2650), 0x1234);
    EXPECT_EQ(longDrive.drive.Register(0x2651), 0);
    EXPECT_GE(longDrive.appended->WritesSeen(), 1); // a resent poll carries it again
    EXPECT_GT(WaveRingCount(), 0);
    CloseDriveLink();
}

TEST_F(DriveLinkThreads, AWriteDuringAnotherFamilysRecordingTimesOut) {
    LongFrameFamily = 0;
    WaveRecordState = 1;
    ResetWaveRing();
    LinkResult r;
    {
        RecordingPoll poll(0);
        r = WriteSingleRegister(0, 0x2650, 0x1234);
        EXPECT_GT(poll.Polls(), 0);
    }
    EXPECT_EQ(r, LinkTimeout);
    EXPECT_EQ(link.drive.Register(0x2650), 0);
    EXPECT_EQ(link.appended->WritesSeen(), 0);
}

TEST_F(DriveLinkThreads, AWriteQueuedWhenTheRecordingStopsGoesOutByItself) {
    LongFrameFamily = 1;
    WaveRecordState = 1;
    std::atomic<LinkResult> r{255};
    std::thread writer([&] { r = WriteSingleRegister(0, 0x2650, 0x4321); });
    WaitUntilQueued();
    WaveRecordState = -1;
    writer.join();
    EXPECT_EQ(r.load(), LinkDone);
    EXPECT_EQ(link.drive.Register(0x2650), 0x4321);
    EXPECT_EQ(link.appended->WritesSeen(), 0);
}

TEST_F(DriveLinkThreads, TwoThreadsNeverInterleaveTheirFrames) {
    link.drive.SetRegisters(0x100, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    std::atomic<int> wrongFrames{0};
    link.drive.SetRequestObserver([&](const sim::Request& r) {
        // Only the two transactions of the threads may reach the drive, each whole.
        bool read = r.frame.size() == 8 && r.function == 3 && r.Word(1) == 0x100 && r.Word(3) == 10;
        bool write = r.frame.size() == 8 && r.function == 6 && r.Word(1) == 0x200;
        if (!read && !write)
            ++wrongFrames;
    });
    constexpr int Rounds = 40;
    std::atomic<int> failures{0};
    std::thread reader([&] {
        for (int i = 0; i < Rounds; ++i) {
            std::uint16_t v[10] = {};
            if (ReadHoldingRegisters(0, 0x100, 10, v) != LinkDone || v[0] != 1 || v[9] != 10)
                ++failures;
        }
    });
    std::thread writer([&] {
        for (int i = 0; i < Rounds; ++i)
            if (WriteSingleRegister(0, 0x200, static_cast<std::uint16_t>(i)) != LinkDone)
                ++failures;
    });
    reader.join();
    writer.join();
    link.drive.SetRequestObserver(nullptr);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(wrongFrames.load(), 0);
    // A request whose answer is lost to load is sent again; none is ever lost or mixed up.
    EXPECT_GE(link.drive.RequestCount(), 2 * Rounds);
    EXPECT_EQ(link.drive.Register(0x200), Rounds - 1);
}

TEST_F(DriveLinkThreads, OpeningAndClosingWaitForATransactionInFlight) {
    link.drive.SetFaults(sim::Faults{.silent = true}); // every request runs all its attempts
    std::atomic<LinkResult> r{255};
    std::thread reader([&] {
        std::uint16_t v[1];
        r = ReadHoldingRegisters(0, 0x10, 1, v);
    });
    while (link.drive.RequestCount() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CloseDriveLink(); // must not pull the port from under the reader
    reader.join();
    // All eight attempts ran on an open port: a port pulled from under the reader fails its
    // next send with 133. (The close purges the line, so the drive need not read the last sends.)
    EXPECT_EQ(r.load(), LinkReadError);
}

// A Modbus peer of our own on a pseudo-terminal, as unkind as a real drive behind a busy
// USB-serial adapter: each answer leaves on its own schedule (turnaround, late, sent twice),
// requests may be lost on their way, and the adapter may hand bytes over only in bursts. Holding
// register a holds a * 7 + 1000 until the master writes it (code 6). Its thread runs at
// real-time priority, as a drive keeps its own time whatever the computer does: the row is the
// schedule it keeps. RealTime() says whether it got the priority (it needs root).
class UnkindPeer {
public:
    struct Behaviour {
        int turnaroundMs = 0;
        std::vector<int> copyAfterMs; // each answer goes out again this much later, in turn
        int lateEvery = 0;            // of every n answers ...
        std::vector<int> lateMs;      // ... the first ones go out this much late, in turn (0: not late)
        int loseEvery = 0;            // every n-th request never reaches the drive
        int burstMs = 0;              // bytes leave only on the adapter's latency-timer ticks
    };
    explicit UnkindPeer(Behaviour b) : behaviour_(std::move(b)) {
        keep_ = open(pty_.Path().c_str(), O_RDWR | O_NOCTTY); // no hang-up while the master reopens
        std::promise<int> priority;
        std::future<int> got = priority.get_future();
        thread_ = std::thread([this, &priority] {
            sched_param p{};
            p.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
            priority.set_value(pthread_setschedparam(pthread_self(), SCHED_FIFO, &p));
            Run();
        });
        priorityError_ = got.get();
    }
    bool RealTime() const { return priorityError_ == 0; }
    std::string PriorityError() const { return std::strerror(priorityError_); }
    ~UnkindPeer() {
        stop_ = true;
        thread_.join();
        if (keep_ >= 0)
            close(keep_);
    }
    const std::string& Path() const { return pty_.Path(); }
    int WritesReceived() const { return writesReceived_.load(); }
    // How late the peer's own thread sent an answer after its time at worst: a loaded machine may
    // keep it from running.
    double LatestMs() const { return static_cast<double>(latestUs_.load()) / 1000.0; }
    static std::uint16_t Initial(std::uint32_t address) { return static_cast<std::uint16_t>(address * 7 + 1000); }
    std::uint16_t Register(std::uint16_t address) {
        std::lock_guard lock(m_);
        auto it = registers_.find(address);
        return it == registers_.end() ? Initial(address) : it->second;
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point OnTick(Clock::time_point t) const {
        if (behaviour_.burstMs <= 0)
            return t;
        const auto tick = std::chrono::milliseconds(behaviour_.burstMs);
        return epoch_ + ((t - epoch_) / tick + 1) * tick;
    }
    Bytes Answer(const Bytes& request) {
        std::lock_guard lock(m_);
        const std::uint16_t first = static_cast<std::uint16_t>(request[2] << 8 | request[3]);
        const std::uint16_t word = static_cast<std::uint16_t>(request[4] << 8 | request[5]);
        if (request[1] == 6) {
            registers_[first] = word;
            return Bytes(request.begin(), request.end()); // the echo
        }
        Bytes answer{request[0], 3, static_cast<std::uint8_t>(2 * word)};
        for (std::uint32_t i = 0; i < word; ++i) {
            auto it = registers_.find(static_cast<std::uint16_t>(first + i));
            const std::uint16_t v = it == registers_.end() ? Initial(first + i) : it->second;
            answer.push_back(static_cast<std::uint8_t>(v >> 8));
            answer.push_back(static_cast<std::uint8_t>(v & 0xFF));
        }
        return WithCrc(answer);
    }
    void Run() {
        Bytes in;
        while (!stop_) {
            pollfd p{pty_.Far(), POLLIN, 0};
            const bool readable = poll(&p, 1, 1) > 0 && (p.revents & POLLIN);
            if (readable) {
                std::uint8_t chunk[512];
                ssize_t n = read(pty_.Far(), chunk, sizeof chunk);
                if (n > 0)
                    in.insert(in.end(), chunk, chunk + n);
            }
            const auto now = Clock::now();
            while (in.size() >= 8) {
                if ((in[1] != 3 && in[1] != 6) || sim::Crc16(in.data(), 6) != (in[6] | in[7] << 8)) {
                    in.clear(); // not ours: dropped, as a drive drops a bad frame
                    break;
                }
                const Bytes request(in.begin(), in.begin() + 8);
                in.erase(in.begin(), in.begin() + 8);
                if (behaviour_.loseEvery > 0 && ++requests_ % behaviour_.loseEvery == 0)
                    continue; // lost on its way
                if (request[1] == 6)
                    ++writesReceived_;
                const Bytes answer = Answer(request);
                const int n = answered_++;
                auto goesOut = now + std::chrono::milliseconds(behaviour_.turnaroundMs);
                if (behaviour_.lateEvery > 0) {
                    const std::size_t j = static_cast<std::size_t>(n % behaviour_.lateEvery);
                    if (j < behaviour_.lateMs.size() && behaviour_.lateMs[j] > 0)
                        goesOut = now + std::chrono::milliseconds(behaviour_.lateMs[j]);
                }
                pending_.emplace(OnTick(goesOut), answer);
                if (!behaviour_.copyAfterMs.empty()) {
                    const int after =
                        behaviour_.copyAfterMs[static_cast<std::size_t>(n) % behaviour_.copyAfterMs.size()];
                    pending_.emplace(OnTick(goesOut + std::chrono::milliseconds(after)), answer);
                }
            }
            Bytes out; // one write: a single transmitter sends what is due back to back
            while (!pending_.empty() && pending_.begin()->first <= Clock::now()) {
                NoteLateness(Clock::now() - pending_.begin()->first);
                out.insert(out.end(), pending_.begin()->second.begin(), pending_.begin()->second.end());
                pending_.erase(pending_.begin());
            }
            for (std::size_t done = 0; done < out.size();) {
                ssize_t n = write(pty_.Far(), out.data() + done, out.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
        }
    }

    void NoteLateness(Clock::duration late) {
        const long long us = std::chrono::duration_cast<std::chrono::microseconds>(late).count();
        if (us > latestUs_.load())
            latestUs_ = us;
    }

    Behaviour behaviour_;
    PtyPair pty_;
    int keep_ = -1;
    int answered_ = 0;
    int requests_ = 0;
    const Clock::time_point epoch_ = Clock::now();
    std::mutex m_;
    std::map<std::uint16_t, std::uint16_t> registers_;
    std::multimap<Clock::time_point, Bytes> pending_;
    std::atomic<int> writesReceived_{0};
    std::atomic<long long> latestUs_{0};
    std::atomic<bool> stop_{false};
    int priorityError_ = 0;
    std::thread thread_;
};

// What the link recorded of a row: the frames it saw beside the answers it took.
struct LinkRecord {
    int sent = 0;
    int taken = 0;
    int copies = 0; // told for copies of frames just seen
    int heard = 0;  // after an answer or before a send
    int early = 0;
    int owed = 0;
    int silent = 0;
    int bad = 0;
    static LinkRecord Of(const std::vector<LinkEvent>& events) {
        LinkRecord r;
        for (const LinkEvent& e : events) {
            switch (e.kind) {
            case LinkEvent::Sent:
                ++r.sent;
                break;
            case LinkEvent::Taken:
                ++r.taken;
                break;
            case LinkEvent::Copy:
                ++r.copies;
                break;
            case LinkEvent::Heard:
                ++r.heard;
                break;
            case LinkEvent::Early:
                ++r.early;
                break;
            case LinkEvent::Owed:
                ++r.owed;
                break;
            case LinkEvent::Silent:
                ++r.silent;
                break;
            case LinkEvent::Bad:
                ++r.bad;
                break;
            }
        }
        return r;
    }
    // Frames the line brought beside the drive's answers to the requests in hand.
    int Extra() const { return copies + heard + early + owed + bad; }
};

// What the link must have recorded for a row to be the row it names.
enum class Witness {
    None,    // a line in step
    Doubled, // frames beside the answers: copies told, heard, or early
    Late,    // waits without an answer, or answers owed
};

struct UnkindCase {
    const char* what;
    UnkindPeer::Behaviour peer;
    int requests;
    bool writes = false;   // one-register writes of distinct values instead of reads
    int failedPercent = 0; // requests that may fail, at most
    Witness witness = Witness::None;
};

bool Witnessed(Witness w, const LinkRecord& r) {
    switch (w) {
    case Witness::None:
        return true;
    case Witness::Doubled:
        return r.copies + r.heard + r.early > 0;
    case Witness::Late:
        return r.silent + r.owed + r.heard > 0;
    }
    return false;
}

// At the default waits, reads of changing addresses and writes of changing values against a
// drive that answers late, twice, or not at all: a read that is done holds its own registers,
// a write that is done reached the drive, in the early mode as in the fixed one; few fail. The
// peer keeps its schedule at real-time priority, and each row is judged by what the link itself
// recorded of the line: it must have seen what the row is about.
TEST(DriveLinkUnkindPeer, NoAnswerOutOfStepIsEverTakenForAnotherRequest) {
    using Clock = std::chrono::steady_clock;
    const std::vector<int> copies{3, 8, 20, 5, 14, 11, 17, 4};
    auto peer = [](int turnaroundMs, std::vector<int> copyAfterMs = {}, int lateEvery = 0, std::vector<int> lateMs = {},
                   int loseEvery = 0, int burstMs = 0) {
        UnkindPeer::Behaviour b;
        b.turnaroundMs = turnaroundMs;
        b.copyAfterMs = std::move(copyAfterMs);
        b.lateEvery = lateEvery;
        b.lateMs = std::move(lateMs);
        b.loseEvery = loseEvery;
        b.burstMs = burstMs;
        return b;
    };
    const UnkindCase cases[] = {
        {"doubled answers at turnaround 0", peer(0, copies), 30, false, 5, Witness::Doubled},
        {"doubled answers at turnaround 1", peer(1, copies), 30, false, 5, Witness::Doubled},
        {"doubled answers at turnaround 3", peer(3, copies), 30, false, 5, Witness::Doubled},
        {"doubled answers at turnaround 5", peer(5, copies), 30, false, 5, Witness::Doubled},
        {"doubled answers at turnaround 1, one answer in 7 after 9 ms", peer(1, {3, 8}, 7, {0, 0, 0, 0, 0, 0, 9}), 60,
         false, 5, Witness::Doubled},
        {"doubled answers at turnaround 1, one request in 25 lost", peer(1, {3, 8}, 0, {}, 25), 50, false, 5,
         Witness::Doubled},
        {"doubled answers at turnaround 5, every 3rd answer late", peer(5, {3, 4}, 3, {45}), 12, false, 5,
         Witness::Doubled},
        {"one answer in 50 beyond the late-answer wait", peer(3, {}, 50, {700}), 60, false, 0, Witness::Late},
        {"one answer in 20 late by twice the wait", peer(3, {}, 20, {60}), 41, false, 0, Witness::Late},
        {"two late answers queued", peer(3, {}, 50, {600, 0, 300}), 60, false, 0, Witness::Late},
        {"doubled write echoes, one request in 4 lost", peer(1, {3, 6}, 0, {}, 4), 16, true, 5, Witness::Doubled},
        {"an adapter handing bytes over each 1 ms", peer(1, {}, 0, {}, 0, 1), 40},
        {"an adapter handing bytes over each 16 ms", peer(1, {}, 0, {}, 0, 16), 40},
        {"writes through an adapter handing bytes over each 16 ms", peer(1, {}, 0, {}, 0, 16), 30, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetProgramState();
        UnkindPeer peer(c.peer);
        ASSERT_TRUE(peer.RealTime()) << "the peer needs SCHED_FIFO to keep its schedule (" << peer.PriorityError()
                                     << "); run the tests as root, as CI does";
        UseSettingsText("[Timing]\nFixedReplyWait=" + std::string(FixedReplyWaitRun() ? "1" : "0") + "\n[Ports]\nCOM" +
                        std::to_string(TestComPort) + "=" + peer.Path() + "\n");
        ASSERT_EQ(OpenDriveLink(TestComPort), 1);
        TakeDriveLinkEvents();
        const auto rowStart = Clock::now();
        int done = 0;
        int wrong = 0;
        for (int i = 0; i < c.requests; ++i) {
            if (c.writes) {
                // One register: another write's echo differs from this one's only by its value.
                const std::uint16_t reg = 0x200;
                const auto value = static_cast<std::uint16_t>(5000 + i);
                if (WriteSingleRegister(0, reg, value) != LinkDone)
                    continue;
                ++done;
                wrong += peer.Register(reg) != value;
                continue;
            }
            const auto address = static_cast<std::uint16_t>(0x100 + 3 * i);
            std::uint16_t v[2] = {0xFFFF, 0xFFFF};
            if (ReadHoldingRegisters(0, address, 2, v) != LinkDone)
                continue;
            ++done;
            wrong += v[0] != UnkindPeer::Initial(address) || v[1] != UnkindPeer::Initial(address + 1);
        }
        CloseDriveLink();
        const LinkRecord seen = LinkRecord::Of(TakeDriveLinkEvents());
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - rowStart).count();
        std::printf("[ row      ] %s: %d of %d done, %d wrong, %lld ms; the link sent %d, took %d, told %d copies, "
                    "heard %d, %d early, %d owed, %d silent, %d bad; peer late by %.1f ms at worst\n",
                    c.what, done, c.requests, wrong, static_cast<long long>(took), seen.sent, seen.taken, seen.copies,
                    seen.heard, seen.early, seen.owed, seen.silent, seen.bad, peer.LatestMs());
        EXPECT_EQ(wrong, 0) << done << " of " << c.requests << " done";
        EXPECT_GE(done, c.requests - c.requests * c.failedPercent / 100);
        EXPECT_TRUE(Witnessed(c.witness, seen)) << "the link saw nothing of what the row is about";
    }
    ResetProgramState();
}

// A drive that answers sooner than it ever has is taken at its word for a write: the write is
// not sent a second time because its echo came early.
TEST(DriveLinkUnkindPeer, AWriteAnsweredSoonerThanEverIsNotSentAgain) {
    ResetProgramState();
    UnkindPeer::Behaviour slowThenQuick;
    slowThenQuick.lateEvery = 1000;
    slowThenQuick.lateMs = {8, 8, 8, 8, 8}; // the first reads answered after 8 ms, then at once
    UnkindPeer peer(slowThenQuick);
    UseSettingsText("[Timing]\nFixedReplyWait=" + std::string(FixedReplyWaitRun() ? "1" : "0") + "\n[Ports]\nCOM" +
                    std::to_string(TestComPort) + "=" + peer.Path() + "\n");
    ASSERT_EQ(OpenDriveLink(TestComPort), 1);
    std::uint16_t v[2];
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(ReadHoldingRegisters(0, 0x100, 2, v), LinkDone);
    for (int i = 0; i < 3; ++i) {
        const auto value = static_cast<std::uint16_t>(7000 + i);
        EXPECT_EQ(WriteSingleRegister(0, 0x200, value), LinkDone);
        EXPECT_EQ(peer.Register(0x200), value);
    }
    CloseDriveLink();
    EXPECT_EQ(peer.WritesReceived(), 3);
    ResetProgramState();
}

// A line that doubles every answer 8 ms later, the drive answering after 5 ms, one request in 25
// lost on its way: block writes to the same registers, whose echoes repeat only the address and
// the quantity and are all alike. None is reported done that the drive did not get, and none is
// sent again for a copy or a time rule. The drive keeps its schedule at real-time priority, but a
// loaded computer may still hand an echo over later than the link listens for it: then the write
// met silence, and the drive gets it again by the retry rule. Each write is judged by what the
// link saw of it.
TEST(DriveLinkUnkindPeer, BlockWritesToTheSameRegistersAreAppliedOnce) {
    ResetProgramState();
    sim::SimDrive drive;
    drive.SetRealTimePriority(sim::DriveRealTimePriority);
    drive.AddBehaviour(std::make_shared<sim::RegisterAccess>());
    std::mutex m;
    std::map<std::uint16_t, int> received; // by the write's first value
    drive.SetRequestObserver([&](const sim::Request& r) {
        if (r.function != 16)
            return;
        std::lock_guard lock(m);
        ++received[r.Word(6)];
    });
    ASSERT_TRUE(drive.Start());
    ASSERT_TRUE(drive.RealTime())
        << "the drive needs SCHED_FIFO to keep its schedule; run the tests as root, as CI does";
    sim::Faults doubling;
    doubling.lateMilliseconds = 5;
    doubling.copyAfterMilliseconds = 8;
    doubling.loseEvery = 25;
    drive.SetFaults(doubling);
    UseSettingsText("[Timing]\nFixedReplyWait=" + std::string(FixedReplyWaitRun() ? "1" : "0") + "\n[Ports]\nCOM" +
                    std::to_string(TestComPort) + "=" + drive.DevicePath() + "\n");
    ASSERT_EQ(OpenDriveLink(TestComPort), 1);
    TakeDriveLinkEvents();
    constexpr int Writes = 50;
    struct Seen {
        bool done = false;
        LinkRecord link;
    };
    std::vector<Seen> seen(Writes);
    int done = 0;
    int wrong = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const std::uint16_t values[2] = {static_cast<std::uint16_t>(3000 + i), static_cast<std::uint16_t>(4000 + i)};
        seen[i].done = WriteMultipleRegisters(0, 0x2000, 2, values) == LinkDone;
        seen[i].link = LinkRecord::Of(TakeDriveLinkEvents());
        if (!seen[i].done)
            continue;
        ++done;
        wrong += drive.Register(0x2000) != values[0] || drive.Register(0x2001) != values[1];
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    CloseDriveLink();
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the drive has read all it was sent
    std::map<std::uint16_t, int> gotten;
    {
        std::lock_guard lock(m);
        gotten = received;
    }
    int applied = 0;
    int afterSilence = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const int got = gotten[static_cast<std::uint16_t>(3000 + i)];
        applied += got;
        afterSilence += got > 1;
        if (seen[i].done) {
            EXPECT_GE(got, 1) << "write " << i << " reported done, and the drive never got it";
        }
        // Each time the drive got a write again, a send of it before had met silence.
        EXPECT_LE(got, 1 + seen[i].link.silent)
            << "write " << i << " applied " << got << " times; the link sent it " << seen[i].link.sent
            << " times and met silence " << seen[i].link.silent << " times";
    }
    std::printf("[ row      ] %d of %d block writes done, %d applied, %d wrong, %d applied again after a silent "
                "wait; %.1f ms a write\n",
                done, Writes, applied, wrong, afterSilence, ms / Writes);
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(done, Writes - Writes * 5 / 100);
    drive.Stop();
    ResetProgramState();
}

} // namespace
