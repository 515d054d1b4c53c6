#include "DriveLink.h"

#include <algorithm>
#include <array>
#include <cctype>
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

// End of the last answer or time-out on the line; the next send keeps the inter-frame time
// after it. Under the port lock.
std::chrono::steady_clock::time_point lineQuietSince;

void KeepLineQuiet() {
    std::this_thread::sleep_until(lineQuietSince + InterFrameQuiet);
}

// Modbus RTU carries no transaction numbers: an answer that comes after its time-out looks like
// the answer to whatever was sent last. The early mode therefore counts the sends of the last
// request still owed an answer, and before a different request is sent it waits until they
// have come (or LateAnswerMs after the last send) so that none is taken for the new one.
// Under the port lock.
int owedAnswers = 0;
std::vector<std::uint8_t> owedRequest; // the frame those sends carried
AnswerShape owedShape;
FrameRules owedRules;
std::chrono::steady_clock::time_point lastSendAt;

// Answers taken lately, and how long the drive took for them. A doubled answer is a byte-for-byte
// copy of an earlier one; when a copy comes before the answer to the request in flight, that
// answer follows within the drive's usual answer time, so an answer equal to a recent one of
// another request is listened after for that long, not only for the quiet.
struct TakenAnswer {
    std::vector<std::uint8_t> request;
    std::vector<std::uint8_t> answer;
    std::chrono::steady_clock::time_point at;
};
std::deque<TakenAnswer> recentAnswers;
constexpr std::size_t RecentAnswersKept = 16;
std::array<std::chrono::steady_clock::duration, 8> answerTimes{};
std::size_t answerTimeNext = 0;

bool CopyOfAnotherAnswer(const std::vector<std::uint8_t>& request, const std::uint8_t* answer, std::size_t length,
                         std::chrono::steady_clock::time_point since) {
    for (const TakenAnswer& t : recentAnswers)
        if (t.at >= since && t.request != request && t.answer.size() == length &&
            std::equal(t.answer.begin(), t.answer.end(), answer))
            return true;
    return false;
}

void RememberAnswer(const std::vector<std::uint8_t>& request, std::chrono::steady_clock::duration took) {
    const std::size_t n = std::min(receiveBuffer.frameLength, receiveBuffer.bytes.size());
    recentAnswers.push_back(
        TakenAnswer{request,
                    {receiveBuffer.bytes.begin(), receiveBuffer.bytes.begin() + static_cast<long>(n)},
                    std::chrono::steady_clock::now()});
    if (recentAnswers.size() > RecentAnswersKept)
        recentAnswers.pop_front();
    answerTimes[answerTimeNext++ % answerTimes.size()] = took;
}

std::chrono::steady_clock::duration SlowestRecentAnswer() {
    return *std::max_element(answerTimes.begin(), answerTimes.end());
}

void DrainOwedAnswers(std::chrono::steady_clock::time_point deadline) {
    int n = DrainAnswers(DriveSerialPort, receiveBuffer, owedShape, owedRules, owedAnswers, InterFrameQuiet, deadline);
    owedAnswers = std::max(0, owedAnswers - std::max(n, 0));
}

// Bytes left on the line by an answer that came after its time-out belong to no request; the
// early return would otherwise take them for the next answer.
void DropStaleInput() {
    try {
        DriveSerialPort.Purge(PurgeQueue::Input);
    } catch (const CSerialException&) {
        // a vanished line fails the send that follows
    }
}

int LateAnswerMs() {
    return TimingMs(LateAnswerKey, DefaultLateAnswerMs, 0);
}

bool InputWaiting() {
    if (!DriveSerialPort.IsOpen())
        return false;
    try {
        return DriveSerialPort.BytesWaiting() > 0;
    } catch (const CSerialException&) {
        return false; // a vanished line fails the send that follows
    }
}

// A device that has gone (adapter pulled) is a lost link, not a failed attempt: it leaves the
// request as the failed purge does, the master still "sent" until the link is opened again.
void ThrowIfLineGone() {
    if (int error = DriveSerialPort.LineGoneError()) {
        masterState = MasterSent;
        throw CSerialException(error, "serial line");
    }
}

FrameRules CurrentRules() {
    return FrameRules{LongFrameFamily.load() != 0, BulkReadMode.load()};
}

