#pragma once
// The Modbus-RTU master behind the public operations of DriveLink.h, as one object over a line
// and a clock it is given: the program runs one over the serial port and steady_clock, and the
// tests run others over a scripted line and a simulated clock, so that every time rule is the
// same code in both.
//
// Modbus RTU carries no transaction numbers: the only witnesses of which request an answer
// belongs to are the time it arrives and the frames seen before it. The rules (see
// docs/drive-link.md): an answer sooner than this drive has ever answered was on its way before
// the request; after an answer the line stays quiet while the drive's own answer could still
// come; bytes waiting before a send, or any of these signs, mean out of step, and the next send
// waits until the line has stayed quiet for a reply wait; answers a request still owes are waited
// for before another request; after a sign the link listens for the whole reply wait (after a
// write's echo, a reply wait from the echo) and takes a frame equal to one it heard lately for
// another request for a copy, for the next few requests. A write goes again only after a send
// that met silence for two reply waits.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LinkResult.h"
#include "ModbusFrames.h"
#include "WaveRing.h"
#include "WriteKind.h"

// Time as the link sees it.
class LinkClock {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~LinkClock() = default;
    virtual Clock::time_point Now() = 0;
    virtual void SleepUntil(Clock::time_point until) = 0;
};

// The line under the link. Every call but Open and Close may raise CSerialException; one whose
// DeviceGone() is a lost line.
class LinkLine {
public:
    virtual ~LinkLine() = default;
    // False when the device could not be opened (the line stays closed).
    virtual bool Open(const std::string& devicePath) = 0;
    // Releases the line whatever its state; never throws.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual void Write(const std::uint8_t* data, std::size_t length) = 0;
    // Returns at once with up to `capacity` bytes of what is waiting.
    virtual std::size_t Read(std::uint8_t* data, std::size_t capacity) = 0;
    virtual std::size_t BytesWaiting() = 0;
    // Blocks until input is waiting or `until`.
    virtual LineWait WaitForInput(LinkClock::Clock::time_point until) = 0;
    virtual void PurgeInput() = 0;
};

// What the link saw, in order: each send, and each frame with the time its first byte was read
// and what became of it. Tests and benchmarks judge a line by these.
struct LinkEvent {
    enum Kind : std::uint8_t {
        Sent,   // a request went out (at: when the write ended)
        Taken,  // the answer taken for the request in hand
        Early,  // a frame sooner than the drive answers: on its way before the request
        Copy,   // a frame equal to one just seen for another request
        Heard,  // a frame (or bytes) after an answer, or before a send, not known for a copy
        Owed,   // an answer an earlier send still owed
        Silent, // a reply wait without a byte
        Bad,    // bytes that make no good frame
    };
    Kind kind = Sent;
    LinkClock::Clock::time_point at{};
    std::uint16_t bytes = 0;
    // A recording poll's answer (Taken, Owed): the send it is timed from (WaveAnswerTiming).
    LinkClock::Clock::time_point pairedSend{};
    // Sent: the line had stayed quiet for a reply wait before it, so its answer is taken as the
    // drive's own; copies of frames heard lately are watched for (a sign came within the last few
    // requests).
    bool afterQuietLine = false;
    bool copiesWatched = false;
};

// The text the link gives the user, once per open, when the line keeps it from taking answers.
extern const char* const LineUnusableText;

class DriveLinkEngine {
public:
    using Clock = LinkClock::Clock;

    DriveLinkEngine(LinkLine& line, LinkClock& clock);
    DriveLinkEngine(const DriveLinkEngine&) = delete;
    DriveLinkEngine& operator=(const DriveLinkEngine&) = delete;

    // Opens the device and starts afresh (nothing learnt); 1 opened, 0 failed. Waits for a
    // transaction in flight; ends a lost line's exceptions.
    int Open(const std::string& devicePath);
    // Ends the queued-write hand-over, then closes the line.
    void Close();
    // Releases the line even when it has vanished; requests then fail with 133.
    void CloseLine();
    std::string DevicePath();

    // One whole transaction of any function code of the request table; see DriveLink.h.
    LinkResult Request(std::uint8_t station, std::uint8_t code, ModbusRequestRecord& record,
                       WriteKind kind = WriteKind::Value);
    // Code 6, or during a recording the hand-over to the next recording poll.
    LinkResult WriteSingleRegister(std::uint8_t station, std::uint16_t reg, std::uint16_t value,
                                   WriteKind kind = WriteKind::Value);
    bool QueuedWritePending();
    // The hand-over in two steps, for a caller that runs the recording polls itself: the write is
    // queued (false: another one is), and its result is there once the polls have settled it
    // (130, or 131 once QueuedWriteWaitMs has passed on the link's clock).
    bool QueueWrite(std::uint16_t reg, std::uint16_t value, WriteKind kind = WriteKind::Value);
    std::optional<LinkResult> QueuedWriteResult();

