#pragma once
// The drive link's engine over a scripted line and clock: a drive of holding registers answers
// each request on a schedule the case gives it (lost, late, doubled, with other frames beside),
// and time moves only when the link waits, so that a line's every rule runs in microseconds at any
// load. The engine tests and drive_link_line_bench share it, and the lines they both count.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/DriveLinkEngine.h"
#include "core/ModbusFrames.h"
#include "core/ProgramState.h"
#include "core/SerialPort.h"
#include "core/WaveRing.h"
#include "platform/Settings.h"

namespace scripted {
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using Us = std::chrono::microseconds;
using Ms = std::chrono::milliseconds;

inline Bytes WithCrc(Bytes body) {
    const std::uint16_t c = ModbusCrc16(body.data(), body.size());
    body.push_back(static_cast<std::uint8_t>(c & 0xFF));
    body.push_back(static_cast<std::uint8_t>(c >> 8));
    return body;
}

// A line and a clock in one: bytes are delivered at scripted moments, and time moves only when
// the link waits or sleeps, straight to the next delivery or the end of the wait. A link thread
// that wakes late is played by `wakeLate`: after each wait, time goes on by that much; one that a
// loaded computer holds up now and then by `heldUp`, asked after each write, wait and sleep.
class ScriptedLine : public LinkLine, public LinkClock {
public:
    Clock::time_point Now() override { return now_; }
    void SleepUntil(Clock::time_point until) override {
        Advance(until);
        HeldUp();
    }

    bool Open(const std::string& devicePath) override {
        open_ = !devicePath.empty();
        return open_;
    }
    void Close() override {
        open_ = false;
        waiting_.clear();
    }
    bool IsOpen() const override { return open_; }
    void Write(const std::uint8_t* data, std::size_t length) override {
        if (!open_)
            throw CSerialException(EBADF, "write");
        Bytes frame(data, data + length);
        sent.push_back({now_, frame});
        if (onRequest)
            onRequest(frame, now_);
        HeldUp(); // the request is on the line; the link's next look at the clock comes later
    }
    std::size_t Read(std::uint8_t* data, std::size_t capacity) override {
        const std::size_t n = std::min(capacity, waiting_.size());
        std::copy(waiting_.begin(), waiting_.begin() + static_cast<long>(n), data);
        waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<long>(n));
        return n;
    }
    std::size_t BytesWaiting() override { return waiting_.size(); }
    LineWait WaitForInput(Clock::time_point until) override {
        LineWait r = LineWait::TimedOut;
        if (!waiting_.empty()) {
            r = LineWait::Readable;
        } else if (!scheduled_.empty() && scheduled_.begin()->first <= until) {
            Advance(scheduled_.begin()->first);
            r = LineWait::Readable;
        } else {
            Advance(until);
        }
        Advance(now_ + wakeLate);
        HeldUp();
        return r;
    }
    void PurgeInput() override { waiting_.clear(); }

    // Bytes that reach the link's side of the line at `at`.
    void Deliver(Clock::time_point at, const Bytes& bytes) {
        scheduled_.emplace(at, bytes);
        Advance(now_);
    }
    // Time going by while the program does other things than drive requests.
    void Idle(Clock::duration d) { Advance(now_ + d); }

    struct Sent {
        Clock::time_point at;
        Bytes frame;
    };
    std::vector<Sent> sent;
    // When each frame first reached the link's side, once asked for.
    bool keepFirstDeliveries = false;
    std::map<Bytes, Clock::time_point> firstDelivered;
    std::function<void(const Bytes&, Clock::time_point)> onRequest;
    Clock::duration wakeLate{};
    std::function<Clock::duration()> heldUp;

private:
    void HeldUp() {
        if (heldUp)
            Advance(now_ + heldUp());
    }
    void Advance(Clock::time_point to) {
        now_ = std::max(now_, to);
        while (!scheduled_.empty() && scheduled_.begin()->first <= now_) {
            const Bytes& b = scheduled_.begin()->second;
            if (keepFirstDeliveries)
                firstDelivered.emplace(b, scheduled_.begin()->first);
            waiting_.insert(waiting_.end(), b.begin(), b.end());
            scheduled_.erase(scheduled_.begin());
        }
    }