void CloseSerialPortLocked() {
    openedDevicePath.clear();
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

bool SendFrame() {
    if (!DriveSerialPort.IsOpen())
        return false;
    try {
        DriveSerialPort.Write(sendBuffer.data(), frameLength);
        return true;
    } catch (const CSerialException&) {
        return false;
    }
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
    int stored = StoreWaveFrame(pdu, length, rules.longFrameFamily);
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

// Whether the good frame in the receive buffer can be the answer to this request: its function
// code, the address an echo repeats and the length a read announces. One that cannot is another
// request's (late or doubled) answer. Codes no request has are left to DecodeResponse.
bool AnswerFits(std::uint8_t code, const ModbusRequestRecord& record) {
    const std::uint8_t fc = receiveBuffer.functionCode;
    const std::uint8_t* pdu = receiveBuffer.PduBytes();
    const std::size_t length = receiveBuffer.pduLength;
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
        return length >= 3 && BigEndian16(pdu + 1) == record.writeAddress;
    case 15:
    case 16:
        return length >= 5 && BigEndian16(pdu + 1) == record.writeAddress &&
               BigEndian16(pdu + 3) == record.writeQuantity;
    case 22:
        return length >= 3 && BigEndian16(pdu + 1) == record.readAddress;
    default:
        return true;
    }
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

// Sends and receives up to LinkAttempts times; a failed input purge leaves by exception with
// the master state still "sent".
LinkResult Transact(std::uint8_t station, std::uint8_t code, ModbusRequestRecord& record, const FrameRules& rules) {
    frameLength = FinishFrame(station, sendBuffer.data() + 1, pduLength, sendBuffer.data(), sendBuffer.size(), rules);
    LinkResult result = LinkBusy;
    bool answered = false;
    const bool fixedWait = FixedReplyWait();
    const AnswerShape shape{code, code == 3 && record.readQuantity > 256};
    const std::vector<std::uint8_t> request(sendBuffer.begin(), sendBuffer.begin() + static_cast<long>(frameLength));
    {
        std::lock_guard lock(portLock);
        if (fixedWait || !DriveSerialPort.IsOpen()) {
            owedAnswers = 0;
        } else if (request != owedRequest) {
            // Late answers to the same request would carry its own registers; to another, not.
            if (owedAnswers > 0)
                DrainOwedAnswers(lastSendAt + std::chrono::milliseconds(LateAnswerMs()));
            owedAnswers = 0;
        }
        owedRequest = request;
        owedShape = shape;
        owedRules = rules;
    }
    for (int attempt = 0; attempt < LinkAttempts && !answered; ++attempt) {
        const auto wait = std::chrono::milliseconds(ReplyWaitMs());
        std::chrono::steady_clock::time_point sentAt;
        {
            std::lock_guard lock(portLock);
            KeepLineQuiet();
            // What is waiting now answers an earlier send of this request (or nothing asked):
            // counted and dropped, never taken for this send.
            if (!fixedWait && InputWaiting())
                DrainOwedAnswers(std::chrono::steady_clock::now() + wait);
            if (!fixedWait && DriveSerialPort.IsOpen())
                DropStaleInput();
            if (!SendFrame()) {
                ThrowIfLineGone();
                result = LinkWriteError;
                continue;
            }
            sentAt = std::chrono::steady_clock::now();
            masterState = MasterSent;
            if (!fixedWait) {
                ++owedAnswers;
                lastSendAt = sentAt;
            }
        }
        if (fixedWait)
            std::this_thread::sleep_for(wait);
        std::lock_guard lock(portLock);
        // Set even when the purge below raises: the line was quiet from here on.
        struct MarkQuiet {
            std::chrono::steady_clock::duration kept{};
            ~MarkQuiet() { lineQuietSince = std::chrono::steady_clock::now() - kept; }
        } markQuiet;
        int received = fixedWait ? ReceiveFrame(DriveSerialPort, receiveBuffer, rules)
                                 : ReceiveFrameEarly(DriveSerialPort, receiveBuffer, shape, rules, sentAt + wait);
        if (received != 1) {
            if (!fixedWait) // a garbled answer is still an answer
                owedAnswers = std::max(0, owedAnswers - receiveBuffer.wholeAnswers);
            ThrowIfLineGone();
            result = LinkReadError;
            continue;
        }
        if (!AnswerFits(code, record)) {
            // Another request's answer: this one's may still come; drop both and ask again.
            if (!fixedWait)
                DrainOwedAnswers(std::chrono::steady_clock::now() + wait);
            result = LinkUnusableAnswer;
            continue;
        }
        if (!fixedWait) {
            owedAnswers = std::max(0, owedAnswers - 1);
            // A byte within the inter-frame quiet after the answer means two answers met on the
            // line: which one is this request's cannot be told, so it is asked again.
            const auto now = std::chrono::steady_clock::now();
            std::chrono::steady_clock::duration listen = InterFrameQuiet;
            // Only answers that carry values: write echoes repeat each other by nature.
            const bool carriesValues = code <= 4 || code == 23;
            if (carriesValues &&
                CopyOfAnotherAnswer(request, receiveBuffer.bytes.data(), receiveBuffer.frameLength,
                                    now - std::chrono::milliseconds(LateAnswerMs())))
                listen = std::max(listen,
                                  std::min(sentAt + wait, sentAt + 3 * SlowestRecentAnswer()) - now + InterFrameQuiet);
            if (!LineStaysQuiet(DriveSerialPort, std::chrono::duration_cast<std::chrono::microseconds>(listen))) {
                DrainOwedAnswers(std::chrono::steady_clock::now() + wait);
                DropStaleInput();
                result = LinkReadError;
                continue;
            }
            markQuiet.kept = InterFrameQuiet; // listened through: the next send need not wait
            RememberAnswer(request, now - sentAt);
        }
        answered = true;
    }
    if (answered)
        result = DecodeResponse(code, record, rules);
    masterState = MasterIdle;
    return result;
}
} // namespace

LinkResult ModbusRequest(std::uint8_t station, std::uint8_t code, ModbusRequestRecord& record) {
    std::lock_guard lock(requestLock);
    if (!KnownCode(code))
        return LinkUnusableAnswer;
    if (masterState.load() != MasterIdle)
        return LinkBusy;
    FrameRules rules = CurrentRules();
    Pdu pdu = BuildRequest(code, record, rules);
    if (pdu.length == 0 || pdu.length + 3 > SendBufferSize)
        return LinkUnusableAnswer; // would not fit the send buffer: refused untouched
    PutRequestPdu(code, record, pdu, rules);
    return Transact(station, code, record, rules);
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
    owedAnswers = 0;
    owedRequest.clear();
    recentAnswers.clear();
    answerTimes.fill({});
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
