#include "DriveLink.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ModbusFrames.h"
#include "ProgramState.h"
#include "SerialPort.h"
#include "TimingSettings.h"
#include "WavePollLog.h"
#include "WaveRing.h"
#include "platform/Settings.h"

namespace {
constexpr std::uint8_t MasterIdle = 130;
constexpr std::uint8_t MasterSent = 129;
constexpr std::uint8_t MasterNeverOpened = 0;
constexpr std::size_t AppendedWriteBytes = 5;

// The locks live as long as the program: threads may call an operation before the first open,
// after a close, or while another thread opens or closes the link.
std::mutex requestLock; // a whole transaction; also taken by open and close
std::mutex portLock;    // each send and each receive

// State below is touched only under the request lock (the port and the buffers also under the
// port lock); the master state is read by no one else but kept atomic for the sanitizer's sake.
CSerialPort DriveSerialPort;
std::atomic<std::uint8_t> masterState{MasterNeverOpened};
// The errno of the port failure that ended a request, until the port is closed or opened again.
int lineLostError = 0;
int openedPortNumber = 0;
std::string openedDevicePath; // under portLock
std::array<std::uint8_t, SendBufferSize> sendBuffer{};
std::size_t pduLength = 0;
std::size_t frameLength = 0;
ReceiveBuffer receiveBuffer;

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
};
QueuedWrite queued;

int TimingMs(const char* key, int fallback, int minimum = 0) {
    return static_cast<int>(ClampedTimingMs(key, fallback, minimum));
}

int ReplyWaitMs() {
    if (DownloadFastTiming.load())
        return TimingMs(FastReplyWaitKey, DefaultFastReplyWaitMs, MinimumReplyWaitMs);
    if (BulkReadMode.load())
        return TimingMs(BulkReplyWaitKey, DefaultBulkReplyWaitMs, MinimumReplyWaitMs);
    return TimingMs(ReplyWaitKey, DefaultReplyWaitMs, MinimumReplyWaitMs);
}

bool FixedReplyWait() {
    std::string v = SettingString(LinkTimingSection, FixedReplyWaitKey, "0");
    for (char& c : v)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v == "1" || v == "true" || v == "yes" || v == "on";
}

using Clock = std::chrono::steady_clock;

// End of the last answer or time-out on the line; the next send keeps the inter-frame time
// after it. Under the port lock.
Clock::time_point lineQuietSince;

void KeepLineQuiet() {
    std::this_thread::sleep_until(lineQuietSince + InterFrameQuiet);
}

// Modbus RTU carries no transaction numbers: the only witness of which request an answer belongs
// to is the time it arrives. This drive's answers begin some time after a request's last byte;
// one that begins sooner than the drive has ever been seen to answer was on its way before the
// request (late or doubled), and the drive's own answer follows within its usual answer time.
// Under the port lock.
struct AnswerTimes {
    static constexpr std::size_t Kept = 8;
    Clock::duration shortest = Clock::duration::max(); // since the open
    std::array<Clock::duration, Kept> recent{};
    std::size_t seen = 0;

    void Clear() { *this = AnswerTimes{}; }
    void Learn(Clock::duration took) {
        shortest = std::min(shortest, took);
        recent[seen++ % Kept] = took;
    }
    // Until the first answer nothing is early: no earlier request can have left one on its way.
    // The margin keeps the wake-up's own jitter from failing answers in step.
    bool Early(Clock::duration took) const {
        if (seen == 0)
            return false;
        const Clock::duration margin = std::max<Clock::duration>(shortest / 4, std::chrono::microseconds(100));
        return took + margin < shortest;
    }
    Clock::duration RecentLongest() const {
        Clock::duration longest{};
        for (std::size_t i = 0; i < std::min(seen, Kept); ++i)
            longest = std::max(longest, recent[i]);
        return longest;
    }
};
AnswerTimes answerTimes;
// Of the recording polls, apart: one slow answer to another request (a drive busy saving) must
// not hold every later poll that long while the drive's memory fills.
AnswerTimes waveAnswerTimes;

// Sends of the last request that went unanswered within the wait. When a later send of it was
// answered, the drive is alive and late, and their answers are still on their way: before
// another request goes out they are waited for (LateAnswerMs after the last such send at most),
// so that none is taken for its answer. When none of its sends was answered the drive may be
// silent, and waiting would slow every request to it: the answers stay owed only until the
// first answer to another request shows the drive alive again within LateAnswerMs, and are
// waited for then. Under the port lock.
int owedAnswers = 0;
bool owedOnlyIfAlive = false;
std::vector<std::uint8_t> owedRequest;
AnswerShape owedShape;
Clock::time_point lastOwedSendAt;

// The line has been quiet for a reply wait since the last send: the next send's answer is its
// own however soon it comes, and teaches the drive's answer time.
bool resynced = false;
bool sentInStep = false; // the last send followed no resync

