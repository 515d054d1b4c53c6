/*
 * Simulates the drive's wave recorder: code-16 writes configure its four channels and start, hold
 * or stop a recording, and code-3 reads shaped as wave polls drain recorded samples into answers.
 * While running, Produce turns the run time, held periods excluded, into sample indices and fills
 * a FIFO of at most WaveFifoSamples, dropping the oldest when full; fifoFirst_ is the index of the
 * FIFO's front. Each channel's value comes from Signal, chosen by the item its source maps to.
 * With a fixed sample count set, polls answer counting values instead and leave the FIFO alone.
 */
#include "WaveRecorder.h"

#include <cmath>

#include "BulkRead.h"

namespace sim {
namespace {
constexpr std::uint16_t OtherFamilyQuantity = 0x0FA0;
constexpr std::size_t HeaderBytes = 80;
constexpr int ItemActualSpeed = 0;
constexpr int ItemCommandPosition = 3;
constexpr int ItemMotorCurrent = 11;
constexpr int ItemCommandSpeed = 14;
constexpr std::uint16_t LongFrameSourceBase = 0x2640;
constexpr std::uint16_t AxisRegisterBase = 0x2708; // "Actual Speed" of axis 1, item 0

// Registers on axis 1 of the quantities, by item number (the table the program writes from).
constexpr struct {
    std::uint16_t reg;
    int item;
} RegisterItems[] = {{0x270B, 3},  {0x270D, 5},  {0x270F, 7},  {0x2716, 14}, {0x2708, 0},  {0x2717, 15},
                     {0x2711, 9},  {0x2712, 10}, {0x2709, 1},  {0x2715, 13}, {0x2718, 16}, {0x2719, 17},
                     {0x271A, 18}, {0x271B, 19}, {0x271C, 20}, {0x271E, 22}, {0x271F, 23}, {0x2720, 24},
                     {0x2721, 25}, {0x2722, 26}, {0x2723, 27}, {0x2724, 28}, {0x2713, 11}, {0x2714, 12},
                     {0x2730, 40}, {0x2731, 41}, {0x2732, 42}, {0x2733, 43}, {0x2734, 44}};
} // namespace

bool IsLongFrameFamily(int familyCode) {
    return familyCode >= 1 && familyCode <= 6;
}

WaveRecorder::WaveRecorder(int familyCode) : longFrame_(IsLongFrameFamily(familyCode)) {}

void WaveRecorder::ApplyDefaults(SimDrive& drive, int familyCode) {
    drive.SetRegister(WaveP901Register, 100);
    drive.SetRegister(WaveP907Register, 500);
    drive.SetRegister(WaveP901SectionRegister, 100);
    // Long-frame families get 5000 because Handle divides this section register by 10 for them, so
    // both paths start with a p907 of 500.
    drive.SetRegister(WaveP907SectionRegister, IsLongFrameFamily(familyCode) ? 5000 : 500);
}

int WaveRecorder::ItemOfSource(std::uint16_t source) {
    // Sources below 0x100 already are item numbers.
    if (source < 0x100)
        return source;
    const int low = source & 0x7FF;
    // Only the low 11 bits count from here: low bits within the 0x40 slots from 0x640 map to their
    // offset, so 0x2643 gives item 3.
    if (low >= (LongFrameSourceBase & 0x7FF) && low < (LongFrameSourceBase & 0x7FF) + 0x40)
        return low - (LongFrameSourceBase & 0x7FF);
    // Other low bits are placed on the 0x2000 page and looked up in RegisterItems, so 0x270B gives
    // item 3; a source found nowhere gives -1, which Signal turns into 0.
    const std::uint16_t reg = static_cast<std::uint16_t>((AxisRegisterBase & ~0x7FF) | low);
    for (const auto& r : RegisterItems)
        if (r.reg == reg)
            return r.item;
    return -1;
}

void WaveRecorder::SetSamplesPerPoll(int samples) {
    std::lock_guard lock(mutex_);
    // Clamped so it is never negative after this call, which sends every later poll down the
    // counting branch of Handle instead of the FIFO.
    fixedSamples_ = samples < 0 ? 0 : samples;
}

void WaveRecorder::SetAnswerLimit(int samples) {
    std::lock_guard lock(mutex_);
    // Zero, negative or too large limits all fall back to WaveSamplesPerAnswer.
    answerLimit_ = samples > 0 && samples < WaveSamplesPerAnswer ? samples : WaveSamplesPerAnswer;
}

void WaveRecorder::SetLengthOverstatement(int bytes) {
    std::lock_guard lock(mutex_);
    overstatement_ = bytes;
}

void WaveRecorder::SetLongFrameCheck(Check check) {
    std::lock_guard lock(mutex_);
    longCheck_ = check;
}

int WaveRecorder::PollsAnswered() const {
    std::lock_guard lock(mutex_);
    return stats_.polls;
}

bool WaveRecorder::Recording() const {
    std::lock_guard lock(mutex_);
    return running_ && !held_;
}

std::array<WaveChannelSetting, 4> WaveRecorder::Channels() const {
    std::lock_guard lock(mutex_);
    return channels_;
}

std::vector<std::uint16_t> WaveRecorder::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

std::vector<std::uint16_t> WaveRecorder::CommandAddresses() const {
    std::lock_guard lock(mutex_);
    return commandAddresses_;
}

WaveRecorderStats WaveRecorder::Stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

void WaveRecorder::KeepLog(bool on) {
    std::lock_guard lock(mutex_);
    keepLog_ = on;
    // Switching the log on or off always starts it empty.
    log_.clear();
}

std::vector<WaveRecorderEvent> WaveRecorder::Log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::int32_t WaveRecorder::Signal(int item, long long index) const {
    // A sample depends only on its item, its index and the period. Example: with a period of 1e-4
    // s, index 250 is t = 0.025 s, where item 0 gives 1000; item 14 steps to 500 from index 1000
    // (t = 0.1 s, with a margin for rounding).
    const double t = static_cast<double>(index) * periodSeconds_;
    switch (item) {
    case ItemActualSpeed:
        return static_cast<std::int32_t>(std::lround(1000 * std::sin(2 * M_PI * 50 * t)));
    case ItemCommandSpeed:
        return t >= 0.1 - 1e-12 ? 500 : 0;
    case ItemCommandPosition:
        return static_cast<std::int32_t>(index);
    case ItemMotorCurrent:
        return 1500;
    default:
        return 0;
    }
}

// Makes the samples whose time has come, into the FIFO.
void WaveRecorder::Produce(SimDrive&) {
    if (!running_ || held_)
        return;
    // heldSeconds_ carries the run time before the latest resume, so time spent held produces no
    // samples.
    const double elapsed =
        heldSeconds_ + std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart_).count();
    // Example: a period of 1e-4 s and 0.05 s elapsed make 500 due, so indices from index_ up to
    // 499 are produced.
    const long long due = static_cast<long long>(elapsed / periodSeconds_);
    const long long droppedFrom = fifoFirst_;
    int dropped = 0;
    for (; index_ < due; ++index_) {
        std::array<std::int32_t, 4> sample{};
        for (std::size_t c = 0; c < 4; ++c)
            if (channels_[c].enabled)
                sample[c] = Signal(ItemOfSource(channels_[c].source), index_);
        // A full FIFO drops its oldest sample for each new one and advances fifoFirst_, so it
        // still names the front's index.
        if (static_cast<int>(fifo_.size()) >= WaveFifoSamples) {
            fifo_.pop_front();
            ++fifoFirst_;
            ++stats_.overflow;
            ++dropped;
        }
        fifo_.push_back(sample);
        ++stats_.produced;
    }
    // One log entry per call covers every sample dropped in it, counted from the front index
    // before the call.
    if (keepLog_ && dropped > 0)
        log_.push_back({WaveRecorderEvent::Overflowed, std::chrono::steady_clock::now(), droppedFrom, dropped,
                        static_cast<int>(fifo_.size())});
    stats_.fifoHighWater = std::max(stats_.fifoHighWater, static_cast<int>(fifo_.size()));
}

