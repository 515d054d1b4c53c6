/*
 * These tests run the poller against a simulated drive on a pseudo-terminal, through a three-step
 * cycle. Step one reads the status word. Step two reads each axis's alarm word. Step three reads
 * two I/O words, the rating code and the current axis's 29-word monitor block, and then the cycle
 * starts again. The Poller fixture runs RefreshLogic by hand on a fake tick clock that moves 800
 * per Tick, and records each read the drive sees and each message posted to the main view. Other
 * tests cover ToolMode gating, factory recovery counting, going offline or losing the link after
 * failed reads or serial exceptions, monitor word decoding, and the real worker thread.
 */
#include "core/RefreshLogic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "LinkTestDrive.h"
#include "core/DriveFamilies.h"
#include "core/Messages.h"
#include "core/SerialPort.h"
#include "sim/DriveStatus.h"
#include "sim/StandardDrive.h"

namespace {
// The fixture installs this handle as the main view, and TakePosts checks that every recorded
// message targets it.
constexpr WindowHandle View = 77;

struct Posted {
    unsigned message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Posted&) const = default;
};

// The message is printed relative to WM_USER so that failures show the small user message number.
std::ostream& operator<<(std::ostream& os, const Posted& p) {
    return os << "(" << p.message - WM_USER << ", " << p.wParam << ", " << p.lParam << ")";
}

// Drains the recorded messages and fails the test if any was sent rather than posted, or posted to
// another window.
std::vector<Posted> TakePosts() {
    std::vector<Posted> out;
    for (auto& e : DefaultRecordingBackend().Take()) {
        EXPECT_FALSE(e.sent) << "the poller only posts";
        EXPECT_EQ(e.target, View) << "the poller posts to the main view only";
        out.push_back({e.message.message, e.message.wParam, e.message.lParam});
    }
    return out;
}

const Posted ServoOffline{WM_SERVO_OFFLINE, 0, 1};
const Posted LinkLostMessage{WM_CONNECTION_STATE, 0, 1};
// The monitor-values message shares WM_CONNECTION_STATE with the link-loss message and differs
// only by wParam 3 and lParam 0.
const Posted NewMonitorValues{WM_CONNECTION_STATE, 3, 0};
const Posted AlarmWords{WM_ALARM_WORDS, 0, 0};
const Posted AlarmDisplay{WM_ALARM_DISPLAY, 0, 0};

// One function-3 read request, given as its first register and its word count.
struct Read {
    std::uint16_t first;
    std::uint16_t count;
    bool operator==(const Read&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Read& r) {
    return os << r.first << "x" << r.count;
}

// Replaces the serial flush so it fails with EIO. The purge after a missing answer then becomes a
// serial exception.
int FailingFlush(int, int) {
    errno = EIO;
    return -1;
}

// A drive of one family on a pty mapped to COM7, online, with a poller whose clock the test moves.
class Poller : public ::testing::Test {
protected:
    // The steps run in a set order. State is reset, the drive is built and started, the COM port
    // is mapped to the pty in the settings, the link is opened, and the family, axes and register
    // maps are set. The drive is then marked online, setup messages are cleared so they never
    // count, and only then does the poller start.
    void Connect(int family, int axes, int currentAxis = 1) {
        ResetProgramState();
        ResetDriveFamilyState();
        ResetSerialCalls();
        family_ = family;
        sim::BuildStandardDrive(drive, family);
        // The observer runs on the drive's thread, so reads_ and onRead_ are touched only under
        // mutex_.
        drive.SetRequestObserver([this](const sim::Request& r) {
            if (r.function != 3)
                return;
            std::lock_guard lock(mutex_);
            // Words 1 and 3 of the request are the start register and the count.
            reads_.push_back({r.Word(1), r.Word(3)});
            if (onRead_)
                onRead_(reads_.back());
        });
        ASSERT_TRUE(drive.Start());
        UseSettingsText(ShortTimings(20) + "[Ports]\nCOM" + std::to_string(TestComPort) + "=" + drive.DevicePath() +
                        "\n");
        ASSERT_EQ(OpenDriveLink(TestComPort), 1);
        DeviceFamily = family;
        AxisCount = axes;
        CurrentAxis = currentAxis;
        BuildParameterSectionMap(family);
        // Long-frame families also get the long-frame register maps, which change the addresses
        // the poller reads.
        if (IsLongFrameFamily(family)) {
            LongFrameFamily = 1;
            RegisterMaps.Set(LongFrameRegisterMaps());
        }
        PortOpen = true;
        DriveOnline = true;
        MainViewWindow = View;
        DefaultRecordingBackend().Clear();
        poller.Start();
    }
    // The poller stops before the link closes. The observer is cleared before the drive stops, so
    // no callback reaches the fixture during teardown.
    void TearDown() override {
        poller.Stop();
        CloseDriveLink();
        drive.SetRequestObserver({});
        drive.Stop();
        ResetSerialCalls();
        ResetProgramState();
        ResetDriveFamilyState();
        DefaultRecordingBackend().Clear();
        UseSettingsText("");
    }
    // Each Tick moves the clock 800 and runs one pass, and the pass must report that it ran. At
    // this spacing the poller advances one step per Tick.
    void Tick() {
        clock += 800;
        EXPECT_TRUE(poller.RunPass());
    }
    // A frame the link sent again because the answer came late is one read.
    std::vector<Read> TakeReads() {
        std::lock_guard lock(mutex_);
        auto reads = std::exchange(reads_, {});
        // std::unique drops only adjacent duplicates. A resent frame counts once, but two equal
        // reads with another read between them both stay.
        reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
        return reads;
    }
    // Runs f on the drive's thread when it sees this read, before it answers it.
    void OnRead(std::function<void(const Read&)> f) {
        std::lock_guard lock(mutex_);
        onRead_ = std::move(f);
    }