    Clock::time_point now_ = Clock::time_point{} + std::chrono::hours(1);
    bool open_ = false;
    std::multimap<Clock::time_point, Bytes> scheduled_;
    Bytes waiting_;
};

// What the drive does with request n (counted from 0 over the line's life): lost on the way, or
// answered after `turnaround`, with copies of the answer `copies` later, and anything else the case
// puts on the line.
struct Reply {
    bool lost = false;
    Clock::duration turnaround = Ms(1);
    std::vector<Clock::duration> copies;
    std::vector<std::pair<Clock::duration, Bytes>> also; // other frames, after the request
    bool answerLost = false;     // the drive takes the request; its answer is lost on the way back
    std::optional<Bytes> answer; // what the drive answers instead of its registers (a recording answer)
};

inline Reply After(Clock::duration turnaround) {
    Reply r;
    r.turnaround = turnaround;
    return r;
}

// A drive of holding registers behind the scripted line: register a holds a * 7 + 1000 until the
// master writes it (codes 6 and 16).
class ScriptedDrive {
public:
    explicit ScriptedDrive(ScriptedLine& line) : line_(line) {
        line_.onRequest = [this](const Bytes& frame, Clock::time_point at) { OnRequest(frame, at); };
    }
    static std::uint16_t Initial(std::uint32_t a) { return static_cast<std::uint16_t>(a * 7 + 1000); }
    std::uint16_t Register(std::uint16_t a) const {
        auto it = registers_.find(a);
        return it == registers_.end() ? Initial(a) : it->second;
    }
    // The answer the drive gives to a request frame (without changing anything).
    Bytes AnswerTo(const Bytes& request) const {
        const std::uint16_t first = static_cast<std::uint16_t>(request[2] << 8 | request[3]);
        const std::uint16_t word = static_cast<std::uint16_t>(request[4] << 8 | request[5]);
        if (request[1] == 6 || request[1] == 16)
            return WithCrc(Bytes(request.begin(), request.begin() + 6)); // the echo
        Bytes answer{request[0], request[1], static_cast<std::uint8_t>(2 * word)};
        for (std::uint32_t i = 0; i < word; ++i) {
            const std::uint16_t v = Register(static_cast<std::uint16_t>(first + i));
            answer.push_back(static_cast<std::uint8_t>(v >> 8));
            answer.push_back(static_cast<std::uint8_t>(v & 0xFF));
        }
        return WithCrc(answer);
    }

    void Set(std::uint16_t a, std::uint16_t v) { registers_[a] = v; }
    // How many times the drive applied a write of `value` to `a` (a block write counts by its first
    // register and value; a recording poll's carried write too).
    int Applied(std::uint16_t a, std::uint16_t value) const {
        auto it = applied_.find({a, value});
        return it == applied_.end() ? 0 : it->second;
    }

    std::function<Reply(int)> reply = [](int) { return Reply{}; };
    Bytes request; // the frame `reply` is asked about
    int requests = 0;
    int writesApplied = 0;

private:
    static std::uint16_t Word(const Bytes& frame, std::size_t at) {
        return static_cast<std::uint16_t>(frame[at] << 8 | frame[at + 1]);
    }
    void Apply(std::uint16_t a, std::uint16_t value) {
        registers_[a] = value;
        ++applied_[{a, value}];
    }
    void OnRequest(const Bytes& frame, Clock::time_point at) {
        request = frame;
        const Reply r = reply(requests++);
        for (const auto& [after, bytes] : r.also)
            line_.Deliver(at + after, bytes);
        if (r.lost)
            return;
        if (frame[1] == 6) {
            Apply(Word(frame, 2), Word(frame, 4));
            ++writesApplied;
        } else if (frame[1] == 16) {
            const int count = Word(frame, 4);
            for (int i = 1; i < count; ++i)
                registers_[static_cast<std::uint16_t>(Word(frame, 2) + i)] = Word(frame, 7 + 2 * i);
            Apply(Word(frame, 2), Word(frame, 7));
            ++writesApplied;
        } else if (frame.size() == 13 && frame[1] == 3 && frame[6] == 6) { // a poll carrying a write
            Apply(Word(frame, 7), Word(frame, 9));
            ++writesApplied;
        }
        if (r.answerLost)
            return;
        const Bytes answer = r.answer ? *r.answer : AnswerTo(frame);
        line_.Deliver(at + r.turnaround, answer);
        for (Clock::duration copy : r.copies)
            line_.Deliver(at + r.turnaround + copy, answer);
    }