    // Called (on the requesting thread, outside the link's locks) when the link judges the line
    // unusable; the program posts the text to the main frame.
    void SetUserNotice(std::function<void(const std::string&)> notice);
    // Where recording-poll answers go, with the timing they are paired with (StoreWaveFrame's
    // arguments and result); the wave ring unless told otherwise.
    using WaveFrameStore =
        std::function<int(const std::uint8_t* pdu, std::size_t length, bool longFrame, const WaveAnswerTiming* timing)>;
    void SetWaveFrameStore(WaveFrameStore store);
    // The events since the last call (the latest few thousand).
    std::vector<LinkEvent> TakeEvents();
    // When the link last read bytes off the line, whatever became of them (a late answer it did
    // not take too); the epoch before any.
    Clock::time_point LastHeard() const;

private:
    // Bytes read from the line and not yet judged, each chunk with the time it was read.
    class LineBytes {
    public:
        const std::uint8_t* data() const { return bytes_.data(); }
        std::size_t size() const { return bytes_.size(); }
        bool empty() const { return bytes_.empty(); }
        void Append(const std::uint8_t* b, std::size_t n, Clock::time_point at);
        void Erase(std::size_t n);
        void Clear();
        // When the first byte was read; when the byte at `offset` was.
        Clock::time_point HeadSeenAt() const;
        Clock::time_point SeenAt(std::size_t offset) const;
        std::vector<std::uint8_t> Head(std::size_t n) const;
        void PutBack(const std::vector<std::uint8_t>& b, Clock::time_point at);

    private:
        std::vector<std::uint8_t> bytes_;
        std::deque<std::pair<std::size_t, Clock::time_point>> chunks_; // bytes, read at
    };

    // Answer times of this drive since the open.
    struct AnswerTimes {
        static constexpr std::size_t Kept = 8;
        Clock::duration shortest = Clock::duration::max();
        std::array<Clock::duration, Kept> recent{};
        std::size_t seen = 0;

        void Learn(Clock::duration took);
        bool Early(Clock::duration took) const;
        // What the drive does now: the quickest of its last five answers, which neither one
        // slow answer nor a busy machine's delays stretch, and which follows a drive grown slower.
        static constexpr std::size_t CurrentOf = 5;
        Clock::duration Current() const;
        Clock::duration RecentLongest() const;
    };

    // A frame seen lately, with the request it came for (empty: not known).
    struct SeenFrame {
        std::vector<std::uint8_t> frame;
        std::vector<std::uint8_t> request;
        Clock::time_point at;
        // An answer given up on that may still come (see givenUp_): how many times more.
        int owed = 0;
    };

    struct Timings {
        Clock::duration replyWait;
        Clock::duration lateAnswer;
        Clock::duration recordingSilence;
        bool fixedWait;
    };

    // What one wait for an answer brought.
    struct Reception {
        enum Kind { Nothing, PortError, Answer, Bad } kind = Nothing;
        Clock::time_point firstByteAt{};
        std::size_t length = 0; // of the answer at the head of lineBytes
        bool copiesDropped = false;
        bool othersDropped = false; // frames of other requests, while a write awaited its echo
    };

    // A single-register write carried by a recording poll (see PutRequestPdu): riding on one send,
    // or, once that send met silence, off the poll frames until the answers show that the send
    // reached the drive, or its answer can no longer come (then it rides again).
    struct CarriedWrite {
        enum State { None, Riding, Awaited } state = None;
        Clock::time_point sentAt{}; // the send that carried it
        int answersSince = 0;       // recording answers since that send that may be its own
        int sendsAfter = 0;         // recording sends after it
        int silentAfter = 0;        // of those, sends that met silence
        WriteKind kind = WriteKind::Value;
        // Awaited: how long after the latest send the first answer since came (at the drive's
        // usual answer time, as that send's own answer does, or later).
        Clock::duration firstAnswerTook{};
        // Answers of earlier sends that may still have been on their way when it rode
        // (OwedAtRide): as many answers after its send may be theirs.
        int owedAtRide = 0;
        // Its carrying sends that met silence (and whose answers the forgotten ones may be): had
        // the drive got one of them, it applied the write.
        int silentCarrying = 0;
    };

