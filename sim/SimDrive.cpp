/*
 * Emulates a serial drive on a pseudo-terminal. Start opens a master/slave pair, publishes the
 * slave's path and runs a thread that reads the master. That thread cuts the byte stream into
 * frames by function code, length, CRC and line silence. Each frame goes to the behaviours, newest
 * first, until one answers. Register memory of 65536 words, the faults, the observers and the
 * behaviour list share mutex_. Delayed answers, split halves and copies wait in a task list under
 * taskMutex_, which the same thread runs after each poll. Answers get their check appended and may
 * be garbled, split, delayed or repeated as the Faults say before they are written to the master.
 */
#include "SimDrive.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>

#include "SimCheck.h"

namespace sim {

namespace {
constexpr std::size_t RegisterSpace = 0x10000;
// An incomplete frame is thrown away after this much silence on the line.
constexpr auto FrameGap = std::chrono::milliseconds(5);

// Raw mode turns off echo, line editing and byte translation so binary frames pass unchanged. If
// tcgetattr fails, the terminal is left as it is.
void MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        tcsetattr(fd, TCSANOW, &t);
    }
}
} // namespace

// pduOffset counts from the function code, high byte first. For example, Word(1) of {1, 3, 0x12,
// 0x34, ...} reads bytes 2 and 3 as 0x1234. It returns 0 when the two bytes lie past the frame.
std::uint16_t Request::Word(std::size_t pduOffset) const {
    std::size_t i = 1 + pduOffset;
    if (i + 1 >= frame.size())
        return 0;
    return static_cast<std::uint16_t>(frame[i] << 8 | frame[i + 1]);
}

SimDrive::SimDrive() : registers_(RegisterSpace, 0) {}

SimDrive::~SimDrive() {
    Stop();
}

// Returns false only when the pseudo-terminal itself cannot be made; failing to open the slave is
// not treated as an error. The real-time priority is tried on the already running thread, and
// realTime_ records whether it took.
bool SimDrive::Start() {
    masterFd_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (masterFd_ < 0)
        return false;
    char name[128] = {};
    if (grantpt(masterFd_) != 0 || unlockpt(masterFd_) != 0 || ptsname_r(masterFd_, name, sizeof name) != 0) {
        close(masterFd_);
        masterFd_ = -1;
        return false;
    }
    devicePath_ = name;
    slaveFd_ = open(name, O_RDWR | O_NOCTTY);
    if (slaveFd_ >= 0)
        MakeRaw(slaveFd_);
    MakeRaw(masterFd_);
    // Non-blocking, so WriteBytes gets EAGAIN and waits in poll instead of hanging in write when
    // the peer does not read.
    fcntl(masterFd_, F_SETFL, fcntl(masterFd_, F_GETFL) | O_NONBLOCK);
    running_ = true;
    thread_ = std::thread([this] { Run(); });
    if (realTimePriority_ > 0) {
        sched_param param{};
        param.sched_priority = realTimePriority_;
        realTime_ = pthread_setschedparam(thread_.native_handle(), SCHED_FIFO, &param) == 0;
    }
    return true;
}

// The thread is joined before the descriptors close, so Run never reads a closed descriptor. A
// second call finds the thread joined and the descriptors at -1.
void SimDrive::Stop() {
    running_ = false;
    if (thread_.joinable())
        thread_.join();
    if (masterFd_ >= 0)
        close(masterFd_);
    if (slaveFd_ >= 0)
        close(slaveFd_);
    masterFd_ = slaveFd_ = -1;
}

void SimDrive::Unplug() {
    unplugged_ = true; // the thread closes the descriptors, so no read races the close
}

// Makes a new pseudo-terminal, so devicePath_ may change. Bytes left from the old line are
// dropped.
bool SimDrive::Replug() {
    Stop();
    unplugged_ = false;
    input_.clear();
    return Start();
}

void SimDrive::AddBehaviour(std::shared_ptr<Behaviour> behaviour) {
    std::lock_guard lock(mutex_);
    // Inserting at the front gives the most recently added behaviour the first chance to answer in
    // Respond.
    behaviours_.insert(behaviours_.begin(), std::move(behaviour));
}

// Clearing the counters restarts loseEvery and answersBeforeSilence from the first request after
// the change.
void SimDrive::SetFaults(const Faults& faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
    answered_ = 0;
    arrived_ = 0;
}

Faults SimDrive::CurrentFaults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