// Bytes read from the line and not yet judged, under the port lock.
std::vector<std::uint8_t> lineBytes;
// Sends of recording polls whose answers have not been stored. A poll takes its samples out of
// the drive's memory, so a late answer is the only copy of them: it goes to the ring whenever it
// comes, in the order the drive sent it.
int owedWavePolls = 0;
// When each owed poll's request began to go out, oldest first: its answer's samples are counted
// on the drive's clock (see WaveSampleClock).
std::deque<Clock::time_point> owedWaveSends;
// The timing of the poll's own answer, for HandleRegisterResponse.
WaveAnswerTiming ownWaveTiming;

void ForgetOwedWavePoll() {
    owedWavePolls = std::max(0, owedWavePolls - 1);
    if (!owedWaveSends.empty())
        owedWaveSends.pop_front();
}

bool IsWavePoll(const AnswerShape& shape, const FrameRules& rules) {
    return shape.longRead && !rules.bulkReadMode;
}

// Reads what is waiting onto lineBytes; false on a port error that is not a gone device.
bool ReadLine() {
    std::array<std::uint8_t, DrainChunkSize> chunk;
    try {
        for (;;) {
            std::size_t got = 0;
            {
                std::lock_guard lock(DriveSerialPort.ReceiveLock());
                got = DriveSerialPort.IsOpen() ? DriveSerialPort.Read(chunk.data(), chunk.size()) : 0;
            }
            if (got == 0)
                return true;
            // A drive that keeps sending: only the latest bytes can be an answer. Not so the
            // answers owed to recording polls, piled up behind a busy drive: each holds samples.
            if (lineBytes.size() + got > DrainLimit + static_cast<std::size_t>(owedWavePolls) * ReceiveBufferSize)
                lineBytes.clear();
            lineBytes.insert(lineBytes.end(), chunk.data(), chunk.data() + got);
        }
    } catch (const CSerialException& e) {
        if (e.DeviceGone())
            throw;
        return false;
    }
}

LineWait WaitLine(Clock::time_point until) {
    return WaitForInput(DriveSerialPort, until);
}

bool InputWaiting() {
    if (!lineBytes.empty())
        return true;
    if (!DriveSerialPort.IsOpen())
        return false;
    try {
        return DriveSerialPort.BytesWaiting() > 0;
    } catch (const CSerialException& e) {
        if (e.DeviceGone())
            throw;
        return false;
    }
}

// Bytes thrown away while recording polls are owed may be their samples.
void NoteDiscarded(std::size_t bytes) {
    if (WavePollLogOn() && owedWavePolls > 0 && bytes > 0) {
        WavePollEntry e;
        e.kind = WavePollEntry::Discarded;
        e.owedSends = owedWavePolls;
        e.value = static_cast<int>(bytes);
        NoteWavePoll(e);
    }
}

void PurgeInput() {
    if (WavePollLogOn()) {
        std::size_t waiting = 0;
        try {
            waiting = DriveSerialPort.IsOpen() ? DriveSerialPort.BytesWaiting() : 0;
        } catch (const CSerialException&) {
        }
        NoteDiscarded(lineBytes.size() + waiting);
    }
    lineBytes.clear();
    if (DriveSerialPort.IsOpen())
        DriveSerialPort.Purge(PurgeQueue::Input); // a failure reaches the caller
}