    // Answers that sends of earlier recording polls may still bring: a poll's sends that met
    // silence, until LateAnswerMs after its last send.
    struct OwedPollAnswers {
        int count = 0;
        Clock::time_point until{};
    };

    struct HeadFrame {
        enum Kind { Incomplete, Good, Bad } kind = Incomplete;
        std::size_t length = 0;
    };

    // What the listen after an answer heard.
    enum class Listen { Quiet, GoodFrame, Other };

    // The hand-over of a single-register write to the recording poll.
    struct QueuedWrite {
        std::mutex mutex;
        std::condition_variable event;
        int operation = 0;  // 0 none, 6 queued, -6 placed in a poll frame
        bool owned = false; // a writer waits on the slot
        bool signalled = false;
        LinkResult result = LinkTimeout;
        std::uint16_t reg = 0;
        std::uint16_t value = 0;
        WriteKind kind = WriteKind::Value;
        Clock::time_point giveUpAt{}; // on the link's clock
    };

    Timings CurrentTimings() const;
    void CloseLineLocked();
    void Note(LinkEvent::Kind kind, Clock::time_point at, std::size_t bytes, Clock::time_point pairedSend = {},
              bool afterQuietLine = false, bool copiesWatched = false);
    void NoteSign();

    void KeepLineQuiet();
    bool ReadLine();
    LineWait WaitLine(Clock::time_point until);
    bool InputWaiting();
    void NoteDiscarded(std::size_t bytes);
    void PurgeInput();
    HeadFrame FrameAtHead(const AnswerShape& shape, const FrameRules& rules) const;
    bool UnknownLength(const AnswerShape& shape, const FrameRules& rules) const;

    void ForgetOwedWavePoll();
    // The send a recording answer whose first byte came at `firstByteAt` is timed from: the oldest
    // one still owed an answer; `ownSend` when none is known.
    std::optional<WaveAnswerTiming> PairWaveAnswer(Clock::time_point firstByteAt,
                                                   std::optional<Clock::time_point> ownSend = std::nullopt) const;
    int StoreWave(const std::uint8_t* pdu, std::size_t length, const FrameRules& rules,
                  const std::optional<WaveAnswerTiming>& timing);
    void StoreWaveAnswer(std::size_t length, const FrameRules& rules, Clock::time_point firstByteAt);
    void CountOffPollAnswer(bool own);
    int PollAnswersMayCome();
    int RecentPollSends();
    int OwedAtRide();
    bool WaveAnswerAtHead(std::size_t length, const FrameRules& rules) const;
    bool RecentWaveAnswerAtHead(std::size_t length, const FrameRules& rules) const;
    bool SkipOtherAnswer(const FrameRules& rules);
    // `answerAwaited`: another request's own or owed answer may be at the head.
    void StoreOwedWaveAnswers(const FrameRules& rules, bool answerAwaited = false);

    void Remember(const std::uint8_t* frame, std::size_t length, const std::vector<std::uint8_t>& request,
                  Clock::time_point at);
    void RememberHeard(std::size_t bytes, const FrameRules& rules);
    void ThrowAway(std::size_t bytes, const FrameRules& rules);
    // A frame seen lately for another request than the one in hand (for any request before a
    // send) equal to the whole frame at the head of lineBytes_; with `watched`, only while copies
    // are watched for, or an answer given up on.
    SeenFrame* SeenCopy(std::size_t length, bool anyRequest, bool watched = false);
    // True when the copy counted off a send whose answer was owed.
    bool DropCopy(std::size_t length, SeenFrame& original, bool sign);