std::uint16_t SimDrive::Register(std::uint32_t address) const {
    std::lock_guard lock(mutex_);
    // Addresses past 0xFFFF read 0, and writes to them are dropped.
    return address < RegisterSpace ? registers_[address] : 0;
}

std::vector<std::uint16_t> SimDrive::Registers() const {
    std::lock_guard lock(mutex_);
    return registers_;
}

void SimDrive::SetRegister(std::uint32_t address, std::uint16_t value) {
    std::lock_guard lock(mutex_);
    if (address < RegisterSpace)
        registers_[address] = value;
}

void SimDrive::SetRegisters(std::uint32_t address, const std::vector<std::uint16_t>& values) {
    std::lock_guard lock(mutex_);
    // Words that would fall past the end of register space are dropped.
    for (std::size_t i = 0; i < values.size() && address + i < RegisterSpace; ++i)
        registers_[address + i] = values[i];
}

void SimDrive::SetRegister32(std::uint32_t address, std::uint32_t value) {
    // Low word at address, high word at address + 1. For example, 0x00012345 stores 0x2345 then
    // 0x0001.
    SetRegisters(address, {static_cast<std::uint16_t>(value & 0xFFFF), static_cast<std::uint16_t>(value >> 16)});
}

// A 16-bit address always lies inside the 0x10000-word space. Behaviours are called after the lock
// is released, on a copy of the list, so they may use the drive's locking methods.
void SimDrive::MasterWrite(std::uint16_t address, std::uint16_t value) {
    std::vector<std::shared_ptr<Behaviour>> behaviours;
    {
        std::lock_guard lock(mutex_);
        registers_[address] = value;
        behaviours = behaviours_;
    }
    for (auto& b : behaviours)
        b->OnRegisterWritten(*this, address, value);
}

// Tasks run on the drive thread in RunDueTasks, checked about once per 1 ms poll.
void SimDrive::Schedule(std::chrono::milliseconds delay, std::function<void()> f) {
    std::lock_guard lock(taskMutex_);
    tasks_.push_back(Task{std::chrono::steady_clock::now() + delay, std::move(f)});
}

Bytes SimDrive::LastRequest() const {
    std::lock_guard lock(mutex_);
    return lastRequest_;
}