// The frame at the head of lineBytes, by the length it announces.
struct HeadFrame {
    enum Kind { Incomplete, Good, Bad } kind = Incomplete;
    std::size_t length = 0;
};
HeadFrame FrameAtHead(const AnswerShape& shape, const FrameRules& rules) {
    const std::uint8_t* b = lineBytes.data();
    const std::size_t have = lineBytes.size();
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

void CompleteQueuedWrite();

// An answer to an earlier poll than the last: it began to come by `firstByteAt` at the latest.
void StoreWaveAnswer(std::size_t length, const FrameRules& rules, Clock::time_point firstByteAt) {
    const std::size_t pduLength = (rules.longFrameFamily && length > LongFrameAnswerLimit) ? length - 2 : length - 3;
    if (owedWaveSends.empty()) {
        StoreWaveFrame(lineBytes.data() + 1, pduLength, rules.longFrameFamily);
    } else {
        const WaveAnswerTiming timing{owedWaveSends.front(), firstByteAt};
        StoreWaveFrame(lineBytes.data() + 1, pduLength, rules.longFrameFamily, &timing);
    }
    CompleteQueuedWrite(); // the drive answered the poll that carried it
    lineBytes.erase(lineBytes.begin(), lineBytes.begin() + static_cast<long>(length));
    ForgetOwedWavePoll();
}

// Another request's late answer ahead of owed recording answers: a whole frame of its own form
// with another function code, or with code 3 but no recording answer. It is dropped and the
// recording answers behind it are kept.
bool SkipOtherAnswer(const FrameRules& rules) {
    if (owedWavePolls == 0 || lineBytes.size() < 2)
        return false;
    const std::uint8_t code = lineBytes[1];
    if ((code == 3 || code == (3 | 0x80)) && FrameAtHead({3, true}, rules).kind != HeadFrame::Bad)
        return false;
    const HeadFrame other = FrameAtHead({static_cast<std::uint8_t>(code & 0x7F), false}, rules);
    if (other.kind != HeadFrame::Good)
        return false;
    NoteDiscarded(other.length);
    lineBytes.erase(lineBytes.begin(), lineBytes.begin() + static_cast<long>(other.length));
    return true;
}

// Stores the whole recording-poll answers at the head of lineBytes while any are owed.
void StoreOwedWaveAnswers(const FrameRules& rules) {
    const AnswerShape wave{3, true};
    while (owedWavePolls > 0 && !lineBytes.empty()) {
        if (SkipOtherAnswer(rules))
            continue;
        const HeadFrame f = FrameAtHead(wave, rules);
        if (f.kind != HeadFrame::Good)
            return;
        StoreWaveAnswer(f.length, rules, Clock::now());
    }
}

int LateAnswerMs() {
    return TimingMs(LateAnswerKey, DefaultLateAnswerMs, 0);
}

// Out of step: everything on the line goes (owed recording-poll answers to the ring) until it
// has stayed quiet for the reply wait, so that the next send finds the drive in step. A line
// that never falls quiet is given up on after LateAnswerMs or the attempts' waits.
void Resync(Clock::duration wait, const FrameRules& rules) {
    const Clock::time_point giveUp =
        Clock::now() + std::max<Clock::duration>(std::chrono::milliseconds(LateAnswerMs()), LinkAttempts * wait);
    for (;;) {
        ReadLine();
        StoreOwedWaveAnswers(rules);
        // An owed answer still arriving is kept to its end; anything else is no one's.
        if (owedWavePolls == 0 || FrameAtHead({3, true}, rules).kind == HeadFrame::Bad) {
            NoteDiscarded(lineBytes.size());
            lineBytes.clear();
        }
        const Clock::time_point now = Clock::now();
        if (now >= giveUp || WaitLine(std::min(giveUp, now + wait)) == LineWait::TimedOut)
            break;
    }
    PurgeInput();
    lineQuietSince = Clock::now();
    resynced = true;
}

// An answer whose length its head does not tell (a function code no request has) is judged
// whole when the wait ends, as the fixed wait judges it.
bool UnknownLength(const AnswerShape& shape, const FrameRules& rules) {
    return ExpectedAnswerLength(lineBytes.data(), std::min(lineBytes.size(), ReceiveBufferSize), shape, rules).kind ==
           AnswerLength::Unknown;
}

// What one wait for an answer brought.
struct Reception {
    enum Kind { Nothing, PortError, Answer, Bad } kind = Nothing;
    Clock::time_point firstByteAt{};
    std::size_t length = 0; // of the answer at the head of lineBytes
};

// Waits until `deadline` for the answer and reads it to the length it announces; an answer still
// arriving at the deadline is read to its end (for another reply wait at most). The fixed wait
// judges only what has come by the deadline. Recording-poll answers that begin sooner than this
// drive answers belong to an earlier poll: they are stored and the wait goes on.
Reception Receive(const AnswerShape& shape, const FrameRules& rules, Clock::time_point sentAt,
                  Clock::time_point deadline, bool fixedWait) {
    const Clock::time_point overrun = deadline + (deadline - sentAt);
    const bool wave = IsWavePoll(shape, rules);
    Clock::time_point firstByteAt{};
    for (;;) {
        if (!ReadLine())
            return {Reception::PortError, firstByteAt, 0};
        const Clock::time_point now = Clock::now();
        if (!wave)
            StoreOwedWaveAnswers(rules);
        if (!lineBytes.empty() && firstByteAt == Clock::time_point{})
            firstByteAt = now;
        if (!lineBytes.empty() && (!fixedWait || now >= deadline)) {
            if (wave && SkipOtherAnswer(rules)) {
                firstByteAt = lineBytes.empty() ? Clock::time_point{} : now;
                continue;
            }
            const HeadFrame f = FrameAtHead(shape, rules);
            if (f.kind == HeadFrame::Good && wave && sentInStep && answerTimes.Early(firstByteAt - sentAt)) {
                StoreWaveAnswer(f.length, rules, firstByteAt);
                firstByteAt = lineBytes.empty() ? Clock::time_point{} : now;
                continue;
            }
            if (f.kind != HeadFrame::Incomplete)
                return {f.kind == HeadFrame::Good ? Reception::Answer : Reception::Bad, firstByteAt, f.length};
        }
        Clock::time_point until = deadline;
        if (now >= deadline) {
            if (lineBytes.empty())
                return {Reception::Nothing, firstByteAt, 0};
            if (now >= overrun || UnknownLength(shape, rules)) {
                // Judged whole as the fixed wait judges what came: a drive may announce more than
                // it sends. One longer than the receive buffer was not stored whole: unusable.
                const bool good =
                    lineBytes.size() <= ReceiveBufferSize && FrameCheckGood(lineBytes.data(), lineBytes.size(), rules);
                return {good ? Reception::Answer : Reception::Bad, firstByteAt, lineBytes.size()};
            }
            until = overrun;
        }
        WaitLine(until);
    }
}

// After an answer, the line must stay quiet until the drive's usual answer time has passed: a
// copy or a late answer taken for this one leaves the drive's own answer to come in that time.
// Further recording-poll answers are stored. False when something else arrived.
bool LineQuietAfterAnswer(const FrameRules& rules, bool wave, Clock::time_point sentAt) {
    const Clock::duration usual = wave ? waveAnswerTimes.RecentLongest() : answerTimes.RecentLongest();
    const Clock::time_point until = std::max(Clock::now() + InterFrameQuiet, sentAt + usual + InterFrameQuiet);
    for (;;) {
        if (wave) {
            StoreOwedWaveAnswers(rules);
            if (!lineBytes.empty() && FrameAtHead({3, true}, rules).kind == HeadFrame::Bad)
                return false;
            // Only owed answers are waited for: anything else shows before the next send. A wait
            // by the answer time learnt would hold every poll, a catching-up one too, as long as
            // the slowest answer seen, the computer's own delays in it.
            if (owedWavePolls == 0 && lineBytes.empty())
                return true;
        } else if (!lineBytes.empty()) {
            return false;
        }
        // An owed answer still arriving is waited for to its end.
        const Clock::time_point end = lineBytes.empty() ? until : until + std::chrono::milliseconds(ReplyWaitMs());
        if (WaitLine(end) == LineWait::TimedOut)
            return lineBytes.empty();
        if (!ReadLine())
            return false;
    }
}

FrameRules CurrentRules() {
    return FrameRules{LongFrameFamily.load() != 0, BulkReadMode.load()};
}

void CloseSerialPortLocked() {
    openedDevicePath.clear();
    lineLostError = 0; // a closed port fails each send (133) instead
    lineBytes.clear();
    if (DriveSerialPort.IsOpen()) {
        // Each step on its own: a vanished adapter fails them, yet the port must be released.
        try {
            DriveSerialPort.Purge(PurgeQueue::Output);
        } catch (const CSerialException&) {
        }
        try {
            DriveSerialPort.Purge(PurgeQueue::Input);
        } catch (const CSerialException&) {
        }
        try {
            DriveSerialPort.Flush();
        } catch (const CSerialException&) {
        }
        DriveSerialPort.CancelIo();
    }
    DriveSerialPort.Close();
}

std::uint16_t BigEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

LinkResult HandleBitResponse(const std::uint8_t* pdu, std::size_t length, ModbusRequestRecord& record) {
    if (length < 2)
        return LinkUnusableAnswer;
    std::size_t byteCount = pdu[1];
    if (byteCount > (record.readQuantity + 7u) / 8u || 2 + byteCount > length)
        return LinkUnusableAnswer;
    if (record.values && byteCount)
        std::memcpy(record.values, pdu + 2, byteCount);
    return LinkDone;
}

void CompleteQueuedWrite() {
    std::lock_guard lock(queued.mutex);
    if (queued.operation == -6) {
        queued.operation = 0;
        queued.result = LinkIdle;
        queued.signalled = true;
        queued.event.notify_all();
    }
}

LinkResult HandleRegisterResponse(const std::uint8_t* pdu, std::size_t length, ModbusRequestRecord& record,
                                  const FrameRules& rules) {
    if (record.readQuantity <= 256) {
        if (length < 2)
            return LinkUnusableAnswer;
        std::size_t byteCount = pdu[1];
        const std::size_t room = record.valuesRoom ? record.valuesRoom : record.readQuantity;
        if (byteCount > 2u * room || 2 + byteCount > length)
            return LinkUnusableAnswer;
        if (record.values)
            for (std::size_t i = 0; i < byteCount / 2; ++i)
                record.values[i] = BigEndian16(pdu + 2 + 2 * i);
        return LinkDone;
    }
    if (rules.bulkReadMode) {
        if (length < 3)
            return LinkUnusableAnswer;
        std::size_t dataLength = BigEndian16(pdu + 1);
        if (3 + dataLength > length)
            return LinkUnusableAnswer;
        std::size_t words = std::min<std::size_t>(dataLength / 2, BulkReadMaxWords);
        if (words > record.readQuantity)
            return LinkUnusableAnswer;
        if (record.values)
            for (std::size_t i = 0; i < words; ++i)
                record.values[i] = static_cast<std::uint16_t>(pdu[3 + 2 * i] | pdu[4 + 2 * i] << 8);
        return LinkDone;
    }
    // A recording poll: the answer goes to the ring, not to the caller.
    int stored = StoreWaveFrame(pdu, length, rules.longFrameFamily, &ownWaveTiming);
    CompleteQueuedWrite(); // the drive answered the poll that carried it
    return stored == WaveFrameUnusable ? LinkUnusableAnswer : LinkDone;
}

LinkResult DecodeResponse(std::uint8_t code, ModbusRequestRecord& record, const FrameRules& rules) {
    const std::uint8_t fc = receiveBuffer.functionCode;
    const std::uint8_t* pdu = receiveBuffer.PduBytes();
    const std::size_t length = receiveBuffer.pduLength;
    receiveBuffer.frameReady = false;
    if (fc == (code | 0x80)) {
        if (length < 2)
            return LinkUnusableAnswer;
        if (pdu[1] == 2)
            return LinkReadError;
        if (pdu[1] == 4)
            return LinkWriteError;
        return LinkUnusableAnswer;
    }
    // An answer to another request than the one sent is not used.
    if (fc != code)
        return LinkUnusableAnswer;
    switch (code) {
    case 1:
    case 2:
        return HandleBitResponse(pdu, length, record);
    case 3:
    case 4:
    case 23:
        return HandleRegisterResponse(pdu, length, record, rules);
    default:
        return LinkDone; // the echo of a write is not compared
    }
}

bool KnownCode(std::uint8_t code);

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

bool KnownCode(std::uint8_t code) {
    static constexpr std::uint8_t table[] = {1, 2, 3, 4, 5, 6, 15, 16, 22, 23};
    for (std::uint8_t c : table)
        if (c == code)
            return true;
    return false;
}

void PutRequestPdu(std::uint8_t code, const ModbusRequestRecord& record, const Pdu& pdu, const FrameRules& rules) {
    std::memcpy(sendBuffer.data() + 1, pdu.bytes.data(), pdu.length);
    pduLength = pdu.length;
    if (code != 3)
        return;
    std::lock_guard lock(queued.mutex);
    if (!rules.longFrameFamily) {
        queued.operation = 0; // other families' polls never carry a queued write
    } else if (record.readQuantity > 256 && WaveRecordState.load() > 0) {
        if (queued.operation == 6 && pduLength + AppendedWriteBytes + 3 <= SendBufferSize) {
            std::uint8_t* p = sendBuffer.data() + 1 + pduLength;
            p[0] = 6;
            p[1] = static_cast<std::uint8_t>(queued.reg >> 8);
            p[2] = static_cast<std::uint8_t>(queued.reg & 0xFF);
            p[3] = static_cast<std::uint8_t>(queued.value >> 8);
            p[4] = static_cast<std::uint8_t>(queued.value & 0xFF);
            pduLength += AppendedWriteBytes;
            queued.operation = -6;
        } else {
            queued.operation = 0;
        }
    }
}

// Whether the good frame at the head of the line can be the answer to this request: its function
// code, what a write's echo repeats (address and value or quantity) and the length a read
// announces. One that cannot is another request's (late or doubled) answer. Codes no request has
// are left to DecodeResponse.
bool AnswerFits(std::uint8_t code, const ModbusRequestRecord& record, std::size_t frameLength) {
    const std::uint8_t fc = lineBytes[1];
    const std::uint8_t* pdu = lineBytes.data() + 1;
    const std::size_t length = frameLength - 3;
    if (fc == (code | 0x80))
        return true;
    if (fc & 0x80)
        return !KnownCode(static_cast<std::uint8_t>(fc & 0x7F));
    if (!KnownCode(fc))
        return true;
    if (fc != code)
        return false;
    switch (code) {
    case 1:
    case 2:
        return length >= 2 && pdu[1] == (record.readQuantity + 7u) / 8u;
    case 3:
    case 4:
    case 23: {
        if (record.readQuantity > 256)
            return true; // bulk and wave answers: their handlers check the length they carry
        if (length < 2)
            return false;
        const std::size_t byteCount = pdu[1];
        if (record.valuesRoom) // a description read may carry more words than it asked for
            return byteCount % 2 == 0 && byteCount <= 2u * record.valuesRoom;
        return byteCount == static_cast<std::uint8_t>(2 * record.readQuantity);
    }
    case 5:
    case 6:
    case 15:
    case 16:
        // The echo repeats the address and the value (or the quantity): another write's echo
        // is not taken for a write the drive never received.
        return length >= 5 && std::equal(pdu, pdu + 5, sendBuffer.data() + 1);
    case 22:
        return length >= 7 && std::equal(pdu, pdu + 7, sendBuffer.data() + 1);
    default:
        return true;
    }
}

// Moves the answer at the head of the line into the receive buffer for DecodeResponse.
void TakeAnswer(std::size_t length, const FrameRules& rules) {
    const std::size_t n = std::min(length, receiveBuffer.bytes.size());
    std::copy(lineBytes.begin(), lineBytes.begin() + static_cast<long>(n), receiveBuffer.bytes.begin());
    receiveBuffer.frameLength = n;
    receiveBuffer.functionCode = receiveBuffer.bytes[1];
    receiveBuffer.pduLength = (rules.longFrameFamily && n > LongFrameAnswerLimit) ? n - 2 : n - 3;
    receiveBuffer.frameReady = true;
    receiveBuffer.receivedCount = 0;
    lineBytes.erase(lineBytes.begin(), lineBytes.begin() + static_cast<long>(length));
}

// Waits for the answers owed to the last request (see owedAnswers) and drops them.
void DrainOwedAnswers(const FrameRules& rules) {
    const Clock::time_point deadline = lastOwedSendAt + std::chrono::milliseconds(LateAnswerMs());
    for (;;) {
        ReadLine();
        StoreOwedWaveAnswers(rules);
        while (owedAnswers > 0 && !lineBytes.empty()) {
            const HeadFrame f = FrameAtHead(owedShape, rules);
            if (f.kind == HeadFrame::Incomplete)
                break;
            lineBytes.erase(lineBytes.begin(), lineBytes.begin() + static_cast<long>(f.length));
            --owedAnswers;
        }
        const Clock::time_point now = Clock::now();
        const Clock::time_point until = owedAnswers > 0 ? deadline : now + InterFrameQuiet;
        if (now >= deadline || WaitLine(std::min(until, deadline)) == LineWait::TimedOut)
            break;
    }
    owedAnswers = 0;
    PurgeInput();
    lineQuietSince = Clock::now();
}

// Send: the line must be in step first (nothing waiting but owed recording-poll answers).
bool SendRequest(Clock::duration wait, const FrameRules& rules, bool wave, Clock::time_point& sentAt) {
    KeepLineQuiet();
    // A late answer to the same request carries its own registers; to another, not.
    if (owedAnswers > 0 && !std::equal(owedRequest.begin(), owedRequest.end(), sendBuffer.begin(),
                                       sendBuffer.begin() + static_cast<long>(frameLength))) {
        if (!owedOnlyIfAlive)
            DrainOwedAnswers(rules);
        else if (Clock::now() >= lastOwedSendAt + std::chrono::milliseconds(LateAnswerMs()))
            owedAnswers = 0;
    } else if (owedRequest.size() != frameLength) {
        owedAnswers = 0;
    }
    if (InputWaiting()) {
        ReadLine();
        StoreOwedWaveAnswers(rules);
        if (InputWaiting())
            Resync(wait, rules);
    }
    if (!DriveSerialPort.IsOpen())
        return false;
    const Clock::time_point writeBegan = Clock::now();
    try {
        DriveSerialPort.Write(sendBuffer.data(), frameLength);
    } catch (const CSerialException& e) {
        if (e.DeviceGone())
            throw;
        return false;
    }
    sentAt = Clock::now();
    sentInStep = !resynced;
    resynced = false;
    if (wave) {
        ++owedWavePolls;
        owedWaveSends.push_back(writeBegan);
        if (WavePollLogOn()) {
            WavePollEntry e;
            e.kind = WavePollEntry::Sent;
            e.sentAt = writeBegan;
            e.owedSends = owedWavePolls;
            NoteWavePoll(e);
        }
        if (owedWaveSends.size() > LinkAttempts * 4u)
            owedWaveSends.pop_front(); // answers never to come
    }
    return true;
}

bool IsWrite(std::uint8_t code) {
    return code == 5 || code == 6 || code == 15 || code == 16 || code == 22;
}

// The early answer at the head of the line is set aside while the wait goes on: a second answer
// by the deadline is the drive's own, else the early one is.
Reception AnswerAfterEarlyOne(const AnswerShape& shape, const FrameRules& rules, const Reception& early,
                              Clock::time_point sentAt, Clock::time_point deadline, bool fixedWait) {
    const std::vector<std::uint8_t> kept(lineBytes.begin(), lineBytes.begin() + static_cast<long>(early.length));
    lineBytes.erase(lineBytes.begin(), lineBytes.begin() + static_cast<long>(early.length));
    const Reception next = Receive(shape, rules, sentAt, deadline, fixedWait);
    if (next.kind != Reception::Nothing)
        return next;
    lineBytes.insert(lineBytes.begin(), kept.begin(), kept.end());
    return early;
}

// One attempt's answer, judged: LinkDone when the answer at the receive buffer is this request's.
LinkResult ReceiveAnswer(std::uint8_t code, const ModbusRequestRecord& record, const FrameRules& rules,
                         Clock::time_point sentAt, Clock::duration wait, bool fixedWait, bool wave, bool& answered) {
    const AnswerShape shape{code, code == 3 && record.readQuantity > 256};
    Reception r = Receive(shape, rules, sentAt, sentAt + wait, fixedWait);
    lineQuietSince = Clock::now();
    if (r.kind != Reception::Nothing)
        answered = true;
    if (r.kind != Reception::Nothing && owedAnswers > 0 && owedOnlyIfAlive && !wave) {
        // A drive thought silent answers: what came may be its late answers to the request
        // before. They are waited for, and this request is sent again.
        owedOnlyIfAlive = false;
        DrainOwedAnswers(rules);
        resynced = true;
        return LinkReadError;
    }
    switch (r.kind) {
    case Reception::PortError:
        lineBytes.clear();
        return LinkReadError; // no purge, as the drain
    case Reception::Nothing:
        PurgeInput();
        resynced = true; // quiet for the whole wait
        return LinkReadError;
    case Reception::Bad:
        // Garbled, or two answers met: whatever of them comes after the purge is found before
        // the next send.
        PurgeInput();
        return LinkReadError;
    case Reception::Answer:
        break;
    }
    if (!wave && sentInStep && answerTimes.Early(r.firstByteAt - sentAt)) {
        if (!IsWrite(code)) {
            Resync(wait, rules); // on its way before the request: the drive's own answer follows
            return LinkReadError;
        }
        // A write is not sent again for the time rule alone: the drive would apply it twice.
        // The drive's own echo, if this one was on its way before, follows within the wait;
        // when none follows, the drive was only quicker than it had been seen to answer.
        r = AnswerAfterEarlyOne(shape, rules, r, sentAt, sentAt + wait, fixedWait);
        if (r.kind != Reception::Answer) {
            Resync(wait, rules);
            return LinkReadError;
        }
    }
    // Another request's late answer is not a recording poll's: it pairs with no send of one.
    const std::size_t answerPdu =
        (rules.longFrameFamily && r.length > LongFrameAnswerLimit) ? r.length - 2 : r.length - 3;
    if (!AnswerFits(code, record, r.length) ||
        (wave && lineBytes[1] == 3 && !IsWaveAnswer(lineBytes.data() + 1, answerPdu, rules.longFrameFamily))) {
        Resync(wait, rules);
        return LinkUnusableAnswer;
    }
    TakeAnswer(r.length, rules);
    if (wave) {
        // Sent no sooner than the oldest owed poll, whichever poll's answer it is.
        ownWaveTiming = {owedWaveSends.empty() ? sentAt : owedWaveSends.front(), r.firstByteAt};
        ForgetOwedWavePoll();
        if (sentInStep)
            waveAnswerTimes.Learn(r.firstByteAt - sentAt);
        return LinkDone;
    }
    if (!LineQuietAfterAnswer(rules, false, sentAt)) {
        receiveBuffer.frameReady = false;
        Resync(wait, rules);
        return LinkReadError;
    }
    answerTimes.Learn(r.firstByteAt - sentAt);
    // Listened through at least the inter-frame quiet: the next send need not wait again.
    lineQuietSince = Clock::now() - InterFrameQuiet;
    return LinkDone;
}

// Sends and receives up to LinkAttempts times.
LinkResult Transact(std::uint8_t station, std::uint8_t code, ModbusRequestRecord& record, const FrameRules& rules) {
    frameLength = FinishFrame(station, sendBuffer.data() + 1, pduLength, sendBuffer.data(), sendBuffer.size(), rules);
    const bool fixedWait = FixedReplyWait();
    const bool wave = IsWavePoll({code, code == 3 && record.readQuantity > 256}, rules);
    LinkResult result = LinkBusy;
    int unanswered = 0;
    Clock::time_point lastUnansweredAt;
    bool answered = false;
    for (int attempt = 0; attempt < LinkAttempts; ++attempt) {
        const Clock::duration wait = std::chrono::milliseconds(ReplyWaitMs());
        Clock::time_point sentAt;
        {
            std::lock_guard lock(portLock);
            if (!SendRequest(wait, rules, wave, sentAt)) {
                result = LinkWriteError;
                continue;
            }
            masterState = MasterSent;
        }
        std::lock_guard lock(portLock);
        bool heard = false;
        result = ReceiveAnswer(code, record, rules, sentAt, wait, fixedWait, wave, heard);
        answered = answered || heard;
        if (!heard && !wave) {
            ++unanswered;
            lastUnansweredAt = sentAt;
        }
        if (result != LinkDone)
            continue;
        result = DecodeResponse(code, record, rules);
        if (wave) {
            // The samples are stored; what follows them is owed answers or out of step.
            if (!LineQuietAfterAnswer(rules, true, sentAt))
                Resync(wait, rules);
            lineQuietSince = Clock::now();
        }
        break;
    }
    {
        std::lock_guard lock(portLock);
        if (unanswered > 0) {
            owedOnlyIfAlive = !answered;
            owedAnswers = unanswered;
            owedRequest.assign(sendBuffer.begin(), sendBuffer.begin() + static_cast<long>(frameLength));
            owedShape = {code, code == 3 && record.readQuantity > 256};
            lastOwedSendAt = lastUnansweredAt;
        }
    }
    if (wave && WavePollLogOn()) {
        WavePollEntry e;
        e.kind = WavePollEntry::Result;
        e.owedSends = owedWavePolls;
        e.value = result;
        NoteWavePoll(e);
    }
    masterState = MasterIdle;
    return result;
}
} // namespace