    void Resync(const FrameRules& rules);
    Reception Receive(const AnswerShape& shape, const ModbusRequestRecord& record, const FrameRules& rules,
                      Clock::time_point sentAt, Clock::time_point deadline);
    bool DropOtherThanEcho(std::size_t length, const AnswerShape& shape, const ModbusRequestRecord& record,
                           const FrameRules& rules, bool& others);
    Reception AnswerAfterEarlyOne(const AnswerShape& shape, const ModbusRequestRecord& record, const FrameRules& rules,
                                  const Reception& early, Clock::time_point sentAt);
    // `earlierSilent`: sends of the request met silence before the answer.
    Listen LineQuietAfterAnswer(const AnswerShape& shape, const FrameRules& rules, Clock::time_point sentAt, bool wave,
                                bool own, std::optional<Clock::time_point> echoAt = std::nullopt,
                                bool earlierSilent = false);
    void DrainOwedAnswers(const FrameRules& rules);
    void NoteOwedAnswerCame();
    void ForgetOwedAnswers();
    bool SendRequest(const AnswerShape& shape, const FrameRules& rules, bool wave, Clock::time_point& sentAt);
    LinkResult ReceiveAnswer(std::uint8_t code, ModbusRequestRecord& record, const FrameRules& rules,
                             Clock::time_point sentAt, bool wave, WriteKind kind, bool earlierUnanswered,
                             bool& answered, bool& heard);
    // How long after a send that met silence its answer is listened for before anything is sent
    // again: a write's (or a carried write's) held-back echo, a command's late one.
    Clock::duration ListenAfterSilence(WriteKind kind) const;
    bool DriveThoughtSilentAnswers(const Reception& r, std::uint8_t code, const FrameRules& rules);
    LinkResult NoAnswer(const Reception& r, const FrameRules& rules);
    bool EarlyAnswerStands(const AnswerShape& shape, const ModbusRequestRecord& record, const FrameRules& rules,
                           Reception& r, Clock::time_point sentAt);
    LinkResult TakeWaveAnswer(const Reception& r, Clock::time_point sentAt);
    bool AnswerStandsAfterListen(std::uint8_t code, const AnswerShape& shape, const FrameRules& rules,
                                 Clock::time_point sentAt, Clock::time_point answerAt, bool copyOfSeen,
                                 bool earlierSilent);
    void DropUpToEcho(const FrameRules& rules);
    bool TakeConfirmedAnswer(std::uint8_t code, const ModbusRequestRecord& record, const FrameRules& rules,
                             const Reception& r);
    void LearnFromAnswer(const Reception& r, bool late);
    LinkResult AwaitHeldWaveAnswers(const FrameRules& rules, Clock::time_point firstSentAt,
                                    Clock::time_point lastSentAt);
    void AwaitCarriedWriteAnswers(const FrameRules& rules);
    LinkResult Transact(std::uint8_t station, std::uint8_t code, ModbusRequestRecord& record, const FrameRules& rules,
                        WriteKind kind);

    void PutRequestPdu(std::uint8_t code, const ModbusRequestRecord& record, const Pdu& pdu, const FrameRules& rules);
    void TakeAnswer(std::size_t length, const FrameRules& rules);
    LinkResult DecodeResponse(std::uint8_t code, ModbusRequestRecord& record, const FrameRules& rules);
    LinkResult HandleRegisterResponse(const std::uint8_t* pdu, std::size_t length, ModbusRequestRecord& record,
                                      const FrameRules& rules);
    void SettleQueuedWrite(LinkResult result);
    bool QueueLocked(std::uint16_t reg, std::uint16_t value, WriteKind kind);
    void RecordingAnswerCame(Clock::time_point firstByteAt, const std::uint8_t* pdu, std::size_t length,
                             std::optional<Clock::time_point> ownSend = std::nullopt);
    bool PromptPollAnswer(Clock::duration took) const;
    void LeaveCarriedWrite(std::uint8_t station, const FrameRules& rules);
    bool CarryAgain(WriteKind kind);
    std::vector<std::uint8_t> SentFrame() const;

    LinkLine& line_;
    LinkClock& clock_;

    // Locks that live as long as the engine: threads may call an operation before the first
    // open, after a close, or while another thread opens or closes the link.
    std::mutex requestLock_; // a whole transaction; also taken by open and close
    std::mutex portLock_;    // each send and each receive

    // Touched only under the request lock (the line and the buffers also under the port lock);
    // the master state is read by no one else but kept atomic for the sanitizer's sake.
    std::atomic<std::uint8_t> masterState_{0};
    int lineLostError_ = 0;        // the errno of the port failure that ended a request, until closed
    std::string openedDevicePath_; // under portLock_
    std::array<std::uint8_t, SendBufferSize> sendBuffer_{};
    std::size_t pduLength_ = 0;
    std::size_t frameLength_ = 0;
    ReceiveBuffer receiveBuffer_;
    bool answerUsable_ = false; // the answer in the receive buffer confirms the request
    Timings timings_{};
    QueuedWrite queued_;

    // End of the last answer or time-out on the line: the next send keeps the inter-frame time
    // after it.
    Clock::time_point lineQuietSince_{};
    AnswerTimes answerTimes_;
    // Of the recording polls, apart: one slow answer to another request (a drive busy saving)
    // must not hold every later poll that long while the drive's memory fills.
    AnswerTimes waveAnswerTimes_;