void SimDrive::SetRequestObserver(std::function<void(const Request&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void SimDrive::SetAnswerObserver(std::function<void(const Bytes&)> observer) {
    std::lock_guard lock(mutex_);
    answerObserver_ = std::move(observer);
}

void SimDrive::NoteCommand(std::uint16_t word) {
    std::lock_guard lock(mutex_);
    ++commandsExecuted_[word];
}

int SimDrive::CommandsExecuted(std::uint16_t word) const {
    std::lock_guard lock(mutex_);
    auto it = commandsExecuted_.find(word);
    return it == commandsExecuted_.end() ? 0 : it->second;
}

Answer SimDrive::Exception(const Request& request, std::uint8_t code) {
    return Answer{{request.station, static_cast<std::uint8_t>(request.function | 0x80), code}, Check::Crc, false};
}

void SimDrive::RunDueTasks() {
    std::vector<Task> due;
    {
        std::lock_guard lock(taskMutex_);
        auto now = std::chrono::steady_clock::now();
        // In the order they fell due, those due together in the order they were made: a drive
        // answers in the order it was asked.
        auto it = std::stable_partition(tasks_.begin(), tasks_.end(), [&](const Task& t) { return t.due > now; });
        std::stable_sort(it, tasks_.end(), [](const Task& a, const Task& b) { return a.due < b.due; });
        std::move(it, tasks_.end(), std::back_inserter(due));
        tasks_.erase(it, tasks_.end());
    }
    // Run outside taskMutex_, so a task may Schedule further tasks.
    for (auto& t : due)
        t.f();
}

void SimDrive::Run() {
    std::uint8_t chunk[4096];
    // The 1 ms poll timeout keeps the frame-gap test and the due tasks running even while no bytes
    // arrive.
    while (running_) {
        // While unplugged the loop keeps turning without descriptors, so Stop can still join it.
        if (unplugged_) {
            if (masterFd_ >= 0) {
                close(masterFd_);
                masterFd_ = -1;
            }
            if (slaveFd_ >= 0) {
                close(slaveFd_);
                slaveFd_ = -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        pollfd p{masterFd_, POLLIN, 0};
        int r = poll(&p, 1, 1);
        if (r > 0 && (p.revents & POLLIN)) {
            ssize_t n = read(masterFd_, chunk, sizeof chunk);
            if (n > 0) {
                input_.insert(input_.end(), chunk, chunk + n);
                lastByte_ = std::chrono::steady_clock::now();
            }
        }
        ProcessInput();
        RunDueTasks();
    }
}

// Returns 0 while the header is too short to tell the length, or for an unknown code. For example,
// function 16 with quantity 10 and byte count 20 gives 7 + 20 + 2 = 29. With quantity 128 it gives
// 7 + 256 + 2 = 265.
std::size_t SimDrive::ExpectedLength(const Bytes& b) const {
    if (b.size() < 2)
        return 0;
    switch (b[1]) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        return 8;
    case 15:
        return b.size() < 7 ? 0 : 7 + static_cast<std::size_t>(b[6]) + 2;
    case 16: // the byte count of a 128-register write wraps to 0; the quantity tells its length
        if (b.size() < 7)
            return 0;
        if (std::size_t quantity = static_cast<std::size_t>(b[4] << 8 | b[5]); quantity > 127)
            return 7 + 2 * quantity + 2;
        return 7 + static_cast<std::size_t>(b[6]) + 2;
    case 22:
        return 10;
    case 23:
        return b.size() < 11 ? 0 : 11 + static_cast<std::size_t>(b[10]) + 2;
    default:
        return 0;
    }
}

void SimDrive::ProcessInput() {
    while (!input_.empty()) {
        std::size_t expected = ExpectedLength(input_);
        // Silence is measured from the last byte read, so a frame still arriving is never cut.
        bool gap = std::chrono::steady_clock::now() - lastByte_ > FrameGap;
        if (expected == 0 || input_.size() < expected) {
            // Unknown code or a frame cut short: after a gap, take what came as one frame.
            if (!gap)
                return;
            expected = input_.size();
        }
        // Fits when the last two of n bytes are the CRC, low byte first, of the bytes before them.
        auto checkFits = [this](std::size_t n) {
            return n >= 4 && n <= input_.size() &&
                   FrameCrc(input_.data(), n - 2) == static_cast<std::uint16_t>(input_[n - 2] | input_[n - 1] << 8);
        };
        if (expected < input_.size() && !checkFits(expected)) {
            // Longer than its header says: a wave poll with a write appended (5 more bytes), or
            // else, after the gap, the whole burst.
            if (input_[1] == 3 && checkFits(expected + 5)) {
                expected += 5;
            } else {
                if (!gap)
                    return;
                expected = input_.size();
            }
        }
        Bytes frame(input_.begin(), input_.begin() + static_cast<long>(expected));
        input_.erase(input_.begin(), input_.begin() + static_cast<long>(expected));
        // Fewer than 4 bytes cannot hold a station, a function and a CRC, so such a frame is
        // dropped without an answer.
        if (frame.size() < 4)
            continue;
        std::uint16_t crc = FrameCrc(frame.data(), frame.size() - 2);
        std::uint16_t got = static_cast<std::uint16_t>(frame[frame.size() - 2] | frame[frame.size() - 1] << 8);
        if (crc != got) {
            input_.clear(); // the drive ignores a frame with a bad check and what follows it
            return;
        }
        Request request;
        request.frame = std::move(frame);
        request.station = request.frame[0];
        request.function = request.frame[1];
        Respond(request);
    }
}

// Loss is counted before anything else, so a lost request reaches neither lastRequest_ nor the
// observer. Silent requests are still observed and counted. An exception fault preempts every
// behaviour, the first behaviour returning an answer wins, and code 1 is the fallback.
void SimDrive::Respond(const Request& request) {
    std::vector<std::shared_ptr<Behaviour>> behaviours;
    Faults faults;
    std::function<void(const Request&)> observer;
    {
        std::lock_guard lock(mutex_);
        // For example, loseEvery 3 drops the 3rd, 6th, 9th and later requests counted since
        // SetFaults.
        if (faults_.loseEvery > 0 && ++arrived_ % faults_.loseEvery == 0)
            return; // lost on its way: the drive never sees it
    }
    ++requestCount_;
    {
        std::lock_guard lock(mutex_);
        lastRequest_ = request.frame;
        behaviours = behaviours_;
        faults = faults_;
        observer = observer_;
        // answered_ counts every request that arrives, answered or not. With answersBeforeSilence
        // 2, the requests seen at counts 0 and 1 are answered and every later one gets no answer.
        if (faults.answersBeforeSilence >= 0 && answered_ >= faults.answersBeforeSilence)
            faults.silent = true;
        ++answered_;
    }
    if (observer)
        observer(request);
    if (faults.silent)
        return;
    std::optional<sim::Answer> answer;
    if (faults.exceptionCode)
        answer = Exception(request, static_cast<std::uint8_t>(faults.exceptionCode));
    for (auto it = behaviours.begin(); !answer && it != behaviours.end(); ++it)
        answer = (*it)->Handle(*this, request);
    if (!answer)
        answer = Exception(request, 1); // no module knows the code: illegal function
    if (answer->silent)
        return;
    const bool write = request.function == 5 || request.function == 6 || request.function == 15 ||
                       request.function == 16 || request.function == 22;
    // Writes use lateWriteMilliseconds in place of lateMilliseconds.
    if (write && faults.lateWriteMilliseconds > 0)
        faults.lateMilliseconds = faults.lateWriteMilliseconds;
    // In order, the drive thread sleeps, so nothing else is read or answered meanwhile. Otherwise
    // the answer is scheduled with a copy of the faults, and later requests can be answered first.
    if (faults.lateMilliseconds > 0 && faults.answersInOrder) {
        std::this_thread::sleep_for(std::chrono::milliseconds(faults.lateMilliseconds));
    } else if (faults.lateMilliseconds > 0) {
        sim::Answer late = *answer;
        Schedule(std::chrono::milliseconds(faults.lateMilliseconds),
                 [this, late, faults] { WriteAnswer(late, faults); });
        return;
    }
    WriteAnswer(*answer, faults);
}

void SimDrive::WriteAnswer(const sim::Answer& answer, const Faults& faults) {
    const bool garble = faults.garble;
    Bytes out = answer.body;
    if (answer.check == Check::Sum8) {
        out.push_back(Sum8(out.data(), out.size()));
    } else {
        // The CRC is sent low byte first, matching the test in ProcessInput.
        std::uint16_t crc = FrameCrc(out.data(), out.size(), answer.check == Check::CrcAll);
        out.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        out.push_back(static_cast<std::uint8_t>(crc >> 8));
    }
    // A flipped bit on the line: the check no longer fits. It hits the last byte before the
    // check, so the header still tells the answer's length.
    const std::size_t checkBytes = answer.check == Check::Sum8 ? 1 : 2;
    // For example, the CRC answer {1, 3, 2, 0, 5, lo, hi} has 7 bytes, so index 7 - 2 - 1 = 4
    // turns 5 into 4.
    if (garble && out.size() > checkBytes + 2)
        out[out.size() - checkBytes - 1] ^= 0x01;
    std::function<void(const Bytes&)> observer;
    {
        std::lock_guard lock(mutex_);
        observer = answerObserver_;
    }
    if (faults.splitPauseMilliseconds > 0 && out.size() > 1) {
        // The cut is at most one byte before the end, so the second part is never empty. The
        // answer observer sees the whole answer only after that part is written.
        std::size_t first = faults.splitAtByte > 0 ? static_cast<std::size_t>(faults.splitAtByte) : out.size() / 2;
        first = std::min(first, out.size() - 1);
        Bytes rest(out.begin() + static_cast<long>(first), out.end());
        Bytes whole = out;
        out.resize(first);
        WriteBytes(out);
        auto second = [this, rest, whole, observer] {
            WriteBytes(rest);
            if (observer)
                observer(whole);
        };
        if (faults.answersInOrder) {
            std::this_thread::sleep_for(std::chrono::milliseconds(faults.splitPauseMilliseconds));
            second();
            return;
        }
        Schedule(std::chrono::milliseconds(faults.splitPauseMilliseconds), second);
        return;
    }
    WriteBytes(out);
    if (observer)
        observer(out);
    if (faults.copyAfterMilliseconds > 0)
        Schedule(std::chrono::milliseconds(faults.copyAfterMilliseconds), [this, out] { WriteBytes(out); });
}

void SimDrive::WriteBytes(const Bytes& out) {
    std::size_t done = 0;
    while (done < out.size() && masterFd_ >= 0 && running_) { // nobody reading: given up at the stop
        ssize_t n = write(masterFd_, out.data() + done, out.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{masterFd_, POLLOUT, 0};
            poll(&p, 1, 10);
        } else {
            break;
        }
    }
}

} // namespace sim