LinkResult ModbusRequest(std::uint8_t station, std::uint8_t code, ModbusRequestRecord& record) {
    std::lock_guard lock(requestLock);
    if (!KnownCode(code))
        return LinkUnusableAnswer;
    if (lineLostError != 0)
        throw CSerialException(lineLostError, "serial line");
    if (masterState.load() != MasterIdle)
        return LinkBusy;
    FrameRules rules = CurrentRules();
    Pdu pdu = BuildRequest(code, record, rules);
    if (pdu.length == 0 || pdu.length + 3 > SendBufferSize)
        return LinkUnusableAnswer; // would not fit the send buffer: refused untouched
    PutRequestPdu(code, record, pdu, rules);
    try {
        return Transact(station, code, record, rules);
    } catch (const CSerialException& e) {
        // The port failed under the request (the device went, or a purge failed): every later
        // request fails the same way until the link is closed or opened again.
        lineLostError = e.Error() != 0 ? e.Error() : EIO;
        masterState = MasterIdle;
        throw;
    }
}

int OpenDriveLink(int portNumber) {
    std::lock_guard request(requestLock); // waits for a transaction in flight
    std::lock_guard port(portLock);
    const std::string path = SerialDevicePath(portNumber);
    try {
        DriveSerialPort.Open(path);
    } catch (const CSerialException&) {
        openedDevicePath.clear();
        return 0;
    }
    openedPortNumber = portNumber;
    openedDevicePath = path;
    receiveBuffer.receivedCount = 0;
    receiveBuffer.frameReady = false;
    lineBytes.clear();
    owedWavePolls = 0;
    owedWaveSends.clear();
    owedAnswers = 0;
    answerTimes.Clear();
    waveAnswerTimes.Clear();
    lineLostError = 0;
    pduLength = 0;
    frameLength = 0;
    masterState = MasterIdle;
    {
        std::lock_guard lock(queued.mutex);
        queued.operation = 0;
        queued.signalled = false;
    }
    return 1;
}

