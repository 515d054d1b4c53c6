#include "DriveLinkEngine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "DriveLinkTiming.h"
#include "ProgramState.h"
#include "SerialPort.h"
#include "TimingSettings.h"
#include "WavePollLog.h"
#include "platform/Settings.h"

const char* const LineUnusableText =
    "The drive answers, but its answers arrive doubled, late or damaged, so the program cannot tell which "
    "request they belong to, and reads and writes fail. Check the cable and the USB-serial adapter, and that "
    "no second device answers on the line.";

namespace {
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t MasterIdle = 130;
constexpr std::uint8_t MasterSent = 129;
constexpr std::size_t AppendedWriteBytes = 5;
// "The next few requests" that stay wary after a sign of being out of step.
constexpr int WaryRequests = LinkAttempts;
// Frames kept to tell copies by; a copy comes within LateAnswerMs of its original.
constexpr std::size_t SeenKept = 8;
// Recording answers kept to tell their copies by (those within LateAnswerMs; a drive answering
// piled-up polls at once brings many).
constexpr std::size_t RecentWaveAnswersKept = 64;
// Requests whose late answers were given up on, kept to tell those answers by.
constexpr std::size_t GivenUpKept = 8;
constexpr std::size_t EventsKept = 4096;

int TimingMs(const char* key, int fallback, int minimum = 0) {
    return static_cast<int>(ClampedTimingMs(key, fallback, minimum));
}

int QueuedWriteWaitMs() {
    return TimingMs(QueuedWriteWaitKey, DefaultQueuedWriteWaitMs, MinimumQueuedWriteWaitMs);
}

bool FixedReplyWaitSetting() {
    std::string v = SettingString(LinkTimingSection, FixedReplyWaitKey, "0");
    for (char& c : v)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v == "1" || v == "true" || v == "yes" || v == "on";
}

FrameRules CurrentRules() {
    return FrameRules{LongFrameFamily.load() != 0, BulkReadMode.load()};
}

bool IsWavePoll(const AnswerShape& shape, const FrameRules& rules) {
    return shape.longRead && !rules.bulkReadMode;
}

AnswerShape ShapeOf(std::uint8_t code, const ModbusRequestRecord& record) {
    return {code, code == 3 && record.readQuantity > 256};
}

bool IsWrite(std::uint8_t code) {
    return code == 5 || code == 6 || code == 15 || code == 16 || code == 22;
}

bool KnownCode(std::uint8_t code) {
    static constexpr std::uint8_t table[] = {1, 2, 3, 4, 5, 6, 15, 16, 22, 23};
    for (std::uint8_t c : table)
        if (c == code)
            return true;
    return false;
}

Pdu BuildRequest(std::uint8_t code, const ModbusRequestRecord& record, const FrameRules& rules) {
    switch (code) {
    case 1:
    case 2:
    case 3:
    case 4:
        return BuildReadRequest(code, record, rules);
    case 5:
        return BuildWriteCoil(record);
    case 6:
        return BuildWriteRegister(record);
    case 15:
        return BuildWriteCoils(record);
    case 16:
        return BuildWriteRegisters(record);
    case 22:
        return BuildMaskWrite(record);
    case 23:
        return BuildReadWriteRegisters(record);
    default:
        return Pdu{};
    }
}

std::uint16_t BigEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::size_t PduLengthOf(std::size_t frameLength, const FrameRules& rules) {
    return (rules.longFrameFamily && frameLength > LongFrameAnswerLimit) ? frameLength - 2 : frameLength - 3;
}

// The one check of an answer against the request it would answer. Confirms: this request's
// answer or exception, as its function code, the length a read announces and what a write's
// echo repeats (address and value or quantity) tell. OtherRequest: what another request's (late
// or doubled) answer looks like. Unusable: a frame of this request's code that does not hold what
// it claims, or a code no request has; taken, and the request ends with 128.
enum class Fit { Confirms, OtherRequest, Unusable };

Fit ConfirmAnswer(std::uint8_t code, const ModbusRequestRecord& record, const std::uint8_t* frame,
                  std::size_t frameLength, const std::uint8_t* sentPdu, const FrameRules& rules) {
    const std::uint8_t fc = frame[1];
    const std::uint8_t* pdu = frame + 1;
    const std::size_t length = PduLengthOf(frameLength, rules);
    if (fc == (code | 0x80))
        return length >= 2 ? Fit::Confirms : Fit::Unusable;
    if (fc & 0x80)
        return KnownCode(static_cast<std::uint8_t>(fc & 0x7F)) ? Fit::OtherRequest : Fit::Unusable;
    if (!KnownCode(fc))
        return Fit::Unusable;
    if (fc != code)
        return Fit::OtherRequest;
    switch (code) {
    case 1:
    case 2:
        if (length < 2 || pdu[1] != (record.readQuantity + 7u) / 8u)
            return Fit::OtherRequest;
        return 2u + pdu[1] <= length ? Fit::Confirms : Fit::Unusable;
    case 3:
    case 4:
    case 23: {
        if (record.readQuantity > 256) {
            if (!rules.bulkReadMode) // a recording poll: another request's late answer pairs with no send
                return IsWaveAnswer(pdu, length, rules.longFrameFamily) ? Fit::Confirms : Fit::OtherRequest;
            if (length < 3)
                return Fit::Unusable;
            const std::size_t dataLength = BigEndian16(pdu + 1);
            const std::size_t words = std::min<std::size_t>(dataLength / 2, BulkReadMaxWords);
            return 3 + dataLength <= length && words <= record.readQuantity ? Fit::Confirms : Fit::Unusable;
        }
        if (length < 2)
            return Fit::OtherRequest;
        const std::size_t byteCount = pdu[1];
        const bool sized = record.valuesRoom // a description read may carry more words than it asked for
                               ? byteCount % 2 == 0 && byteCount <= 2u * record.valuesRoom
                               : byteCount == static_cast<std::uint8_t>(2 * record.readQuantity);
        if (!sized)
            return Fit::OtherRequest;
        return 2 + byteCount <= length ? Fit::Confirms : Fit::Unusable;
    }
    case 5:
    case 6:
    case 15:
    case 16:
        // Another write's echo is not taken for a write the drive never received.
        return length >= 5 && std::equal(pdu, pdu + 5, sentPdu) ? Fit::Confirms : Fit::OtherRequest;
    case 22:
        return length >= 7 && std::equal(pdu, pdu + 7, sentPdu) ? Fit::Confirms : Fit::OtherRequest;
    default:
        return Fit::Unusable;
    }
}

// Two write requests whose echoes are the same bytes: codes 5, 6, 15 and 16 echo the station, the
// code, the address and the value or quantity; code 22 its whole request.
// The length of the whole good recording-poll answer at `b`, or 0.
std::size_t RecordingAnswerLength(const std::uint8_t* b, std::size_t have, const FrameRules& rules) {
    if (have < 2 || b[1] != 3)
        return 0;
    const AnswerLength l = ExpectedAnswerLength(b, std::min(have, ReceiveBufferSize), {3, true}, rules);
    if (l.kind != AnswerLength::Known)
        return 0;
    for (std::size_t n : {l.mayEndOneLater ? l.bytes + 1 : 0, l.bytes})
        if (n > 0 && n <= have && FrameCheckGood(b, n, rules) &&
            IsWaveAnswer(b + 1, PduLengthOf(n, rules), rules.longFrameFamily))
            return n;
    return 0;
}

bool EchoesAlike(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() < 2 || b.size() < 2 || a[1] != b[1] || !IsWrite(a[1]))
        return false;
    const std::size_t n = a[1] == 22 ? 8 : 6;
    return a.size() >= n && b.size() >= n && std::equal(a.begin(), a.begin() + static_cast<long>(n), b.begin());
}
} // namespace

void DriveLinkEngine::LineBytes::Append(const std::uint8_t* b, std::size_t n, Clock::time_point at) {
    bytes_.insert(bytes_.end(), b, b + n);
    chunks_.emplace_back(n, at);
}

void DriveLinkEngine::LineBytes::Erase(std::size_t n) {
    n = std::min(n, bytes_.size());
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<long>(n));
    while (n > 0 && !chunks_.empty()) {
        const std::size_t take = std::min(n, chunks_.front().first);
        chunks_.front().first -= take;
        n -= take;
        if (chunks_.front().first == 0)
            chunks_.pop_front();
    }
}

void DriveLinkEngine::LineBytes::Clear() {
    bytes_.clear();
    chunks_.clear();
}

DriveLinkEngine::Clock::time_point DriveLinkEngine::LineBytes::HeadSeenAt() const {
    return chunks_.empty() ? Clock::time_point{} : chunks_.front().second;
}

DriveLinkEngine::Clock::time_point DriveLinkEngine::LineBytes::SeenAt(std::size_t offset) const {
    for (const auto& [bytes, at] : chunks_) {
        if (offset < bytes)
            return at;
        offset -= bytes;
    }
    return chunks_.empty() ? Clock::time_point{} : chunks_.back().second;
}

std::vector<std::uint8_t> DriveLinkEngine::LineBytes::Head(std::size_t n) const {
    n = std::min(n, bytes_.size());
    return std::vector<std::uint8_t>(bytes_.begin(), bytes_.begin() + static_cast<long>(n));
}

void DriveLinkEngine::LineBytes::PutBack(const std::vector<std::uint8_t>& b, Clock::time_point at) {
    bytes_.insert(bytes_.begin(), b.begin(), b.end());
    chunks_.emplace_front(b.size(), at);
}

void DriveLinkEngine::AnswerTimes::Learn(Clock::duration took) {
    shortest = std::min(shortest, took);
    recent[seen++ % Kept] = took;
}

// Until the first answer nothing is early: no earlier request can have left one on its way.
// The margin keeps the wake-up's own jitter from failing answers in step.
bool DriveLinkEngine::AnswerTimes::Early(Clock::duration took) const {
    if (seen == 0)
        return false;
    const Clock::duration margin = std::max<Clock::duration>(shortest / 4, std::chrono::microseconds(100));
    return took + margin < shortest;
}

DriveLinkEngine::Clock::duration DriveLinkEngine::AnswerTimes::Current() const {
    std::array<Clock::duration, CurrentOf> last{};
    const std::size_t n = std::min(seen, CurrentOf);
    for (std::size_t i = 0; i < n; ++i)
        last[i] = recent[(seen - 1 - i) % Kept];
    if (n == 0)
        return {};
    return *std::min_element(last.begin(), last.begin() + static_cast<long>(n));
}