    int family_ = 0;
    // The clock starts 4096 below the wrap, so the sixth Tick (6 × 800 = 4800) crosses it. This
    // means the cycle tests run across the wrap.
    std::atomic<std::uint32_t> clock{0xFFFFF000u}; // the tick counter wraps during the tests
    sim::SimDrive drive;
    // The manual worker means no thread polls: passes run only when the test calls RunPass.
    RefreshLogic poller{[this] { return clock.load(); }, cMyTimer::Worker::Manual};

private:
    std::mutex mutex_;
    std::vector<Read> reads_;
    std::function<void(const Read&)> onRead_;
};

// Holds the status register and the axis-1 bases of the alarm word and monitor block. The
// expectations place each further axis 2048 registers higher.
struct CycleCase {
    int family;
    int axes;
    int currentAxis;
    std::uint16_t status;
    std::uint16_t alarmBase;
    std::uint16_t monitorBase;
};

void PrintTo(const CycleCase& c, std::ostream* os) {
    *os << "family " << c.family << ", " << c.axes << " axes, axis " << c.currentAxis;
}

class PollerCycle : public Poller, public ::testing::WithParamInterface<CycleCase> {};
} // namespace

TEST_P(PollerCycle, ReadsStatusAlarmWordsAndTheMonitorBlockOfTheCurrentAxis) {
    const CycleCase c = GetParam();
    Connect(c.family, c.axes, c.currentAxis);
    std::array<std::uint16_t, 29> words{};
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint16_t>(100 * c.currentAxis + i);
    words[0] = 0xFFFE;                    // -2 as a signed word
    words[1] = 0x0001, words[2] = 0xFFFF; // 0xFFFF0001 as a 32-bit value, low word first
    words[20] = 0xFFF0;                   // unsigned
    sim::SetMonitorWords(drive, c.family, c.currentAxis, words);
    // On the first two maps the alarm word is word 24 of the monitor block.
    for (int axis = 1; axis <= c.axes; ++axis)
        sim::SetAlarmWord(drive, c.family, axis, static_cast<std::uint16_t>(0x1200 + 0x11 * axis));
    // Setting the alarm words can change the monitor block, since on the first two maps the alarm
    // word is word 24 of it. The expected words are therefore reread from the drive's registers.
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = drive.Register(static_cast<std::uint32_t>(sim::MonitorBlockRegister(c.family, c.currentAxis) + i));
    sim::SetRatingCode(drive, c.family, c.currentAxis, 34);
    drive.SetRegister(sim::IoInputWordRegister, 0x00A5);
    drive.SetRegister(sim::IoOutputWordRegister, 0x005A);

    // Step one reads only the status word, posts nothing and leaves the step counter at 1.
    Tick();
    EXPECT_EQ(TakeReads(), (std::vector<Read>{{c.status, 1}}));
    EXPECT_TRUE(TakePosts().empty());
    EXPECT_EQ(poller.StepCounter(), 1);

    Tick();
    std::vector<Read> alarmReads;
    for (int axis = 1; axis <= c.axes; ++axis)
        alarmReads.push_back({static_cast<std::uint16_t>(c.alarmBase + (axis - 1) * 2048), 1});
    EXPECT_EQ(TakeReads(), alarmReads);
    EXPECT_EQ(TakePosts(), (std::vector<Posted>{AlarmWords}));
    for (int axis = 1; axis <= c.axes; ++axis)
        EXPECT_EQ(AxisAlarmWords[static_cast<std::size_t>(axis)], 0x11 * axis) << "low byte of axis " << axis;

    Tick();
    // For family 144, axis 6, the offset is 5 × 2048 = 10240. The rating code is then read at 8193
    // + 10240 = 18433 and the monitor block at 9992 + 10240 = 20232.
    const int offset = (c.currentAxis - 1) * 2048;
    EXPECT_EQ(TakeReads(), (std::vector<Read>{{10026, 1},
                                              {10027, 1},
                                              {static_cast<std::uint16_t>(c.status - 2 + offset), 1},
                                              {static_cast<std::uint16_t>(c.monitorBase + offset), 29}}));
    EXPECT_EQ(TakePosts(), (std::vector<Posted>{NewMonitorValues}));
    // The counter returns to 0 after the third step.
    EXPECT_EQ(poller.StepCounter(), 0);
    EXPECT_EQ(EtherCatIoWords[0], 0x00A5);
    EXPECT_EQ(EtherCatIoWords[1], 0x005A);
    EXPECT_EQ(AxisRatingCode, 34u);
    auto values = MonitorValues.Get();
    // Value 0 is word 0 taken as signed. Value 1 joins words 1 and 2 with the low word first.
    // Value 16 is word 20 unsigned, and value 22 is word 28.
    EXPECT_EQ(values[0], -2);
    EXPECT_EQ(values[1], static_cast<std::int32_t>(0xFFFF0001u));
    EXPECT_EQ(values[16], 0xFFF0);
    EXPECT_EQ(values[22], 100 * c.currentAxis + 28);
    // The raw words are kept exactly as the drive returned them, alongside the decoded values.
    EXPECT_EQ(poller.RawMonitorWords(), words);

    Tick(); // the next cycle starts with the status again
    EXPECT_EQ(TakeReads(), (std::vector<Read>{{c.status, 1}}));
}