    // Sends of the last request that went unanswered within the wait. When a later send of it was
    // answered, the drive is alive and late, and their answers may still come: before another
    // request goes out they are waited for (LateAnswerMs after the last such send at most), so
    // that none is taken for its answer. The echoes a write owes are all alike and are told by
    // their bytes, so they are waited for only once the drive has shown that it sends answers
    // to earlier sends. When none of the sends was answered the drive may be silent: the
    // answers stay owed only until the first answer to another request shows the drive alive
    // again within LateAnswerMs, and are waited for then.
    int owedAnswers_ = 0;
    bool owedOnlyIfAlive_ = false;
    bool owedByWrite_ = false;
    std::vector<std::uint8_t> owedRequest_;
    std::vector<std::uint8_t> owedAnswer_; // the answer taken for it, when that is a short frame
    AnswerShape owedShape_;
    Clock::time_point lastOwedSendAt_{};
    int owedCame_ = 0; // of the answers owed now, those that came
    // The drive sent a write's late echoes: those of its latest write that owed echoes came (it
    // answers earlier sends, so they are waited for). Ages: a write whose owed echoes were waited
    // for and never came (a drive that drops the sends it gets while busy) clears it.
    bool lateEchoesShown_ = false;

    // The line has been quiet for a reply wait since the last send: the next send's answer is its
    // own however soon it comes, and teaches the drive's answer time.
    bool resynced_ = false;
    bool sentInStep_ = false; // the last send followed no resync
    // Of the last send: its answers are timed from it, as none can have come sooner, so that a
    // thread held up after the write neither teaches an answer time shorter than the drive's nor
    // takes the drive's own answer for one on its way before the request.
    Clock::time_point writeBeganAt_{};
    // Requests left that listen for the whole reply wait, and that take frames equal to one just
    // seen for another request for copies; set by each sign of being out of step.
    int wary_ = 0;
    int watchCopies_ = 0;
    bool signInRequest_ = false;
    int takenCopies_ = 0; // frames equal to the answer taken, dropped in the listen after it
    // Frames the request in hand, a read, dropped in its waits for copies of frames heard lately.
    std::vector<std::vector<std::uint8_t>> readCopiesDropped_;
    // Frames taken, owed and heard lately, each kept LateAnswerMs to tell copies by.
    std::deque<SeenFrame> seen_;
    // Answers owed to a request whose owed wait ended while the drive was seen to answer it late:
    // the answer it took for that request, which such a late answer repeats while the registers
    // hold the same values. They may still come, so they are told by their bytes until they did,
    // whatever the time and whether or not copies are watched for.
    std::deque<SeenFrame> givenUp_;

    LineBytes lineBytes_;
    // Sends of recording polls whose answers have not been stored. A poll takes its samples out of
    // the drive's memory, so a late answer is the only copy of them: it goes to the ring whenever
    // it comes, in the order the drive sent it.
    int owedWavePolls_ = 0;
    // When each owed poll's request began to go out, oldest first: its answer's samples are
    // counted on the drive's clock (see WaveSampleClock).
    std::deque<Clock::time_point> owedWaveSends_;
    Clock::time_point lastPollSentAt_{};
    // The timing of the poll's own answer, for HandleRegisterResponse.
    std::optional<WaveAnswerTiming> ownWaveTiming_;
    std::deque<OwedPollAnswers> owedPollAnswers_;
    // Answers owed to poll sends that met silence, forgotten once LateAnswerMs had passed without
    // them. The link pairs an answer with the send in whose wait it came, so under a computer that
    // holds every answer back past the next send the answers that came were earlier sends', and as
    // many as were forgotten are still on their way; on a line that lost those sends, none is.
    // The frames cannot tell which: only answers beyond those owed pay them off, and none is to
    // come once no poll was sent for LateAnswerMs.
    int forgottenPollAnswers_ = 0;
    std::deque<Clock::time_point> recentPollSends_; // the last LateAnswerMs's
    int pollSendsUnanswered_ = 0;             // of the request in hand
    std::deque<SeenFrame> recentWaveAnswers_; // lately, to tell their copies by
    CarriedWrite carried_;
    bool frameCarriesWrite_ = false; // the request in hand's frame has the write appended
    WaveFrameStore waveStore_;

    bool userTold_ = false;
    std::function<void(const std::string&)> userNotice_;

    std::mutex eventLock_;
    std::deque<LinkEvent> events_;
    std::atomic<Clock::rep> lastHeard_{0};
};