DriveLinkEngine::Clock::duration DriveLinkEngine::AnswerTimes::RecentLongest() const {
    Clock::duration longest{};
    for (std::size_t i = 0; i < std::min(seen, Kept); ++i)
        longest = std::max(longest, recent[i]);
    return longest;
}

DriveLinkEngine::DriveLinkEngine(LinkLine& line, LinkClock& clock)
    : line_(line), clock_(clock), waveStore_(StoreWaveFrame) {}

DriveLinkEngine::Timings DriveLinkEngine::CurrentTimings() const {
    int replyMs = 0;
    if (DownloadFastTiming.load())
        replyMs = TimingMs(FastReplyWaitKey, DefaultFastReplyWaitMs, MinimumReplyWaitMs);
    else if (BulkReadMode.load())
        replyMs = TimingMs(BulkReplyWaitKey, DefaultBulkReplyWaitMs, MinimumReplyWaitMs);
    else
        replyMs = TimingMs(ReplyWaitKey, DefaultReplyWaitMs, MinimumReplyWaitMs);
    return Timings{
        std::chrono::milliseconds(replyMs), std::chrono::milliseconds(TimingMs(LateAnswerKey, DefaultLateAnswerMs)),
        std::chrono::milliseconds(TimingMs(RecordingSilenceKey, DefaultRecordingSilenceMs)), FixedReplyWaitSetting()};
}

void DriveLinkEngine::SetUserNotice(std::function<void(const std::string&)> notice) {
    std::lock_guard lock(requestLock_);
    userNotice_ = std::move(notice);
}

void DriveLinkEngine::SetWaveFrameStore(WaveFrameStore store) {
    std::lock_guard lock(requestLock_);
    waveStore_ = std::move(store);
}

void DriveLinkEngine::Note(LinkEvent::Kind kind, Clock::time_point at, std::size_t bytes, Clock::time_point pairedSend,
                           bool afterQuietLine, bool copiesWatched) {
    std::lock_guard lock(eventLock_);
    if (events_.size() >= EventsKept)
        events_.pop_front();
    events_.push_back(LinkEvent{kind, at, static_cast<std::uint16_t>(std::min<std::size_t>(bytes, 0xFFFF)), pairedSend,
                                afterQuietLine, copiesWatched});
}

std::vector<LinkEvent> DriveLinkEngine::TakeEvents() {
    std::lock_guard lock(eventLock_);
    std::vector<LinkEvent> out(events_.begin(), events_.end());
    events_.clear();
    return out;
}

DriveLinkEngine::Clock::time_point DriveLinkEngine::LastHeard() const {
    return Clock::time_point(Clock::duration(lastHeard_.load()));
}

void DriveLinkEngine::NoteSign() {
    wary_ = WaryRequests;
    watchCopies_ = WaryRequests;
    signInRequest_ = true;
}

std::vector<std::uint8_t> DriveLinkEngine::SentFrame() const {
    return std::vector<std::uint8_t>(sendBuffer_.begin(), sendBuffer_.begin() + static_cast<long>(frameLength_));
}

void DriveLinkEngine::KeepLineQuiet() {
    clock_.SleepUntil(lineQuietSince_ + InterFrameQuiet);
}

// Reads what is waiting onto lineBytes_; false on a port error that is not a gone device.
bool DriveLinkEngine::ReadLine() {
    std::array<std::uint8_t, DrainChunkSize> chunk;
    try {
        for (;;) {
            const std::size_t got = line_.IsOpen() ? line_.Read(chunk.data(), chunk.size()) : 0;
            if (got == 0)
                return true;
            // A drive that keeps sending: only the latest bytes can be an answer. Not so the
            // answers owed to recording polls, piled up behind a busy drive: each holds samples.
            if (lineBytes_.size() + got > DrainLimit + static_cast<std::size_t>(owedWavePolls_) * ReceiveBufferSize)
                lineBytes_.Clear();
            const Clock::time_point now = clock_.Now();
            lineBytes_.Append(chunk.data(), got, now);
            lastHeard_ = now.time_since_epoch().count();
        }
    } catch (const CSerialException& e) {
        if (e.DeviceGone())
            throw;
        return false;
    }
}

LineWait DriveLinkEngine::WaitLine(Clock::time_point until) {
    return line_.WaitForInput(until);
}

bool DriveLinkEngine::InputWaiting() {
    if (!lineBytes_.empty())
        return true;
    if (!line_.IsOpen())
        return false;
    try {
        return line_.BytesWaiting() > 0;
    } catch (const CSerialException& e) {
        if (e.DeviceGone())
            throw;
        return false;
    }
}

// Bytes thrown away while recording polls are owed may be their samples.
void DriveLinkEngine::NoteDiscarded(std::size_t bytes) {
    if (WavePollLogOn() && owedWavePolls_ > 0 && bytes > 0) {
        WavePollEntry e;
        e.kind = WavePollEntry::Discarded;
        e.owedSends = owedWavePolls_;
        e.value = static_cast<int>(bytes);
        NoteWavePoll(e);
    }
}

void DriveLinkEngine::PurgeInput() {
    if (WavePollLogOn()) {
        std::size_t waiting = 0;
        try {
            waiting = line_.IsOpen() ? line_.BytesWaiting() : 0;
        } catch (const CSerialException&) {
        }
        NoteDiscarded(lineBytes_.size() + waiting);
    }
    lineBytes_.Clear();
    if (line_.IsOpen())
        line_.PurgeInput(); // a failure reaches the caller
}

// The frame at the head of lineBytes_, by the length it announces.
DriveLinkEngine::HeadFrame DriveLinkEngine::FrameAtHead(const AnswerShape& shape, const FrameRules& rules) const {
    const std::uint8_t* b = lineBytes_.data();
    const std::size_t have = lineBytes_.size();
    const AnswerLength l = ExpectedAnswerLength(b, std::min(have, ReceiveBufferSize), shape, rules);
    if (l.kind == AnswerLength::Unknown)
        return {}; // judged when the wait ends
    if (l.kind == AnswerLength::NeedMore || have < l.bytes)
        return {};
    if (l.mayEndOneLater) {
        // A long-frame family's long answer ends in the 8-bit sum or, one byte later, in a CRC.
        if (have > l.bytes && FrameCheckGood(b, l.bytes + 1, rules))
            return {HeadFrame::Good, l.bytes + 1};
        if (FrameCheckGood(b, l.bytes, rules))
            return {HeadFrame::Good, l.bytes};
        if (have == l.bytes)
            return {};
        return {HeadFrame::Bad, l.bytes + 1};
    }
    return {FrameCheckGood(b, l.bytes, rules) ? HeadFrame::Good : HeadFrame::Bad, l.bytes};
}

// An answer whose length its head does not tell (a function code no request has) is judged
// whole when the wait ends, as the fixed wait judges it.
bool DriveLinkEngine::UnknownLength(const AnswerShape& shape, const FrameRules& rules) const {
    return ExpectedAnswerLength(lineBytes_.data(), std::min(lineBytes_.size(), ReceiveBufferSize), shape, rules).kind ==
           AnswerLength::Unknown;
}

void DriveLinkEngine::ForgetOwedWavePoll() {
    owedWavePolls_ = std::max(0, owedWavePolls_ - 1);
    if (!owedWaveSends_.empty())
        owedWaveSends_.pop_front();
}

// The drive answers its polls in order, so an answer belongs to the oldest send still owed one;
// whichever send it answers, that one went out no later (a sample clock told a later send would
// count samples lost that were not).
std::optional<WaveAnswerTiming> DriveLinkEngine::PairWaveAnswer(Clock::time_point firstByteAt,
                                                                std::optional<Clock::time_point> ownSend) const {
    if (!owedWaveSends_.empty())
        return WaveAnswerTiming{owedWaveSends_.front(), firstByteAt};
    if (ownSend)
        return WaveAnswerTiming{*ownSend, firstByteAt};
    return std::nullopt;
}

int DriveLinkEngine::StoreWave(const std::uint8_t* pdu, std::size_t length, const FrameRules& rules,
                               const std::optional<WaveAnswerTiming>& timing) {
    return waveStore_(pdu, length, rules.longFrameFamily, timing ? &*timing : nullptr);
}

// An answer to an earlier poll than the last, whose first byte was read at `firstByteAt`.
void DriveLinkEngine::StoreWaveAnswer(std::size_t length, const FrameRules& rules, Clock::time_point firstByteAt) {
    const std::optional<WaveAnswerTiming> timing = PairWaveAnswer(firstByteAt);
    StoreWave(lineBytes_.data() + 1, PduLengthOf(length, rules), rules, timing);
    Note(LinkEvent::Owed, firstByteAt, length, timing ? timing->sentAt : Clock::time_point{});
    RecordingAnswerCame(firstByteAt, lineBytes_.data() + 1, PduLengthOf(length, rules));
    lineBytes_.Erase(length);
    ForgetOwedWavePoll();
}

// At the drive's usual answer time for recording polls after a send: that send's own answer. One
// sooner than the drive has ever answered was on its way before that send.
bool DriveLinkEngine::PromptPollAnswer(Clock::duration took) const {
    return waveAnswerTimes_.seen > 0 && !waveAnswerTimes_.Early(took) &&
           took <= waveAnswerTimes_.Current() + InterFrameQuiet;
}

// A send whose wait brought nothing owes its answer until LateAnswerMs after its poll's last send.
// An answer taken in a send's wait (`own`) counts as that send's own; one that came otherwise
// counts off the oldest send still owing one.
void DriveLinkEngine::CountOffPollAnswer(bool own) {
    if (own && pollSendsUnanswered_ > 0) {
        --pollSendsUnanswered_;
        return;
    }
    PollAnswersMayCome(); // forgets those that can no longer come
    if (!owedPollAnswers_.empty()) {
        if (--owedPollAnswers_.front().count == 0)
            owedPollAnswers_.pop_front();
    } else if (pollSendsUnanswered_ > 0) {
        --pollSendsUnanswered_;
    } else if (forgottenPollAnswers_ > 0) {
        --forgottenPollAnswers_; // one more answer than the sends it was paired with: a held one
    }
}

int DriveLinkEngine::PollAnswersMayCome() {
    const Clock::time_point now = clock_.Now();
    while (!owedPollAnswers_.empty() && owedPollAnswers_.front().until <= now) {
        forgottenPollAnswers_ += owedPollAnswers_.front().count;
        owedPollAnswers_.pop_front();
    }
    int n = 0;
    for (const OwedPollAnswers& o : owedPollAnswers_)
        n += o.count;
    return n;
}