std::optional<Answer> WaveRecorder::Handle(SimDrive& drive, const Request& request) {
    if (request.function == 16 && request.PduLength() >= 8) {
        const std::uint16_t first = request.Word(1);
        const std::uint16_t count = request.Word(3);
        // frame[6] is the byte count after station, code, address and quantity; it must be twice
        // the word count, and the PDU must carry that many data bytes.
        const std::size_t byteCount = request.frame.size() > 6 ? request.frame[6] : 0;
        if (byteCount != count * 2u || request.PduLength() < 6 + byteCount)
            return std::nullopt;
        const std::uint16_t word0 = request.Word(6);
        Answer echo;
        // The echo is the first six frame bytes (station, code, start address and quantity), the
        // usual code-16 answer; the drive appends the check.
        echo.body.assign(request.frame.begin(), request.frame.begin() + 6);
        // A configure write is five words: configure word, channel, source, width and enable flag
        // at PDU offsets 6 to 14; the write's start address is kept as the channel's address.
        if (count == 5 && word0 == WaveConfigureWord) {
            const std::uint16_t channel = request.Word(8);
            if (channel > 3)
                return SimDrive::Exception(request, 3);
            std::lock_guard lock(mutex_);
            WaveChannelSetting& s = channels_[channel];
            s.address = first;
            s.source = request.Word(10);
            s.width = request.Word(12);
            s.enabled = request.Word(14) != 0;
            s.written = true;
            return echo;
        }
        if (count == 1 && (word0 == WaveStartWord || word0 == WaveHoldWord || word0 == WaveStopWord)) {
            // Counted before the lock for every start, hold and stop, and logged in commands_ even
            // when it changes nothing below.
            drive.NoteCommand(word0);
            std::lock_guard lock(mutex_);
            commands_.push_back(word0);
            commandAddresses_.push_back(first);
            const auto now = std::chrono::steady_clock::now();
            if (word0 == WaveStartWord) {
                // A start while held resumes; a start while already running changes nothing.
                if (running_ && held_) {
                    runStart_ = now; // resume: time goes on from where it stood
                    held_ = false;
                } else if (!running_) {
                    // Long-frame drives use the section register divided by 10, others the plain
                    // register, and 0 falls back to 500. Example: 500 gives periodSeconds_ = 2 *
                    // 500 * 1e-7 = 1e-4 s.
                    int p907 =
                        longFrame_ ? drive.Register(WaveP907SectionRegister) / 10 : drive.Register(WaveP907Register);
                    if (p907 <= 0)
                        p907 = 500;
                    periodSeconds_ = 2.0 * p907 * 1e-7;
                    running_ = true;
                    held_ = false;
                    heldSeconds_ = 0;
                    index_ = 0;
                    fifo_.clear();
                    fifoFirst_ = 0;
                    stats_.produced = 0;
                    stats_.sent = 0;
                    runStart_ = now;
                }
            } else if (word0 == WaveHoldWord) {
                if (running_ && !held_) {
                    // Samples due up to the hold are made first, so none are skipped or made twice
                    // after the resume.
                    Produce(drive);
                    heldSeconds_ += std::chrono::duration<double>(now - runStart_).count();
                    held_ = true;
                }
            } else {
                running_ = false;
                held_ = false;
                fifo_.clear();
                // fifoFirst_ takes index_ so the emptied FIFO's front index stays in step; a later
                // start sets both back to 0.
                fifoFirst_ = index_;
            }
            return echo;
        }
        return std::nullopt;
    }
    if (request.function != 3 || request.PduLength() < 5)
        return std::nullopt;
    const std::uint16_t address = request.Word(1);
    const std::uint16_t quantity = request.Word(3);
    const bool poll = longFrame_ ? (request.station == 1 && quantity == 1) : quantity == OtherFamilyQuantity;
    if (!poll || IsBulkBlock(address))
        return std::nullopt;
    std::lock_guard lock(mutex_);
    ++stats_.polls;
    std::vector<std::array<std::int32_t, 4>> samples;
    if (fixedSamples_ >= 0) {
        for (int s = 0; s < fixedSamples_; ++s, ++nextCounting_)
            samples.push_back(
                {static_cast<std::int32_t>(nextCounting_ * 4), static_cast<std::int32_t>(nextCounting_ * 4 + 1),
                 static_cast<std::int32_t>(nextCounting_ * 4 + 2), static_cast<std::int32_t>(nextCounting_ * 4 + 3)});
    } else {
        Produce(drive);
        const long long first = fifoFirst_;
        // At most answerLimit_ samples leave the FIFO per poll; the rest wait for the next poll.
        while (!fifo_.empty() && static_cast<int>(samples.size()) < answerLimit_) {
            samples.push_back(fifo_.front());
            fifo_.pop_front();
            ++fifoFirst_;
        }
        stats_.sent += static_cast<long long>(samples.size());
        if (keepLog_)
            log_.push_back({WaveRecorderEvent::Answered, std::chrono::steady_clock::now(), first,
                            static_cast<int>(samples.size()), static_cast<int>(fifo_.size())});
    }
    const std::size_t header = longFrame_ ? 0 : HeaderBytes;
    const std::size_t dataLength = header + samples.size() * 16;
    const std::size_t claimed = dataLength + static_cast<std::size_t>(overstatement_);
    Answer a;
    a.body = {request.station, 3, static_cast<std::uint8_t>(claimed >> 8), static_cast<std::uint8_t>(claimed & 0xFF)};
    a.body.insert(a.body.end(), header, 0xA5);
    for (const auto& sample : samples)
        for (std::int32_t value : sample) {
            const auto v = static_cast<std::uint32_t>(value);
            for (int b = 0; b < 4; ++b)
                a.body.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
        }
    // The set long-frame check applies only above 254 bytes. Example: 16 samples make 4 + 256 =
    // 260 bytes, so longCheck_.
    a.check = (longFrame_ && a.body.size() > 254) ? longCheck_ : Check::Crc;
    return a;
}
} // namespace sim
