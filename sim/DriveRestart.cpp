#include "DriveRestart.h"

#include <thread>

#include "core/DriveRestartKeyword.h"

namespace sim {

namespace {
constexpr std::uint16_t LastKeywordRegister = DriveRestartKeywordRegister + DriveRestartKeywordLength - 1;

// Counts a fault down; -1 stays for good.
bool TakeOne(int& count) {
    if (count == 0)
        return false;
    if (count > 0)
        --count;
    return true;
}
} // namespace

bool CarriesRestartKeyword(const Request& request) {
    if (request.function != 16 || request.PduLength() < 6 + 2 * DriveRestartKeywordLength)
        return false;
    if (request.Word(1) != DriveRestartKeywordRegister || request.Word(3) != DriveRestartKeywordLength)
        return false;
    const auto keyword = DriveRestartKeyword();
    for (int i = 0; i < DriveRestartKeywordLength; ++i)
        if (request.Word(static_cast<std::size_t>(6 + 2 * i)) != keyword[static_cast<std::size_t>(i)])
            return false;
    return true;
}

void DriveRestart::SetRebootTime(std::chrono::milliseconds silence) {
    std::lock_guard lock(mutex_);
    silence_ = silence;
    comesBack_ = true;
}

void DriveRestart::NeverComeBack() {
    std::lock_guard lock(mutex_);
    comesBack_ = false;
}

void DriveRestart::LoseKeywords(int frames) {
    std::lock_guard lock(mutex_);
    keywordsToLose_ = frames;
}

void DriveRestart::RefuseKeywords(int frames) {
    std::lock_guard lock(mutex_);
    keywordsToRefuse_ = frames;
}

void DriveRestart::SetRebootDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    rebootDelay_ = delay;
}

void DriveRestart::SetStatusDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    statusDelay_ = delay;
}

void DriveRestart::AnswerKeywordsAfter(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    answerDelay_ = delay;
}

void DriveRestart::TakeKeywordsUnanswered(bool unanswered) {
    std::lock_guard lock(mutex_);
    unanswered_ = unanswered;
}

bool DriveRestart::Rebooting() const {
    std::lock_guard lock(mutex_);
    return pendingBack_ > 0;
}

int DriveRestart::RestartsSeen() const {
    std::lock_guard lock(mutex_);
    return restarts_;
}

int DriveRestart::Reboots() const {
    std::lock_guard lock(mutex_);
    return reboots_;
}

std::optional<Answer> DriveRestart::Handle(SimDrive& drive, const Request& request) {
    bool unanswered = false;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(mutex_);
        keywordArriving_ = CarriesRestartKeyword(request);
        if (!keywordArriving_)
            return std::nullopt;
        if (TakeOne(keywordsToLose_)) {
            keywordArriving_ = false;
            Answer lost;
            lost.silent = true;
            return lost;
        }
        if (TakeOne(keywordsToRefuse_)) {
            keywordArriving_ = false;
            return SimDrive::Exception(request, 4);
        }
        unanswered = unanswered_;
        delay = answerDelay_;
    }
    if (!unanswered) {
        std::this_thread::sleep_for(delay); // busy: later requests wait in the drive's input
        return std::nullopt;                // the register memory takes the write and answers it
    }
    // Taken as the register memory takes it (the last letter restarts the drive), and the
    // drive is rebooting before any answer could go out.
    const auto keyword = DriveRestartKeyword();
    for (int i = 0; i < DriveRestartKeywordLength; ++i)
        drive.MasterWrite(static_cast<std::uint16_t>(DriveRestartKeywordRegister + i),
                          keyword[static_cast<std::size_t>(i)]);
    Answer none;
    none.silent = true;
    return none;
}

void DriveRestart::OnRegisterWritten(SimDrive& drive, std::uint16_t address, std::uint16_t) {
    std::lock_guard lock(mutex_);
    if (address != LastKeywordRegister || !keywordArriving_)
        return;
    keywordArriving_ = false;
    ++restarts_;
    drive.SetRegister(DriveRestartStatusRegister, 0);
    if (rebootDelay_.count() > 0)
        drive.Schedule(rebootDelay_, [this, &drive] {
            std::lock_guard inner(mutex_);
            Reboot(drive);
        });
    else
        Reboot(drive); // the answer to this write is already on its way, if it has one
}

void DriveRestart::Reboot(SimDrive& drive) {
    // A reboot while it reboots (a second keyword taken before the first reboot) keeps it silent
    // until the later one is over; it comes back with the faults it had before the first.
    if (pendingBack_++ == 0) {
        faultsBefore_ = drive.CurrentFaults();
        Faults quiet = faultsBefore_;
        quiet.silent = true; // silent at the line, before any behaviour could answer
        drive.SetFaults(quiet);
    }
    ++reboots_;
    if (!comesBack_)
        return;
    drive.Schedule(silence_, [this, &drive] {
        std::lock_guard inner(mutex_);
        if (--pendingBack_ > 0)
            return;
        drive.SetFaults(faultsBefore_);
        if (statusDelay_.count() > 0)
            drive.Schedule(statusDelay_, [&drive] { drive.SetRegister(DriveRestartStatusRegister, 1); });
        else
            drive.SetRegister(DriveRestartStatusRegister, 1);
    });
}

} // namespace sim