int DriveLinkEngine::RecentPollSends() {
    const Clock::time_point now = clock_.Now();
    while (!recentPollSends_.empty() && recentPollSends_.front() + timings_.lateAnswer <= now)
        recentPollSends_.pop_front();
    if (recentPollSends_.empty()) { // no answer of a poll can still come
        forgottenPollAnswers_ = 0;
        carried_.silentCarrying = 0;
    }
    return static_cast<int>(recentPollSends_.size());
}

// How many answers of earlier sends may still come after the write in hand rides: those forgotten
// (forgottenPollAnswers_), but for its own carrying sends' that met silence (lost, unless the drive
// applied the write), and no more than the sends of the last LateAnswerMs.
int DriveLinkEngine::OwedAtRide() {
    PollAnswersMayCome();
    const int recent = RecentPollSends();
    return std::max(0, std::min(forgottenPollAnswers_ - carried_.silentCarrying, recent));
}

// The recording answer of `length` at the head of lineBytes_ is one heard lately (see
// RecordingAnswerCame).
bool DriveLinkEngine::RecentWaveAnswerAtHead(std::size_t length, const FrameRules& rules) const {
    const std::uint8_t* pdu = lineBytes_.data() + 1;
    const std::size_t n = PduLengthOf(length, rules);
    const Clock::time_point at = lineBytes_.HeadSeenAt();
    return std::any_of(recentWaveAnswers_.begin(), recentWaveAnswers_.end(), [&](const SeenFrame& a) {
        return at - a.at <= timings_.lateAnswer && a.frame.size() == n &&
               std::equal(a.frame.begin(), a.frame.end(), pdu);
    });
}

// A whole recording-poll answer of `length` at the head of lineBytes_: its samples, or the
// drive's exception; either answers a poll's send.
bool DriveLinkEngine::WaveAnswerAtHead(std::size_t length, const FrameRules& rules) const {
    const std::uint8_t code = lineBytes_.data()[1];
    return code == (3 | 0x80) ||
           (code == 3 && IsWaveAnswer(lineBytes_.data() + 1, PduLengthOf(length, rules), rules.longFrameFamily));
}

// Another request's late answer ahead of owed recording answers: a whole frame of its own form
// with another function code, or with code 3 but no recording answer. It is dropped and the
// recording answers behind it are kept.
bool DriveLinkEngine::SkipOtherAnswer(const FrameRules& rules) {
    if (owedWavePolls_ == 0 || lineBytes_.size() < 2)
        return false;
    const std::uint8_t code = lineBytes_.data()[1];
    if ((code == 3 || code == (3 | 0x80)) && FrameAtHead({3, true}, rules).kind == HeadFrame::Good)
        return false;
    // A read's answer, whole by its own byte count, is no recording answer still arriving.
    const HeadFrame other = FrameAtHead({static_cast<std::uint8_t>(code & 0x7F), false}, rules);
    if (other.kind != HeadFrame::Good)
        return false;
    Note(LinkEvent::Heard, lineBytes_.HeadSeenAt(), other.length);
    NoteDiscarded(other.length);
    lineBytes_.Erase(other.length);
    return true;
}

// Stores the whole recording-poll answers at the head of lineBytes_ while any are owed, each
// timed by when its first byte was read, not by when it is stored. While another request's own
// or owed answer is awaited, a frame of another form at the head is left for its judge.
void DriveLinkEngine::StoreOwedWaveAnswers(const FrameRules& rules, bool answerAwaited) {
    const AnswerShape wave{3, true};
    while (owedWavePolls_ > 0 && !lineBytes_.empty()) {
        if (!answerAwaited && SkipOtherAnswer(rules))
            continue;
        const HeadFrame f = FrameAtHead(wave, rules);
        if (f.kind != HeadFrame::Good || !WaveAnswerAtHead(f.length, rules))
            return;
        StoreWaveAnswer(f.length, rules, lineBytes_.HeadSeenAt());
    }
}

void DriveLinkEngine::Remember(const std::uint8_t* frame, std::size_t length, const std::vector<std::uint8_t>& request,
                               Clock::time_point at) {
    if (length > LongFrameAnswerLimit)
        return; // long answers are recording polls' and bulk reads', kept apart
    if (seen_.size() >= SeenKept)
        seen_.pop_front();
    seen_.push_back(SeenFrame{std::vector<std::uint8_t>(frame, frame + length), request, at});
}

// The whole good frames among the first `bytes` of lineBytes_, before they are thrown away: a
// frame heard, whoever's it was, may come again, and its copy must not be taken for another
// request's answer. Whose answer a heard frame was is not known.
void DriveLinkEngine::RememberHeard(std::size_t bytes, const FrameRules& rules) {
    bytes = std::min(bytes, lineBytes_.size());
    std::size_t offset = 0;
    while (offset + 2 <= bytes) {
        const std::uint8_t* b = lineBytes_.data() + offset;
        // A recording answer no send takes still shows that the drive answered one.
        if (const std::size_t wave = RecordingAnswerLength(b, bytes - offset, rules)) {
            RecordingAnswerCame(lineBytes_.SeenAt(offset), b + 1, PduLengthOf(wave, rules));
            offset += wave;
            continue;
        }
        const AnswerShape own{static_cast<std::uint8_t>(b[1] & 0x7F), false};
        const AnswerLength l = ExpectedAnswerLength(b, bytes - offset, own, rules);
        if (l.kind != AnswerLength::Known || l.bytes > bytes - offset || !FrameCheckGood(b, l.bytes, rules))
            return;
        Remember(b, l.bytes, {}, lineBytes_.SeenAt(offset));
        offset += l.bytes;
    }
}

// The first `bytes` of lineBytes_ are no one's answer: remembered, then gone.
void DriveLinkEngine::ThrowAway(std::size_t bytes, const FrameRules& rules) {
    RememberHeard(bytes, rules);
    NoteDiscarded(bytes);
    lineBytes_.Erase(bytes);
}

// A frame seen lately for another request than the one in hand (for any request before a send)
// that is equal to the whole frame at the head of lineBytes_. An answer given up on is found
// whatever the time; `watched`: the others only while copies are watched for.
DriveLinkEngine::SeenFrame* DriveLinkEngine::SeenCopy(std::size_t length, bool anyRequest, bool watched) {
    const Clock::time_point now = clock_.Now();
    auto equal = [&](const SeenFrame& f) {
        return f.frame.size() == length && std::equal(f.frame.begin(), f.frame.end(), lineBytes_.data()) &&
               (anyRequest || f.request.size() != frameLength_ ||
                !std::equal(f.request.begin(), f.request.end(), sendBuffer_.begin()));
    };
    for (auto it = givenUp_.rbegin(); it != givenUp_.rend(); ++it)
        if (it->owed > 0 && equal(*it))
            return &*it;
    if (watched && watchCopies_ == 0)
        return nullptr;
    for (auto it = seen_.rbegin(); it != seen_.rend(); ++it)
        if (now - it->at <= timings_.lateAnswer && equal(*it))
            return &*it;
    return nullptr;
}

// Drops the copy at the head of lineBytes_; `sign`: it is known not to be the answer in hand (the
// line doubles or is late). An echo a write still owes is counted off: the drive has shown that
// it answers earlier sends; so is an answer given up on, late beyond the owed wait.
bool DriveLinkEngine::DropCopy(std::size_t length, SeenFrame& original, bool sign) {
    const Clock::time_point at = lineBytes_.HeadSeenAt();
    bool owed = true;
    if (original.owed > 0) {
        --original.owed;
        NoteSign();
        Note(LinkEvent::Owed, at, length);
    } else if (owedAnswers_ > 0 && original.request == owedRequest_) {
        --owedAnswers_;
        NoteOwedAnswerCame();
        watchCopies_ = WaryRequests;
        Note(LinkEvent::Owed, at, length);
    } else {
        owed = false;
        if (sign)
            NoteSign();
        Note(LinkEvent::Copy, at, length);
    }
    lineBytes_.Erase(length);
    return owed;
}

// Out of step: everything on the line goes (owed recording-poll answers to the ring) until it
// has stayed quiet for the reply wait, so that the next send finds the drive in step. A line
// that never falls quiet is given up on after LateAnswerMs or the attempts' waits.
void DriveLinkEngine::Resync(const FrameRules& rules) {
    const Clock::time_point giveUp =
        clock_.Now() + std::max<Clock::duration>(timings_.lateAnswer, LinkAttempts * timings_.replyWait);
    for (;;) {
        ReadLine();
        StoreOwedWaveAnswers(rules);
        // An owed answer still arriving is kept to its end; anything else is no one's.
        if (!lineBytes_.empty() && (owedWavePolls_ == 0 || FrameAtHead({3, true}, rules).kind == HeadFrame::Bad)) {
            Note(LinkEvent::Heard, lineBytes_.HeadSeenAt(), lineBytes_.size());
            ThrowAway(lineBytes_.size(), rules);
        }
        const Clock::time_point now = clock_.Now();
        if (now >= giveUp || WaitLine(std::min(giveUp, now + timings_.replyWait)) == LineWait::TimedOut)
            break;
    }
    PurgeInput();
    lineQuietSince_ = clock_.Now();
    resynced_ = true;
}

