#pragma once
// The drive's recorder behind the oscilloscope. Channel records (code 16, five words starting
// 0x8801: channel, source, width, enable) and the command words 0x8803 start or resume, 0x8804
// hold and 0x8805 stop (code 16, one word) are taken at the block the program addresses and
// kept out of register memory, so auxiliary words written there with code 6 stay apart. After a
// start the recorder makes one sample per servo period (2 x P907 x 0.1 us) for the enabled
// channels from a signal per source; a wave poll (code 3 of quantity 1 at station 1 on a
// long-frame drive, of quantity 0x0FA0 on the others) answers the samples made since the last
// poll, at most 310, and the rest wait in a FIFO of 4096 samples.
//
// The answer: 03, a 2-byte data length (high byte first), an 80-byte header on drives that are
// not long-frame, then four 32-bit values a sample, low byte first. Long-frame drives end it
// with the 8-bit sum, the others with the CRC of the first 4 bytes.
//
// Signals: "Actual Speed" 1000 sin(2 pi 50 Hz t); "Command Speed" 0, 500 from t = 100 ms;
// "Command Position" the sample index (a reader counts lost samples by it); "Motor Current"
// 1500; every other source 0.
#include <array>
#include <chrono>
#include <deque>
#include <mutex>
#include <vector>

#include "SimDrive.h"

namespace sim {

constexpr std::uint16_t WaveConfigureWord = 0x8801;
constexpr std::uint16_t WaveStartWord = 0x8803;
constexpr std::uint16_t WaveHoldWord = 0x8804;
constexpr std::uint16_t WaveStopWord = 0x8805;
constexpr int WaveFifoSamples = 4096;
constexpr int WaveSamplesPerAnswer = 310;
// P901 and P907 of single-axis drives, and of the others (the wave setting section).
constexpr std::uint16_t WaveP901Register = 0x5901;
constexpr std::uint16_t WaveP907Register = 0x5907;
constexpr std::uint16_t WaveP901SectionRegister = 9093;
constexpr std::uint16_t WaveP907SectionRegister = 9099;

struct WaveChannelSetting {
    std::uint16_t address = 0; // where the record was written
    std::uint16_t source = 0;
    std::uint16_t width = 0;
    bool enabled = false;
    bool written = false;
};

struct WaveRecorderStats {
    long long produced = 0; // samples made since the last fresh start
    long long sent = 0;     // samples answered
    long long overflow = 0; // samples lost to a full FIFO
    int fifoHighWater = 0;  // most samples waiting at once
    int polls = 0;
};

// What the recorder did and when, on the drive's clock (the computer's steady clock).
struct WaveRecorderEvent {
    enum Kind { Answered, Overflowed } kind = Answered;
    std::chrono::steady_clock::time_point at{};
    long long firstIndex = 0; // of the first sample answered or dropped
    int count = 0;            // samples answered or dropped
    int fifoAfter = 0;        // samples left waiting
};

class WaveRecorder : public Behaviour {
public:
    explicit WaveRecorder(int familyCode);
    // P901 = 100 and P907 = 500 (x 10 on long-frame drives) in the drive's registers.
    static void ApplyDefaults(SimDrive& drive, int familyCode);

    std::optional<Answer> Handle(SimDrive& drive, const Request& request) override;

    // A fixed test source instead of the recorder: each answer carries this many samples,
    // channel c of sample k holding k * 4 + c, counting on from poll to poll.
    void SetSamplesPerPoll(int samples);
    // Answers of at most this many samples (the rest wait in the FIFO), so that their sizes fall
    // on no particular boundary; 0 gives the full 310.
    void SetAnswerLimit(int samples);
    // A drive fault: the length field claims this many bytes more than the answer carries.
    void SetLengthOverstatement(int bytes);
    // The check of the long-frame answers (Sum8, or Crc for the CRC of the first 4 bytes).
    void SetLongFrameCheck(Check check);
    int PollsAnswered() const;

    bool Recording() const;
    std::array<WaveChannelSetting, 4> Channels() const;
    std::vector<std::uint16_t> Commands() const; // command words in order
    std::vector<std::uint16_t> CommandAddresses() const;
    WaveRecorderStats Stats() const;
    // Keeps every answer and overflow from now on (false forgets them and stops).
    void KeepLog(bool on);
    std::vector<WaveRecorderEvent> Log() const;
    // The source numbers the signals follow (item numbers, per-axis registers or long-frame
    // sources all reduce to the item number).
    static int ItemOfSource(std::uint16_t source);

private:
    void Produce(SimDrive& drive);
    std::int32_t Signal(int item, long long index) const;

    bool longFrame_;
    mutable std::mutex mutex_;
    int fixedSamples_ = -1;
    int overstatement_ = 0;
    int answerLimit_ = WaveSamplesPerAnswer;
    Check longCheck_ = Check::Sum8;
    std::int64_t nextCounting_ = 0;
    std::array<WaveChannelSetting, 4> channels_{};
    std::vector<std::uint16_t> commands_;
    std::vector<std::uint16_t> commandAddresses_;
    bool running_ = false;
    bool held_ = false;
    double periodSeconds_ = 0.0001;
    std::chrono::steady_clock::time_point runStart_;
    double heldSeconds_ = 0; // time of the recording before the last resume
    long long index_ = 0;    // next sample index
    std::deque<std::array<std::int32_t, 4>> fifo_;
    long long fifoFirst_ = 0; // index of the sample at the FIFO's front
    WaveRecorderStats stats_;
    bool keepLog_ = false;
    std::vector<WaveRecorderEvent> log_;
};

// Families 1 to 6 speak the long frames.
bool IsLongFrameFamily(int familyCode);
} // namespace sim