// Family 1 shares the status register with families 128 to 144 but has its own alarm and monitor
// bases.
INSTANTIATE_TEST_SUITE_P(Families, PollerCycle,
                         ::testing::Values(CycleCase{19, 1, 1, 3, 4120, 4096}, CycleCase{128, 2, 2, 8195, 10016, 9992},
                                           CycleCase{136, 3, 3, 8195, 10016, 9992},
                                           CycleCase{144, 6, 6, 8195, 10016, 9992},
                                           CycleCase{1, 1, 1, 8195, 10202, 9792}),
                         [](const auto& info) { return "Family" + std::to_string(info.param.family); });

// Only modes 0, 4 and 11 poll. Mode 3 adds a recovery tick instead, and every non-polling mode
// skips the pass without posting.
TEST_F(Poller, ToolModeGatesTheCycle) {
    Connect(128, 2);
    struct GateCase {
        int mode;
        bool polls;
    };
    const GateCase cases[] = {{0, true},  {1, false}, {2, false}, {3, false}, {4, true},   {5, false},
                              {6, false}, {7, false}, {8, false}, {9, false}, {10, false}, {11, true}};
    for (const auto& c : cases) {
        ToolMode = c.mode;
        const int before = drive.RequestCount();
        const int recovery = poller.RecoveryTickCount();
        Tick();
        EXPECT_EQ(drive.RequestCount() > before, c.polls) << "ToolMode " << c.mode;
        EXPECT_EQ(poller.RecoveryTickCount(), recovery + (c.mode == 3 ? 1 : 0)) << "ToolMode " << c.mode;
        const auto posts = TakePosts();
        if (!c.polls) {
            EXPECT_TRUE(posts.empty()) << "ToolMode " << c.mode;
        }
    }
}

// Ticks below RecoveryTickLimit only count up. The tick that reaches the limit posts one message
// and resets the count to zero, with no drive request at any point.
TEST_F(Poller, FactoryRecoveryTellsTheViewAfterAThousandTicks) {
    Connect(19, 1);
    ToolMode = 3;
    for (int i = 1; i < RefreshLogic::RecoveryTickLimit; ++i)
        Tick();
    EXPECT_TRUE(TakePosts().empty());
    EXPECT_EQ(poller.RecoveryTickCount(), RefreshLogic::RecoveryTickLimit - 1);
    Tick();
    EXPECT_EQ(TakePosts(), (std::vector<Posted>{{4, 0, 0}}));
    EXPECT_EQ(poller.RecoveryTickCount(), 0);
    EXPECT_TRUE(TakeReads().empty()) << "no drive request in the whole recovery";
}