// Waits until `deadline` for the answer and reads it to the length it announces; an answer still
// arriving at the deadline is read to its end (for another reply wait at most). The fixed wait
// judges only what has come by the deadline. Recording-poll answers that begin sooner than this
// drive answers belong to an earlier poll: they are stored and the wait goes on; so are copies
// of frames heard lately for other requests dropped, while the line is watched for them, and
// answers given up on. A write is answered only by its echo (DropOtherThanEcho).
DriveLinkEngine::Reception DriveLinkEngine::Receive(const AnswerShape& shape, const ModbusRequestRecord& record,
                                                    const FrameRules& rules, Clock::time_point sentAt,
                                                    Clock::time_point deadline) {
    const Clock::time_point overrun = deadline + (deadline - sentAt);
    const bool wave = IsWavePoll(shape, rules);
    const bool write = IsWrite(shape.code);
    bool dropped = false;
    bool others = false;
    auto withOthers = [&others](Reception r) {
        r.othersDropped = others;
        return r;
    };
    for (;;) {
        if (!ReadLine())
            return withOthers({Reception::PortError, {}, 0, dropped});
        const Clock::time_point now = clock_.Now();
        if (!wave)
            StoreOwedWaveAnswers(rules, true);
        if (!lineBytes_.empty() && (!timings_.fixedWait || now >= deadline)) {
            if (wave && SkipOtherAnswer(rules))
                continue;
            const HeadFrame f = FrameAtHead(shape, rules);
            const Clock::time_point firstByteAt = lineBytes_.HeadSeenAt();
            if (f.kind == HeadFrame::Good && wave && sentInStep_ && answerTimes_.Early(firstByteAt - writeBeganAt_)) {
                // An earlier poll's answer is kept; the line's copy of one already kept answers no
                // send, and the poll's own answer is still to come.
                if (RecentWaveAnswerAtHead(f.length, rules)) {
                    Note(LinkEvent::Copy, firstByteAt, f.length);
                    lineBytes_.Erase(f.length);
                    dropped = true;
                } else {
                    StoreWaveAnswer(f.length, rules, firstByteAt);
                }
                continue;
            }
            if (f.kind == HeadFrame::Good && write && DropOtherThanEcho(f.length, shape, record, rules, others)) {
                dropped = true;
                continue;
            }
            // While copies are watched for, a read's answer equal to a frame heard lately for
            // another request is dropped: in step, it may be its own, equal to another's, and
            // only a frame after it shows it a copy; after a resync too when it came sooner than
            // this drive has ever answered, on its way before the send; timed from the clock's
            // look after the write, a frame read after a hold-up may have been, and its bytes decide.
            if (f.kind == HeadFrame::Good && !wave && !write &&
                (sentInStep_ || answerTimes_.Early(firstByteAt - sentAt))) {
                if (SeenFrame* original = SeenCopy(f.length, false, true)) {
                    if (readCopiesDropped_.size() < SeenKept)
                        readCopiesDropped_.push_back(lineBytes_.Head(f.length));
                    DropCopy(f.length, *original, false);
                    dropped = true;
                    continue;
                }
            }
            if (f.kind != HeadFrame::Incomplete) {
                if (dropped)
                    NoteSign();
                return withOthers(
                    {f.kind == HeadFrame::Good ? Reception::Answer : Reception::Bad, firstByteAt, f.length, dropped});
            }
        }
        Clock::time_point until = deadline;
        if (now >= deadline) {
            if (lineBytes_.empty())
                return withOthers({Reception::Nothing, {}, 0, dropped});
            if (now >= overrun || UnknownLength(shape, rules)) {
                // Judged whole as the fixed wait judges what came: a drive may announce more than
                // it sends. One longer than the receive buffer was not stored whole: unusable.
                const bool good = lineBytes_.size() <= ReceiveBufferSize &&
                                  FrameCheckGood(lineBytes_.data(), lineBytes_.size(), rules);
                return withOthers(
                    {good ? Reception::Answer : Reception::Bad, lineBytes_.HeadSeenAt(), lineBytes_.size(), dropped});
            }
            until = overrun;
        }
        WaitLine(until);
    }
}

// A write is answered only by its echo (or its exception). Another request's frame is dropped and
// the wait goes on: the write's echo may still come, and the write is not sent twice for a frame
// that was not its. An echo is taken when it comes, one equal to another write's echo too (a
// code-16 echo repeats only the address and the quantity): the frames cannot tell it from this
// write's own, and sending the write again would apply it twice. Its copies are dropped in the
// listen after it, which after a sign lasts a reply wait from the echo, and the echoes an earlier
// write still owes that would equal it were waited for before the send. True when the frame at
// the head was dropped.
bool DriveLinkEngine::DropOtherThanEcho(std::size_t length, const AnswerShape& shape, const ModbusRequestRecord& record,
                                        const FrameRules& rules, bool& others) {
    if (ConfirmAnswer(shape.code, record, lineBytes_.data(), length, sendBuffer_.data() + 1, rules) !=
        Fit::OtherRequest)
        return false;
    // A frame equal to one heard for no known request is no more this write's than that one was.
    SeenFrame* original = SeenCopy(length, false, true);
    if (original && !original->request.empty()) {
        DropCopy(length, *original, true);
    } else {
        Note(LinkEvent::Heard, lineBytes_.HeadSeenAt(), length);
        NoteSign();
        ThrowAway(length, rules);
        others = true;
    }
    return true;
}

// The early read answer at the head of the line was on its way before the request, or the drive
// has become quicker than it was seen to be. A copy of a frame just seen for another request is
// dropped and the wait goes on. Otherwise it is set aside while the drive's own answer could come
// (this drive's answer time now): a second answer by then is the drive's own (the early one was
// on its way before), unless it is the early one's copy or a copy of a frame just seen; without
// one, the early one is the drive's own.
DriveLinkEngine::Reception DriveLinkEngine::AnswerAfterEarlyOne(const AnswerShape& shape,
                                                                const ModbusRequestRecord& record,
                                                                const FrameRules& rules, const Reception& early,
                                                                Clock::time_point sentAt) {
    const Clock::time_point deadline =
        std::min(sentAt + timings_.replyWait, sentAt + answerTimes_.Current() + InterFrameQuiet);
    if (SeenFrame* original = SeenCopy(early.length, false, true)) {
        DropCopy(early.length, *original, false);
        Reception next = Receive(shape, record, rules, sentAt, deadline);
        if (next.kind == Reception::Answer)
            NoteSign();
        next.copiesDropped = true;
        return next;
    }
    const Clock::time_point keptAt = lineBytes_.HeadSeenAt();
    const std::vector<std::uint8_t> kept = lineBytes_.Head(early.length);
    lineBytes_.Erase(early.length);
    bool dropped = early.copiesDropped;
    for (;;) {
        Reception next = Receive(shape, record, rules, sentAt, deadline);
        dropped = dropped || next.copiesDropped;
        if (next.kind == Reception::Nothing)
            break;
        if (next.kind != Reception::Answer)
            return next;
        if (next.length == kept.size() && std::equal(kept.begin(), kept.end(), lineBytes_.data())) {
            NoteSign(); // the early one's copy: that one was the drive's own
            Note(LinkEvent::Copy, lineBytes_.HeadSeenAt(), next.length);
            lineBytes_.Erase(next.length);
            break;
        }
        if (SeenFrame* original = SeenCopy(next.length, false)) {
            DropCopy(next.length, *original, true);
            dropped = true;
            continue;
        }
        Note(LinkEvent::Early, keptAt, kept.size());
        Remember(kept.data(), kept.size(), {}, keptAt);
        NoteSign();
        next.copiesDropped = dropped;
        return next;
    }
    lineBytes_.PutBack(kept, keptAt);
    Reception taken = early;
    taken.copiesDropped = dropped;
    return taken;
}

// After an answer the line must stay quiet while the drive's own answer could still come: a copy
// or a late answer taken for this one leaves the drive's own answer to come in that time. In step
// that is this drive's answer time now; after a sign of being out of step, the whole reply wait;
// after a write's echo given as `echoAt`, the whole reply wait from the echo. A copy of the answer
// taken (when that answer is known to be the drive's own, or copies are watched for) and a copy
// of a frame heard lately for another request are dropped; recording-poll answers still owed are
// stored. What arrived by the time the wait ends counts, however late the thread woke.
DriveLinkEngine::Listen DriveLinkEngine::LineQuietAfterAnswer(const AnswerShape& shape, const FrameRules& rules,
                                                              Clock::time_point sentAt, bool wave, bool own,
                                                              std::optional<Clock::time_point> echoAt,
                                                              bool earlierSilent) {
    const Clock::duration usual = wave                  ? waveAnswerTimes_.RecentLongest()
                                  : wary_ > 0 || echoAt ? timings_.replyWait
                                                        : answerTimes_.Current();
    const Clock::time_point from = echoAt ? std::max(sentAt, *echoAt) : sentAt;
    Clock::time_point until = std::max(clock_.Now() + InterFrameQuiet, from + usual + InterFrameQuiet);
    const bool tellCopies = !wave && (own || watchCopies_ > 0);
    takenCopies_ = 0;
    for (;;) {
        if (wave) {
            StoreOwedWaveAnswers(rules);
            if (!lineBytes_.empty() && FrameAtHead({3, true}, rules).kind == HeadFrame::Bad) {
                Note(LinkEvent::Heard, lineBytes_.HeadSeenAt(), lineBytes_.size());
                return Listen::Other;
            }
            // On a line in step only owed answers are waited for: anything else shows before the
            // next send. A wait by the answer time learnt would hold every poll, a catching-up one
            // too, as long as the slowest answer seen, the computer's own delays in it. After a
            // sign the listen stays, so that a copy is not taken for the next poll's answer.
            if (owedWavePolls_ == 0 && lineBytes_.empty() && wary_ == 0)
                return Listen::Quiet;
        } else {
            while (!lineBytes_.empty()) {
                const HeadFrame f = FrameAtHead(shape, rules);
                if (f.kind == HeadFrame::Incomplete && tellCopies)
                    break; // judged when whole
                if (f.kind == HeadFrame::Good && tellCopies && f.length == receiveBuffer_.frameLength &&
                    std::equal(lineBytes_.data(), lineBytes_.data() + f.length, receiveBuffer_.bytes.begin())) {
                    // After sends that met silence it may be one's late answer, whose copy may
                    // follow: the listen waits for that too.
                    if (earlierSilent)
                        until = std::max(until, lineBytes_.HeadSeenAt() + timings_.replyWait + InterFrameQuiet);
                    NoteSign();
                    Note(LinkEvent::Copy, lineBytes_.HeadSeenAt(), f.length);
                    lineBytes_.Erase(f.length);
                    ++takenCopies_;
                    continue;
                }
                if (f.kind == HeadFrame::Good) {
                    if (SeenFrame* original = SeenCopy(f.length, false, true)) {
                        // A late answer an earlier send owed may have a copy of its own to come,
                        // which the next alike request would take: the listen waits for it.
                        const Clock::time_point at = lineBytes_.HeadSeenAt();
                        if (DropCopy(f.length, *original, true))
                            until = std::max(until, at + timings_.replyWait + InterFrameQuiet);
                        continue;
                    }
                }
                Note(LinkEvent::Heard, lineBytes_.HeadSeenAt(), lineBytes_.size());
                return f.kind == HeadFrame::Good ? Listen::GoodFrame : Listen::Other;
            }
        }
        // A frame still arriving is waited for to its end.
        const Clock::time_point end = lineBytes_.empty() ? until : until + timings_.replyWait;
        if (clock_.Now() >= end)
            return lineBytes_.empty() ? Listen::Quiet : Listen::Other;
        WaitLine(end);
        if (!ReadLine())
            return Listen::Other;
    }
}

