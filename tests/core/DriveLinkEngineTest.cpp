#include "core/DriveLinkEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "core/SerialPort.h"
#include "core/WaveRing.h"
#include "platform/Settings.h"
#include "tests/support/LinkSweep.h"
#include "tests/support/ScriptedLink.h"

namespace {
using namespace scripted;
using Bench = ScriptedLink;

// Another request's answer on a long-frame family: code 3, too long for a recording answer.
Bytes LongReadAnswer() {
    Bytes b{1, 3, 0x18, 0x40};
    b.resize(4 + 0x1840, 0);
    b.push_back(ModbusSum8(b.data(), b.size()));
    return b;
}

// The first value of each slot in the wave ring, oldest first; empties the ring.
std::vector<std::int32_t> TakeWaveFirsts() {
    std::vector<std::int32_t> out;
    while (WaveRingCount() > 0) {
        out.push_back(TakeWaveSlot(1)[1]);
        TakeWaveSlot(0);
    }
    return out;
}

// The sends each recording answer was timed from, in the order the answers were met.
std::vector<Clock::time_point> PairedSends(const std::vector<LinkEvent>& events) {
    std::vector<Clock::time_point> out;
    for (const LinkEvent& e : events)
        if (e.kind == LinkEvent::Taken || e.kind == LinkEvent::Owed)
            out.push_back(e.pairedSend);
    return out;
}

// Requests in step on a quiet line: the drive answers after `turnaround`.
void WarmUp(Bench& b, int reads, Clock::duration turnaround) {
    b.drive.reply = [turnaround](int) { return After(turnaround); };
    for (int i = 0; i < reads; ++i)
        ASSERT_TRUE(b.Read(static_cast<std::uint16_t>(0x10 + 2 * i)).Right(static_cast<std::uint16_t>(0x10 + 2 * i)));
}

// The requests from now on: `first` for the next one, `later` for those after it.
void Next(Bench& b, Reply first, Reply later) {
    const int n0 = b.drive.requests;
    b.drive.reply = [n0, first, later](int n) { return n == n0 ? first : later; };
}

// A parameter save from now on: the drive echoes each send of a write 150 ms after it, or (`deaf`)
// echoes the first 150 ms after it and drops whatever it gets meanwhile; it answers anything else
// after 1 ms.
void SlowSave(Bench& b, bool deaf) {
    ScriptedDrive& drive = b.drive;
    ScriptedLine& line = b.line;
    auto busyUntil = std::make_shared<std::optional<Clock::time_point>>();
    drive.reply = [&drive, &line, busyUntil, deaf](int) {
        const bool write = drive.request[1] == 6 || drive.request[1] == 16;
        if (deaf && *busyUntil) {
            Reply r = After(Ms(1));
            r.lost = line.Now() < **busyUntil;
            return r;
        }
        if (!write)
            return After(Ms(1));
        if (deaf)
            *busyUntil = line.Now() + Ms(150);
        return After(Ms(150));
    };
}

// A single-register write that the drive gets once and that is sent once.
void ExpectWrittenOnce(Bench& b, std::uint16_t reg, std::uint16_t value) {
    const int writes = b.drive.writesApplied;
    const std::size_t from = b.line.sent.size();
    EXPECT_EQ(b.Write(reg, value), LinkDone);
    EXPECT_EQ(b.SendsSince(from), 1);
    EXPECT_EQ(b.drive.writesApplied, writes + 1);
    EXPECT_EQ(b.drive.Register(reg), value);
}

// A block write done, the drive having got it once and holding its values.
void ExpectBlockWrittenOnce(Bench& b, std::uint16_t first, const std::vector<std::uint16_t>& values) {
    const int writes = b.drive.writesApplied;
    EXPECT_EQ(b.WriteBlock(first, values), LinkDone);
    EXPECT_EQ(b.drive.writesApplied, writes + 1);
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(b.drive.Register(static_cast<std::uint16_t>(first + i)), values[i]) << "register " << i;
}

// A read the drive leaves unanswered on every send; later requests are answered after 1 ms.
void FailSilently(Bench& b, std::uint16_t address) {
    const int n0 = b.drive.requests;
    b.drive.reply = [n0](int n) {
        Reply r = After(Ms(1));
        r.lost = n < n0 + LinkAttempts;
        return r;
    };
    EXPECT_EQ(b.Read(address).result, LinkReadError);
}

// A single-register write made during a recording, from a thread of its own as the windows make
// it, queued for the recording polls the test then runs.
class WriteDuringRecording {
public:
    WriteDuringRecording(Bench& b, std::uint16_t reg, std::uint16_t value)
        : thread_([this, &b, reg, value] { result_ = b.Write(reg, value); }) {
        while (!b.engine.QueuedWritePending())
            std::this_thread::sleep_for(Ms(1));
    }
    ~WriteDuringRecording() {
        if (thread_.joinable())
            thread_.join();
    }
    LinkResult Result() {
        thread_.join();
        return result_;
    }

private:
    std::atomic<LinkResult> result_{LinkBusy};
    std::thread thread_;
};

// A sign of being out of step: one read whose first answer comes garbled.
void MakeWary(Bench& b, Clock::duration turnaround) {
    Reply garbled;
    garbled.lost = true;
    garbled.also = {{turnaround, Bytes{0, 3, 4, 1, 2, 3, 4, 0, 0}}};
    Next(b, garbled, After(turnaround));
    ASSERT_TRUE(b.Read(0x300).Right(0x300));
}

struct RuleCase {
    const char* name;
    std::function<void()> run;
};

std::ostream& operator<<(std::ostream& os, const RuleCase& c) {
    return os << c.name;
}

class DriveLinkEngineRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(DriveLinkEngineRule, Holds) {
    GetParam().run();
}

const RuleCase RuleCases[] = {
    {"EarlyFrameIsSetAsideForTheDrivesOwn",
     [] {
         // A frame sooner than the drive answers, then the drive's own: the own is taken, and the
         // request is not asked again.
         Bench b;
         WarmUp(b, 3, Ms(2));
         Reply own = After(Ms(3));
         own.also = {{Us(200), ReadAnswer(2, 0x5555)}};
         Next(b, own, After(Ms(2)));
         const std::size_t from = b.line.sent.size();
         EXPECT_TRUE(b.Read(0x100).Right(0x100));
         EXPECT_EQ(b.SendsSince(from), 1);
     }},
    {"AQuickerAnswerOnACleanLineIsNotAskedAgain",
     [] {
         // A fresh link learns a slow drive, which then answers quicker: taken after the wait,
         // not asked again (a second look at a command's status word).
         Bench b;
         WarmUp(b, 3, Ms(3));
         b.drive.reply = [](int) { return After(Us(300)); };
         const std::size_t from = b.line.sent.size();
         for (std::uint16_t a : {0x110, 0x120, 0x130, 0x140})
             EXPECT_TRUE(b.Read(a).Right(a));
         EXPECT_EQ(b.SendsSince(from), 4);
     }},
    {"EarlyFrameOnAWaryLineIsAskedAgain",
     [] {
         // Taken out (the early frame set aside as on a clean line): this request is lost, and
         // the early frame would be taken when nothing follows it.
         Bench b;
         WarmUp(b, 3, Ms(2));
         MakeWary(b, Ms(2));
         Reply lost;
         lost.lost = true;
         lost.also = {{Us(200), ReadAnswer(2, 0x4444)}};
         Next(b, lost, After(Ms(2)));
         EXPECT_TRUE(b.Read(0x400).Right(0x400));
     }},
    {"TheLineStaysQuietAfterAnAnswer",
     [] {
         // A frame at the drive's usual time, then the drive's own: the first is not taken.
         Bench b;
         WarmUp(b, 3, Ms(2));
         Reply r = After(Ms(3));
         r.also = {{Ms(2), ReadAnswer(2, 0x3333)}};
         Next(b, r, After(Ms(2)));
         EXPECT_TRUE(b.Read(0x500).Right(0x500));
     }},
    {"TheListenCoversTheDrivesAnswerTime",
     [] {
         // A drive answering after 4 ms: a stray at 3.2 ms (not early), the drive's own answer at
         // 5.5 ms, later than the inter-frame quiet after the stray but within the drive's time.
         Bench b;
         WarmUp(b, 5, Ms(4));
         Reply r = After(Us(5500));
         r.also = {{Us(3200), ReadAnswer(2, 0x3535)}};
         Next(b, r, After(Ms(4)));
         EXPECT_TRUE(b.Read(0x520).Right(0x520));
     }},
    {"TheListenIsWhatTheDriveDoesNow",
     [] {
         // One slow answer does not hold the requests after it: two answers on, the next request
         // goes out the inter-frame quiet after the answer.
         Bench b;
         WarmUp(b, 3, Us(500));
         Next(b, After(Ms(9)), After(Us(500)));
         for (std::uint16_t a : {0x510, 0x520, 0x530, 0x540})
             ASSERT_TRUE(b.Read(a).Right(a));
         const auto before = b.LastSendAt();
         ASSERT_TRUE(b.Read(0x550).Right(0x550));
         EXPECT_LE(b.LastSendAt() - before, Us(500) + InterFrameQuiet + Us(10));
     }},
    {"BytesWaitingBeforeASendPutTheLineInStepFirst",
     [] {
         // A stray frame arrives while no request is out. The drive answers at once, so no
         // frame is early; its own answer this time comes after the listen.
         Bench b;
         WarmUp(b, 3, Us(100));
         b.line.Deliver(b.line.Now() + Ms(50), ReadAnswer(2, 0x2222));
         b.line.Idle(Ms(100));
         Next(b, After(Ms(5)), After(Us(100)));
         EXPECT_TRUE(b.Read(0x600).Right(0x600));
     }},
    {"AResyncWaitsForTheLineToStayQuiet",
     [] {
         // After a sign, strays keep coming for 18 ms; the request goes again only after a quiet
         // reply wait, else a stray would be taken for the answer to the new send.
         Bench b;
         WarmUp(b, 3, Us(100));
         Reply first = After(Ms(1));
         first.also = {{Us(500), ReadAnswer(2, 0x1111)},
                       {Ms(6), ReadAnswer(2, 0x1112)},
                       {Ms(12), ReadAnswer(2, 0x1113)},
                       {Ms(18), ReadAnswer(2, 0x1114)}};
         Next(b, first, After(Ms(5)));
         EXPECT_TRUE(b.Read(0x610).Right(0x610));
     }},
    {"AnswersAnEarlierSendOwesAreWaitedFor",
     [] {
         // A read answered on its second send; the first send's answer comes 45 ms late, when the
         // next read (answered slowly) would be waiting.
         Bench b;
         WarmUp(b, 3, Ms(1));
         const int n0 = b.drive.requests;
         b.drive.reply = [n0](int n) { return After(n == n0 ? Ms(45) : n == n0 + 2 ? Ms(15) : Ms(1)); };
         EXPECT_TRUE(b.Read(0x700).Right(0x700));
         EXPECT_TRUE(b.Read(0x800).Right(0x800));
     }},
    {"ASilentRequestDoesNotHoldTheNext",
     [] {
         Bench b;
         WarmUp(b, 3, Ms(1));
         FailSilently(b, 0x900);
         const auto failedAt = b.line.Now();
         const std::size_t from = b.line.sent.size();
         // Once the drive answers again, the late answers it may owe are waited for.
         EXPECT_TRUE(b.Read(0xA00).Right(0xA00));
         ASSERT_GT(b.line.sent.size(), from);
         EXPECT_LE(b.line.sent[from].at - failedAt, InterFrameQuiet + Us(10));
     }},
    {"ADriveThoughtSilentHasAllItsLateAnswersWaitedFor",
     [] {
         // A read all of whose sends the drive answers 400 ms late (the fixed wait, 20 ms);
         // when the next read is answered, what came first may be that read's own answer and is
         // not counted for one of the late ones: all eight are waited for.
         Bench b("ReplyWaitMs=20\nLateAnswerMs=3000\nFixedReplyWait=1\n");
         WarmUp(b, 3, Ms(2));
         const int n0 = b.drive.requests;
         b.drive.reply = [n0](int n) {
             // The last one a little later again, so that it cannot meet the next send exactly.
             return After(n < n0 + LinkAttempts - 1 ? Ms(400) : n == n0 + LinkAttempts - 1 ? Us(400500) : Ms(2));
         };
         EXPECT_EQ(b.Read(0x31).result, LinkReadError);
         for (int i = 0; i < 20; ++i) {
             const auto a = static_cast<std::uint16_t>(0x40 + 2 * i);
             EXPECT_FALSE(b.Read(a).Wrong(a)) << "read " << i;
         }
     }},
    {"ASlowWriteDoesNotHoldTheNextRequest",
     [] {
         // A parameter save: the drive answers the first send after 150 ms and drops the sends it
         // gets meanwhile.
         Bench b;
         WarmUp(b, 3, Ms(1));
         SlowSave(b, true);
         EXPECT_EQ(b.Write(0x20, 77), LinkDone);
         EXPECT_EQ(b.drive.Register(0x20), 77);
         const auto doneAt = b.line.Now();
         EXPECT_TRUE(b.Read(0xB00).Right(0xB00));
         EXPECT_LE(b.LastSendAt() - doneAt, InterFrameQuiet + Us(10));
     }},
    {"ADriveThatAnswersEarlierSendsHasItsLateEchoesWaitedFor",
     [] {
         // Once late echoes have come, the next slow write's are waited for before a read.
         Bench b;
         WarmUp(b, 3, Ms(1));
         SlowSave(b, false);
         EXPECT_EQ(b.Write(0x21, 1), LinkDone);
         b.line.Idle(Ms(400)); // its late echoes arrive
         EXPECT_TRUE(b.Read(0xB10).Right(0xB10));
         const auto writeAt = b.line.Now();
         EXPECT_EQ(b.Write(0x21, 2), LinkDone);
         EXPECT_TRUE(b.Read(0xB20).Right(0xB20));
         // The last send's echo came 150 ms after it: the fourth, after the first send's two
         // reply waits and two more.
         EXPECT_GE(b.LastSendAt() - writeAt, Ms(4 * 30 + 150));
     }},
    {"AnEchoAnEarlierSendOwesIsWaitedForBeforeAnAlikeWrite",
     [] {
         // A block write whose first send's echo the computer holds back 100 ms, beyond the listen
         // after that send; its second send is echoed at once. The next block write to the same
         // registers, whose echo is the same bytes, is lost: the late echo is waited for first,
         // and must not confirm the second write.
         Bench b;
         WarmUp(b, 3, Ms(1));
         const int n0 = b.drive.requests;
         b.drive.reply = [n0](int n) {
             Reply r = After(n == n0 ? Ms(100) : Ms(1));
             r.lost = n == n0 + 2;
             return r;
         };
         EXPECT_EQ(b.WriteBlock(0x40, {1, 2}), LinkDone);
         ExpectBlockWrittenOnce(b, 0x40, {3, 4});
     }},
    {"ACopyOfALateEchoIsNotTakenForTheNextAlikeWrite",
     [] {
         // After a sign, a block write echoed 25 ms after its send, its copy 8 ms after the echo:
         // past a reply wait from the send. The next block write to the same registers is lost;
         // the copy, the same bytes as its echo, must not confirm it.
         Bench b;
         WarmUp(b, 3, Ms(1));
         MakeWary(b, Ms(1));
         const int n0 = b.drive.requests;
         b.drive.reply = [n0](int n) {
             Reply r = After(n == n0 ? Ms(25) : Ms(1));
             if (n == n0)
                 r.copies = {Ms(8)};
             r.lost = n == n0 + 1;
             return r;
         };
         EXPECT_EQ(b.WriteBlock(0x44, {1, 2}), LinkDone);
         ExpectBlockWrittenOnce(b, 0x44, {3, 4});
     }},
    {"ACopyOfAnEchoIsNotTakenForTheNextAlikeWriteWhileCopiesAreWatched",
     [] {
         // No sign, but copies are watched for: a block write's first echo came late, after the
         // write was done on its second send, and was counted off before the next request. The
         // next write to the same registers is echoed at once and its echo comes again 8 ms
         // later; the write after it, whose echo is the same bytes, is lost.
         Bench b;
         WarmUp(b, 3, Ms(1));
         const int n0 = b.drive.requests;
         b.drive.reply = [n0](int n) {
             Reply r = After(n == n0 ? Ms(100) : Ms(1));
             if (n == n0 + 3)
                 r.copies = {Ms(8)};
             r.lost = n == n0 + 4;
             return r;
         };
         ASSERT_EQ(b.WriteBlock(0x4C, {1, 2}), LinkDone);
         b.line.Idle(Ms(60)); // the first send's echo comes, and is counted off before the read
         b.engine.TakeEvents();
         ASSERT_TRUE(b.Read(0xB70).Right(0xB70));
         ASSERT_EQ(b.Count(LinkEvent::Owed), 1);
         ASSERT_EQ(b.WriteBlock(0x4C, {3, 4}), LinkDone);
         ExpectBlockWrittenOnce(b, 0x4C, {5, 6});
     }},
    {"AWriteGoesAgainOnlyOnceNoEchoOfAnEarlierSendCanCome",
     [] {
         // A block write whose first request is lost, and whose second send's echo the computer
         // holds back 45 ms: past the reply wait, within the listen after that send. It reaches
         // the drive once, sent twice.
         for (bool fixed : {false, true}) {
             SCOPED_TRACE(fixed ? "fixed wait" : "early");
             Bench b(fixed ? "FixedReplyWait=1\n" : "");
             WarmUp(b, 3, Ms(1));
             const int n0 = b.drive.requests;
             b.drive.reply = [n0](int n) {
                 Reply r = After(n == n0 + 1 ? Ms(45) : Ms(1));
                 r.lost = n == n0;
                 return r;
             };
             const int writes = b.drive.writesApplied;
             const std::size_t from = b.line.sent.size();
             EXPECT_EQ(b.WriteBlock(0x48, {5, 6}), LinkDone);
             EXPECT_EQ(b.SendsSince(from), 2);
             EXPECT_EQ(b.drive.writesApplied, writes + 1);
             EXPECT_TRUE(b.Read(0xB60).Right(0xB60));
         }
     }},
    {"AFrameHeardIsKnownForACopy",
     [] {
         // A frame no request in hand could take (`heard`) comes in one of the ways below; a frame
         // equal to it then comes in a later read's wait while that read's request is lost: it is
         // no answer of that read.
         struct Way {
             const char* what;
             Clock::duration turnaround;
             bool wary;
             std::function<void(Bench&, const Bytes& heard)> hear;
         };
         const Way ways[] = {
             {"in the listen after an answer", Ms(1), true,
              [](Bench& b, const Bytes& heard) {
                  Reply r = After(Ms(1));
                  r.also = {{Ms(3), heard}};
                  Next(b, r, After(Ms(1)));
                  ASSERT_TRUE(b.Read(0xC10).Right(0xC10));
              }},
             {"in the resync after a frame heard in the listen", Ms(1), true,
              [](Bench& b, const Bytes& heard) {
                  Reply r = After(Ms(1));
                  r.also = {{Ms(3), ReadAnswer(2, 0x4949)}, {Ms(20), heard}};
                  Next(b, r, After(Ms(1)));
                  ASSERT_TRUE(b.Read(0xC10).Right(0xC10));
              }},
             {"taken, and shown no answer by the drive's own after it", Ms(1), true,
              [](Bench& b, const Bytes& heard) {
                  Reply r = After(Ms(3));
                  r.also = {{Ms(1), heard}};
                  Next(b, r, After(Ms(1)));
                  ASSERT_TRUE(b.Read(0xC10).Right(0xC10));
              }},
             {"while a write awaited its echo", Ms(1), true,
              [](Bench& b, const Bytes& heard) {
                  Reply r = After(Ms(3));
                  r.also = {{Ms(1), heard}};
                  Next(b, r, After(Ms(1)));
                  ASSERT_EQ(b.WriteBlock(0x50, {1, 2}), LinkDone);
              }},
             {"sooner than the drive answers, on a line in step", Ms(3), false,
              [](Bench& b, const Bytes& heard) {
                  Reply r = After(Ms(3));
                  r.also = {{Us(500), heard}};
                  Next(b, r, After(Ms(3)));
                  ASSERT_TRUE(b.Read(0xC10).Right(0xC10));
              }},
         };
         for (const Way& way : ways) {
             SCOPED_TRACE(std::string("heard ") + way.what);
             Bench b;
             WarmUp(b, 3, way.turnaround);
             if (way.wary)
                 MakeWary(b, way.turnaround);
             const Bytes heard = ReadAnswer(2, 0x4747);
             way.hear(b, heard);
             Reply lost;
             lost.lost = true;
             lost.also = {{way.turnaround + Us(500), heard}}; // when the drive's own would come
             Next(b, lost, After(way.turnaround));
             EXPECT_TRUE(b.Read(0xC20).Right(0xC20));
         }
     }},
    {"AnAnswerGivenUpOnIsToldByItsBytes",
     [] {
         // A read's first send answered 700 ms late, beyond the wait for owed answers, its second
         // at once. The late answer comes 2 ms (sooner than the drive answers) or 3.5 ms after a
         // later read's send, whose own answer a loaded computer hands over 3 ms later than usual:
         // it repeats the answer taken for the first read, and is not taken for the later one.
         for (Clock::duration offset : {Clock::duration(Ms(2)), Clock::duration(Us(3500))}) {
             SCOPED_TRACE("late answer " + std::to_string(offset.count() / 1000) + " us after the send");
             Bench b;
             WarmUp(b, 5, Ms(4));
             const int n0 = b.drive.requests;
             b.drive.reply = [n0](int n) { return After(n == n0 ? Ms(700) : Ms(4)); };
             const std::size_t from = b.line.sent.size();
             ASSERT_TRUE(b.Read(0x700).Right(0x700));
             const auto lateAt = b.line.sent[from].at + Ms(700);
             ASSERT_TRUE(b.Read(0x710).Right(0x710)); // waits for the owed answer, then gives up
             ASSERT_LT(b.line.Now(), lateAt - offset);
             b.line.Idle(lateAt - offset - b.line.Now());
             Next(b, After(Ms(7)), After(Ms(4)));
             std::size_t sends = b.line.sent.size();
             EXPECT_TRUE(b.Read(0x720).Right(0x720));
             EXPECT_EQ(b.SendsSince(sends), 1); // its own answer waited for, not asked again
             // It came: a later read whose right answer holds the same values is taken at once.
             b.drive.Set(0x730, ScriptedDrive::Initial(0x700));
             b.drive.Set(0x731, ScriptedDrive::Initial(0x701));
             sends = b.line.sent.size();
             const Bench::ReadResult same = b.Read(0x730);
             EXPECT_EQ(same.values,
                       (std::vector<std::uint16_t>{ScriptedDrive::Initial(0x700), ScriptedDrive::Initial(0x701)}));
             EXPECT_EQ(b.SendsSince(sends), 1);
         }
     }},
    {"ALateDriveThatDoublesIsReadRight",
     [] {
         // One answer in three 45 ms late, every answer doubled 3 or 4 ms later. The first read
         // is answered on its second send; draining the first send's late answer, the link
         // counts the second answer's copy for it: the late answer that follows must go too, and
         // the line stays wary after late answers.
         Bench b;
         b.drive.reply = [](int n) {
             Reply r = After(n % 3 == 0 ? Ms(45) : Ms(5));
             r.copies = {n % 2 ? Ms(4) : Ms(3)};
             return r;
         };
         for (int i = 0; i < 12; ++i) {
             const auto a = static_cast<std::uint16_t>(0x1100 + 3 * i);
             EXPECT_TRUE(b.Read(a).Right(a)) << "read " << i;
         }
     }},
    {"ACopyOfTheAnswerCountsOffALostSend",
     [] {
         // On a doubling line a read whose first send was lost is answered on its second, and
         // the copy of that answer follows: nothing is owed, the next read goes at once.
         Bench b;
         WarmUp(b, 3, Ms(1));
         MakeWary(b, Ms(1));
         const int n0 = b.drive.requests;
         b.drive.reply = [n0](int n) {
             Reply r = After(Ms(1));
             r.lost = n == n0;
             if (n == n0 + 1)
                 r.copies = {Ms(3)};
             return r;
         };
         ASSERT_TRUE(b.Read(0x1200).Right(0x1200));
         const auto doneAt = b.line.Now();
         const std::size_t from = b.line.sent.size();
         EXPECT_TRUE(b.Read(0x1210).Right(0x1210));
         EXPECT_LE(b.line.sent[from].at - doneAt, InterFrameQuiet + Us(10));
     }},
    {"AnAnswerDroppedForACopyOwesNothing",
     [] {
         // After a sign, a read whose own answer equals one just seen for another read drops it
         // for a copy and asks again; it may have been the answer, so nothing is owed for it.
         Bench b;
         WarmUp(b, 3, Ms(1));
         for (std::uint16_t a = 0x2000; a < 0x2003; ++a)
             b.drive.Set(a, 0);
         MakeWary(b, Ms(1));
         for (std::uint16_t a : {0x2000, 0x2001}) {
             const Bench::ReadResult r = b.Read(a, 1);
             ASSERT_EQ(r.result, LinkDone);
             EXPECT_EQ(r.values[0], 0);
         }
         const auto doneAt = b.line.Now();
         const std::size_t from = b.line.sent.size();
         EXPECT_EQ(b.Read(0x2002, 1).result, LinkDone);
         EXPECT_LE(b.line.sent[from].at - doneAt, InterFrameQuiet + Us(10));
     }},
    {"EqualAnswersDoNotKeepALineWary",
     [] {
         // Answers dropped for copies that nothing shows to be copies are no sign: after the few
         // wary requests, reads of equal values cost one send each again.
         Bench b;
         WarmUp(b, 3, Ms(1));
         for (std::uint16_t a = 0x2100; a < 0x2110; ++a)
             b.drive.Set(a, 0);
         MakeWary(b, Ms(1));
         for (std::uint16_t a = 0x2100; a < 0x210C; ++a)
             ASSERT_EQ(b.Read(a, 1).result, LinkDone);
         const std::size_t from = b.line.sent.size();
         EXPECT_EQ(b.Read(0x210C, 1).result, LinkDone);
         EXPECT_EQ(b.SendsSince(from), 1);
     }},
    {"AnAnswerAfterUnansweredSendsTeachesNoAnswerTime",
     [] {
         // A read's first send is answered just after its second went out (late, 32 ms): taken,
         // but its time from the second send (0.25 ms) is not the drive's 3 ms. Else the next
         // read would take a stray at 1 ms for its answer, the drive's own coming at 3 ms.
         Bench b;
         WarmUp(b, 3, Ms(3));
         const int n0 = b.drive.requests;
         b.drive.reply = [n0](int n) {
             Reply r = After(n == n0 ? Ms(32) : Ms(3));
             r.lost = n == n0 + 1; // the drive busy with the first
             if (n == n0 + 2)
                 r.also = {{Ms(1), ReadAnswer(2, 0x4242)}};
             return r;
         };
         ASSERT_TRUE(b.Read(0x1300).Right(0x1300));
         EXPECT_TRUE(b.Read(0x1310).Right(0x1310));
     }},
    {"ADrainEndsOnlyOnAQuietLine",
     [] {
         // A read answered on its second send, its register changing in between (a monitor
         // value); the second answer is doubled, and its copy comes before the first send's late
         // answer. Draining, the link counts the copy for the late answer: what follows must go
         // too, else the late answer meets the next read, whose request is lost.
         Bench b;
         WarmUp(b, 3, Ms(1));
         const int n0 = b.drive.requests;
         ScriptedDrive& drive = b.drive;
         b.drive.reply = [n0, &drive](int n) {
             Reply r = After(n == n0 ? Ms(45) : Ms(5));
             if (n == n0 + 1) {
                 drive.Set(0x1400, 0x7777);
                 r.copies = {Ms(4)};
             }
             r.lost = n == n0 + 2;
             return r;
         };
         ASSERT_EQ(b.Read(0x1400).result, LinkDone);
         EXPECT_TRUE(b.Read(0x1410).Right(0x1410));
     }},
    {"ACopyOfADrainedAnswerIsKnownForOne",
     [] {
         // With a short reply wait a read is answered on its second send, its register changing in
         // between, so the first send's late answer is no copy of the answer taken. Its own copy
         // comes after the drain's quiet, in the listen after the next read's answer: known for a
         // copy, it costs no resync.
         Bench b("ReplyWaitMs=10\n");
         WarmUp(b, 3, Ms(1));
         const int n0 = b.drive.requests;
         ScriptedDrive& drive = b.drive;
         b.drive.reply = [n0, &drive](int n) {
             Reply r = After(n == n0 ? Ms(25) : Ms(1));
             if (n == n0)
                 r.copies = {Ms(15)};
             if (n == n0 + 1)
                 drive.Set(0x1500, 0x7777);
             return r;
         };
         ASSERT_EQ(b.Read(0x1500).result, LinkDone);
         b.engine.TakeEvents();
         ASSERT_TRUE(b.Read(0x1510).Right(0x1510));
         EXPECT_EQ(b.Count(LinkEvent::Heard), 0);
         EXPECT_LE(b.line.Now() - b.LastSendAt(), Ms(10) + InterFrameQuiet + Us(10));
     }},
    {"ACopyOfAFrameJustSeenIsNotTakenForAnotherRead",
     [] {
         // After a sign: a copy 35 ms after its answer, while the next read's request is lost.
         Bench b;
         WarmUp(b, 3, Ms(1));
         MakeWary(b, Ms(1));
         const int n0 = b.drive.requests;
         b.drive.reply = [n0](int n) {
             Reply r = After(Ms(1));
             if (n == n0)
                 r.copies = {Ms(35)};
             r.lost = n == n0 + 1;
             return r;
         };
         EXPECT_TRUE(b.Read(0xC00).Right(0xC00));
         EXPECT_TRUE(b.Read(0xD00).Right(0xD00));
     }},
    {"ACopyOfAnotherEchoDoesNotConfirmALostBlockWrite",
     [] {
         Bench b;
         WarmUp(b, 3, Ms(1));
         MakeWary(b, Ms(1));
         const int n0 = b.drive.requests;
         b.drive.reply = [n0](int n) {
             Reply r = After(Ms(1));
             if (n == n0)
                 r.copies = {Ms(35)};
             r.lost = n == n0 + 1;
             return r;
         };
         // The next write covers one register more: its echo tells it from the first one's.
         EXPECT_EQ(b.WriteBlock(0x50, {1, 2}), LinkDone);
         EXPECT_EQ(b.WriteBlock(0x50, {3, 4, 5}), LinkDone);
         EXPECT_EQ(b.drive.Register(0x50), 3);
         EXPECT_EQ(b.drive.Register(0x52), 5);
     }},
    {"AfterASignTheWholeReplyWaitIsListenedThrough",
     [] {
         // A stray no one has seen at the drive's usual time, the drive's own answer slower than
         // usual but inside the reply wait.
         Bench b;
         WarmUp(b, 3, Ms(1));
         MakeWary(b, Ms(1));
         Reply r = After(Ms(12));
         r.also = {{Ms(1), ReadAnswer(2, 0x6666)}};
         Next(b, r, After(Ms(1)));
         EXPECT_TRUE(b.Read(0xE00).Right(0xE00));
     }},
    {"AnAnswerAfterAResyncStandsWhateverFollowsIt",
     [] {
         // Something answers after the drive on every request (a second device): the answer
         // after a quiet line is the drive's own and is taken, else every attempt would fail.
         Bench b;
         WarmUp(b, 3, Ms(1));
         b.drive.reply = [](int) {
             Reply r = After(Ms(1));
             r.also = {{Us(1500), ReadAnswer(2, 0x7777)}};
             return r;
         };
         EXPECT_TRUE(b.Read(0xF00).Right(0xF00));
     }},
    {"AnEarlyEchoIsNotSentAgain",
     [] {
         // On a wary line a read that comes early is asked again; a write is not: the drive would
         // apply it twice.
         Bench b;
         WarmUp(b, 3, Ms(3));
         MakeWary(b, Ms(3));
         b.drive.reply = [](int) { return After(Us(300)); };
         const int writes = b.drive.writesApplied;
         const std::size_t from = b.line.sent.size();
         EXPECT_EQ(b.Write(0x22, 9), LinkDone);
         EXPECT_EQ(b.SendsSince(from), 1);
         EXPECT_EQ(b.drive.writesApplied, writes + 1);
     }},
    {"AnotherWritesEchoAnswersNeitherAWriteNorARead",
     [] {
         // A send met by another write's echo: not used, and the link's record counts that frame
         // once (tests and benchmarks judge a line by it).
         for (bool write : {true, false}) {
             SCOPED_TRACE(write ? "write" : "read");
             Bench b;
             WarmUp(b, 3, Ms(1));
             Reply lost;
             lost.lost = true;
             lost.also = {{Ms(1), b.drive.AnswerTo(WithCrc({0, 6, 0, 0x60, 0, 4}))}};
             Next(b, lost, After(Ms(1)));
             b.engine.TakeEvents();
             if (write) {
                 EXPECT_EQ(b.Write(0x60, 5), LinkDone);
                 EXPECT_EQ(b.drive.Register(0x60), 5);
             } else {
                 EXPECT_TRUE(b.Read(0xF18).Right(0xF18));
             }
             EXPECT_EQ(b.Count(LinkEvent::Heard), 1);
         }
     }},
    {"TheListenCountsWhatCameByItsEndHoweverLateTheThreadWoke",
     [] {
         Bench b;
         WarmUp(b, 3, Ms(2));
         Reply r = After(Us(5200)); // after the listen's end, before the thread is up again
         r.also = {{Ms(2), ReadAnswer(2, 0x3434)}};
         Next(b, r, After(Ms(2)));
         b.line.wakeLate = Ms(1);
         EXPECT_TRUE(b.Read(0xF10).Right(0xF10));
     }},
    {"AThreadHeldUpAfterItsWriteTeachesNoAnswerTimeShorterThanTheDrives",
     [] {
         // The first answer is read as soon as the thread is up again, 0.3 ms after it looks at
         // the clock: timed from then, the drive would answer at once, and the listen after each
         // answer would end before the next copy comes and before the drive's own answer to it.
         Bench b;
         b.drive.reply = [](int n) {
             static const int copies[] = {3, 8, 20, 5};
             Reply r = After(Ms(5));
             r.copies = {Ms(copies[n % 4])};
             return r;
         };
         b.line.heldUp = [&b, held = false]() mutable {
             if (held || b.line.sent.size() != 1)
                 return Clock::duration{};
             held = true;
             return Clock::duration(Us(5300));
         };
         for (std::uint16_t address : {0x100, 0x103, 0x106, 0x109, 0x10C})
             EXPECT_TRUE(b.Read(address).Right(address)) << std::hex << address;
     }},
    {"AThreadHeldUpAfterEveryWriteTakesTheDrivesOwnAnswers",
     [] {
         // A loaded computer runs the thread again 1.5 ms after each write, on a line that doubles
         // every answer: read then, the drive's answer 3 ms after the request is its own, not one
         // on its way before it, and no read is asked again for it: the reads take the sends they
         // take on the same line without the hold-ups, and one more (the listen after an answer
         // runs from the clock's later look, so the line's first copy comes in it: a first sign).
         auto sends = [](bool heldUp) {
             Bench b;
             WarmUp(b, 3, Ms(3));
             b.drive.reply = [](int n) {
                 Reply r = After(Ms(3));
                 r.copies = {n % 2 ? Ms(8) : Ms(3)};
                 return r;
             };
             if (heldUp)
                 b.line.heldUp = [&b, writes = std::size_t{0}]() mutable {
                     if (b.line.sent.size() == writes)
                         return Clock::duration{};
                     writes = b.line.sent.size();
                     return Clock::duration(Us(1500));
                 };
             const int from = b.drive.requests;
             for (int i = 0; i < 20; ++i) {
                 const auto address = static_cast<std::uint16_t>(0x100 + 3 * i);
                 EXPECT_TRUE(b.Read(address).Right(address)) << i << (heldUp ? ", held up" : "");
             }
             return b.drive.requests - from;
         };
         EXPECT_LE(sends(true), sends(false) + 1);
     }},
    {"AnUnusableLineIsToldOnce",
     [] {
         Bench b;
         WarmUp(b, 3, Ms(1));
         b.drive.reply = [](int) {
             Reply r;
             r.lost = true;
             return r;
         };
         EXPECT_EQ(b.Read(0xF20).result, LinkReadError);
         EXPECT_TRUE(b.notices.empty()) << "a silent drive is a lost link, not an unusable line";
         b.drive.reply = [](int) {
             Reply r;
             r.lost = true;
             r.also = {{Ms(1), Bytes{0, 3, 4, 1, 2, 3, 4, 0, 0}}}; // garbled
             return r;
         };
         EXPECT_EQ(b.Read(0xF30).result, LinkReadError);
         EXPECT_EQ(b.Read(0xF40).result, LinkReadError);
         ASSERT_EQ(b.notices.size(), 1u);
         EXPECT_EQ(b.notices[0], LineUnusableText);
     }},
    {"AnOwedPollAnswerIsTimedFromItsFirstByte",
     [] {
         // A poll's first send is answered late, its second send's answer comes in two parts
         // after it: stored in order, the second timed from its own send and its first byte.
         Bench b;
         b.Record();
         const int n0 = b.drive.requests;
         const Bytes first = WaveFrame(0);
         const Bytes second = WaveFrame(1);
         b.drive.reply = [=](int n) {
             Reply r;
             r.lost = true;
             if (n == n0)
                 r.also = {{Ms(35), Bytes(first.begin(), first.begin() + 10)},
                           {Ms(40), Bytes(first.begin() + 10, first.end())}};
             if (n == n0 + 1)
                 r.also = {{Ms(9), Bytes(second.begin(), second.begin() + 10)},
                           {Ms(13), Bytes(second.begin() + 10, second.end())}};
             return r;
         };
         ASSERT_EQ(b.Poll(), LinkDone);
         ASSERT_EQ(b.line.sent.size(), 2u);
         const auto sends = b.line.sent;
         const std::vector<LinkEvent> owed = b.Events(LinkEvent::Owed);
         ASSERT_EQ(owed.size(), 1u);
         EXPECT_EQ(owed[0].at, sends[1].at + Ms(9));
         EXPECT_EQ(owed[0].pairedSend, sends[1].at);
         ASSERT_EQ(b.handed.size(), 2u);
         ASSERT_TRUE(b.handed[0] && b.handed[1]);
         EXPECT_EQ(b.handed[0]->sentAt, sends[0].at);
         EXPECT_EQ(b.handed[1]->sentAt, sends[1].at);
         EXPECT_EQ(b.handed[1]->firstByteAt, sends[1].at + Ms(9));
         ASSERT_EQ(WaveRingCount(), 2);
         EXPECT_EQ(TakeWaveSlot(1)[1], 0);
         TakeWaveSlot(0);
         EXPECT_EQ(TakeWaveSlot(1)[1], 16);
         TakeWaveSlot(0);
         WaveRecordState = -1;
     }},
    {"ALatePollAnswerIsNeverTimedFromALaterSend",
     [] {
         // A poll's first send is answered 45 ms late, in the second send's wait, and the second
         // send's answer follows it: each is timed from its own send, never from a later one (a
         // sample clock told a later send would count samples lost that were not).
         Bench b;
         b.Record();
         const int n0 = b.drive.requests;
         b.drive.reply = [n0](int n) {
             Reply r;
             r.lost = true;
             if (n == n0)
                 r.also = {{Ms(45), WaveFrame(0)}};
             if (n == n0 + 1)
                 r.also = {{Ms(15), WaveFrame(1)}};
             return r;
         };
         ASSERT_EQ(b.Poll(), LinkDone);
         const auto sends = b.line.sent;
         ASSERT_EQ(sends.size(), 2u);
         const std::vector<LinkEvent> events = b.engine.TakeEvents();
         std::vector<LinkEvent> answers;
         for (const LinkEvent& e : events)
             if (e.kind == LinkEvent::Taken || e.kind == LinkEvent::Owed)
                 answers.push_back(e);
         ASSERT_EQ(answers.size(), 2u);
         EXPECT_EQ(answers[0].pairedSend, sends[0].at);
         EXPECT_EQ(answers[1].pairedSend, sends[1].at);
         EXPECT_EQ(b.HandedSends(), (std::vector<Clock::time_point>{sends[0].at, sends[1].at}));
         EXPECT_EQ(WaveRingCount(), 2);
         WaveRecordState = -1;
     }},
    {"PollAnswersPiledUpBehindABusyDriveAreAllKept",
     [] {
         // A poll's eight sends go unanswered; the drive's answers to them come at once later, four
         // of nearly the largest kind, more bytes than a drive that keeps sending may leave. (The
         // poll fails first: it does not listen on for them.)
         Bench b("RecordingSilenceMs=0\n");
         b.Record();
         const int n0 = b.drive.requests;
         b.drive.reply = [n0](int n) {
             Reply r;
             r.lost = true;
             if (n == n0 + LinkAttempts - 1)
                 for (int k = 0; k < 4; ++k)
                     r.also.push_back({Ms(40), WaveFrame(k, 1548)});
             if (n == n0 + LinkAttempts)
                 r.also = {{Ms(2), WaveFrame(4, 1548)}};
             return r;
         };
         EXPECT_EQ(b.Poll(), LinkReadError);
         b.line.Idle(Ms(100));
         b.engine.TakeEvents();
         ASSERT_EQ(b.Poll(), LinkDone);
         EXPECT_EQ(b.Count(LinkEvent::Owed), 4);
         EXPECT_EQ(TakeWaveFirsts(), (std::vector<std::int32_t>{0, 1548, 2 * 1548, 3 * 1548, 4 * 1548}));
         // The drive answers in order: each answer goes to the ring timed from the oldest send
         // still owed one (the fifth from the first poll's fifth send: never a later one than its own).
         std::vector<Clock::time_point> sends;
         for (std::size_t k = 0; k < 5; ++k)
             sends.push_back(b.line.sent[k].at);
         EXPECT_EQ(b.HandedSends(), sends);
         WaveRecordState = -1;
     }},
    {"AnotherRequestsLateAnswerAheadOfOwedPollAnswersPairsWithNoSend",
     [] {
         // A poll's first send is answered late, in its second send's wait, behind a write's late
         // echo: the echo is dropped, and each poll answer is timed from its own send.
         Bench b;
         b.Record();
         const int n0 = b.drive.requests;
         const Bytes echo = b.drive.AnswerTo(WithCrc({1, 6, 0, 0x60, 0, 4}));
         b.drive.reply = [n0, echo](int n) {
             Reply r;
             r.lost = true;
             if (n == n0 + 1)
                 r.also = {{Ms(5), echo}, {Ms(8), WaveFrame(0)}, {Ms(9), WaveFrame(1)}};
             return r;
         };
         ASSERT_EQ(b.Poll(), LinkDone);
         const auto sends = b.line.sent;
         ASSERT_EQ(sends.size(), 2u);
         EXPECT_EQ(PairedSends(b.engine.TakeEvents()), (std::vector<Clock::time_point>{sends[0].at, sends[1].at}));
         EXPECT_EQ(b.HandedSends(), (std::vector<Clock::time_point>{sends[0].at, sends[1].at}));
         EXPECT_EQ(TakeWaveFirsts(), (std::vector<std::int32_t>{0, 16}));
         WaveRecordState = -1;
     }},
    {"AReadAnswerInAPollsWaitLeavesItsSendOwed",
     [] {
         // In a poll's wait a code-3 answer too long for a recording answer (another request's),
         // then, after the poll was sent again, the first send's late answer: it is timed from the
         // first send, and the second send's answer from the second.
         Bench b;
         b.Record();
         const Bytes other = LongReadAnswer();
         const int n0 = b.drive.requests;
         b.drive.reply = [n0, other](int n) {
             Reply r;
             r.lost = true;
             if (n == n0)
                 r.also = {{Ms(5), other}, {Ms(45), WaveFrame(0)}};
             if (n == n0 + 1)
                 r.also = {{Ms(15), WaveFrame(1)}};
             if (n == n0 + 2)
                 r.also = {{Ms(5), WaveFrame(2)}};
             return r;
         };
         ASSERT_EQ(b.Poll(), LinkDone);
         ASSERT_EQ(b.Poll(), LinkDone);
         const auto sends = b.line.sent;
         ASSERT_EQ(sends.size(), 3u);
         EXPECT_EQ(PairedSends(b.engine.TakeEvents()),
                   (std::vector<Clock::time_point>{sends[0].at, sends[1].at, sends[2].at}));
         EXPECT_EQ(b.HandedSends(), (std::vector<Clock::time_point>{sends[0].at, sends[1].at, sends[2].at}));
         EXPECT_EQ(TakeWaveFirsts(), (std::vector<std::int32_t>{0, 16, 32}));
         WaveRecordState = -1;
     }},
    {"AnotherRequestsLongAnswerInAResyncIsNoOnesAndHoldsNothing",
     [] {
         // Two code-3 answers too long for recording answers in a poll's wait: the second comes
         // during the resync after the first, and goes like anything else that is no one's.
         Bench b;
         b.Record();
         const Bytes other = LongReadAnswer();
         const int n0 = b.drive.requests;
         b.drive.reply = [n0, other](int n) {
             Reply r;
             r.lost = true;
             if (n == n0)
                 r.also = {{Ms(5), other}, {Ms(10), other}};
             if (n == n0 + 1)
                 r.also = {{Ms(2), WaveFrame(0)}};
             return r;
         };
         const auto start = b.line.Now();
         ASSERT_EQ(b.Poll(), LinkDone);
         EXPECT_LE(b.line.Now() - start, Ms(50));
         EXPECT_EQ(TakeWaveFirsts(), (std::vector<std::int32_t>{0}));
         WaveRecordState = -1;
     }},
    {"APollInStepIsNotHeldByASlowPollAnswerBefore",
     [] {
         Bench b;
         b.Record();
         const int n0 = b.drive.requests;
         b.drive.reply = [n0](int n) {
             Reply r;
             r.lost = true;
             r.also = {{n == n0 + 2 ? Ms(20) : Ms(2), WaveFrame(n - n0)}};
             return r;
         };
         for (int i = 0; i < 4; ++i)
             ASSERT_EQ(b.Poll(), LinkDone);
         EXPECT_LE(b.line.Now() - b.LastSendAt(), Ms(2) + Us(10));
         WaveRecordState = -1;
     }},
    {"AfterASignACopyOfAPollAnswerIsNotTakenForTheNext",
     [] {
         // One slow poll answer, then a sign; a poll answer's copy 3 ms after it would meet the
         // next poll before that poll's own answer.
         Bench b;
         b.Record();
         int n0 = b.drive.requests;
         b.drive.reply = [&n0](int n) {
             Reply r;
             r.lost = true;
             r.also = {{n == n0 + 2 ? Ms(20) : Ms(2), WaveFrame(n - n0)}};
             return r;
         };
         for (int i = 0; i < 4; ++i)
             ASSERT_EQ(b.Poll(), LinkDone);
         MakeWary(b, Ms(2));
         n0 = b.drive.requests - 4;
         b.drive.reply = [&n0](int n) {
             Reply r;
             r.lost = true;
             r.also = {{Ms(2), WaveFrame(n - n0)}};
             if (n == n0 + 4)
                 r.also.push_back({Ms(5), WaveFrame(n - n0)});
             return r;
         };
         ASSERT_EQ(b.Poll(), LinkDone);
         ASSERT_EQ(b.Poll(), LinkDone);
         EXPECT_EQ(TakeWaveFirsts(), (std::vector<std::int32_t>{0, 16, 32, 48, 64, 80}));
         WaveRecordState = -1;
     }},
    {"AnEchoAwaitedWhilePollsAreOwedIsTaken",
     [] {
         // A poll whose first send the drive never got stays owed an answer; a block write's echo
         // after it is the write's, not another request's frame ahead of recording answers.
         Bench b;
         b.Record();
         WarmUp(b, 3, Ms(1));
         const int n0 = b.drive.requests;
         b.drive.reply = [n0](int n) {
             Reply r = After(Ms(1));
             r.lost = n == n0 || n == n0 + 1;
             if (n == n0 + 1)
                 r.also = {{Ms(2), WaveFrame(0)}};
             return r;
         };
         ASSERT_EQ(b.Poll(), LinkDone);
         const std::size_t from = b.line.sent.size();
         EXPECT_EQ(b.WriteBlock(0x50, {1, 2}), LinkDone);
         EXPECT_EQ(b.SendsSince(from), 1);
         EXPECT_EQ(b.drive.Register(0x51), 2);
         WaveRecordState = -1;
     }},
    {"AnEchoEqualToAnotherWritesIsTakenWhenNothingElseComes",
     [] {
         // After a sign, two block writes to the same registers on a line that doubles nothing: the
         // second one's echo is the same bytes as the first one's, and is its own.
         Bench b;
         WarmUp(b, 3, Ms(1));
         MakeWary(b, Ms(1));
         const int writes = b.drive.writesApplied;
         const std::size_t from = b.line.sent.size();
         EXPECT_EQ(b.WriteBlock(0x58, {1, 2}), LinkDone);
         EXPECT_EQ(b.WriteBlock(0x58, {3, 4}), LinkDone);
         EXPECT_EQ(b.SendsSince(from), 2);
         EXPECT_EQ(b.drive.writesApplied, writes + 2);
         EXPECT_EQ(b.drive.Register(0x59), 4);
     }},
    {"AStrayFrameBeforeOrAfterAWritesEchoDoesNotSendItAgain",
     [] {
         // A stray read answer at the drive's usual time with the write's echo right after it; or
         // the echo, then the stray in the listen after it; or the stray, and the echo held back by
         // the computer past the reply wait.
         for (auto [echoMs, strayMs] : {std::pair{2, 1}, std::pair{1, 2}, std::pair{45, 1}}) {
             SCOPED_TRACE("echo after " + std::to_string(echoMs) + " ms, stray after " + std::to_string(strayMs));
             Bench b;
             WarmUp(b, 3, Ms(1));
             Reply r = After(Ms(echoMs));
             r.also = {{Ms(strayMs), ReadAnswer(2, 0x5151)}};
             Next(b, r, After(Ms(1)));
             ExpectWrittenOnce(b, 0x62, 7);
             EXPECT_TRUE(b.Read(0xB30).Right(0xB30));
         }
     }},
    {"AWritesEchoTheComputerHeldBackIsTakenNotSentAgain",
     [] {
         // The drive echoes at once, but the computer hands the echo over 45 ms after the send (a
         // stalled machine): past the reply wait, within one more. The write goes once.
         for (bool fixed : {false, true}) {
             SCOPED_TRACE(fixed ? "fixed wait" : "early");
             Bench b(fixed ? "FixedReplyWait=1\n" : "");
             WarmUp(b, 3, Ms(1));
             Next(b, After(Ms(45)), After(Ms(1)));
             ExpectWrittenOnce(b, 0x66, 11);
             const int writes = b.drive.writesApplied;
             Next(b, After(Ms(45)), After(Ms(1)));
             const std::size_t from = b.line.sent.size();
             EXPECT_EQ(b.WriteBlock(0x68, {1, 2}), LinkDone);
             EXPECT_EQ(b.SendsSince(from), 1);
             EXPECT_EQ(b.drive.writesApplied, writes + 1);
             EXPECT_TRUE(b.Read(0xB50).Right(0xB50));
         }
     }},
    {"ALostWriteGoesAgainAfterOneMoreReplyWait",
     [] {
         // The listen-on costs a write whose request was lost one reply wait: a silent drive's
         // write still fails after its eight sends, each listened after for two reply waits.
         Bench b;
         WarmUp(b, 3, Ms(1));
         Reply lost;
         lost.lost = true;
         Next(b, lost, After(Ms(1)));
         const std::size_t from = b.line.sent.size();
         const int writes = b.drive.writesApplied;
         EXPECT_EQ(b.Write(0x6A, 5), LinkDone);
         ASSERT_EQ(b.SendsSince(from), 2);
         EXPECT_EQ(b.drive.writesApplied, writes + 1);
         const auto resentAfter = b.line.sent[from + 1].at - b.line.sent[from].at;
         EXPECT_GE(resentAfter, Ms(60));
         EXPECT_LE(resentAfter, Ms(60) + InterFrameQuiet + Us(100));
         const std::size_t first = b.line.sent.size();
         b.drive.reply = [](int) {
             Reply r;
             r.lost = true;
             return r;
         };
         const auto start = b.line.Now();
         EXPECT_EQ(b.Write(0x6A, 6), LinkReadError);
         EXPECT_EQ(b.SendsSince(first), LinkAttempts);
         EXPECT_EQ(b.drive.Register(0x6A), 5);
         EXPECT_LE(b.line.Now() - start, LinkAttempts * (2 * Ms(30) + InterFrameQuiet) + Us(100));
     }},
    {"AWriteWhenADriveThoughtSilentAnswersAgainIsNotSentAgain",
     [] {
         // A read the drive left unanswered on every send; the next request, a write, is answered:
         // its echo is known by its bytes and taken, and the late answers the read may still get
         // are waited for before the request after it.
         Bench b;
         WarmUp(b, 3, Ms(1));
         FailSilently(b, 0x910);
         ExpectWrittenOnce(b, 0x64, 3);
         EXPECT_TRUE(b.Read(0xA10).Right(0xA10));
     }},
    {"OneLateAnswerIsNoLastingSign",
     [] {
         // A read answered late once, then saves by a drive that drops the sends it gets while
         // busy (150 ms): a read's late answer tells nothing of a write's echoes, and no save holds
         // the read after it. A save whose late echoes the drive does send has the next save's
         // waited for; when those never come, the sign is gone again.
         Bench b;
         WarmUp(b, 3, Ms(1));
         auto deafSave = [&b](std::uint16_t value) {
             SlowSave(b, true);
             EXPECT_EQ(b.Write(0x20, value), LinkDone);
             EXPECT_EQ(b.drive.Register(0x20), value);
             const auto doneAt = b.line.Now();
             EXPECT_TRUE(b.Read(0xB40).Right(0xB40));
             return b.LastSendAt() - doneAt;
         };
         const int n0 = b.drive.requests;
         b.drive.reply = [n0](int n) { return After(n == n0 ? Ms(45) : Ms(1)); };
         ASSERT_TRUE(b.Read(0x700).Right(0x700));
         b.engine.TakeEvents();
         ASSERT_TRUE(b.Read(0x710).Right(0x710));
         ASSERT_EQ(b.Count(LinkEvent::Owed), 1); // the late answer, waited for
         for (std::uint16_t v : {1, 2, 3})
             EXPECT_LE(deafSave(v), Ms(100)) << "save " << v;
         SlowSave(b, false);
         EXPECT_EQ(b.Write(0x20, 4), LinkDone);
         b.line.Idle(Ms(400)); // its late echoes arrive
         EXPECT_TRUE(b.Read(0xB10).Right(0xB10));
         EXPECT_GT(deafSave(5), Ms(100)); // the drive has sent a save's late echoes: waited for
         EXPECT_LE(deafSave(6), Ms(100)); // those of the save before never came
     }},
    {"AWriteARecordingPollCarriesIsAppliedOnce",
     [] {
         // The drive answers each poll 2 ms after it, and applies the write the poll carries; the
         // computer holds every answer back until `holdMs` after the first send (a stalled
         // machine), and in the last row the request after the one that carries the write is lost.
         // The write rides on one send: the drive gets it once, and the write is accepted once its
         // send is known to have reached the drive.
         for (auto [holdMs, nextLost] : {std::pair{0, false}, std::pair{40, false}, std::pair{100, false},
                                         std::pair{250, false}, std::pair{40, true}}) {
             SCOPED_TRACE("answers held " + std::to_string(holdMs) + " ms" +
                          (nextLost ? ", the next request lost" : ""));
             Bench b;
             b.Record();
             ScriptedDrive& drive = b.drive;
             ScriptedLine& line = b.line;
             int carried = 0;
             std::optional<Clock::time_point> stallFrom;
             const int n0 = b.drive.requests;
             b.drive.reply = [&drive, &line, &carried, &stallFrom, holdMs, nextLost, n0](int n) {
                 Reply r;
                 r.lost = true;
                 const Clock::time_point now = line.Now();
                 if (CarriesWrite(drive.request)) {
                     ++carried;
                     drive.Set(0x2650, static_cast<std::uint16_t>(drive.request[9] << 8 | drive.request[10]));
                 }
                 if (nextLost && n == n0 + 1)
                     return r;
                 if (!stallFrom)
                     stallFrom = now;
                 const Clock::time_point at = std::max(now + Ms(2), *stallFrom + Ms(holdMs));
                 r.also = {{at - now, WaveFrame(n)}};
                 return r;
             };
             WriteDuringRecording write(b, 0x2650, 0x1234);
             for (int i = 0; i < 4; ++i)
                 ASSERT_EQ(b.Poll(), LinkDone);
             EXPECT_EQ(write.Result(), LinkIdle);
             EXPECT_EQ(carried, 1);
             EXPECT_EQ(b.drive.Register(0x2650), 0x1234);
             WaveRecordState = -1;
         }
     }},
    {"AWriteWhosePollWasLostRidesAgainOnceItsAnswerCannotCome",
     [] {
         // The poll that first carries the write is lost on its way; the drive answers every other
         // poll after 2 ms, and the polls go every 30 ms. The write rides on no poll while the
         // lost one's answer could still come (the drive may have got it), and on the next poll
         // once it cannot: the drive gets it once.
         Bench b;
         b.Record();
         ScriptedDrive& drive = b.drive;
         ScriptedLine& line = b.line;
         std::vector<Clock::time_point> carried;
         b.drive.reply = [&drive, &line, &carried](int n) {
             Reply r;
             r.lost = true;
             if (CarriesWrite(drive.request)) {
                 carried.push_back(line.Now());
                 if (carried.size() == 1)
                     return r;
                 drive.Set(0x2650, static_cast<std::uint16_t>(drive.request[9] << 8 | drive.request[10]));
             }
             r.also = {{Ms(2), WaveFrame(n)}};
             return r;
         };
         WriteDuringRecording write(b, 0x2650, 0x1234);
         for (int i = 0; i < 30; ++i) {
             const auto start = b.line.Now();
             ASSERT_EQ(b.Poll(), LinkDone);
             b.line.Idle(Ms(30) - (b.line.Now() - start));
         }
         EXPECT_EQ(write.Result(), LinkIdle);
         ASSERT_EQ(carried.size(), 2u);
         EXPECT_GE(carried[1] - carried[0], Ms(DefaultLateAnswerMs));
         EXPECT_EQ(b.drive.Register(0x2650), 0x1234);
         WaveRecordState = -1;
     }},
    {"ARecordingPollListensOnForAStalledComputersLump",
     [] {
         // The line delivers nothing for 600 ms, then the answers to all eight sends of a poll in
         // one lump: the poll is done, each answer kept in order and timed from its own send, and
         // nothing more is sent. A drive that never answers again fails the next poll
         // RecordingSilenceMs after its first send.
         Bench b;
         b.Record();
         Reply lump;
         lump.lost = true;
         for (int k = 0; k < LinkAttempts; ++k)
             lump.also.push_back({Ms(600), WaveFrame(k)});
         Reply silent;
         silent.lost = true;
         Next(b, lump, silent);
         ASSERT_EQ(b.Poll(), LinkDone);
         ASSERT_EQ(b.line.sent.size(), static_cast<std::size_t>(LinkAttempts));
         std::vector<Clock::time_point> sends;
         std::vector<std::int32_t> firsts;
         for (int k = 0; k < LinkAttempts; ++k) {
             sends.push_back(b.line.sent[static_cast<std::size_t>(k)].at);
             firsts.push_back(16 * k);
         }
         EXPECT_EQ(b.HandedSends(), sends);
         EXPECT_EQ(TakeWaveFirsts(), firsts);
         const std::size_t from = b.line.sent.size();
         ASSERT_EQ(b.Poll(), LinkReadError);
         EXPECT_EQ(b.SendsSince(from), LinkAttempts);
         const auto failedAfter = b.line.Now() - b.line.sent[from].at;
         EXPECT_GE(failedAfter, Ms(DefaultRecordingSilenceMs));
         EXPECT_LE(failedAfter, Ms(DefaultRecordingSilenceMs + 5));
         WaveRecordState = -1;
     }},
    {"ARecordingsWriteIsAcceptedOnlyOnAnAnswerToItsCarryingSend",
     [] {
         // Polls 30 ms apart, each answered 2 ms after its send; the first send of the poll before
         // the write is answered 40 to 200 ms late while its second send is answered at once, and
         // the first send that carries the write is lost on its way: that late answer comes in its
         // wait. The write is accepted only once the drive has it, and the drive gets it once.
         for (int lateMs : {40, 45, 60, 100, 200}) {
             SCOPED_TRACE("the poll before answered " + std::to_string(lateMs) + " ms late");
             const CarriedWriteOutcome o = WriteAfterALatePoll(lateMs);
             EXPECT_EQ(o.result, std::optional<LinkResult>(LinkIdle));
             EXPECT_EQ(o.applied, 1);
         }
     }},
    {"ARecordingsWriteUnderAConstantHoldUpIsAppliedOnce",
     [] {
         // The computer hands every answer over 100 or 250 ms after its send, in order: the polls
         // meet silence and go again, and the answers come behind them. The write rides on one
         // send, is not carried again while the answers are behind, and is accepted once they show
         // that the drive got it.
         for (int holdMs : {100, 250}) {
             SCOPED_TRACE("answers held " + std::to_string(holdMs) + " ms");
             Bench b;
             InOrderDrive drive;
             drive.heldUntil = [holdMs](int, Clock::time_point sentAt) { return sentAt + Ms(holdMs); };
             drive.Install(b);
             ASSERT_TRUE(b.engine.QueueWrite(0x2650, 0x4321));
             EXPECT_EQ(b.PollUntilSettled(), std::optional<LinkResult>(LinkIdle));
             b.PollFor(Ms(1000));
             EXPECT_EQ(b.drive.Applied(0x2650, 0x4321), 1);
         }
     }},
    {"AnEarlyAnswerEqualToAFrameHeardIsACopyAfterAResyncToo",
     [] {
         // On a line that has shown a sign, a read whose first request is lost goes again after a
         // quiet reply wait; 0.5 ms after that send, sooner than the drive has ever answered, comes
         // a copy of the answer another read took, and the drive's own answer comes only 45 ms
         // later: the copy is not taken.
         Bench b;
         WarmUp(b, 3, Ms(3));
         MakeWary(b, Ms(3));
         ASSERT_TRUE(b.Read(0x400).Right(0x400));
         const int n0 = b.drive.requests;
         b.drive.reply = [n0](int n) {
             Reply r = After(n == n0 + 1 ? Ms(45) : Ms(3));
             r.lost = n == n0;
             if (n == n0 + 1)
                 r.also = {{Us(500), ReadAnswer({ScriptedDrive::Initial(0x400), ScriptedDrive::Initial(0x401)})}};
             return r;
         };
         EXPECT_TRUE(b.Read(0x500).Right(0x500));
     }},
    {"CopiesWithNoAnswerAfterThemAreASign",
     [] {
         // After a sign, seven reads in step; the next read's request is lost and only copies of
         // the answers the two reads before took come in its wait: dropped, and, with no answer
         // after them, a sign themselves (one of them alone may have been its own answer, equal to
         // another's). The read after that, its request lost too, meets another such copy at the
         // drive's answer time: copies are still watched for, and it is not taken.
         Bench b;
         WarmUp(b, 3, Ms(3));
         MakeWary(b, Ms(3));
         for (std::uint16_t i = 0; i < 7; ++i)
             ASSERT_TRUE(b.Read(static_cast<std::uint16_t>(0x600 + 4 * i)).Right(0x600 + 4 * i));
         const int n0 = b.drive.requests;
         b.drive.reply = [n0](int n) {
             Reply r = After(Ms(3));
             r.lost = n == n0 || n == n0 + 2;
             if (n == n0)
                 r.also = {{Ms(3), ReadAnswer({ScriptedDrive::Initial(0x618), ScriptedDrive::Initial(0x619)})},
                           {Ms(6), ReadAnswer({ScriptedDrive::Initial(0x614), ScriptedDrive::Initial(0x615)})}};
             if (n == n0 + 2)
                 r.also = {{Ms(3), ReadAnswer({ScriptedDrive::Initial(0x700), ScriptedDrive::Initial(0x701)})}};
             return r;
         };
         EXPECT_TRUE(b.Read(0x700).Right(0x700));
         EXPECT_TRUE(b.Read(0x710).Right(0x710));
     }},
    {"ACopyJustBeforeASendTellsALineNotQuiet",
     [] {
         // After a sign, a read's request is lost; when the reply wait has passed in silence, a copy
         // of another read's answer comes in the gap the link keeps before it sends again. It is
         // dropped, and the line was not quiet: the next send's answer is not taken as the drive's
         // own whatever it is. That send is lost too, and another such copy comes at the drive's
         // answer time: it is not taken.
         Bench b;
         WarmUp(b, 3, Ms(3));
         MakeWary(b, Ms(3));
         ASSERT_TRUE(b.Read(0x400).Right(0x400));
         ASSERT_TRUE(b.Read(0x410).Right(0x410));
         const int n0 = b.drive.requests;
         b.drive.reply = [n0](int n) {
             Reply r = After(Ms(3));
             r.lost = n == n0 || n == n0 + 1;
             if (n == n0)
                 r.also = {{Us(DefaultReplyWaitMs * 1000 + 500),
                            ReadAnswer({ScriptedDrive::Initial(0x400), ScriptedDrive::Initial(0x401)})}};
             if (n == n0 + 1)
                 r.also = {{Ms(3), ReadAnswer({ScriptedDrive::Initial(0x410), ScriptedDrive::Initial(0x411)})}};
             return r;
         };
         EXPECT_TRUE(b.Read(0x500).Right(0x500));
     }},
    {"ACopyOfARecordingAnswerSoonerThanTheDriveAnswersIsDropped",
     [] {
         // Reads have taught the link a drive answering after 8 ms. In a recording, the first poll
         // is answered after 8 ms; 0.5 ms after the second poll's send comes a copy of that answer,
         // then a read's late answer, then the poll's own answer after 8 ms. The copy is dropped:
         // the read's answer is then no recording answer's beginning, and the poll's own answer is
         // taken, each answer stored once.
         Bench b;
         WarmUp(b, 3, Ms(8));
         b.Record();
         const int n0 = b.drive.requests;
         b.drive.reply = [n0](int n) {
             Reply r = After(Ms(8));
             r.answer = WaveFrame(n - n0);
             if (n == n0 + 1)
                 r.also = {{Us(500), WaveFrame(0)}, {Ms(2), ReadAnswer(2, 0x1357)}};
             return r;
         };
         ASSERT_EQ(b.PollOnGrid(), LinkDone);
         const std::size_t from = b.line.sent.size();
         ASSERT_EQ(b.Poll(), LinkDone);
         EXPECT_EQ(b.SendsSince(from), 1);
         EXPECT_EQ(TakeWaveFirsts(), (std::vector<std::int32_t>{0, 16}));
         WaveRecordState = -1;
     }},
    {"AFrameThatCountsOffAnOwedSendLengthensTheListen",
     [] {
         // After a sign, block writes to the same registers (their echoes all alike). The first
         // write's first echo comes 90 or 110 ms late, after its second send's echo, and counts off
         // that first send: in the listen after the second echo (its copy 8 ms later follows it
         // into the listen), or in the listen after a read's answer (its copy 20 ms later follows it
         // there); or both of the first write's echoes come 90 ms late, so the one taken came late
         // for its send, its copy 3 ms later counts off no send, and the second echo, still owed,
         // is waited for. The next write's request is lost: nothing is taken for its echo.
         struct Row {
             const char* what;
             Clock::duration late;
             bool bothLate;
             Clock::duration copy;
             bool readBetween;
         };
         for (const Row& row : {Row{"the first echo late", Ms(90), false, Ms(8), false},
                                Row{"the first echo late, a read between", Ms(110), false, Ms(20), true},
                                Row{"both echoes late", Ms(90), true, Ms(3), false}}) {
             SCOPED_TRACE(row.what);
             Bench b;
             WarmUp(b, 3, Ms(1));
             MakeWary(b, Ms(1));
             const int n0 = b.drive.requests;
             const int lost = n0 + (row.readBetween ? 3 : 2);
             b.drive.reply = [n0, lost, row](int n) {
                 Reply r = After(n == n0 || (row.bothLate && n == n0 + 1) ? row.late : Ms(1));
                 if (n == n0)
                     r.copies = {row.copy};
                 r.lost = n == lost;
                 return r;
             };
             ASSERT_EQ(b.WriteBlock(0x40, {1, 2}), LinkDone);
             if (row.readBetween) {
                 ASSERT_TRUE(b.Read(0xB90).Right(0xB90));
             }
             ExpectBlockWrittenOnce(b, 0x40, {3, 4});
         }
     }},
    {"BytesOfNoFrameInAWritesWaitDoNotSendItAgain",
     [] {
         // A garbled frame in a write's wait, before its echo, or run into it: the echo is taken,
         // and the write goes once.
         const Bytes garbled{0, 3, 4, 1, 2, 3, 4, 0, 0};
         for (Clock::duration garbledAt : {Clock::duration(Us(300)), Clock::duration(Ms(1))}) {
             SCOPED_TRACE("garbled bytes " + std::to_string(garbledAt.count() / 1000) + " us after the send");
             Bench b;
             WarmUp(b, 3, Ms(1));
             Reply r = After(Ms(1));
             r.also = {{garbledAt, garbled}};
             Next(b, r, After(Ms(1)));
             ExpectWrittenOnce(b, 0x64, 9);
         }
     }},
    {"ACommandIsNotSentAgainWhileAnEarlierSendsAnswerMayCome",
     [] {
         // A drive that echoes every write 150 or 70 ms late: a command goes once and acts once; a
         // value goes again after each send's two reply waits (at 0, 61.75 and 123.5 ms).
         struct Row {
             int lateMs;
             WriteKind kind;
             int sends;
         };
         for (const Row& row : {Row{150, WriteKind::Command, 1}, Row{70, WriteKind::Command, 1},
                                Row{150, WriteKind::Value, 3}, Row{70, WriteKind::Value, 2}}) {
             SCOPED_TRACE(std::string(row.kind == WriteKind::Command ? "command" : "value") + ", echoes " +
                          std::to_string(row.lateMs) + " ms late");
             Bench b;
             WarmUp(b, 3, Ms(1));
             ScriptedDrive& drive = b.drive;
             b.drive.reply = [&drive, row](int) { return After(drive.request[1] == 6 ? Ms(row.lateMs) : Ms(1)); };
             const std::size_t from = b.line.sent.size();
             EXPECT_EQ(b.engine.WriteSingleRegister(0, 0x1100, 0xF03C, row.kind), LinkDone);
             EXPECT_EQ(b.SendsSince(from), row.sends);
             EXPECT_EQ(b.drive.Applied(0x1100, 0xF03C), row.sends);
             b.line.Idle(Ms(500));
             EXPECT_TRUE(b.Read(0xB80).Right(0xB80));
         }
     }},
    {"ACommandWhoseRequestWasLostGoesAgainOnlyOnceItsAnswerCannotCome",
     [] {
         Bench b;
         WarmUp(b, 3, Ms(1));
         Reply lost;
         lost.lost = true;
         Next(b, lost, After(Ms(1)));
         const std::size_t from = b.line.sent.size();
         EXPECT_EQ(b.engine.WriteSingleRegister(0, 0x1100, 0xBB00, WriteKind::Command), LinkDone);
         ASSERT_EQ(b.SendsSince(from), 2);
         EXPECT_GE(b.line.sent[from + 1].at - b.line.sent[from].at, Ms(DefaultLateAnswerMs));
         EXPECT_EQ(b.drive.Applied(0x1100, 0xBB00), 1);
     }},
    {"ARecordingsCommandRidesAgainOnlyWhenNoAnswerCameSinceItsSend",
     [] {
         // The first send that carries a command is lost: the poll sends nothing more until that
         // send's answer can no longer come, and then carries it again.
         Bench b;
         InOrderDrive drive;
         int carried = 0;
         drive.lost = [&carried](int, const Bytes& request) { return CarriesWrite(request) && carried++ == 0; };
         drive.Install(b);
         b.PollFor(Ms(150));
         ASSERT_TRUE(b.engine.QueueWrite(0x2650, 0xF023, WriteKind::Command));
         EXPECT_EQ(b.PollUntilSettled(), std::optional<LinkResult>(LinkIdle));
         b.PollFor(Ms(600));
         EXPECT_EQ(b.drive.Applied(0x2650, 0xF023), 1);
         std::vector<Clock::time_point> carrying;
         for (const auto& sent : b.line.sent)
             if (CarriesWrite(sent.frame))
                 carrying.push_back(sent.at);
         ASSERT_EQ(carrying.size(), 2u);
         EXPECT_GE(carrying[1] - carrying[0], Ms(DefaultLateAnswerMs));
     }},
    {"ARecordingsValueGoesAgainOnlyWhenTheAnswersShowItsSendLost",
     [] {
         // The send that carries the write is answered 70 ms late, past the poll's listen, in the
         // wait of the poll's next send, which itself is lost: as many answers as sends after the
         // carrying one, so they do not show it reached the drive. The first answer since came
         // later after a send than the drive answers, as the carrying send's late answer does: the
         // write is not carried again (it ends unsettled), and the drive has it once.
         Bench b;
         InOrderDrive drive;
         std::optional<int> carrying;
         drive.lost = [&carrying](int n, const Bytes& request) {
             if (CarriesWrite(request))
                 carrying = n;
             return carrying && n == *carrying + 1;
         };
         drive.heldUntil = [&carrying](int n, Clock::time_point sentAt) -> std::optional<Clock::time_point> {
             if (carrying && n == *carrying)
                 return sentAt + Ms(70);
             return std::nullopt;
         };
         drive.Install(b);
         b.PollFor(Ms(150));
         ASSERT_TRUE(b.engine.QueueWrite(0x2650, 0x0088));
         EXPECT_EQ(b.PollUntilSettled(), std::optional<LinkResult>(LinkTimeout));
         b.PollFor(Ms(600));
         EXPECT_EQ(b.drive.Applied(0x2650, 0x0088), 1);
     }},
    {"ARecordingsWriteSentOnceRidesOnce",
     [] {
         // Its carrying send lost, a write sent once is carried on no other send; it ends unsettled
         // when its wait has passed on the link's clock.
         Bench b;
         InOrderDrive drive;
         drive.lost = [](int, const Bytes& request) { return CarriesWrite(request); };
         drive.Install(b);
         b.PollFor(Ms(150));
         ASSERT_TRUE(b.engine.QueueWrite(0x2650, 0x0077, WriteKind::Once));
         EXPECT_EQ(b.PollUntilSettled(), std::optional<LinkResult>(LinkTimeout));
         int carried = 0;
         for (const auto& sent : b.line.sent)
             carried += CarriesWrite(sent.frame);
         EXPECT_EQ(carried, 1);
     }},
    {"ACopyOfARecordingAnswerCountsForNoSend",
     [] {
         // The carrying send is lost on a line that doubles every answer 5 ms later: the copies do
         // not make up for its answer. The write is accepted only once the drive has it.
         Bench b;
         InOrderDrive drive;
         int carried = 0;
         drive.lost = [&carried](int, const Bytes& request) { return CarriesWrite(request) && carried++ == 0; };
         drive.copies = {Ms(5)};
         drive.Install(b);
         b.PollFor(Ms(150));
         ASSERT_TRUE(b.engine.QueueWrite(0x2650, 0x0055));
         const std::optional<LinkResult> result = b.PollUntilSettled();
         ASSERT_TRUE(result.has_value());
         EXPECT_EQ(b.drive.Applied(0x2650, 0x0055), *result == LinkIdle ? 1 : 0);
         b.PollFor(Ms(600));
         EXPECT_LE(b.drive.Applied(0x2650, 0x0055), 1);
     }},
    {"AReadsAnswerAheadOfARecordingAnswerIsNotTakenForIts",
     [] {
         // A copy of another read's answer runs into the poll's own answer: it is dropped, and the
         // recording answer behind it is the poll's.
         Bench b;
         b.Record();
         const Bytes copy = ReadAnswer(2, 0x1357);
         b.drive.reply = [copy](int n) {
             Reply r = After(Ms(2));
             Bytes both = copy;
             const Bytes wave = WaveFrame(n);
             both.insert(both.end(), wave.begin(), wave.end());
             r.lost = true;
             r.also = {{Ms(2), both}};
             return r;
         };
         const std::size_t from = b.line.sent.size();
         ASSERT_EQ(b.Poll(), LinkDone);
         EXPECT_EQ(b.SendsSince(from), 1);
         EXPECT_EQ(WaveRingCount(), 1);
         WaveRecordState = -1;
     }},
    {"AWriteSettledInItsPollsWaitRidesOnNoFurtherSend",
     [] {
         // Reads have taught the link a slow drive (20 ms); the poll that carries the write is
         // answered after 3 ms, sooner than that: set aside as an earlier send's, yet it counts
         // for the carrying send. When the poll then goes again, it carries the write no more.
         Bench b;
         WarmUp(b, 3, Ms(20));
         InOrderDrive drive;
         drive.turnaround = Ms(3);
         drive.Install(b);
         ScriptedDrive& scripted = b.drive;
         auto inOrder = scripted.reply;
         scripted.reply = [inOrder, &scripted](int n) {
             Reply r = inOrder(n);
             if (CarriesWrite(scripted.request))
                 r.copies.clear();
             return r;
         };
         ASSERT_TRUE(b.engine.QueueWrite(0x2650, 0x0066));
         EXPECT_EQ(b.PollUntilSettled(), std::optional<LinkResult>(LinkIdle));
         b.PollFor(Ms(300));
         int carried = 0;
         for (const auto& sent : b.line.sent)
             carried += CarriesWrite(sent.frame);
         EXPECT_EQ(carried, 1);
         EXPECT_EQ(b.drive.Applied(0x2650, 0x0066), 1);
     }},
};

INSTANTIATE_TEST_SUITE_P(DriveLinkEngine, DriveLinkEngineRule, ::testing::ValuesIn(RuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A computer that hands every answer over `holdMs` after its send, in order (from just past the
// polls' 30 ms interval up), during a recording whose writes are each carried first by a send that
// is lost on its way (or, in the rows without loss, by one the drive gets). The drive's own count
// of what it applied judges each write: one reported written (130) was applied, and with nothing
// lost each is applied once.
struct HeldRecordingRow {
    int holdMs;
    WriteKind kind;
    bool carryingLost;
};

std::ostream& operator<<(std::ostream& os, const HeldRecordingRow& row) {
    return os << row.holdMs << " ms, "
              << (row.kind == WriteKind::Value     ? "value"
                  : row.kind == WriteKind::Command ? "command"
                                                   : "once")
              << (row.carryingLost ? ", carrying send lost" : "");
}

class DriveLinkEngineHeldRecording : public ::testing::TestWithParam<HeldRecordingRow> {};

TEST_P(DriveLinkEngineHeldRecording, NoWriteIsReportedWrittenThatTheDriveDidNotApply) {
    const HeldRecordingRow row = GetParam();
    constexpr int Writes = 20;
    const HeldRecordingCounts c = RunHeldRecording(row.holdMs, row.kind, row.carryingLost, Writes);
    std::printf("[ held     ] %s: %d of %d accepted, %d of them never applied; %d applied once, %d twice\n",
                ::testing::PrintToString(row).c_str(), c.accepted, c.writes, c.acceptedNotApplied, c.appliedOnce,
                c.appliedTwice);
    ASSERT_EQ(c.writes, Writes);
    EXPECT_EQ(c.acceptedNotApplied, 0);
    if (row.kind != WriteKind::Value) {
        EXPECT_EQ(c.appliedTwice, 0);
    }
    if (!row.carryingLost) {
        EXPECT_EQ(c.appliedOnce, Writes);
    }
}

std::vector<HeldRecordingRow> HeldRecordingRows() {
    std::vector<HeldRecordingRow> rows;
    for (int holdMs : {31, 32, 40, 60, 100, 250})
        for (WriteKind kind : {WriteKind::Value, WriteKind::Command, WriteKind::Once})
            for (bool lost : {true, false})
                rows.push_back({holdMs, kind, lost});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(DriveLinkEngine, DriveLinkEngineHeldRecording, ::testing::ValuesIn(HeldRecordingRows()),
                         [](const auto& info) {
                             const HeldRecordingRow& row = info.param;
                             return "Held" + std::to_string(row.holdMs) + "Ms" +
                                    (row.kind == WriteKind::Value     ? "Value"
                                     : row.kind == WriteKind::Command ? "Command"
                                                                      : "Once") +
                                    (row.carryingLost ? "CarryingSendLost" : "NothingLost");
                         });

struct DoublingRow {
    Clock::duration turnaround;
    bool fixedWait;
    int loseEvery;  // every n-th request never reaches the drive (0: none)
    bool thirdLate; // one answer in three 45 ms late (beyond the reply wait)
};

// A line that doubles every answer, 3 or 8 ms later in turn, with one answer in seven 9 ms late
// (and in some rows requests lost, or one answer in three beyond the reply wait): reads keep going
// right, and few fail; writes never report done what the drive did not get.
TEST(DriveLinkEngineDoublingLine, KeepsReadingRightAndFewReadsFail) {
    std::vector<DoublingRow> rows;
    for (bool fixed : {false, true})
        for (int us : {0, 1000, 3000, 5000}) {
            for (int lose : {0, 25})
                rows.push_back({Us(us), fixed, lose, false});
            rows.push_back({Us(us), fixed, 0, true});
        }
    for (const DoublingRow& row : rows) {
        const std::string what = "turnaround " + std::to_string(row.turnaround.count() / 1000) + " us, " +
                                 (row.fixedWait ? "fixed wait" : "early") +
                                 (row.loseEvery ? ", one request in " + std::to_string(row.loseEvery) + " lost" : "") +
                                 (row.thirdLate ? ", one answer in three 45 ms late" : "");
        SCOPED_TRACE(what);
        Bench b(row.fixedWait ? "FixedReplyWait=1\n" : "");
        b.drive.reply = [row](int n) {
            Reply r = After(row.thirdLate && n % 3 == 0 ? Ms(45) : n % 7 == 6 ? Ms(9) : row.turnaround);
            r.copies = {n % 2 ? Ms(8) : Ms(3)};
            r.lost = row.loseEvery > 0 && n % row.loseEvery == row.loseEvery - 1;
            return r;
        };
        constexpr int Reads = 300;
        int failed = 0;
        int wrong = 0;
        int writesFailed = 0;
        int falseWrites = 0;
        const auto start = b.line.Now();
        for (int i = 0; i < Reads; ++i) {
            const auto address = static_cast<std::uint16_t>(0x1000 + 3 * i);
            const Bench::ReadResult r = b.Read(address);
            failed += r.result != LinkDone;
            wrong += r.Wrong(address);
            if (i % 10 == 9) {
                const auto value = static_cast<std::uint16_t>(i);
                if (b.WriteBlock(0x30, {value, value}) != LinkDone)
                    ++writesFailed;
                else
                    falseWrites += b.drive.Register(0x30) != value;
            }
        }
        const double ms = std::chrono::duration<double, std::milli>(b.line.Now() - start).count();
        std::printf("[ line     ] %s: %d of %d reads failed, %d wrong; %d writes failed, %d false; %.1f ms a read\n",
                    what.c_str(), failed, Reads, wrong, writesFailed, falseWrites, ms / (Reads * 1.1));
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(falseWrites, 0);
        EXPECT_LE(failed, Reads * 5 / 100);
        EXPECT_TRUE(b.notices.empty());
    }
}

// The line of the unkind peer's doubling rows (every answer again 3, 8, 20, 5, 14, 11, 17 or 4 ms
// later, in turn) with the link's thread held up by a loaded computer, at random draws: after
// some of its writes, waits and sleeps it runs again up to 8 or 20 ms later. A read that is done
// holds its own registers, and few fail.
TEST(DriveLinkEngineHeldUpThread, ReadsStayRightWhateverTheComputersLoad) {
    struct Row {
        int turnaroundMs;
        int heldPercent; // of the thread's writes, waits and sleeps
        int mostHeldUs;
    };
    constexpr unsigned Seeds = 300;
    constexpr int Reads = 30;
    for (const Row row : {Row{5, 5, 8000}, Row{3, 5, 8000}, Row{5, 10, 20000}, Row{3, 10, 20000}}) {
        const std::string what = "turnaround " + std::to_string(row.turnaroundMs) + " ms, held up " +
                                 std::to_string(row.heldPercent) + " % of the time up to " +
                                 std::to_string(row.mostHeldUs / 1000) + " ms";
        SCOPED_TRACE(what);
        int failed = 0;
        int wrong = 0;
        for (unsigned seed = 1; seed <= Seeds; ++seed) {
            Bench b;
            std::mt19937 rng(seed);
            b.line.heldUp = [&rng, row] {
                if (std::uniform_int_distribution<int>(0, 99)(rng) >= row.heldPercent)
                    return Clock::duration{};
                return Clock::duration(Us(std::uniform_int_distribution<int>(0, row.mostHeldUs)(rng)));
            };
            b.drive.reply = [row](int n) {
                static const int copies[] = {3, 8, 20, 5, 14, 11, 17, 4};
                Reply r = After(Ms(row.turnaroundMs));
                r.copies = {Ms(copies[n % 8])};
                return r;
            };
            for (int i = 0; i < Reads; ++i) {
                const auto address = static_cast<std::uint16_t>(0x100 + 3 * i);
                const Bench::ReadResult r = b.Read(address);
                failed += r.result != LinkDone;
                wrong += r.Wrong(address);
                EXPECT_FALSE(r.Wrong(address)) << "seed " << seed << ", read " << i;
            }
        }
        std::printf("[ line     ] %s: %d of %u reads failed, %d wrong\n", what.c_str(), failed, Seeds * Reads, wrong);
        EXPECT_LE(failed, static_cast<int>(Seeds * Reads * 5 / 100));
    }
}

} // namespace

// A block write's echo repeats only its address and quantity: on a line that doubles every answer,
// the echo of a write to the same registers as the write before equals that write's echo. On a
// line that doubles every answer 3 or 8 ms later and loses one request in 25, with one echo in ten
// 25 ms late (and in some rows one in twenty 45 ms late, past the reply wait), each write reaches
// the drive once, and none is reported done that the drive did not get; random draws pick the late
// echoes. A copy later than a reply wait after its original, meeting a next write to the same
// registers whose request is lost, cannot be told from that write's echo: the last rows count
// what it costs, each such write being one whose request was lost.
TEST(DriveLinkEngineDoublingLine, BlockWritesToTheSameRegistersAreAppliedOnce) {
    struct Row {
        BlockWriteLine line;
        int mostFalseDone; // docs/drive-link.md's figure for the line, each a write whose request was lost
        bool twiceNamed;   // echoes held back past two reply waits: applied twice, as docs name it
    };
    std::vector<Row> rows;
    for (bool fixed : {false, true}) {
        rows.push_back({{fixed, 1, {3, 8}, 25, 100, 0}, 0, false});
        rows.push_back({{fixed, 1, {3, 8}, 25, 100, 50}, 0, false});
        rows.push_back({{fixed, 1, {35}, 25, 0, 0}, 200, false});
    }
    // One echo in twenty 90 ms late: what such an echo counts off in the listen is followed by its
    // copy, never taken for the next write's echo. Copies 8 ms after one answer in ten: the first
    // copy after a quiet stretch meets the next write whose request was lost.
    rows.push_back({{false, 1, {3, 8}, 25, 0, 0, 0, false, 50}, 0, true});
    rows.push_back({{false, 1, {8}, 25, 0, 0, 0, false, 0, 1}, 29, false});
    for (const Row& row : rows) {
        const BlockWriteLine& line = row.line;
        std::string what = std::string(line.fixedWait ? "fixed wait" : "early") + ", copies ";
        for (std::size_t i = 0; i < line.copiesMs.size(); ++i)
            what += (i ? " and " : "") + std::to_string(line.copiesMs[i]);
        what += std::string(" ms later") + (line.copiedInTen < 10 ? " (1 answer in 10)" : "") +
                ", one request in 25 lost" + (line.lateAfter25 ? ", one echo in ten after 25 ms" : "") +
                (line.lateAfter45 ? ", one in twenty after 45 ms" : "") +
                (line.lateAfter90 ? ", one in twenty after 90 ms" : "");
        const BlockWriteCounts all = RunBlockWritesOverSeeds(line, 5, 1000);
        std::printf("[ line     ] %s: %d of %d block writes failed, %d applied twice, %d reported done that the "
                    "drive did not get (%d first requests lost); %.1f ms a write\n",
                    what.c_str(), all.failed, all.writes, all.appliedTwice, all.falseDone, all.firstSendsLost,
                    std::chrono::duration<double, std::milli>(all.took).count() / all.writes);
        if (!row.twiceNamed) {
            EXPECT_EQ(all.appliedTwice, 0) << what;
        }
        EXPECT_EQ(all.failed, 0) << what;
        EXPECT_EQ(all.falseNotLost, 0) << what << ": reported done, and its request had reached the drive";
        EXPECT_LE(all.falseDone, row.mostFalseDone) << what;
    }
}

// Lines whose every answer comes again later than a reply wait (3 ms and again 32 ms later, one
// request in 25 lost; or 3 and 32 ms in turn, one answer in seven after 9 ms and a block write
// every ten reads, the line of the copy that came sooner than the drive answers after a resync),
// with one answer in twenty 45 ms late: after a resync a copy and the drive's own answer may come
// together, the copy first. Where a good frame after it and an equal frame seen before for another
// request show it a copy, it is not taken, and no frame the link heard before a request (taken,
// owed, or heard after an answer or in a resync) is taken for its answer once the line has shown a
// sign. What stays wrong are reads before the line showed any sign of being out of step (the first
// copy or late answer cannot be told from the answer): docs/drive-link.md names their count, which
// bounds them here. (drive_link_line_bench runs the same rows.)
TEST(DriveLinkEngineLateCopies, NoCopyIsTakenWhereTheFramesShowIt) {
    struct Row {
        ReadLine line;
        unsigned seeds;
        int mostBeforeSign; // of 3000 reads a seed, over its seeds
    };
    std::vector<Row> rows;
    for (int turnaround : {3, 8, 10}) {
        rows.push_back({{turnaround, {40}, 0}, 3, 8});
        rows.push_back({{turnaround, {45}, 0}, 3, 8});
        rows.push_back({{turnaround, {3, 32}, 25}, 1, 0});
        rows.push_back({{turnaround, {3, 32}, 25, true, true, 10}, 1, 0});
    }
    for (const Row& row : rows) {
        const ReadLine& line = row.line;
        std::string what = "copies ";
        for (std::size_t i = 0; i < line.copiesMs.size(); ++i)
            what += (i ? " and " : "") + std::to_string(line.copiesMs[i]);
        what += " ms later" + std::string(line.copiesInTurn ? " in turn, 1 answer in 7 after 9 ms, block writes" : "") +
                std::string(line.loseEvery ? ", one request in 25 lost" : "") + ", turnaround " +
                std::to_string(line.turnaroundMs) + " ms";
        SCOPED_TRACE(what);
        ReadCounts all;
        for (unsigned seed = 1; seed <= row.seeds; ++seed) {
            const ReadCounts c = RunReads(line, seed, 3000);
            std::printf(
                "[ line     ] %s, seed %u: %d of %d reads failed, %d wrong after a sign (%d with an equal frame "
                "heard before the request), %d before any sign\n",
                what.c_str(), seed, c.failed, c.reads, c.wrongAfterSign, c.wrongHeardBefore, c.wrongBeforeSign);
            EXPECT_LE(c.failed, c.reads / 100) << "seed " << seed;
            all += c;
        }
        EXPECT_EQ(all.wrongHeardBefore, 0);
        EXPECT_EQ(all.wrongAfterSign, 0);
        EXPECT_EQ(all.wrongWatched, 0);
        EXPECT_LE(all.wrongBeforeSign, row.mostBeforeSign);
    }
}

// The rules over seeded worlds of the scripted line (tests/support/LinkSweep.h), seeds 1 to 1100:
// after every request, what the drive holds against what the link reported, judged by what the
// line did; each count docs/drive-link.md names bounded at the rate it states (SweepBound).
// drive_link_line_bench plays many more seeds.
TEST(DriveLinkEngineSweep, EveryPromiseHoldsInEverySeededWorld) {
    constexpr unsigned Seeds = 1100;
    SweepCounts all;
    for (unsigned seed = 1; seed <= Seeds; ++seed)
        all += RunSweep(seed, 300);
    for (const std::string& v : all.violations)
        ADD_FAILURE() << v;
    std::printf(
        "[ sweep    ] %u seeds, %d requests: %d of %d reads wrong; %d plain writes, %d commands and writes sent "
        "once; %d of %d recording writes accepted, %d unsettled (%d of them applied)\n",
        Seeds, all.requests, all.readsWrong, all.reads, all.writes, all.commands, all.carriedAccepted, all.carried,
        all.carriedUnsettled, all.unsettledApplied);
    for (const ExcusedCount& c : ExcusedCounts) {
        const double bound = SweepBound(c, Seeds);
        std::printf("[ sweep    ] %s: %d, at most %.1f\n", c.name, all.*c.count, bound);
        EXPECT_LE(all.*c.count, bound) << c.name;
    }
    // The worlds leave the rules something to do.
    EXPECT_GT(all.commands, 1000);
    EXPECT_GT(all.carriedAccepted, 500);
}
