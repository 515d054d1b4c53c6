/*
 * Acts out the drive's frequency-characteristic run and builds the two blocks it records. Every
 * write to the command register raises a generation count. A run command also sets the status to
 * busy and, unless the run is to stay busy, schedules its end on the drive. That end fills both
 * BulkRead buffers and shows done, or shows failed. It is dropped if a newer command write came in
 * between. Handle only counts long block reads and may silence one.
 */
#include "FrequencyTestCommand.h"

#include <cmath>

namespace sim {

namespace {
constexpr std::uint16_t CommandRegister = FrequencyCommandRegister;
constexpr std::uint16_t StatusRegister = FrequencyStatusRegister;
constexpr std::uint16_t RunCommand = FrequencyCommand;
constexpr std::uint16_t DoneWord = FrequencyDone;
constexpr std::uint16_t FailedWord = FrequencyFailed;
constexpr std::uint16_t BusyWord = FrequencyBusy;
constexpr int Samples = FrequencySampleCount;
constexpr int HeaderWords = FrequencyBlockHeaderWords;
constexpr double Pi = 3.14159265358979323846;

struct Tone {
    double amplitude;
    int bin;
    double phaseDegrees;
};

// Each sample sums both tones at its index and is rounded, then stored after the header as a
// signed word: with the response tones, sample 0 is 500 sin(-30°) + 1000 sin(45°) = -250 + 707.1,
// stored as 457.
std::vector<std::uint16_t> Block(const Tone (&tones)[2]) {
    std::vector<std::uint16_t> words(BulkBlockWords, 0);
    for (int n = 0; n < Samples; ++n) {
        double v = 0;
        for (const Tone& t : tones)
            v += t.amplitude * std::sin(2 * Pi * t.bin * n / Samples + t.phaseDegrees * Pi / 180);
        words[static_cast<std::size_t>(HeaderWords + n)] =
            static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v)));
    }
    return words;
}
} // namespace

std::vector<std::uint16_t> KnownExcitationBlock() {
    const Tone tones[2] = {{1000, 50, 0}, {500, 300, 0}};
    return Block(tones);
}

std::vector<std::uint16_t> KnownResponseBlock() {
    const Tone tones[2] = {{500, 50, -30}, {1000, 300, 45}};
    return Block(tones);
}

FrequencyTestCommand::FrequencyTestCommand(std::shared_ptr<BulkRead> blocks) : blocks_(std::move(blocks)) {}

void FrequencyTestCommand::EndWith(Result result, std::chrono::milliseconds busyTime) {
    std::lock_guard lock(mutex_);
    result_ = result;
    busyTime_ = busyTime;
}

void FrequencyTestCommand::SilenceBlock(std::uint16_t address) {
    std::lock_guard lock(mutex_);
    silenced_ = address;
}

int FrequencyTestCommand::RunsSeen() const {
    std::lock_guard lock(mutex_);
    return runs_;
}

int FrequencyTestCommand::BulkReadsSeen() const {
    std::lock_guard lock(mutex_);
    return bulkReads_;
}

std::optional<Answer> FrequencyTestCommand::Handle(SimDrive&, const Request& request) {
    if (request.function != 3 || request.PduLength() < 5)
        return std::nullopt;
    const std::uint16_t address = request.Word(1);
    // Only reads of more than 256 words at a block address are counted; shorter reads pass
    // untouched.
    if (!IsBulkBlock(address) || request.Word(3) <= 256)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    ++bulkReads_;
    if (address == silenced_) {
        Answer a;
        a.silent = true;
        return a;
    }
    return std::nullopt; // BulkRead answers
}

void FrequencyTestCommand::OnRegisterWritten(SimDrive& drive, std::uint16_t address, std::uint16_t value) {
    if (address != CommandRegister)
        return;
    std::lock_guard lock(mutex_);
    // Any write here, not just a run command, outdates a pending end.
    ++generation_;
    if (value != RunCommand)
        return;
    ++runs_;
    drive.SetRegister(StatusRegister, BusyWord);
    // A run meant to stay busy schedules nothing, so the status keeps the busy word.
    if (result_ == Result::Busy)
        return;
    const std::uint64_t generation = generation_;
    const Result result = result_;
    // The end runs later on the drive's schedule with the result and generation taken now, so an
    // EndWith after the command does not change this run.
    drive.Schedule(busyTime_, [this, &drive, generation, result] {
        std::lock_guard inner(mutex_);
        if (generation != generation_)
            return; // another command came in between
        // Only a done run fills the buffers, the response into the first block and the excitation
        // into the second; a failed run leaves them as they were.
        if (result == Result::Done) {
            blocks_->SetBlock(BulkBlockFirst, KnownResponseBlock());
            blocks_->SetBlock(BulkBlockSecond, KnownExcitationBlock());
        }
        drive.SetRegister(StatusRegister, result == Result::Done ? DoneWord : FailedWord);
    });
}

void ApplyFrequencyTest(SimDrive& drive) {
    drive.SetRegister(FrequencyPeriodRegister, FrequencyPeriodValue);
    // Notch frequencies, quality factors and depths inside their limits, and inside the ranges
    // of the section 2 parameters the sample databases keep at the same registers.
    const std::uint16_t notch[] = {0x200, 1500, 0x201, 10,   0x202, 20,  0x203, 2000, 0x204, 10,
                                   0x205, 20,   0x206, 3000, 0x207, 10,  0x20E, 450,  0x20F, 10,
                                   0x210, 20,   0x211, 4000, 0x212, 100, 0x213, 20};
    // The array holds register and value pairs, read two at a time.
    for (std::size_t i = 0; i + 1 < std::size(notch); i += 2)
        drive.SetRegister(notch[i], notch[i + 1]);
    drive.SetRegister(FrequencyAmplitudeRegister, 50);
}

} // namespace sim