// Waits for the answers owed to the last request (see owedAnswers_) and drops them, and then
// whatever follows them until the line is quiet.
void DriveLinkEngine::DrainOwedAnswers(const FrameRules& rules) {
    const Clock::time_point deadline = lastOwedSendAt_ + timings_.lateAnswer;
    for (;;) {
        ReadLine();
        StoreOwedWaveAnswers(rules, true);
        while (owedAnswers_ > 0 && !lineBytes_.empty()) {
            const HeadFrame f = FrameAtHead(owedShape_, rules);
            if (f.kind == HeadFrame::Incomplete)
                break;
            if (f.kind == HeadFrame::Good)
                Remember(lineBytes_.data(), f.length, owedRequest_, lineBytes_.HeadSeenAt());
            Note(LinkEvent::Owed, lineBytes_.HeadSeenAt(), f.length);
            NoteOwedAnswerCame();
            NoteSign(); // the drive answers late: its answers may meet later requests'
            lineBytes_.Erase(f.length);
            --owedAnswers_;
        }
        if (owedAnswers_ == 0) {
            // A copy of an answer may have been counted for one of them: what still comes goes
            // too, until the line has stayed quiet for a reply wait.
            Resync(rules);
            return;
        }
        if (clock_.Now() >= deadline || WaitLine(deadline) == LineWait::TimedOut)
            break;
    }
    ForgetOwedAnswers();
    PurgeInput();
    lineQuietSince_ = clock_.Now();
}

void DriveLinkEngine::NoteOwedAnswerCame() {
    ++owedCame_;
    if (IsWrite(owedShape_.code))
        lateEchoesShown_ = true;
}

// No answer is owed later than LateAnswerMs after its send, and the next request no longer waits
// for them. When none of a write's owed echoes came, the drive dropped those sends (busy saving):
// its late echoes are no longer expected. A read's late answers, should they come after all, are
// told by the bytes of the answer taken for it (its registers, unless their values changed).
void DriveLinkEngine::ForgetOwedAnswers() {
    if (IsWrite(owedShape_.code) && owedCame_ == 0)
        lateEchoesShown_ = false;
    if (owedAnswers_ > 0 && !owedAnswer_.empty()) {
        if (givenUp_.size() >= GivenUpKept)
            givenUp_.pop_front();
        givenUp_.push_back(SeenFrame{owedAnswer_, owedRequest_, clock_.Now(), owedAnswers_});
    }
    owedAnswers_ = 0;
}

// Send: the line must be in step first (nothing waiting but owed recording-poll answers and
// copies the line is watched for).
bool DriveLinkEngine::SendRequest(const AnswerShape& shape, const FrameRules& rules, bool wave,
                                  Clock::time_point& sentAt) {
    KeepLineQuiet();
    // Owed answers not waited for are forgotten once LateAnswerMs has passed, after those that
    // came meanwhile were counted off by their bytes below.
    bool forgetExpired = false;
    if (owedAnswers_ > 0) {
        const std::vector<std::uint8_t> sent = SentFrame();
        const bool expired = clock_.Now() >= lastOwedSendAt_ + timings_.lateAnswer;
        if (EchoesAlike(owedRequest_, sent)) {
            // This write's echo would be the same bytes as theirs: only their time tells them apart.
            if (expired)
                forgetExpired = true;
            else
                DrainOwedAnswers(rules);
        } else if (owedRequest_ != sent) { // a late answer to the same request carries its own registers
            if (owedOnlyIfAlive_ || (owedByWrite_ && !lateEchoesShown_))
                forgetExpired = true;
            else
                DrainOwedAnswers(rules);
        }
    }
    if (InputWaiting()) {
        ReadLine();
        StoreOwedWaveAnswers(rules);
        while (!lineBytes_.empty()) {
            const HeadFrame f = FrameAtHead(shape, rules);
            SeenFrame* original = f.kind == HeadFrame::Good ? SeenCopy(f.length, true, true) : nullptr;
            if (!original)
                break;
            DropCopy(f.length, *original, true);
            resynced_ = false; // the line was not quiet after all: the next answer may be another copy
        }
        if (InputWaiting()) {
            if (!lineBytes_.empty())
                Note(LinkEvent::Heard, lineBytes_.HeadSeenAt(), lineBytes_.size());
            NoteSign();
            Resync(rules);
        }
    }
    if (forgetExpired && owedAnswers_ > 0 && clock_.Now() >= lastOwedSendAt_ + timings_.lateAnswer)
        ForgetOwedAnswers();
    if (!line_.IsOpen())
        return false;
    const Clock::time_point writeBegan = clock_.Now();
    try {
        line_.Write(sendBuffer_.data(), frameLength_);
    } catch (const CSerialException& e) {
        if (e.DeviceGone())
            throw;
        return false;
    }
    sentAt = clock_.Now();
    writeBeganAt_ = writeBegan;
    sentInStep_ = !resynced_;
    resynced_ = false;
    Note(LinkEvent::Sent, sentAt, frameLength_, {}, !sentInStep_, watchCopies_ > 0);
    if (wave) {
        lastPollSentAt_ = sentAt;
        if (carried_.state == CarriedWrite::Riding)
            carried_.sentAt = sentAt;
        else if (carried_.state == CarriedWrite::Awaited)
            ++carried_.sendsAfter;
        ++pollSendsUnanswered_;
        while (!recentPollSends_.empty() && recentPollSends_.front() + timings_.lateAnswer <= sentAt)
            recentPollSends_.pop_front();
        recentPollSends_.push_back(sentAt);
        ++owedWavePolls_;
        owedWaveSends_.push_back(writeBegan);
        if (WavePollLogOn()) {
            WavePollEntry e;
            e.kind = WavePollEntry::Sent;
            e.sentAt = writeBegan;
            e.owedSends = owedWavePolls_;
            NoteWavePoll(e);
        }
        if (owedWaveSends_.size() > LinkAttempts * 4u)
            owedWaveSends_.pop_front(); // answers never to come
    }
    return true;
}

// One attempt's answer, judged: LinkDone when the answer at the receive buffer is this request's.
// `answered`: a frame came for this send; `heard`: anything came while it was awaited.
Clock::duration DriveLinkEngine::ListenAfterSilence(WriteKind kind) const {
    if (kind == WriteKind::Command)
        return std::max<Clock::duration>(timings_.lateAnswer, 2 * timings_.replyWait);
    return 2 * timings_.replyWait;
}

LinkResult DriveLinkEngine::ReceiveAnswer(std::uint8_t code, ModbusRequestRecord& record, const FrameRules& rules,
                                          Clock::time_point sentAt, bool wave, WriteKind kind, bool earlierUnanswered,
                                          bool& answered, bool& heard) {
    const AnswerShape shape = ShapeOf(code, record);
    bool badDropped = false;
    // Bytes of no good frame in a write's wait (another request's late answer run into a copy, a
    // garbled frame) are no echo of it, and its echo may be among them or still come: they go up to
    // it, and the wait goes on.
    auto receive = [&](Clock::time_point deadline) {
        Reception got = Receive(shape, record, rules, sentAt, deadline);
        while (IsWrite(code) && got.kind == Reception::Bad) {
            Note(LinkEvent::Bad, got.firstByteAt, got.length);
            NoteSign();
            DropUpToEcho(rules);
            badDropped = true;
            const Reception bad = got;
            got = Receive(shape, record, rules, sentAt, deadline);
            got.copiesDropped = got.copiesDropped || bad.copiesDropped;
            got.othersDropped = got.othersDropped || bad.othersDropped;
        }
        return got;
    };
    Reception r = receive(sentAt + timings_.replyWait);
    // A write sent again is applied twice if the drive got it: an echo the computer held back (a
    // stalled machine delays the line's bytes, both ways) is listened for one more reply wait
    // after each send that met no echo, so that no echo of an earlier send can still come when it
    // goes again; a command's, until its answer can no longer come (LateAnswerMs); so is a
    // recording poll's answer while the poll carries a write. A lost request costs that wait.
    const bool riding = wave && carried_.state == CarriedWrite::Riding;
    const bool listenOn = (IsWrite(code) || riding) && r.kind == Reception::Nothing;
    if (listenOn) {
        const Reception first = r;
        r = receive(sentAt + ListenAfterSilence(riding ? carried_.kind : kind));
        r.copiesDropped = r.copiesDropped || first.copiesDropped;
        r.othersDropped = r.othersDropped || first.othersDropped;
    }
    lineQuietSince_ = clock_.Now();
    answered = r.kind != Reception::Nothing;
    heard = answered || r.copiesDropped || badDropped;
    if (answered && owedAnswers_ > 0 && owedOnlyIfAlive_ && !wave && DriveThoughtSilentAnswers(r, code, rules))
        return LinkReadError;
    if (r.kind != Reception::Answer)
        return NoAnswer(r, rules);
    if (!wave && !IsWrite(code) && sentInStep_ && answerTimes_.Early(r.firstByteAt - writeBeganAt_)) {
        if (!EarlyAnswerStands(shape, record, rules, r, sentAt))
            return LinkReadError;
    }
    // Equal to a frame just seen for another request: a copy, should a frame after it show it (for
    // a write, the echo of another write to the same registers).
    const bool copyOfSeen = !wave && SeenCopy(r.length, false) != nullptr;
    if (!TakeConfirmedAnswer(code, record, rules, r))
        return LinkUnusableAnswer;
    if (wave)
        return TakeWaveAnswer(r, sentAt);
    // A frame dropped in this read's waits for a copy, which may have been its own answer equal to
    // another's: unless it equals the answer taken now, it was not, and the line doubles or is late.
    for (const std::vector<std::uint8_t>& c : readCopiesDropped_)
        if (c.size() != receiveBuffer_.frameLength || !std::equal(c.begin(), c.end(), receiveBuffer_.bytes.begin()))
            NoteSign();
    const bool earlierSilent = earlierUnanswered || listenOn;
    if (!AnswerStandsAfterListen(code, shape, rules, sentAt, r.firstByteAt, copyOfSeen, earlierSilent))
        return LinkReadError;
    // An answer later than the drive answers, after sends that met silence, may be an earlier
    // send's: its copies count off none of them, as this send's own answer may still come.
    if (earlierSilent && r.firstByteAt - sentAt > answerTimes_.Current() + InterFrameQuiet)
        takenCopies_ = 0;
    LearnFromAnswer(r, earlierSilent);
    return LinkDone;
}