// With ActiveViewTab 1, the alarm step also posts the alarm display message. Step three then reads
// only the two I/O words, with no rating code or monitor block, and posts nothing.
TEST_F(Poller, AlarmPageInFrontSkipsTheMonitorBlock) {
    Connect(128, 2);
    ActiveViewTab = 1;
    Tick();
    Tick();
    EXPECT_EQ(TakePosts(), (std::vector<Posted>{AlarmWords, AlarmDisplay}));
    TakeReads();
    Tick();
    EXPECT_EQ(TakeReads(), (std::vector<Read>{{10026, 1}, {10027, 1}}));
    EXPECT_TRUE(TakePosts().empty());
}

// With the port closed, four ticks make no read, post ServoOffline only once and keep the step
// counter at 0.
TEST_F(Poller, ClosedPortPostsServoOfflineOnce) {
    Connect(19, 1);
    PortOpen = false;
    for (int i = 0; i < 4; ++i)
        Tick();
    EXPECT_EQ(TakePosts(), (std::vector<Posted>{ServoOffline}));
    EXPECT_TRUE(TakeReads().empty());
    EXPECT_EQ(poller.StepCounter(), 0);

    // An axis not yet chosen counts as offline too; the flag still holds.
    PortOpen = true;
    CurrentAxis = -1;
    Tick();
    EXPECT_TRUE(TakePosts().empty());
    EXPECT_TRUE(TakeReads().empty());
}

// A read that brought no words fails whatever its result: no answer (134), or an answer the
// link cannot use (128), which a dead port's 129 joins.
struct FailedReadCase {
    const char* name;
    sim::Faults faults;
};

void PrintTo(const FailedReadCase& c, std::ostream* os) {
    *os << c.name;
}

class PollerFailedReads : public Poller, public ::testing::WithParamInterface<FailedReadCase> {};