void CloseDriveLink() {
    std::lock_guard request(requestLock);
    {
        // A write still waiting is forgotten: no poll of a later link carries it.
        std::lock_guard lock(queued.mutex);
        queued.operation = 0;
    }
    std::lock_guard port(portLock);
    CloseSerialPortLocked();
}

void CloseSerialPort() {
    std::lock_guard request(requestLock);
    std::lock_guard port(portLock);
    CloseSerialPortLocked();
}

std::string DriveLinkDevicePath() {
    std::lock_guard port(portLock);
    return DriveSerialPort.IsOpen() ? openedDevicePath : std::string();
}

bool QueuedWritePending() {
    std::lock_guard lock(queued.mutex);
    return queued.operation == 6;
}

LinkResult ReadHoldingRegisters(std::uint8_t station, std::uint16_t firstRegister, std::uint16_t count,
                                std::uint16_t* out) {
    ModbusRequestRecord r;
    r.readAddress = firstRegister;
    r.readQuantity = count;
    r.values = out;
    return ModbusRequest(station, 3, r);
}

LinkResult ReadInputRegisters(std::uint8_t station, std::uint16_t firstRegister, std::uint16_t count,
                              std::uint16_t* out) {
    ModbusRequestRecord r;
    r.readAddress = firstRegister;
    r.readQuantity = count;
    r.values = out;
    return ModbusRequest(station, 4, r);
}