// Drops the bytes at the head of the line up to the echo the write in hand would get, which bytes
// of no good frame may have run into; all but a beginning of it when it is not among them.
void DriveLinkEngine::DropUpToEcho(const FrameRules& rules) {
    std::vector<std::uint8_t> echo = SentFrame();
    if (echo.size() >= 8 && echo[1] != 22) {
        echo.resize(6);
        const std::uint16_t crc = FrameCrc(echo.data(), echo.size(), rules);
        echo.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        echo.push_back(static_cast<std::uint8_t>(crc >> 8));
    }
    const std::uint8_t* b = lineBytes_.data();
    const std::size_t size = lineBytes_.size();
    std::size_t drop = static_cast<std::size_t>(std::search(b, b + size, echo.begin(), echo.end()) - b);
    if (drop == size || drop == 0) // not there: up to where the rest would begin it
        for (drop = 1; drop < size; ++drop)
            if (size - drop < echo.size() && std::equal(b + drop, b + size, echo.begin()))
                break;
    NoteDiscarded(drop);
    lineBytes_.Erase(drop);
}

// The answer at the head of the line, checked against the request (ConfirmAnswer), into the
// receive buffer. Another request's answer is not used: the line is put in step again and the
// request goes again. An unusable one is taken, and the request ends with 128.
bool DriveLinkEngine::TakeConfirmedAnswer(std::uint8_t code, const ModbusRequestRecord& record, const FrameRules& rules,
                                          const Reception& r) {
    const Fit fit = ConfirmAnswer(code, record, lineBytes_.data(), r.length, sendBuffer_.data() + 1, rules);
    if (fit == Fit::OtherRequest) {
        Note(LinkEvent::Heard, r.firstByteAt, r.length);
        NoteDiscarded(r.length);
        lineBytes_.Erase(r.length); // noted once, not again by the resync
        NoteSign();
        Resync(rules);
        return false;
    }
    TakeAnswer(r.length, rules);
    answerUsable_ = fit == Fit::Confirms;
    return true;
}

// A drive thought silent answers: what came may be its late answers to the request before, which
// are waited for. A read is sent again once they have come: what came first may as well be its own
// answer, so it is not counted for one of them. A write's echo is known by its bytes and taken;
// they are waited for before the next request. True when the request goes again.
bool DriveLinkEngine::DriveThoughtSilentAnswers(const Reception& r, std::uint8_t code, const FrameRules& rules) {
    owedOnlyIfAlive_ = false;
    NoteSign();
    if (IsWrite(code) && r.kind == Reception::Answer)
        return false;
    Note(LinkEvent::Heard, r.firstByteAt, r.length);
    lineBytes_.Erase(r.length);
    DrainOwedAnswers(rules);
    resynced_ = true;
    return true;
}

LinkResult DriveLinkEngine::NoAnswer(const Reception& r, const FrameRules& rules) {
    switch (r.kind) {
    case Reception::PortError:
        lineBytes_.Clear();
        return LinkReadError; // no purge, as the drain
    case Reception::Nothing:
        if (r.copiesDropped) {
            Resync(rules); // not quiet: copies came
            // Answers that did not fit the request came: unusable, as for a read.
            return r.othersDropped ? LinkUnusableAnswer : LinkReadError;
        }
        Note(LinkEvent::Silent, lineQuietSince_, 0);
        PurgeInput();
        resynced_ = true; // quiet for the whole wait
        return LinkReadError;
    case Reception::Bad:
    default:
        // Garbled, or two answers met: whatever of them comes after the purge is found before
        // the next send.
        Note(LinkEvent::Bad, r.firstByteAt, r.length);
        NoteSign();
        PurgeInput();
        return LinkReadError;
    }
}

// A read answer sooner than the drive answers. On a line that has shown no sign of being out of
// step the drive may only have answered quicker than it was seen to: asking again would cost a
// second look. The drive's own answer, if this one was on its way before, follows while it could
// come; when none follows, this one is the drive's own. After a sign it is asked again once the
// line is quiet. False when the request goes again.
bool DriveLinkEngine::EarlyAnswerStands(const AnswerShape& shape, const ModbusRequestRecord& record,
                                        const FrameRules& rules, Reception& r, Clock::time_point sentAt) {
    if (wary_ == 0) {
        r = AnswerAfterEarlyOne(shape, record, rules, r, sentAt);
        if (r.kind == Reception::Answer)
            return true;
    } else {
        Note(LinkEvent::Early, r.firstByteAt, r.length);
        NoteSign(); // on its way before the request: the drive's own answer follows
    }
    Resync(rules);
    return false;
}

// The recording poll's answer (its samples go to the ring in DecodeResponse), paired with its send.
LinkResult DriveLinkEngine::TakeWaveAnswer(const Reception& r, Clock::time_point sentAt) {
    ownWaveTiming_ = PairWaveAnswer(r.firstByteAt, sentAt);
    ForgetOwedWavePoll();
    RecordingAnswerCame(r.firstByteAt, receiveBuffer_.PduBytes(), receiveBuffer_.pduLength, sentAt);
    if (sentInStep_)
        waveAnswerTimes_.Learn(r.firstByteAt - sentAt);
    Note(LinkEvent::Taken, r.firstByteAt, r.length, ownWaveTiming_->sentAt);
    return LinkDone;
}

// After the answer the line stays quiet while the drive's own answer could still come
// (LineQuietAfterAnswer). When something else comes, the line is put in step again and a read is
// asked again; not so a read sent after a quiet line, whose answer is the drive's own whatever
// follows it, unless the frames show it a copy: equal to a frame just seen for another request,
// with a good frame after it. A write keeps its echo: what came is no echo of it (copies of it
// were dropped), and the write is not sent twice for it. False when the request goes again.
bool DriveLinkEngine::AnswerStandsAfterListen(std::uint8_t code, const AnswerShape& shape, const FrameRules& rules,
                                              Clock::time_point sentAt, Clock::time_point answerAt, bool copyOfSeen,
                                              bool earlierSilent) {
    // After a write's echo on a line that has shown a sign, or whose echo equals another write's
    // just seen while copies are watched for, the listen lasts a reply wait from the echo: the next
    // write to the same registers has an echo of the same bytes, and a copy of this one that came
    // after the listen would be taken for it.
    const bool echoListen = IsWrite(code) && (wary_ > 0 || (watchCopies_ > 0 && copyOfSeen));
    const Listen heard = LineQuietAfterAnswer(shape, rules, sentAt, false, !sentInStep_,
                                              echoListen ? std::optional(answerAt) : std::nullopt, earlierSilent);
    if (heard == Listen::Quiet) {
        // Listened through at least the inter-frame quiet: the next send need not wait again.
        lineQuietSince_ = clock_.Now() - InterFrameQuiet;
        return true;
    }
    NoteSign();
    Resync(rules);
    const bool shownCopy = copyOfSeen && !IsWrite(code) && heard == Listen::GoodFrame;
    if (IsWrite(code) || (!sentInStep_ && !shownCopy))
        return true;
    // Taken for this request, and perhaps its own answer: its copies are no other request's.
    receiveBuffer_.frameReady = false;
    Remember(receiveBuffer_.bytes.data(), receiveBuffer_.frameLength, SentFrame(), answerAt);
    return false;
}

// The answer taken teaches the drive's answer time, and is kept to tell copies of it by.
void DriveLinkEngine::LearnFromAnswer(const Reception& r, bool late) {
    // An answer after sends of the same request that went unanswered may be theirs, late, and one
    // after the reply wait was held back: its time from this send is not the drive's. The time is
    // counted from before the write: a thread held up after it would see the drive answer sooner
    // than it does, and a listen that short ends before the drive's own answer to a copy taken.
    if (!late)
        answerTimes_.Learn(r.firstByteAt - writeBeganAt_);
    Remember(receiveBuffer_.bytes.data(), r.length, SentFrame(), r.firstByteAt);
    Note(LinkEvent::Taken, r.firstByteAt, r.length);
}

// A recording poll none of whose sends brought a byte: a computer that stalls holds the line's
// bytes and then delivers them in one lump, while a drive that stopped answering sends nothing.
// Its owed answers are listened for until RecordingSilenceMs after its first send; the first to
// come answers the poll, and those behind it are kept too. Polls are reads, and nothing is sent
// meanwhile.
LinkResult DriveLinkEngine::AwaitHeldWaveAnswers(const FrameRules& rules, Clock::time_point firstSentAt,
                                                 Clock::time_point lastSentAt) {
    const AnswerShape wave{3, true};
    const Clock::time_point giveUp = firstSentAt + timings_.recordingSilence;
    for (;;) {
        const int owed = owedWavePolls_;
        if (!ReadLine())
            break;
        StoreOwedWaveAnswers(rules);
        if (owedWavePolls_ < owed) {
            if (LineQuietAfterAnswer(wave, rules, lastSentAt, true, false) != Listen::Quiet)
                Resync(rules);
            lineQuietSince_ = clock_.Now();
            return LinkDone;
        }
        if (!lineBytes_.empty() && FrameAtHead(wave, rules).kind == HeadFrame::Bad) {
            Note(LinkEvent::Bad, lineBytes_.HeadSeenAt(), lineBytes_.size());
            NoteSign();
            break;
        }
        const Clock::time_point now = clock_.Now();
        if (now >= giveUp || WaitLine(giveUp) == LineWait::TimedOut)
            break;
    }
    PurgeInput();
    lineQuietSince_ = clock_.Now();
    return LinkReadError;
}

// A write whose carrying send met silence, while sends after it met silence too (a computer
// holding the answers back, or sends lost): their answers are waited for before the next poll
// goes, at most until the carrying send's own answer can no longer come, so that they tell whether
// the drive got the write (RecordingAnswerCame) instead of ever more sends keeping them behind.
void DriveLinkEngine::AwaitCarriedWriteAnswers(const FrameRules& rules) {
    const Clock::time_point until = carried_.sentAt + timings_.lateAnswer;
    while (carried_.state == CarriedWrite::Awaited && ReadLine()) {
        StoreOwedWaveAnswers(rules);
        if (carried_.state != CarriedWrite::Awaited || clock_.Now() >= until)
            break;
        if (!lineBytes_.empty() && FrameAtHead({3, true}, rules).kind == HeadFrame::Bad)
            break; // the send's own check puts the line in step
        if (WaitLine(until) == LineWait::TimedOut)
            break;
    }
}