// A silent drive and two exception answers must all count as failed reads.
INSTANTIATE_TEST_SUITE_P(Results, PollerFailedReads,
                         ::testing::Values(FailedReadCase{"NoAnswer", sim::Faults{.silent = true}},
                                           FailedReadCase{"IllegalFunction", sim::Faults{.exceptionCode = 1}},
                                           FailedReadCase{"DeviceBusy", sim::Faults{.exceptionCode = 6}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(PollerFailedReads, TwoFailedStatusReadsGoOfflineAndTheFifthClosesTheLink) {
    Connect(19, 1);
    Tick();
    Tick();
    Tick();
    ASSERT_EQ(TakePosts(), (std::vector<Posted>{AlarmWords, NewMonitorValues}));
    const auto before = MonitorValues.Get();
    // The values are checked as non-zero now, so that the later equality proves the failed reads
    // left them untouched.
    ASSERT_NE(before, decltype(before){}) << "a drive at rest still reports its bus voltage";
    const std::uint16_t alarmsBefore = AxisAlarmWords[1];
    drive.SetFaults(GetParam().faults);
    std::vector<std::vector<Posted>> posts;
    std::vector<bool> online;
    // Nine ticks follow two failed status reads through going offline and then through closing the
    // link.
    for (int i = 0; i < 9; ++i) {
        Tick();
        posts.push_back(TakePosts());
        online.push_back(PortOpen && DriveOnline);
    }
    // Status fails (1), alarm step, monitor step, status fails (2): offline without a message.
    EXPECT_EQ(posts[0], std::vector<Posted>{});
    EXPECT_EQ(posts[1], (std::vector<Posted>{AlarmWords})) << "read errors in step 2 are skipped";
    EXPECT_EQ(posts[2], std::vector<Posted>{}) << "no monitor values without an answer";
    EXPECT_EQ(posts[3], std::vector<Posted>{});
    EXPECT_EQ((std::vector<bool>(online.begin(), online.begin() + 4)), (std::vector<bool>{true, true, true, false}));
    // The offline branch counts 3, 4, 5: the link is closed and lost once.
    EXPECT_EQ(posts[4], (std::vector<Posted>{ServoOffline}));
    EXPECT_EQ(posts[5], std::vector<Posted>{});
    EXPECT_EQ(posts[6], (std::vector<Posted>{LinkLostMessage}));
    // Closing the link resets the failure count to zero.
    EXPECT_EQ(poller.FailureCount(), 0);
    EXPECT_EQ(posts[7], (std::vector<Posted>{ServoOffline})) << "the link loss cleared the notified flag";
    EXPECT_EQ(posts[8], std::vector<Posted>{});
    EXPECT_EQ(MonitorValues.Get(), before);
    EXPECT_EQ(AxisAlarmWords[1], alarmsBefore);

    drive.SetFaults({});
    TakeReads();
    std::uint16_t v = 0;
    // The closed link fails the read before any frame reaches the drive.
    EXPECT_NE(ReadHoldingRegisters(0, 3, 1, &v), LinkDone) << "the link was closed";
    EXPECT_TRUE(TakeReads().empty());
}

// One silent status read sets the failure count to 1. The next cycle's good status read resets it
// to 0, and the drive stays online.
TEST_F(Poller, AGoodStatusReadClearsTheFailureCount) {
    Connect(19, 1);
    drive.SetFaults(sim::Faults{.silent = true});
    Tick();
    EXPECT_EQ(poller.FailureCount(), 1);
    drive.SetFaults({});
    Tick();
    Tick();
    Tick();
    EXPECT_EQ(poller.FailureCount(), 0);
    EXPECT_TRUE(PortOpen && DriveOnline);
}

// Repeated Start calls keep a single timer, so the counter goes 1, 2, 0, 1. After Stop there is no
// timer and RunPass reports no pass, and a new Start restores one timer.
TEST_F(Poller, StartingAgainKeepsOnePoll) {
    Connect(19, 1);
    poller.Start();
    poller.Start();
    EXPECT_EQ(poller.TimerCount(), 1u);
    for (int expected : {1, 2, 0, 1}) {
        Tick();
        EXPECT_EQ(poller.StepCounter(), expected) << "one step per 800 ms";
    }
    poller.Stop();
    EXPECT_EQ(poller.TimerCount(), 0u);
    EXPECT_FALSE(poller.RunPass());
    poller.Start();
    EXPECT_EQ(poller.TimerCount(), 1u);
}

TEST_F(Poller, SerialExceptionInTheMonitorReadPostsNoStaleValues) {
    Connect(19, 1);
    Tick();
    Tick();
    Tick(); // one good cycle
    ASSERT_EQ(TakePosts(), (std::vector<Posted>{AlarmWords, NewMonitorValues}));
    const auto before = MonitorValues.Get();
    // Clearing the monitor words makes any stale post easy to see, since the values must stay at
    // their earlier ones.
    sim::SetMonitorWords(drive, 19, 1, {});
    Tick();
    Tick();
    TakePosts();
    SerialCalls().flush = FailingFlush; // the purge after a missing answer finds the adapter gone
    // The drive goes silent only after the rating code read is answered. The monitor block read
    // that follows then gets no answer, and the failing purge turns that into an exception.
    OnRead([this](const Read& r) {
        if (r.first == 1) // the rating code, just before the monitor block
            drive.SetFaults(sim::Faults{.silent = true});
    });
    Tick();
    // The exception loses the link: the flags drop, the offline flag is cleared, the step counter
    // goes back to 0 and the old values stay. The next tick then posts ServoOffline.
    EXPECT_EQ(TakePosts(), (std::vector<Posted>{LinkLostMessage}));
    EXPECT_EQ(MonitorValues.Get(), before);
    EXPECT_FALSE(PortOpen);
    EXPECT_FALSE(DriveOnline);
    EXPECT_FALSE(poller.OfflineNotified());
    EXPECT_EQ(poller.StepCounter(), 0);
    OnRead({});
    Tick();
    EXPECT_EQ(TakePosts(), (std::vector<Posted>{ServoOffline}));
}

// For family 128, step three begins with the I/O word read at 10026, so the exception hits there.
TEST_F(Poller, SerialExceptionInTheIoWordReadsIsALinkLoss) {
    Connect(128, 2);
    Tick();
    Tick();
    TakePosts();
    SerialCalls().flush = FailingFlush;
    drive.SetFaults(sim::Faults{.silent = true});
    Tick(); // the first I/O-word read throws
    EXPECT_EQ(TakePosts(), (std::vector<Posted>{LinkLostMessage}));
    EXPECT_FALSE(PortOpen || DriveOnline);
    EXPECT_EQ(poller.StepCounter(), 0);
    Tick();
    EXPECT_EQ(TakePosts(), (std::vector<Posted>{ServoOffline})) << "the poller goes on";
}

TEST_F(Poller, SerialExceptionInTheStatusReadClosesTheLink) {
    Connect(19, 1);
    SerialCalls().flush = FailingFlush;
    drive.SetFaults(sim::Faults{.silent = true});
    Tick();
    EXPECT_EQ(TakePosts(), (std::vector<Posted>{LinkLostMessage}));
    // Even when the status read throws, it still counts once as a failure before the link closes.
    EXPECT_EQ(poller.FailureCount(), 1);
    ResetSerialCalls();
    drive.SetFaults({});
    TakeReads();
    std::uint16_t v = 0;
    EXPECT_NE(ReadHoldingRegisters(0, 3, 1, &v), LinkDone) << "the link was closed";
    EXPECT_TRUE(TakeReads().empty());
}

// Each word is 0x8000 plus its index, so every sign bit is set and the source word can be seen in
// the value. Values 1 to 4 each join two words with the low word first, and value 4 comes from
// words 7 and 8. The cases skip words 21 and 25.
TEST(MonitorDecoding, SignedUnsignedAndLowWordFirst) {
    std::array<std::uint16_t, RawMonitorWordCount> w{};
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = static_cast<std::uint16_t>(0x8000 + i);
    w[3] = 0x5678, w[4] = 0x1234;
    auto v = DecodeMonitorValues(w);
    EXPECT_EQ(v[0], -32768);
    EXPECT_EQ(v[1], static_cast<std::int32_t>(0x80028001u));
    EXPECT_EQ(v[2], 0x12345678);
    EXPECT_EQ(v[4], static_cast<std::int32_t>(0x80088007u));
    struct Case {
        int value;
        int word;
        bool isSigned;
    };
    const Case cases[] = {{5, 9, true},   {15, 19, true},  {16, 20, false}, {17, 22, true},
                          {18, 23, true}, {19, 24, false}, {20, 26, false}, {22, 28, false}};
    for (const auto& c : cases) {
        // For example, value 5 reads word 9: raw 0x8009 is 32777, and taken as signed it is 32777
        // − 65536 = −32759.
        const int raw = 0x8000 + c.word;
        EXPECT_EQ(v[static_cast<std::size_t>(c.value)], c.isSigned ? raw - 65536 : raw) << "value " << c.value;
    }
}

// The short grid and poll interval make the real worker poll within milliseconds. The test waits
// up to 30 s for axis 2's alarm low byte, then checks that Stop joins the worker and no request
// arrives in the next 50 ms.
TEST(RefreshLogicThreads, PollsOnItsOwnThreadAndStopJoinsIt) {
    ResetProgramState();
    ResetDriveFamilyState();
    sim::SimDrive drive;
    sim::BuildStandardDrive(drive, 128);
    sim::SetAlarmWord(drive, 128, 2, 0x0033);
    ASSERT_TRUE(drive.Start());
    UseSettingsText(ShortTimings(20) + "TimerGridMs=1\nPollIntervalMs=5\n[Ports]\nCOM" + std::to_string(TestComPort) +
                    "=" + drive.DevicePath() + "\n");
    ASSERT_EQ(OpenDriveLink(TestComPort), 1);
    DeviceFamily = 128;
    AxisCount = 2;
    CurrentAxis = 1;
    BuildParameterSectionMap(128);
    PortOpen = true;
    DriveOnline = true;
    MainViewWindow = View;
    DefaultRecordingBackend().Clear();
    {
        // Unlike the fixture, this poller is built with defaults and runs on its own worker
        // thread.
        RefreshLogic poller;
        poller.Start();
        poller.Start();
        EXPECT_TRUE(poller.WorkerRunning());
        EXPECT_EQ(poller.TimerCount(), 1u);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (AxisAlarmWords[2] != 0x33 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(AxisAlarmWords[2], 0x33);
        poller.Stop();
        EXPECT_FALSE(poller.WorkerRunning());
        const int requests = drive.RequestCount();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(drive.RequestCount(), requests) << "no poll after Stop";
        poller.Start(); // the destructor stops a running poller too
        EXPECT_TRUE(poller.WorkerRunning());
    }
    CloseDriveLink();
    drive.Stop();
    ResetProgramState();
    ResetDriveFamilyState();
    DefaultRecordingBackend().Clear();
    UseSettingsText("");
}