LinkResult ReadInputRegistersWithRoom(std::uint8_t station, std::uint16_t firstRegister, std::uint16_t count,
                                      std::uint16_t* out, std::uint16_t room) {
    ModbusRequestRecord r;
    r.readAddress = firstRegister;
    r.readQuantity = count;
    r.values = out;
    r.valuesRoom = std::max(room, count);
    return ModbusRequest(station, 4, r);
}

LinkResult WriteSingleRegister(std::uint8_t station, std::uint16_t reg, std::uint16_t value) {
    if (WaveRecordState.load() > 0) {
        std::unique_lock lock(queued.mutex);
        if (queued.owned || queued.operation != 0)
            return LinkBusy;
        queued.owned = true;
        queued.reg = reg;
        queued.value = value;
        queued.result = LinkTimeout;
        queued.signalled = false;
        queued.operation = 6; // last: the operation is what the poll looks at
        bool seen = queued.event.wait_for(
            lock,
            std::chrono::milliseconds(TimingMs(QueuedWriteWaitKey, DefaultQueuedWriteWaitMs, MinimumQueuedWriteWaitMs)),
            [] { return queued.signalled; });
        queued.operation = 0;
        queued.signalled = false;
        queued.owned = false;
        if (seen)
            return queued.result;
        if (WaveRecordState.load() > 0)
            return LinkTimeout;
    }
    ModbusRequestRecord r;
    r.writeAddress = reg;
    r.values = &value;
    return ModbusRequest(station, 6, r);
}

LinkResult WriteMultipleRegisters(std::uint8_t station, std::uint16_t firstRegister, std::uint16_t count,
                                  const std::uint16_t* values) {
    ModbusRequestRecord r;
    r.writeAddress = firstRegister;
    r.writeQuantity = count;
    r.values = const_cast<std::uint16_t*>(values); // only read for a write
    return ModbusRequest(station, 16, r);
}