// Sends and receives up to LinkAttempts times.
LinkResult DriveLinkEngine::Transact(std::uint8_t station, std::uint8_t code, ModbusRequestRecord& record,
                                     const FrameRules& rules, WriteKind kind) {
    frameLength_ =
        FinishFrame(station, sendBuffer_.data() + 1, pduLength_, sendBuffer_.data(), sendBuffer_.size(), rules);
    const AnswerShape shape = ShapeOf(code, record);
    const bool wave = IsWavePoll(shape, rules);
    LinkResult result = LinkBusy;
    int unanswered = 0;
    Clock::time_point lastUnansweredAt;
    std::optional<Clock::time_point> firstSentAt;
    Clock::time_point lastSentAt;
    bool answered = false;
    bool taken = false;
    bool heardEvery = true;
    bool heardAny = false;
    signInRequest_ = false;
    readCopiesDropped_.clear();
    pollSendsUnanswered_ = 0;
    const int attempts = kind == WriteKind::Once && IsWrite(code) ? 1 : LinkAttempts;
    if (wave && carried_.state == CarriedWrite::Awaited && carried_.silentAfter > 0) {
        std::lock_guard lock(portLock_);
        AwaitCarriedWriteAnswers(rules);
    }
    for (int attempt = 0; attempt < attempts; ++attempt) {
        Clock::time_point sentAt;
        {
            std::lock_guard lock(portLock_);
            if (!SendRequest(shape, rules, wave, sentAt)) {
                result = LinkWriteError;
                heardEvery = false;
                continue;
            }
            masterState_ = MasterSent;
        }
        if (!firstSentAt)
            firstSentAt = sentAt;
        lastSentAt = sentAt;
        std::lock_guard lock(portLock_);
        bool answeredNow = false;
        bool heardNow = false;
        result = ReceiveAnswer(code, record, rules, sentAt, wave, kind, unanswered > 0, answeredNow, heardNow);
        // A write settled meanwhile (its answer came and was set aside) goes on no further send.
        if (result != LinkDone && frameCarriesWrite_ &&
            (carried_.state != CarriedWrite::Riding || !CarryAgain(carried_.kind)))
            LeaveCarriedWrite(station, rules);
        answered = answered || answeredNow;
        heardEvery = heardEvery && heardNow;
        heardAny = heardAny || heardNow;
        if (wave && !answeredNow && carried_.state == CarriedWrite::Awaited && sentAt > carried_.sentAt)
            ++carried_.silentAfter;
        // A frame dropped for a copy may have been its own answer, equal to another's: the send
        // is not counted as one whose answer may still come.
        if (!heardNow && !wave) {
            ++unanswered;
            lastUnansweredAt = sentAt;
        }
        if (result != LinkDone)
            continue;
        result = DecodeResponse(code, record, rules);
        taken = true;
        if (wave) {
            // The samples are stored; what follows them is owed answers or out of step.
            if (LineQuietAfterAnswer(shape, rules, sentAt, true, false) != Listen::Quiet)
                Resync(rules);
            lineQuietSince_ = clock_.Now();
        }
        break;
    }
    if (wave && !taken && !heardAny && firstSentAt && result == LinkReadError && owedWavePolls_ > 0) {
        std::lock_guard lock(portLock_);
        result = AwaitHeldWaveAnswers(rules, *firstSentAt, lastSentAt);
        taken = result == LinkDone;
    }
    if (wave) {
        // A write still riding when the poll ends waits for the answers to tell its send's fate;
        // one that never reached the line is queued as it was.
        if (carried_.state == CarriedWrite::Riding && carried_.sentAt == Clock::time_point::max()) {
            std::lock_guard lock(queued_.mutex);
            if (queued_.operation == -6)
                queued_.operation = 6;
            carried_ = CarriedWrite{};
        } else if (carried_.state == CarriedWrite::Riding) {
            carried_.state = CarriedWrite::Awaited;
        }
        if (pollSendsUnanswered_ > 0 && firstSentAt)
            owedPollAnswers_.push_back({pollSendsUnanswered_, lastSentAt + timings_.lateAnswer});
        pollSendsUnanswered_ = 0;
    }
    bool tellUser = false;
    {
        std::lock_guard lock(portLock_);
        if (!signInRequest_) {
            wary_ = std::max(0, wary_ - 1);
            watchCopies_ = std::max(0, watchCopies_ - 1);
        }
        // Frames equal to the answer taken, after it, may have been the earlier sends' answers.
        if (taken && !wave)
            unanswered = std::max(0, unanswered - takenCopies_);
        if (unanswered > 0) {
            owedOnlyIfAlive_ = !answered;
            owedByWrite_ = answered && IsWrite(code);
            owedAnswers_ = unanswered;
            owedCame_ = 0;
            owedRequest_ = SentFrame();
            owedAnswer_.clear();
            if (taken && !wave && !IsWrite(code) && receiveBuffer_.frameLength <= LongFrameAnswerLimit)
                owedAnswer_.assign(receiveBuffer_.bytes.begin(),
                                   receiveBuffer_.bytes.begin() + static_cast<long>(receiveBuffer_.frameLength));
            owedShape_ = shape;
            lastOwedSendAt_ = lastUnansweredAt;
            if (owedByWrite_)
                watchCopies_ = WaryRequests; // its late echoes are told by their bytes
        }
        // Every attempt brought answers and none could be taken: the user is told once a link.
        if (!taken && heardEvery && !userTold_) {
            userTold_ = true;
            tellUser = true;
        }
    }
    if (wave && WavePollLogOn()) {
        WavePollEntry e;
        e.kind = WavePollEntry::Result;
        e.owedSends = owedWavePolls_;
        e.value = result;
        NoteWavePoll(e);
    }
    masterState_ = MasterIdle;
    if (tellUser && userNotice_)
        userNotice_(LineUnusableText);
    return result;
}

// Moves the answer at the head of the line into the receive buffer for DecodeResponse.
void DriveLinkEngine::TakeAnswer(std::size_t length, const FrameRules& rules) {
    const std::size_t n = std::min(length, receiveBuffer_.bytes.size());
    std::copy(lineBytes_.data(), lineBytes_.data() + n, receiveBuffer_.bytes.begin());
    receiveBuffer_.frameLength = n;
    receiveBuffer_.functionCode = receiveBuffer_.bytes[1];
    receiveBuffer_.pduLength = PduLengthOf(n, rules);
    receiveBuffer_.frameReady = true;
    receiveBuffer_.receivedCount = 0;
    lineBytes_.Erase(length);
}

// Ends the queued write with its result (130 accepted, 131 not settled in time): the writer is
// told, and no poll carries it again. Under queued_.mutex.
void DriveLinkEngine::SettleQueuedWrite(LinkResult result) {
    carried_ = CarriedWrite{};
    if (queued_.operation == 0)
        return;
    queued_.operation = 0;
    queued_.result = result;
    queued_.signalled = true;
    queued_.event.notify_all();
}

// A recording answer (`pdu`) whose first byte came at `firstByteAt`, taken in the wait of the send
// at `ownSend` or otherwise (owed, heard). One equal to an answer heard lately counts for nothing:
// a line's copy of that one cannot be told from it. Else it counts off a send that met silence
// (CountOffPollAnswer): taken no sooner than the drive answers, that send's own. And the write a
// poll carried is accepted only
// on an answer that can be the carrying send's own: it rode only when no earlier poll's answer
// could still come, so an answer after that send is its own or a later send's; when more of them
// came than sends went after it, one was its own (the drive answers every send it gets, once).
void DriveLinkEngine::RecordingAnswerCame(Clock::time_point firstByteAt, const std::uint8_t* pdu, std::size_t length,
                                          std::optional<Clock::time_point> ownSend) {
    while (!recentWaveAnswers_.empty() && firstByteAt - recentWaveAnswers_.front().at > timings_.lateAnswer)
        recentWaveAnswers_.pop_front();
    const bool alike = std::any_of(recentWaveAnswers_.begin(), recentWaveAnswers_.end(), [&](const SeenFrame& a) {
        return a.frame.size() == length && std::equal(a.frame.begin(), a.frame.end(), pdu);
    });
    if (alike)
        return;
    if (recentWaveAnswers_.size() >= RecentWaveAnswersKept)
        recentWaveAnswers_.pop_front();
    recentWaveAnswers_.push_back(SeenFrame{std::vector<std::uint8_t>(pdu, pdu + length), {}, firstByteAt});
    const bool own = ownSend && !waveAnswerTimes_.Early(firstByteAt - *ownSend);
    CountOffPollAnswer(own);
    if (carried_.state == CarriedWrite::None || firstByteAt < carried_.sentAt)
        return;
    if (carried_.state == CarriedWrite::Awaited && carried_.answersSince == 0 && carried_.sendsAfter > 0)
        carried_.firstAnswerTook = firstByteAt - lastPollSentAt_;
    if (++carried_.answersSince > carried_.sendsAfter + carried_.owedAtRide) {
        std::lock_guard lock(queued_.mutex);
        if (queued_.operation == -6)
            SettleQueuedWrite(LinkIdle);
        carried_ = CarriedWrite{};
    }
}

// The send that carried the write met silence: the poll goes again without it, since the
// drive may have got it (a computer that stalls hands the answers over late), and applies a write
// as often as it gets it.
void DriveLinkEngine::LeaveCarriedWrite(std::uint8_t station, const FrameRules& rules) {
    pduLength_ -= AppendedWriteBytes;
    frameLength_ =
        FinishFrame(station, sendBuffer_.data() + 1, pduLength_, sendBuffer_.data(), sendBuffer_.size(), rules);
    frameCarriesWrite_ = false;
    if (carried_.state != CarriedWrite::Riding)
        return;
    carried_.state = CarriedWrite::Awaited;
    carried_.answersSince = 0;
    carried_.sendsAfter = 0;
    carried_.silentAfter = 0;
    carried_.firstAnswerTook = {};
    ++carried_.silentCarrying;
}

// Whether a write whose carrying send met silence may go again, on this poll's next send (while
// riding) or a later poll (awaited): only once that send's answer can no longer come, and only
// while no earlier poll's answer can either. The drive answers in order: had it got the carrying
// send, the first answer since would be that send's. A value goes again when none came, or the
// first came at the drive's usual answer time after a later send, as that send's own does (the
// carrying send's own answer, had it come that late, is taken for it, and the drive applies the
// value twice, which a value bears). A command goes again only when no answer came since its send
// at all, so that none can have been its own; a write sent once never goes again.
bool DriveLinkEngine::CarryAgain(WriteKind kind) {
    if (kind == WriteKind::Once || clock_.Now() < carried_.sentAt + timings_.lateAnswer)
        return false;
    // With earlier answers still on their way at its ride, the first answer since may be one of
    // theirs, whenever it came: only no answer at all shows its send lost.
    const bool anyAnswerTells = kind == WriteKind::Command || carried_.owedAtRide > 0;
    if (carried_.answersSince > 0 && (anyAnswerTells || !PromptPollAnswer(carried_.firstAnswerTook)))
        return false;
    if (carried_.state == CarriedWrite::Riding) {
        if (kind != WriteKind::Command)
            return false;
        // Its send can no longer be answered: it owes nothing.
        pollSendsUnanswered_ = std::max(0, pollSendsUnanswered_ - 1);
        carried_.owedAtRide = OwedAtRide();
        return true;
    }
    return PollAnswersMayCome() == 0;
}