    ScriptedLine& line_;
    std::map<std::uint16_t, std::uint16_t> registers_;
    std::map<std::pair<std::uint16_t, std::uint16_t>, int> applied_;
};

// A recording-poll answer of a long-frame family: `values` / 4 samples of 4 channels, numbered
// from values * seq.
inline Bytes WaveFrame(int seq, int values = 16) {
    Bytes b{1, 3, static_cast<std::uint8_t>(4 * values >> 8), static_cast<std::uint8_t>(4 * values & 0xFF)};
    for (int i = 0; i < values; ++i) {
        const std::uint32_t v = static_cast<std::uint32_t>(seq * values + i);
        for (int k = 0; k < 4; ++k)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    }
    if (b.size() + 1 > LongFrameAnswerLimit) { // a long answer closes with the 8-bit sum
        b.push_back(ModbusSum8(b.data(), b.size()));
        return b;
    }
    return WithCrc(b);
}

// A recording poll frame that carries a queued single-register write.
inline bool CarriesWrite(const Bytes& request) {
    return request.size() == 13 && request[1] == 3 && request[6] == 6;
}

// A frame as a read of these values is answered: what a late or doubled answer to another request
// looks like.
inline Bytes ReadAnswer(const std::vector<std::uint16_t>& values) {
    Bytes b{0, 3, static_cast<std::uint8_t>(2 * values.size())};
    for (std::uint16_t v : values) {
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    return WithCrc(b);
}

inline Bytes ReadAnswer(std::uint16_t count, std::uint16_t value) {
    return ReadAnswer(std::vector<std::uint16_t>(count, value));
}

// An engine over a scripted line with the program's default waits (`timing`: more keys of
// "[Timing]").
class ScriptedLink {
public:
    explicit ScriptedLink(const std::string& timing = "") {
        ResetProgramState();
        UseSettingsText("[Timing]\n" + timing);
        engine.SetUserNotice([this](const std::string& text) { notices.push_back(text); });
        engine.SetWaveFrameStore(
            [this](const std::uint8_t* pdu, std::size_t length, bool longFrame, const WaveAnswerTiming* timing) {
                handed.push_back(timing ? std::optional<WaveAnswerTiming>(*timing) : std::nullopt);
                return StoreWaveFrame(pdu, length, longFrame, timing);
            });
        opened = engine.Open("scripted") == 1;
    }
    ~ScriptedLink() {
        engine.Close();
        UseSettingsText("");
        ResetProgramState();
    }
    ScriptedLink(const ScriptedLink&) = delete;
    ScriptedLink& operator=(const ScriptedLink&) = delete;

    struct ReadResult {
        LinkResult result;
        std::vector<std::uint16_t> values;
        bool Right(std::uint16_t address) const {
            if (result != LinkDone)
                return false;
            for (std::size_t i = 0; i < values.size(); ++i)
                if (values[i] != ScriptedDrive::Initial(static_cast<std::uint32_t>(address + i)))
                    return false;
            return true;
        }
        // Done, with values the drive never held at those registers.
        bool Wrong(std::uint16_t address) const { return result == LinkDone && !Right(address); }
    };
    ReadResult Read(std::uint16_t address, std::uint16_t count = 2) {
        ModbusRequestRecord r;
        std::vector<std::uint16_t> values(count, 0xFFFF);
        r.readAddress = address;
        r.readQuantity = count;
        r.values = values.data();
        const LinkResult result = engine.Request(0, 3, r);
        return {result, values};
    }
    LinkResult Write(std::uint16_t reg, std::uint16_t value) { return engine.WriteSingleRegister(0, reg, value); }
    // A recording of a long-frame family runs, its ring empty.
    void Record() {
        LongFrameFamily = 1;
        WaveRecordState = 1;
        ResetWaveRing();
    }
    LinkResult WriteBlock(std::uint16_t first, std::vector<std::uint16_t> values) {
        ModbusRequestRecord r;
        r.writeAddress = first;
        r.writeQuantity = static_cast<std::uint16_t>(values.size());
        r.values = values.data();
        return engine.Request(0, 16, r);
    }
    // A recording poll of a long-frame family: its answer goes to the wave ring.
    LinkResult Poll() {
        std::vector<std::uint16_t> scratch(2000);
        ModbusRequestRecord r;
        r.readAddress = 0x2FD2;
        r.readQuantity = 2000;
        r.values = scratch.data();
        return engine.Request(1, 3, r);
    }
    std::vector<LinkEvent> Events(LinkEvent::Kind kind) {
        std::vector<LinkEvent> out;
        for (const LinkEvent& e : engine.TakeEvents())
            if (e.kind == kind)
                out.push_back(e);
        return out;
    }
    // The sends the recording answers handed to the ring were timed from, in the order handed.
    std::vector<Clock::time_point> HandedSends() const {
        std::vector<Clock::time_point> out;
        for (const auto& t : handed)
            out.push_back(t ? t->sentAt : Clock::time_point{});
        return out;
    }
    // A recording poll on its 30 ms grid.
    LinkResult PollOnGrid() {
        const Clock::time_point start = line.Now();
        const LinkResult r = Poll();
        const Clock::duration took = line.Now() - start;
        if (took < Ms(30))
            line.Idle(Ms(30) - took);
        return r;
    }
    // Polls on the grid until the write queued for them is settled (at most `polls`); its result.
    std::optional<LinkResult> PollUntilSettled(int polls = 60) {
        for (int i = 0; i < polls; ++i) {
            PollOnGrid();
            if (const std::optional<LinkResult> r = engine.QueuedWriteResult())
                return r;
        }
        return std::nullopt;
    }
    // Polls on the grid for `span` more.
    void PollFor(Clock::duration span) {
        const Clock::time_point until = line.Now() + span;
        while (line.Now() < until)
            PollOnGrid();
    }
    // Sends seen on the line since `from`.
    int SendsSince(std::size_t from) const { return static_cast<int>(line.sent.size() - from); }
    Clock::time_point LastSendAt() const { return line.sent.back().at; }
    int Count(LinkEvent::Kind kind) {
        int n = 0;
        for (const LinkEvent& e : engine.TakeEvents())
            n += e.kind == kind;
        return n;
    }

    ScriptedLine line;
    ScriptedDrive drive{line};
    DriveLinkEngine engine{line, line};
    bool opened = false;
    std::vector<std::string> notices;
    // The timing each recording answer was handed to the ring with: what the sample clock gets.
    std::vector<std::optional<WaveAnswerTiming>> handed;
};

// A drive during a recording of a long-frame family that answers in order, as a drive and a
// computer's line do: each request after `turnaround`, unless `heldUntil` says its answer (and
// so every answer after it) comes no sooner than that; `lost` loses a request on its way. Polls are
// answered with recording answers, numbered; a poll carrying a write applies it (ScriptedDrive).
struct InOrderDrive {
    Clock::duration turnaround = Ms(2);
    std::function<bool(int n, const Bytes& request)> lost = [](int, const Bytes&) { return false; };
    std::function<std::optional<Clock::time_point>(int n, Clock::time_point sentAt)> heldUntil =
        [](int, Clock::time_point) { return std::nullopt; };
    std::vector<Clock::duration> copies;

    void Install(ScriptedLink& b) {
        b.Record();
        b.drive.reply = [this, &b](int n) {
            const Bytes& request = b.drive.request;
            const Clock::time_point now = b.line.Now();
            Reply r = After(turnaround);
            if (request[0] == 1 && request[1] == 3)
                r.answer = WaveFrame(answers_++);
            r.lost = lost(n, request);
            if (r.lost)
                return r;
            Clock::time_point at = now + turnaround;
            if (const auto held = heldUntil(n, now))
                at = std::max(at, *held);
            at = std::max(at, lineFree_ + Us(100));
            lineFree_ = at;
            r.turnaround = at - now;
            r.copies = copies;
            return r;
        };
    }

private:
    int answers_ = 0;
    Clock::time_point lineFree_{};
};

// A write made during a recording after a poll answered late: polls 30 ms apart, each answered 2 ms
// after its send with its own recording answer; the first send of the poll before the write is
// answered `lateMs` late while that poll's next send is answered at once, and the first send that
// carries the write is lost. What the write came to, and how often the drive applied it.
struct CarriedWriteOutcome {
    std::optional<LinkResult> result;
    int applied = 0;
};

inline CarriedWriteOutcome WriteAfterALatePoll(int lateMs) {
    ScriptedLink b;
    b.Record();
    int carried = 0;
    int late = -1;
    ScriptedDrive& drive = b.drive;
    b.drive.reply = [&drive, &carried, &late, lateMs](int n) {
        Reply r = After(n == late ? Ms(lateMs) : Ms(2));
        r.answer = WaveFrame(n);
        r.lost = CarriesWrite(drive.request) && carried++ == 0;
        return r;
    };
    b.PollFor(Ms(150));
    late = b.drive.requests;
    b.PollFor(Ms(30));
    CarriedWriteOutcome o;
    if (!b.engine.QueueWrite(0x2650, 0x1234))
        return o;
    o.result = b.PollUntilSettled();
    b.PollFor(Ms(600));
    o.applied = b.drive.Applied(0x2650, 0x1234);
    WaveRecordState = -1;
    return o;
}

// Writes made during a recording while the computer hands every answer over `holdMs` after its
// send, in order, each write's first carrying send lost on its way (`carryingLost`) or not: `writes`
// writes of `kind` one after another, each polled for until settled and then 750 ms more. How they
// ended, judged by what the drive applied.
struct HeldRecordingCounts {
    int writes = 0;
    int accepted = 0;
    int acceptedNotApplied = 0;
    int appliedOnce = 0;
    int appliedTwice = 0;
    int unsettled = 0;
};

inline HeldRecordingCounts RunHeldRecording(int holdMs, WriteKind kind, bool carryingLost, int writes) {
    ScriptedLink b;
    InOrderDrive drive;
    drive.heldUntil = [holdMs](int, Clock::time_point sentAt) { return sentAt + Ms(holdMs); };
    bool loseNextCarrying = false;
    drive.lost = [&loseNextCarrying](int, const Bytes& request) {
        if (!CarriesWrite(request) || !loseNextCarrying)
            return false;
        loseNextCarrying = false;
        return true;
    };
    drive.Install(b);
    b.PollFor(Ms(150));
    HeldRecordingCounts c;
    for (int w = 0; w < writes; ++w) {
        const auto value = static_cast<std::uint16_t>(0x100 + w);
        loseNextCarrying = carryingLost;
        if (!b.engine.QueueWrite(0x2650, value, kind))
            break;
        const std::optional<LinkResult> result = b.PollUntilSettled();
        b.PollFor(Ms(750)); // whatever the drive still gets of it
        const int applied = b.drive.Applied(0x2650, value);
        ++c.writes;
        c.accepted += result == LinkIdle;
        c.acceptedNotApplied += result == LinkIdle && applied == 0;
        c.unsettled += result != LinkIdle;
        c.appliedOnce += applied == 1;
        c.appliedTwice += applied > 1;
    }
    WaveRecordState = -1;
    return c;
}

// A line that doubles every answer (`copiesMs` after it, in turn) and loses one request in
// `loseEvery` (every such one, or at random), with some echoes late (per mille; a random draw picks
// which): block writes of changing values to the same two registers, whose echoes are all alike.
struct BlockWriteLine {
    bool fixedWait = false;
    int turnaroundMs = 1;
    std::vector<int> copiesMs;
    int loseEvery = 25;
    int lateAfter25 = 0; // per mille of echoes 25 ms after the request
    int lateAfter45 = 0; // per mille of echoes 45 ms after it, past the reply wait
    int lateAfter70 = 0; // per mille of echoes 70 ms after it, past the listen after the send
    bool lossAtRandom = false;
    int lateAfter90 = 0;  // per mille of echoes 90 ms after it
    int copiedInTen = 10; // answers of ten that come again (a random draw picks which)
};

struct BlockWriteCounts {
    int writes = 0;
    int failed = 0;
    int appliedTwice = 0;
    int falseDone = 0;    // reported done, and the drive does not hold it
    int falseNotLost = 0; // of those, writes whose first request reached the drive
    int firstSendsLost = 0;
    Clock::duration took{};

    BlockWriteCounts& operator+=(const BlockWriteCounts& o) {
        writes += o.writes;
        failed += o.failed;
        appliedTwice += o.appliedTwice;
        falseDone += o.falseDone;
        falseNotLost += o.falseNotLost;
        firstSendsLost += o.firstSendsLost;
        took += o.took;
        return *this;
    }
};

inline BlockWriteCounts RunBlockWrites(const BlockWriteLine& line, unsigned seed, int writes) {
    ScriptedLink b(line.fixedWait ? "FixedReplyWait=1\n" : "");
    std::mt19937 rng(seed);
    bool nextLost = false; // drawn ahead, so that a write knows whether its first send is lost
    auto drawLoss = [&rng, &line](int n) {
        if (line.loseEvery <= 0)
            return false;
        if (line.lossAtRandom)
            return std::uniform_int_distribution<int>(0, line.loseEvery - 1)(rng) == 0;
        return n % line.loseEvery == line.loseEvery - 1;
    };
    nextLost = drawLoss(0);
    b.drive.reply = [&rng, &line, &nextLost, &drawLoss](int n) {
        const int p = std::uniform_int_distribution<int>(0, 999)(rng);
        const int late70 = line.lateAfter25 + line.lateAfter45 + line.lateAfter70;
        Reply r = After(p < line.lateAfter25                      ? Ms(25)
                        : p < line.lateAfter25 + line.lateAfter45 ? Ms(45)
                        : p < late70                              ? Ms(70)
                        : p < late70 + line.lateAfter90           ? Ms(90)
                                                                  : Ms(line.turnaroundMs));
        const bool copied = line.copiedInTen >= 10 || std::uniform_int_distribution<int>(0, 9)(rng) < line.copiedInTen;
        if (!line.copiesMs.empty() && copied)
            r.copies = {Ms(line.copiesMs[static_cast<std::size_t>(n) % line.copiesMs.size()])};
        r.lost = nextLost;
        nextLost = drawLoss(n + 1);
        return r;
    };
    BlockWriteCounts c;
    const Clock::time_point start = b.line.Now();
    for (int i = 0; i < writes; ++i) {
        const auto value = static_cast<std::uint16_t>(100 + i);
        const int before = b.drive.writesApplied;
        const bool firstLost = nextLost;
        const LinkResult r = b.WriteBlock(0x30, {value, static_cast<std::uint16_t>(value + 1)});
        ++c.writes;
        c.firstSendsLost += firstLost;
        c.appliedTwice += b.drive.writesApplied - before > 1;
        if (r != LinkDone) {
            ++c.failed;
        } else if (b.drive.Register(0x30) != value || b.drive.writesApplied == before) {
            ++c.falseDone;
            c.falseNotLost += !firstLost;
        }
    }
    c.took = b.line.Now() - start;
    return c;
}

// Seeds 1 to `seeds`, added up.
inline BlockWriteCounts RunBlockWritesOverSeeds(const BlockWriteLine& line, unsigned seeds, int writes) {
    BlockWriteCounts all;
    for (unsigned seed = 1; seed <= seeds; ++seed)
        all += RunBlockWrites(line, seed, writes);
    return all;
}

// A line whose every answer comes again `copiesMs` later (each of them, or one of them in turn),
// with one answer in twenty 45 ms late (a random draw picks which), one in seven after 9 ms where
// asked, and one request in `loseEvery` lost: reads of two registers at changing addresses, and
// where asked a block write after every `writesEvery` reads. A wrong read is counted by whether
// the line had shown the link a sign of being out of step before it (only then are copies watched
// for), and whether a frame equal to what it took had reached the link before its request.
struct ReadLine {
    int turnaroundMs = 3;
    std::vector<int> copiesMs;
    int loseEvery = 0;
    bool copiesInTurn = false;
    bool oneInSevenAfter9 = false;
    int writesEvery = 0;
    int copiedInTen = 10;
};

struct ReadCounts {
    int reads = 0;
    int failed = 0;
    int wrongAfterSign = 0;
    int wrongHeardBefore = 0; // after a sign, an equal frame on the line before the request
    int wrongBeforeSign = 0;
    int wrongWatched = 0; // taken on a send while copies were watched for (a sign within 8 requests)
    Clock::duration took{};

    ReadCounts& operator+=(const ReadCounts& o) {
        reads += o.reads;
        failed += o.failed;
        wrongAfterSign += o.wrongAfterSign;
        wrongHeardBefore += o.wrongHeardBefore;
        wrongBeforeSign += o.wrongBeforeSign;
        wrongWatched += o.wrongWatched;
        took += o.took;
        return *this;
    }
};

inline ReadCounts RunReads(const ReadLine& line, unsigned seed, int reads) {
    ScriptedLink b;
    b.line.keepFirstDeliveries = true;
    std::mt19937 rng(seed);
    b.drive.reply = [&rng, &line](int n) {
        Reply r = After(std::uniform_int_distribution<int>(0, 99)(rng) < 5 ? Ms(45)
                        : line.oneInSevenAfter9 && n % 7 == 6              ? Ms(9)
                                                                           : Ms(line.turnaroundMs));
        const bool copied = line.copiedInTen >= 10 || std::uniform_int_distribution<int>(0, 9)(rng) < line.copiedInTen;
        if (copied && line.copiesInTurn && !line.copiesMs.empty())
            r.copies = {Ms(line.copiesMs[static_cast<std::size_t>(n) % line.copiesMs.size()])};
        else if (copied)
            for (int c : line.copiesMs)
                r.copies.push_back(Ms(c));
        r.lost = line.loseEvery > 0 && n % line.loseEvery == line.loseEvery - 1;
        return r;
    };
    ReadCounts c;
    bool signShown = false;
    const Clock::time_point start = b.line.Now();
    for (int i = 0; i < reads; ++i) {
        const auto address = static_cast<std::uint16_t>(0x1000 + 3 * i);
        const std::size_t from = b.line.sent.size();
        const ScriptedLink::ReadResult r = b.Read(address);
        ++c.reads;
        c.failed += r.result != LinkDone;
        if (r.Wrong(address)) {
            if (!signShown) {
                ++c.wrongBeforeSign;
            } else {
                ++c.wrongAfterSign;
                const auto heard = b.line.firstDelivered.find(ReadAnswer(r.values));
                c.wrongHeardBefore += heard != b.line.firstDelivered.end() && heard->second < b.line.sent[from].at;
            }
        }
        bool watched = false;
        for (const LinkEvent& e : b.engine.TakeEvents()) {
            signShown =
                signShown || (e.kind != LinkEvent::Sent && e.kind != LinkEvent::Taken && e.kind != LinkEvent::Silent);
            if (e.kind == LinkEvent::Sent)
                watched = e.copiesWatched && !e.afterQuietLine;
        }
        c.wrongWatched += r.Wrong(address) && watched;
        if (line.writesEvery > 0 && i % line.writesEvery == line.writesEvery - 1) {
            const auto value = static_cast<std::uint16_t>(i);
            b.WriteBlock(0x30, {value, value});
        }
    }
    c.took = b.line.Now() - start;
    return c;
}
// Seeds 1 to `seeds`, added up.
inline ReadCounts RunReadsOverSeeds(const ReadLine& line, unsigned seeds, int reads) {
    ReadCounts all;
    for (unsigned seed = 1; seed <= seeds; ++seed)
        all += RunReads(line, seed, reads);
    return all;
}
} // namespace scripted
