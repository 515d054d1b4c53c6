#pragma once
// The simulated drive: the far end of the serial line on a pseudo-terminal. It frames the
// requests the program sends, checks them as the drive does (a bad check gets no answer) and
// hands each one to its behaviours in order; the first behaviour that takes a request answers
// it. Each drive behaviour (registers, identification, command handshakes, recording,
// bootloaders ...) is a module of its own, added with AddBehaviour.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

struct Request {
    Bytes frame; // as received, check included
    std::uint8_t station = 0;
    std::uint8_t function = 0;
    const std::uint8_t* Pdu() const { return frame.data() + 1; } // function code first
    std::size_t PduLength() const { return frame.size() >= 3 ? frame.size() - 3 : 0; }
    std::uint16_t Word(std::size_t pduOffset) const; // big-endian word at PDU offset
};

enum class Check { Crc, Sum8, CrcAll };

struct Answer {
    Bytes body; // station address and PDU; the check is appended by the drive
    Check check = Check::Crc;
    bool silent = false; // the request was taken but the drive stays silent
};

class SimDrive;

class Behaviour {
public:
    virtual ~Behaviour() = default;
    // Answers the request, or returns nothing to let the next behaviour try.
    virtual std::optional<Answer> Handle(SimDrive& drive, const Request& request) = 0;
    // Told of every register the master writes (codes 6 and 16), after the write.
    virtual void OnRegisterWritten(SimDrive&, std::uint16_t /*address*/, std::uint16_t /*value*/) {}
};

// The SCHED_FIFO priority the simulated drive takes where a test or benchmark loads the machine:
// above the program's own real-time threads, as a drive is never held up by the computer.
constexpr int DriveRealTimePriority = 50;

// Faults injected by tests at the line.
struct Faults {
    bool silent = false;            // no answer at all
    int lateMilliseconds = 0;       // answer delay per request: answer only after this delay
    int splitPauseMilliseconds = 0; // send each answer in two parts with this pause between them
    int splitAtByte = 0;            // bytes in the first part (0: half the answer)
    bool garble = false;            // flip a bit of the answer's last data byte (its check no longer fits)
    int exceptionCode = 0;          // answer every request with this exception code
    int answersBeforeSilence = -1;  // answer this many requests, then stay silent (-1: always)
    int copyAfterMilliseconds = 0;  // a line that doubles: each answer goes out again this much later
    int loseEvery = 0;              // every n-th request never reaches the drive (0: none)
    // The late and split pauses hold the drive's thread, as a drive busy with its answer does:
    // later requests wait in its input and their answers keep their order.
    bool answersInOrder = false;
    // Writes (codes 5, 6, 15, 16, 22) are taken at once and answered only after this delay, as a
    // drive busy acting on them does (0: as lateMilliseconds).
    int lateWriteMilliseconds = 0;
};

class SimDrive {
public:
    SimDrive();
    ~SimDrive();
    SimDrive(const SimDrive&) = delete;
    SimDrive& operator=(const SimDrive&) = delete;

    // Opens the pseudo-terminal and starts answering; false when no pty could be had.
    bool Start();
    // From Start on, the drive's thread runs at this SCHED_FIFO priority (1 to 99) where the
    // system allows it, as a drive runs on its own clock whatever the computer does (by default
    // DriveRealTimePriority); 0 leaves it as it is. RealTime() tells whether it was granted.
    void SetRealTimePriority(int priority) { realTimePriority_ = priority; }
    bool RealTime() const { return realTime_; }
    void Stop();
    // The device path the program opens (/dev/pts/N).
    const std::string& DevicePath() const { return devicePath_; }

    // Closes the drive's end of the line, as a pulled USB cable does.
    void Unplug();
    bool Unplugged() const { return unplugged_; }
    // The same drive on the line again, on a new pseudo-terminal (DevicePath changes), as a cable
    // plugged back in: registers, behaviours and what the drive is doing are kept.
    bool Replug();

    void AddBehaviour(std::shared_ptr<Behaviour> behaviour); // tried before the earlier ones
    void SetFaults(const Faults& faults);
    Faults CurrentFaults() const;

    // Register memory (holding registers; input registers read the same memory).
    std::uint16_t Register(std::uint32_t address) const;
    // The whole register memory at one moment, address by address.
    std::vector<std::uint16_t> Registers() const;
    void SetRegister(std::uint32_t address, std::uint16_t value);
    void SetRegisters(std::uint32_t address, const std::vector<std::uint16_t>& values);
    void SetRegister32(std::uint32_t address, std::uint32_t value); // low word first
    // A write made by the master: stored, then every behaviour is told.
    void MasterWrite(std::uint16_t address, std::uint16_t value);

    // Runs f on the drive's thread after the delay (command handshakes, reboots).
    void Schedule(std::chrono::milliseconds delay, std::function<void()> f);

    // Requests with a good check seen so far, and the last one.
    int RequestCount() const { return requestCount_; }
    Bytes LastRequest() const;
    // Called with every framed request (good check) before it is answered.
    void SetRequestObserver(std::function<void(const Request&)> observer);
    // Called with every answer (check included) once it is written whole, on the drive's thread.
    void SetAnswerObserver(std::function<void(const Bytes&)> observer);

    // Builds an exception answer.
    static Answer Exception(const Request& request, std::uint8_t code);

    // A behaviour acted on a command word (a command register's word, an inching step, the
    // recorder's start or hold): counted, so that a test sees how often the drive acted on each.
    void NoteCommand(std::uint16_t word);
    int CommandsExecuted(std::uint16_t word) const;

private:
    void Run();
    void ProcessInput();
    std::size_t ExpectedLength(const Bytes& buffer) const;
    void Respond(const Request& request);
    void WriteAnswer(const sim::Answer& answer, const Faults& faults);
    void WriteBytes(const Bytes& bytes);
    void RunDueTasks();

    int masterFd_ = -1;
    int slaveFd_ = -1; // kept open so the line never hangs up while the program reopens it
    std::string devicePath_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> unplugged_{false};
    int realTimePriority_ = DriveRealTimePriority;
    std::atomic<bool> realTime_{false};

    mutable std::mutex mutex_;
    std::vector<std::uint16_t> registers_;
    std::vector<std::shared_ptr<Behaviour>> behaviours_;
    Faults faults_;
    int answered_ = 0;
    std::map<std::uint16_t, int> commandsExecuted_;
    int arrived_ = 0; // requests with a good check, lost on the way included
    Bytes lastRequest_;
    std::function<void(const Request&)> observer_;
    std::function<void(const Bytes&)> answerObserver_;

    struct Task {
        std::chrono::steady_clock::time_point due;
        std::function<void()> f;
    };
    std::mutex taskMutex_;
    std::vector<Task> tasks_;

    Bytes input_;
    std::chrono::steady_clock::time_point lastByte_;
    std::atomic<int> requestCount_{0};
};

} // namespace sim