LinkResult DriveLinkEngine::HandleRegisterResponse(const std::uint8_t* pdu, std::size_t length,
                                                   ModbusRequestRecord& record, const FrameRules& rules) {
    if (record.readQuantity <= 256) {
        if (record.values)
            for (std::size_t i = 0; i < pdu[1] / 2u; ++i)
                record.values[i] = BigEndian16(pdu + 2 + 2 * i);
        return LinkDone;
    }
    if (rules.bulkReadMode) {
        const std::size_t words = std::min<std::size_t>(BigEndian16(pdu + 1) / 2u, BulkReadMaxWords);
        if (record.values)
            for (std::size_t i = 0; i < words; ++i)
                record.values[i] = static_cast<std::uint16_t>(pdu[3 + 2 * i] | pdu[4 + 2 * i] << 8);
        return LinkDone;
    }
    // A recording poll: the answer goes to the ring, not to the caller.
    const int stored = StoreWave(pdu, length, rules, ownWaveTiming_);
    return stored == WaveFrameUnusable ? LinkUnusableAnswer : LinkDone;
}

// The answer in the receive buffer, confirmed by ConfirmAnswer, into the result and the caller's
// buffer.
LinkResult DriveLinkEngine::DecodeResponse(std::uint8_t code, ModbusRequestRecord& record, const FrameRules& rules) {
    const std::uint8_t fc = receiveBuffer_.functionCode;
    const std::uint8_t* pdu = receiveBuffer_.PduBytes();
    const std::size_t length = receiveBuffer_.pduLength;
    receiveBuffer_.frameReady = false;
    if (!answerUsable_)
        return LinkUnusableAnswer;
    if (fc == (code | 0x80)) {
        if (pdu[1] == 2)
            return LinkReadError;
        if (pdu[1] == 4)
            return LinkWriteError;
        return LinkUnusableAnswer;
    }
    switch (code) {
    case 1:
    case 2:
        if (record.values && pdu[1])
            std::memcpy(record.values, pdu + 2, pdu[1]);
        return LinkDone;
    case 3:
    case 4:
    case 23:
        return HandleRegisterResponse(pdu, length, record, rules);
    default:
        return LinkDone;
    }
}

void DriveLinkEngine::PutRequestPdu(std::uint8_t code, const ModbusRequestRecord& record, const Pdu& pdu,
                                    const FrameRules& rules) {
    std::memcpy(sendBuffer_.data() + 1, pdu.bytes.data(), pdu.length);
    pduLength_ = pdu.length;
    frameCarriesWrite_ = false;
    if (code != 3)
        return;
    std::lock_guard lock(queued_.mutex);
    if (!rules.longFrameFamily) {
        queued_.operation = 0; // other families' polls never carry a queued write
    } else if (record.readQuantity > 256 && WaveRecordState.load() > 0) {
        const Clock::time_point now = clock_.Now();
        if (queued_.operation == 6 && queued_.giveUpAt == Clock::time_point{})
            queued_.giveUpAt = now + std::chrono::milliseconds(QueuedWriteWaitMs());
        if (queued_.operation != 0 && now >= queued_.giveUpAt) {
            SettleQueuedWrite(LinkTimeout); // not settled in time: not known, and not sent again
            return;
        }
        // A write rides only on a send after which no answer of an earlier poll can come, so that
        // the answers tell whether that send reached the drive (RecordingAnswerCame). One whose send met
        // silence rides again only as CarryAgain allows.
        const bool awaited = queued_.operation == -6 && carried_.state == CarriedWrite::Awaited;
        const bool ride = awaited ? CarryAgain(queued_.kind) : queued_.operation == 6 && PollAnswersMayCome() == 0;
        if (ride && pduLength_ + AppendedWriteBytes + 3 <= SendBufferSize) {
            std::uint8_t* p = sendBuffer_.data() + 1 + pduLength_;
            p[0] = 6;
            p[1] = static_cast<std::uint8_t>(queued_.reg >> 8);
            p[2] = static_cast<std::uint8_t>(queued_.reg & 0xFF);
            p[3] = static_cast<std::uint8_t>(queued_.value >> 8);
            p[4] = static_cast<std::uint8_t>(queued_.value & 0xFF);
            pduLength_ += AppendedWriteBytes;
            frameCarriesWrite_ = true;
            queued_.operation = -6;
            const int silentCarrying = awaited ? carried_.silentCarrying : 0;
            carried_ = CarriedWrite{};
            carried_.state = CarriedWrite::Riding;
            carried_.sentAt = Clock::time_point::max(); // set when it goes
            carried_.kind = queued_.kind;
            carried_.silentCarrying = silentCarrying;
            carried_.owedAtRide = OwedAtRide();
        } else if (!awaited && queued_.operation != 6) {
            // A write still awaited (RecordingAnswerCame) stays off the frame; nothing else is left.
            queued_.operation = 0;
            carried_ = CarriedWrite{};
        }
    }
}

LinkResult DriveLinkEngine::Request(std::uint8_t station, std::uint8_t code, ModbusRequestRecord& record,
                                    WriteKind kind) {
    std::lock_guard lock(requestLock_);
    if (!KnownCode(code))
        return LinkUnusableAnswer;
    if (lineLostError_ != 0)
        throw CSerialException(lineLostError_, "serial line");
    if (masterState_.load() != MasterIdle)
        return LinkBusy;
    const FrameRules rules = CurrentRules();
    const Pdu pdu = BuildRequest(code, record, rules);
    if (pdu.length == 0 || pdu.length + 3 > SendBufferSize)
        return LinkUnusableAnswer; // would not fit the send buffer: refused untouched
    timings_ = CurrentTimings();
    PutRequestPdu(code, record, pdu, rules);
    try {
        return Transact(station, code, record, rules, kind);
    } catch (const CSerialException& e) {
        // The port failed under the request (the device went, or a purge failed): every later
        // request fails the same way until the link is closed or opened again.
        lineLostError_ = e.Error() != 0 ? e.Error() : EIO;
        masterState_ = MasterIdle;
        throw;
    }
}

int DriveLinkEngine::Open(const std::string& devicePath) {
    std::lock_guard request(requestLock_); // waits for a transaction in flight
    std::lock_guard port(portLock_);
    if (!line_.Open(devicePath)) {
        openedDevicePath_.clear();
        return 0;
    }
    openedDevicePath_ = devicePath;
    receiveBuffer_.receivedCount = 0;
    receiveBuffer_.frameReady = false;
    lineBytes_.Clear();
    owedWavePolls_ = 0;
    owedWaveSends_.clear();
    owedAnswers_ = 0;
    owedCame_ = 0;
    lateEchoesShown_ = false;
    answerTimes_ = AnswerTimes{};
    waveAnswerTimes_ = AnswerTimes{};
    seen_.clear();
    givenUp_.clear();
    carried_ = CarriedWrite{};
    owedPollAnswers_.clear();
    forgottenPollAnswers_ = 0;
    recentPollSends_.clear();
    pollSendsUnanswered_ = 0;
    recentWaveAnswers_.clear();
    wary_ = 0;
    watchCopies_ = 0;
    resynced_ = true; // nothing was sent on this line: the first answer is the drive's own
    userTold_ = false;
    lineLostError_ = 0;
    pduLength_ = 0;
    frameLength_ = 0;
    lineQuietSince_ = {};
    masterState_ = MasterIdle;
    {
        std::lock_guard lock(queued_.mutex);
        queued_.operation = 0;
        queued_.signalled = false;
    }
    return 1;
}

void DriveLinkEngine::CloseLineLocked() {
    openedDevicePath_.clear();
    lineLostError_ = 0; // a closed port fails each send (133) instead
    lineBytes_.Clear();
    line_.Close();
}

void DriveLinkEngine::Close() {
    std::lock_guard request(requestLock_);
    {
        // A write still waiting is forgotten: no poll of a later link carries it.
        std::lock_guard lock(queued_.mutex);
        queued_.operation = 0;
    }
    std::lock_guard port(portLock_);
    CloseLineLocked();
}

void DriveLinkEngine::CloseLine() {
    std::lock_guard request(requestLock_);
    std::lock_guard port(portLock_);
    CloseLineLocked();
}

std::string DriveLinkEngine::DevicePath() {
    std::lock_guard port(portLock_);
    return line_.IsOpen() ? openedDevicePath_ : std::string();
}

bool DriveLinkEngine::QueuedWritePending() {
    std::lock_guard lock(queued_.mutex);
    return queued_.operation == 6;
}

bool DriveLinkEngine::QueueLocked(std::uint16_t reg, std::uint16_t value, WriteKind kind) {
    if (queued_.owned || queued_.operation != 0)
        return false;
    queued_.owned = true;
    queued_.reg = reg;
    queued_.value = value;
    queued_.kind = kind;
    queued_.giveUpAt = {}; // the polls count it from the first that sees it
    queued_.result = LinkTimeout;
    queued_.signalled = false;
    queued_.operation = 6; // last: the operation is what the poll looks at
    return true;
}

bool DriveLinkEngine::QueueWrite(std::uint16_t reg, std::uint16_t value, WriteKind kind) {
    std::lock_guard lock(queued_.mutex);
    return WaveRecordState.load() > 0 && QueueLocked(reg, value, kind);
}

std::optional<LinkResult> DriveLinkEngine::QueuedWriteResult() {
    std::lock_guard lock(queued_.mutex);
    if (!queued_.owned || !queued_.signalled)
        return std::nullopt;
    queued_.owned = false;
    queued_.signalled = false;
    return queued_.result;
}

LinkResult DriveLinkEngine::WriteSingleRegister(std::uint8_t station, std::uint16_t reg, std::uint16_t value,
                                                WriteKind kind) {
    if (WaveRecordState.load() > 0) {
        std::unique_lock lock(queued_.mutex);
        if (!QueueLocked(reg, value, kind))
            return LinkBusy;
        const bool seen = queued_.event.wait_for(lock, std::chrono::milliseconds(QueuedWriteWaitMs()),
                                                 [this] { return queued_.signalled; });
        queued_.operation = 0;
        queued_.signalled = false;
        queued_.owned = false;
        if (seen)
            return queued_.result;
        if (WaveRecordState.load() > 0)
            return LinkTimeout;
    }
    ModbusRequestRecord r;
    r.writeAddress = reg;
    r.values = &value;
    return Request(station, 6, r, kind);
}
